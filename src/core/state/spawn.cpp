#include "core/state/spawn.h"

#include "core/logging/app_logger.h"

namespace talemo::state {

QString errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void logUncaughtAsyncError(const QString& context, std::exception_ptr error) {
    const QString text = errorText(error);
    const QString prefix = context.isEmpty() ? QString() : context + QStringLiteral(": ");
    logging::AppLogger::root().severe(QStringLiteral("Uncaught async error: ") + prefix + text, text);
}

}  // namespace talemo::state
