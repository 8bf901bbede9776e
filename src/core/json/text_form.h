#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "core/json/enum_info.h"
#include "core/json/instant.h"
#include "core/json/list.h"
#include "core/json/map.h"
#include "core/json/number.h"
#include "core/json/optional.h"
#include "core/json/value.h"

namespace talemo::json {

// Text forms of field values, as records print them: texts without quotes, integers in decimal, reals in
// their shortest exact form ("25.0", "25.5"), flags as true or false, none as null, lists in square
// brackets, maps in braces as "key: value", enum members as "Enum.member", records by their own toString.
void appendText(QString& out, const QString& text);
void appendText(QString& out, std::int64_t value);
void appendText(QString& out, double value);
void appendText(QString& out, bool value);
void appendText(QString& out, const Number& value);
void appendText(QString& out, const Value& value);
void appendText(QString& out, const Object& value);
void appendText(QString& out, const Instant& value);

template <RecordEnum E>
void appendText(QString& out, E value) {
    out += enumText(enumInfo(value), static_cast<int>(value));
}

template <class T>
requires requires(const T& t) {
    { t.toString() } -> std::convertible_to<QString>;
}
void appendText(QString& out, const T& record) {
    out += record.toString();
}

template <class T>
void appendText(QString& out, const std::optional<T>& value) {
    if (value) {
        appendText(out, *value);
    } else {
        out += QLatin1String("null");
    }
}

template <class T>
void appendText(QString& out, const Optional<T>& value) {
    if (value) {
        appendText(out, *value);
    } else {
        out += QLatin1String("null");
    }
}

template <class T>
void appendText(QString& out, const List<T>& list) {
    out += QLatin1Char('[');
    bool first = true;
    for (const T& item : list) {
        if (!first) out += QLatin1String(", ");
        first = false;
        appendText(out, item);
    }
    out += QLatin1Char(']');
}

template <class T>
void appendText(QString& out, const Map<T>& map) {
    out += QLatin1Char('{');
    for (std::size_t i = 0; i < map.size(); ++i) {
        if (i > 0) out += QLatin1String(", ");
        out += map.keyAt(i);
        out += QLatin1String(": ");
        appendText(out, map.valueAt(i));
    }
    out += QLatin1Char('}');
}

template <class T>
QString textOf(const T& value) {
    QString out;
    appendText(out, value);
    return out;
}

// Builds "Name(field: value, other: value)".
class TextForm {
public:
    explicit TextForm(const char* recordName);

    template <class T>
    TextForm& field(const char* name, const T& value) {
        begin(name);
        appendText(text_, value);
        return *this;
    }
    // A field that holds a secret (token, code, key): a fixed mask in place of its value, null when none.
    TextForm& secret(const char* name, bool present);

    QString finish();

private:
    void begin(const char* name);

    QString text_;
    bool first_ = true;
};

}  // namespace talemo::json
