#include "core/state/spawn.h"

#include "core/logging/app_logger.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"

namespace talemo::state {

void logUncaughtAsyncError(const QString& context, std::exception_ptr error) {
    if (caughtAs<OwnerGone>(error)) return;  // work whose owner went ends without a word
    const QString text = errorText(error);
    const QString prefix = context.isEmpty() ? QString() : context + QStringLiteral(": ");
    logging::AppLogger::root().severe(QStringLiteral("Uncaught async error: ") + prefix + text, text);
}

}  // namespace talemo::state
