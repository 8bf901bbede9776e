#include "core/state/error_text.h"

namespace talemo::state {

QString errorText(const std::exception_ptr& error, const QString& fallback) {
    return readCaught<std::exception>(error,
                                      [](const std::exception& e) { return QString::fromUtf8(e.what()); })
        .value_or(fallback);
}

}  // namespace talemo::state
