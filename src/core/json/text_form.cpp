#include "core/json/text_form.h"

#include <charconv>
#include <cmath>

#include "core/json/json_equality.h"

namespace talemo::json {

void appendText(QString& out, const QString& text) {
    out += text;
}

void appendText(QString& out, std::int64_t value) {
    out += QString::number(value);
}

void appendText(QString& out, double value) {
    if (std::isnan(value)) {
        out += QLatin1String("NaN");
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? QLatin1String("Infinity") : QLatin1String("-Infinity");
        return;
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    const std::string_view digits(buffer, static_cast<std::size_t>(result.ptr - buffer));
    out += QLatin1String(digits.data(), static_cast<qsizetype>(digits.size()));
    // A real keeps a visible fraction so that it reads apart from an integer.
    if (digits.find_first_of(".e") == std::string_view::npos) out += QLatin1String(".0");
}

void appendText(QString& out, bool value) {
    out += value ? QLatin1String("true") : QLatin1String("false");
}

void appendText(QString& out, const Number& value) {
    switch (value.kind()) {
        case Number::Kind::integer:
            out += QString::number(value.toInt64());
            return;
        case Number::Kind::unsignedInteger:
            out += QString::number(value.unsignedValue());
            return;
        case Number::Kind::real:
            appendText(out, value.toDouble());
            return;
    }
}

void appendText(QString& out, const Value& value) {
    appendJsonText(out, value.json());
}

void appendText(QString& out, const Object& value) {
    appendJsonText(out, value.json());
}

void appendText(QString& out, const Instant& value) {
    out += value.toIso8601();
}

TextForm::TextForm(const char* recordName) {
    text_ += QLatin1String(recordName);
    text_ += QLatin1Char('(');
}

void TextForm::begin(const char* name) {
    if (!first_) text_ += QLatin1String(", ");
    first_ = false;
    text_ += QLatin1String(name);
    text_ += QLatin1String(": ");
}

TextForm& TextForm::secret(const char* name, bool present) {
    begin(name);
    text_ += present ? QLatin1String("***") : QLatin1String("null");
    return *this;
}

QString TextForm::finish() {
    text_ += QLatin1Char(')');
    return std::move(text_);
}

}  // namespace talemo::json
