#include "core/json/value.h"

#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "core/json/codec.h"
#include "core/json/document.h"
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

// A decoded value, the compact JSON text of a list or object, or the characters of a text value of a
// parsed document (held as a compact text, shared with equal texts of the document); the last two are
// decoded on first use.
struct Value::Storage {
    explicit Storage(Json value) : decoded_(std::move(value)) {}
    explicit Storage(std::string text) : text_(std::move(text)), form_(Form::jsonText) {}
    explicit Storage(Text text) : characters_(std::move(text)), form_(Form::characters) {}

    const Json& json() const {
        switch (form_) {
            case Form::decoded:
                break;
            case Form::jsonText:
                std::call_once(once_, [this] { decoded_ = Json::parse(text_); });
                break;
            case Form::characters:
                std::call_once(once_, [this] { decoded_ = Json(characters_.toUtf8String()); });
                break;
        }
        return decoded_;
    }
    // Equal texts hold equal values.
    bool sameText(const Storage& other) const {
        if (form_ != other.form_) return false;
        if (form_ == Form::jsonText) return text_ == other.text_;
        return form_ == Form::characters && characters_ == other.characters_;
    }

private:
    enum class Form : std::uint8_t { decoded, jsonText, characters };
    std::string text_;
    Text characters_;
    Form form_ = Form::decoded;
    mutable std::once_flag once_;
    mutable Json decoded_;
};

Value::Value(const Json& value)
    : value_(value.is_null() ? nullptr : std::make_shared<const Storage>(value)) {}

Value::Value(Json&& value)
    : value_(value.is_null() ? nullptr : std::make_shared<const Storage>(std::move(value))) {}

Value Value::parse(std::string_view text) {
    return Value(parseJson(text));
}

Value Value::fromNode(const Node& node) {
    if (const Json* json = node.json()) return Value(*json);
    Value value;
    if (node.isNone()) return value;
    if (node.isList() || node.isObject()) {
        value.value_ = std::make_shared<const Storage>(node.toText());
    } else if (node.isText()) {
        Text characters;
        documentTextInto(node, characters);
        value.value_ = std::make_shared<const Storage>(std::move(characters));
    } else {
        // A number or flag is held as it is: no text form to write now and decode later.
        value.value_ = std::make_shared<const Storage>(node.toJson());
    }
    return value;
}

const Json& Value::json() const {
    return value_ ? value_->json() : nullJson();
}

bool Value::isNull() const {
    return !value_;
}

bool Value::operator==(const Value& other) const {
    if (value_ == other.value_) return true;
    if (value_ && other.value_ && value_->sameText(*other.value_)) return true;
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

Object Object::fromNode(const Node& node) {
    if (!node.isObject()) throw std::invalid_argument("json::Object holds a JSON object only");
    Object object;
    if (node.size() > 0) object.value_ = Value::fromNode(node);
    return object;
}

const Json& Object::json() const {
    return value_.isNull() ? emptyObject() : value_.json();
}

bool Object::empty() const {
    return value_.isNull();
}

}  // namespace talemo::json
