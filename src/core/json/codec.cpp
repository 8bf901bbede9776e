#include "core/json/codec.h"

#include <cmath>

#include "core/json/json_equality.h"
#include "core/json/nesting.h"

namespace talemo::json {

namespace {

const char* kindOf(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "a flag";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            return "a number";
        case Json::value_t::string:
            return "a text";
        case Json::value_t::array:
            return "a list";
        case Json::value_t::object:
            return "an object";
        default:
            return "another value";
    }
}

std::string placeOf(const Where& w) {
    std::string out = w.record;
    if (w.key != nullptr && *w.key != '\0') {
        out += '.';
        out += w.key;
    }
    if (w.index >= 0) {
        out += '[' + std::to_string(w.index) + ']';
    } else if (!w.mapKey.isNull()) {
        out += "[\"" + w.mapKey.toString().toStdString() + "\"]";
    }
    return out;
}

std::int64_t truncateReal(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775807.0) return INT64_MAX;
    if (d <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<std::int64_t>(d);  // truncates toward zero
}

std::int64_t integerOf(const Json& v) {
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return truncateReal(v.get<double>());
}

}  // namespace

void failType(const Where& where, const char* expected, const Json& got) {
    throw TypeFailure(placeOf(where) + ": expected " + expected + ", got " + kindOf(got));
}

void failMissing(const Where& where, const char* expected) {
    throw TypeFailure(placeOf(where) + ": expected " + expected + ", got nothing (missing or null)");
}

void failNotObject(const char* record, const Json& got) {
    throw TypeFailure(std::string(record) + ": expected an object, got " + kindOf(got));
}

void failEnumMissing(const EnumInfo& info) {
    throw ArgumentFailure(std::string("A value must be provided. Supported values: ") + info.supported);
}

QString readText(const Json& value, const Where& where) {
    if (!value.is_string()) failType(where, "a text", value);
    return QString::fromStdString(value.get_ref<const std::string&>());
}

std::int64_t readInteger(const Json& value, const Where& where) {
    if (!value.is_number()) failType(where, "a number", value);
    return integerOf(value);
}

double readReal(const Json& value, const Where& where) {
    if (!value.is_number()) failType(where, "a number", value);
    return value.get<double>();
}

bool readFlag(const Json& value, const Where& where) {
    if (!value.is_boolean()) failType(where, "true or false", value);
    return value.get<bool>();
}

Number readNumber(const Json& value, const Where& where) {
    if (!value.is_number()) failType(where, "a number", value);
    return Number::fromJson(value);
}

Instant readTime(const Json& value, const Where& where) {
    if (!value.is_string()) failType(where, "an ISO-8601 text", value);
    const QString text = QString::fromStdString(value.get_ref<const std::string&>());
    if (auto instant = Instant::tryParse(text)) return *instant;
    throw FormatFailure(placeOf(where) + ": not an ISO-8601 time: \"" + value.get_ref<const std::string&>() + "\"");
}

int readEnumIndex(const EnumInfo& info, const Json& value) {
    const int i = lenientEnumIndex(info, value);
    if (i >= 0) return i;
    if (value.is_null()) failEnumMissing(info);
    QString shown;
    appendJsonText(shown, value);
    throw ArgumentFailure("`" + shown.toStdString() + "` is not one of the supported values: " + info.supported);
}

QString textForm(const Json& value) {
    if (value.is_string()) return QString::fromStdString(value.get_ref<const std::string&>());
    QString out;
    appendJsonText(out, value);
    return out;
}

std::optional<std::int64_t> lenientInteger(const Json& value) {
    return value.is_number() ? std::optional<std::int64_t>(integerOf(value)) : std::nullopt;
}

std::optional<double> lenientReal(const Json& value) {
    return value.is_number() ? std::optional<double>(value.get<double>()) : std::nullopt;
}

std::optional<bool> lenientFlag(const Json& value) {
    return value.is_boolean() ? std::optional<bool>(value.get<bool>()) : std::nullopt;
}

std::optional<Instant> lenientTime(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    return Instant::tryParse(QString::fromStdString(value.get_ref<const std::string&>()));
}

int lenientEnumIndex(const EnumInfo& info, const Json& value) {
    if (!value.is_string()) return -1;
    const auto& text = value.get_ref<const std::string&>();
    for (int i = 0; i < info.count; ++i) {
        if (text == info.wires[i]) return i;
    }
    return -1;
}

bool isString(const Json& v) {
    return v.is_string();
}

bool isNumber(const Json& v) {
    return v.is_number();
}

bool isBoolean(const Json& v) {
    return v.is_boolean();
}

std::optional<QString> lenientText(const Json& v) {
    return textForm(v);
}

std::optional<Number> lenientNumber(const Json& v) {
    return v.is_number() ? std::optional<Number>(Number::fromJson(v)) : std::nullopt;
}

Json writeInteger(const std::int64_t& x) {
    return Json(x);
}

Json writeReal(const double& x) {
    return Json(x);
}

Json writeFlag(const bool& x) {
    return Json(x);
}

Json writeNumber(const Number& x) {
    return x.toJson();
}

Json writeText(const QString& text) {
    return Json(text.toStdString());
}

Json writeTime(const Instant& instant) {
    return Json(instant.toIso8601().toStdString());
}

Json parseJson(std::string_view text) {
    checkNesting(text);
    try {
        return Json::parse(text);
    } catch (const Json::parse_error& error) {
        throw FormatFailure(std::string("not a JSON text: ") + error.what());
    }
}

}  // namespace talemo::json
