#include "features/control/scenario/json_text.h"

#include <QLocale>
#include <cmath>
#include <nlohmann/json.hpp>

namespace talemo::control {

QString jsonPlainText(const Json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_number_unsigned()) return QString::number(value.get<std::uint64_t>());
    if (value.is_number_integer()) return QString::number(value.get<std::int64_t>());
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15)
            return QString::number(static_cast<std::int64_t>(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    if (value.is_boolean()) return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.is_null()) return QStringLiteral("null");
    return QString::fromStdString(value.dump());
}

}  // namespace talemo::control
