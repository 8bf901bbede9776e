// Shapes and plain-value readers of acknowledged data.
#include "core/net/gateway/gateway_ops_support.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <cmath>
#include <limits>

#include "core/json/codec.h"

namespace talemo::net::ops {

namespace {

QString shapeOf(const Json& value) {
    return QString::fromUtf8(value.type_name());
}

[[noreturn]] void fail(const QString& text) {
    throw json::TypeFailure(("gateway: " + text).toStdString());
}

std::int64_t truncated(const Json& number) {
    if (number.is_number_integer()) {
        if (number.is_number_unsigned()) {
            const auto u = number.get<std::uint64_t>();
            return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                       ? std::numeric_limits<std::int64_t>::max()
                       : static_cast<std::int64_t>(u);
        }
        return number.get<std::int64_t>();
    }
    const double d = std::trunc(number.get<double>());
    if (std::isnan(d)) return 0;
    if (d >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

}  // namespace

const Json& asMap(const Json& value) {
    if (!value.is_object()) fail("expected a map, got " + shapeOf(value));
    return value;
}

const Json& asList(const Json& value) {
    if (!value.is_array()) fail("expected a list, got " + shapeOf(value));
    for (const Json& element : value) {
        if (!element.is_object()) fail("expected a list of maps, got an element " + shapeOf(element));
    }
    return value;
}

const Json& field(const Json& map, const char* key) {
    static const Json none;
    const auto it = asMap(map).find(key);
    return it == map.end() ? none : *it;
}

QString requiredText(const Json& map, const char* key) {
    const Json& v = field(map, key);
    if (!v.is_string())
        fail(QStringLiteral("\"%1\" must be a text, got %2").arg(QLatin1String(key), shapeOf(v)));
    return QString::fromStdString(v.get<std::string>());
}

bool requiredFlag(const Json& map, const char* key) {
    const Json& v = field(map, key);
    if (!v.is_boolean())
        fail(QStringLiteral("\"%1\" must be a flag, got %2").arg(QLatin1String(key), shapeOf(v)));
    return v.get<bool>();
}

std::int64_t countOf(const Json& map, const char* key) {
    const Json& v = field(map, key);
    if (v.is_null()) return 0;
    if (!v.is_number())
        fail(QStringLiteral("\"%1\" must be a number, got %2").arg(QLatin1String(key), shapeOf(v)));
    return truncated(v);
}

std::optional<std::int64_t> wholeNumberIfAny(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    return truncated(value);
}

QStringList textsOf(const Json& map, const char* key) {
    const Json& v = field(map, key);
    if (v.is_null()) return {};
    if (!v.is_array())
        fail(QStringLiteral("\"%1\" must be a list, got %2").arg(QLatin1String(key), shapeOf(v)));
    return textElements(v);
}

QStringList requiredTexts(const Json& map, const char* key) {
    const Json& v = field(map, key);
    if (!v.is_array())
        fail(QStringLiteral("\"%1\" must be a list, got %2").arg(QLatin1String(key), shapeOf(v)));
    return textElements(v);
}

QStringList textElements(const Json& value) {
    QStringList out;
    if (!value.is_array()) return out;
    for (const Json& element : value) {
        if (element.is_string()) out.push_back(QString::fromStdString(element.get<std::string>()));
    }
    return out;
}

std::optional<QString> textOrNull(const Json& map, const char* key) {
    const Json& v = field(map, key);
    if (v.is_null()) return std::nullopt;
    if (!v.is_string())
        fail(QStringLiteral("\"%1\" must be a text or null, got %2").arg(QLatin1String(key), shapeOf(v)));
    return QString::fromStdString(v.get<std::string>());
}

QString generateConversationKey() {
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toBase64());
}

std::int64_t requiredWholeNumber(const Json& map, const char* key) {
    const Json& v = field(map, key);
    const auto number = wholeNumberIfAny(v);
    if (!number) fail(QStringLiteral("\"%1\" must be a number, got %2").arg(QLatin1String(key), shapeOf(v)));
    return *number;
}

bool trueFlag(const Json& map, const char* key) {
    const Json& v = field(map, key);
    return v.is_boolean() && v.get<bool>();
}

QString textFormOf(const Json& map, const char* key) {
    const Json& v = field(map, key);
    return v.is_null() ? QString() : json::textForm(v);
}

}  // namespace talemo::net::ops
