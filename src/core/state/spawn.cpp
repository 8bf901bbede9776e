#include "core/state/spawn.h"

#include "core/logging/app_logger.h"

namespace talemo::state {

void logUncaughtAsyncError(const QString& context, std::exception_ptr error) {
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = QStringLiteral("unknown error");
    }
    const QString prefix = context.isEmpty() ? QString() : context + QStringLiteral(": ");
    logging::AppLogger::root().severe(QStringLiteral("Uncaught async error: ") + prefix + text, text);
}

}  // namespace talemo::state
