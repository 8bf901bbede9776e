#include "core/json/value.h"

#include <nlohmann/json.hpp>

#include "core/json/codec.h"
#include "core/json/json_equality.h"

namespace talemo::json {

namespace {
const Json& nullJson() {
    static const Json null;
    return null;
}

const Json& emptyObject() {
    static const Json empty = Json::object();
    return empty;
}
}  // namespace

Value::Value(const Json& value) : value_(value.is_null() ? nullptr : std::make_shared<const Json>(value)) {}

Value::Value(Json&& value)
    : value_(value.is_null() ? nullptr : std::make_shared<const Json>(std::move(value))) {}

Value Value::parse(std::string_view text) {
    return Value(parseJson(text));
}

const Json& Value::json() const {
    return value_ ? *value_ : nullJson();
}

bool Value::isNull() const {
    return !value_;
}

bool Value::operator==(const Value& other) const {
    if (value_ == other.value_) return true;
    return jsonEquals(json(), other.json());
}

std::size_t Value::hash() const {
    return jsonHash(json());
}

Object::Object(const Json& value) {
    if (!value.is_object()) throw std::invalid_argument("json::Object holds a JSON object only");
    if (!value.empty()) value_ = Value(value);
}

Object Object::parse(std::string_view text) {
    return Object(parseJson(text));
}

const Json& Object::json() const {
    return value_.isNull() ? emptyObject() : value_.json();
}

bool Object::empty() const {
    return value_.isNull();
}

}  // namespace talemo::json
