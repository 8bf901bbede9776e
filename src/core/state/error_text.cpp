#include "core/state/error_text.h"

#include "core/logging/app_logger.h"

namespace talemo::state {

QString errorText(const std::exception_ptr& error, const QString& fallback) {
    return readCaught<std::exception>(error,
                                      [](const std::exception& e) { return QString::fromUtf8(e.what()); })
        .value_or(fallback);
}

void warnCaught(const QString& prefix, const std::exception_ptr& error) {
    logging::AppLogger::root().warning(prefix + errorText(error));
}

}  // namespace talemo::state
