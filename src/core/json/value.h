#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "core/json/json_fwd.h"

namespace talemo::json {

class Node;

// Any JSON value, held exactly as decoded and shared between copies (the value never changes). Equality
// and hash are deep and follow jsonEquals / jsonHash: object keys in any order, numbers by value.
class Value {
public:
    Value() = default;  // JSON null
    Value(const Json& value);
    Value(Json&& value);
    // Decodes a JSON text; a text that is not JSON fails with FormatFailure.
    static Value parse(std::string_view text);
    // The value a node holds. A list or object of a parsed document is kept as its compact JSON text, a
    // text as a compact text (sharing the document's equal texts), each decoded into a Json the first time
    // json() (or equality, hash, the text form) needs it.
    static Value fromNode(const Node& node);

    const Json& json() const;
    bool isNull() const;

    bool operator==(const Value& other) const;
    std::size_t hash() const;

private:
    struct Storage;
    std::shared_ptr<const Storage> value_;  // null for JSON null
};

// A JSON object held whole (a schedule, a graph): like Value, but always an object; a default one is the
// empty object. Readers refuse anything else.
class Object {
public:
    Object() = default;
    // `value` must be an object (std::invalid_argument otherwise).
    explicit Object(const Json& value);
    static Object parse(std::string_view text);
    // The object a node holds (see Value::fromNode); `node` must be an object (std::invalid_argument).
    static Object fromNode(const Node& node);

    const Json& json() const;
    bool empty() const;

    bool operator==(const Object& other) const { return value_ == other.value_; }
    std::size_t hash() const { return value_.hash(); }

private:
    Value value_;  // null for the empty object
};

}  // namespace talemo::json
