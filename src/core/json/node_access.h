#pragma once

// Inside the JSON layer only: how a Node maps to a simdjson element or to the Json value it views. Brings
// in <simdjson.h> and <nlohmann/json.hpp>; include in core/json sources only.

#include <simdjson.h>

#include <QString>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/json/compact_text.h"
#include "core/json/document.h"

namespace talemo::json {

// Whether the n bytes at a and b are equal: short keys and texts without a call to memcmp.
inline bool sameBytes(const char* a, const char* b, std::size_t n) {
    if (n >= 8) {
        if (n > 16) return std::memcmp(a, b, n) == 0;
        std::uint64_t a0, a1, b0, b1;  // the first and the last 8 bytes (overlapping when n < 16)
        std::memcpy(&a0, a, 8);
        std::memcpy(&b0, b, 8);
        std::memcpy(&a1, a + n - 8, 8);
        std::memcpy(&b1, b + n - 8, 8);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    if (n >= 4) {
        std::uint32_t a0, a1, b0, b1;
        std::memcpy(&a0, a, 4);
        std::memcpy(&b0, b, 4);
        std::memcpy(&a1, a + n - 4, 4);
        std::memcpy(&b1, b + n - 4, 4);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// The texts of one document, one copy for equal short texts: a chat's ids, names, kinds, file names and
// times repeat from record to record, and records that share them share their storage. `T` is QString or
// the compact Text (whose short texts sit in place and need no table). Keys point into the document's own
// string buffer.
template <class T>
class SharedTexts {
public:
    // Texts longer than this (contents, addresses) are mostly unique: converted without a lookup.
    static constexpr std::size_t kMaxLength = 32;

    T text(std::string_view bytes);
    // The same for bytes known not to be kept in place.
    T shared(std::string_view bytes);
    // The same into `out` (compact texts only).
    void sharedInto(std::string_view bytes, TextStorage& out);
    // Forgets every text (the document's buffer is about to be reused); keeps the table's room.
    void clear();

private:
    struct Entry {
        const char* data;
        std::uint32_t size;
        std::uint32_t hash;
        T text;
    };
    // At most this many texts are held at a time (the table stays in the nearest caches); when full, the
    // table starts over.
    static constexpr std::size_t kMaxEntries = 4096;

    void rehash(std::size_t slots);
    // The text of these bytes held by the table, added when it is not there yet (`fresh`); nullptr for
    // bytes too long to look up.
    const T* find(std::string_view bytes, bool& fresh);

    // Open addressing over `entries_`: 0 for a free slot, else the entry's index + 1 in the low 16 bits and
    // the high bits of its hash above, so that most probes that miss never touch an entry.
    std::vector<std::uint32_t> table_;
    std::vector<Entry> entries_;
};
template <>
void SharedTexts<Text>::sharedInto(std::string_view bytes, TextStorage& out);
using TextInterner = SharedTexts<QString>;

// A parsed document: its tape (simdjson's DOM), or the decoded value of a text the fast parser refused.
// DocumentTape's words and strings are the tape's own once a text is parsed.
struct DocumentState : DocumentTape {
    simdjson::dom::document tape;
    simdjson::dom::element root;
    Json decoded;
    bool usesDecoded = false;
    TextInterner texts;
    SharedTexts<Text> compactTexts;
};

inline Node::Kind kindOfJson(const Json& j) {
    switch (j.type()) {
        case Json::value_t::null:
            return Node::Kind::null;
        case Json::value_t::boolean:
            return Node::Kind::flag;
        case Json::value_t::number_integer:
            return Node::Kind::integer;
        case Json::value_t::number_unsigned:
            return j.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)
                       ? Node::Kind::unsignedInteger
                       : Node::Kind::integer;
        case Json::value_t::number_float:
            return Node::Kind::real;
        case Json::value_t::string:
            return Node::Kind::text;
        case Json::value_t::array:
            return Node::Kind::list;
        case Json::value_t::object:
            return Node::Kind::object;
        default:
            return Node::Kind::other;
    }
}

inline Node::Kind kindOfElement(const simdjson::dom::element& e) {
    using simdjson::dom::element_type;
    switch (e.type()) {
        case element_type::ARRAY:
            return Node::Kind::list;
        case element_type::OBJECT:
            return Node::Kind::object;
        case element_type::INT64:
            return Node::Kind::integer;
        case element_type::UINT64:  // the tape holds an unsigned integer only above the signed range
            return Node::Kind::unsignedInteger;
        case element_type::DOUBLE:
            return Node::Kind::real;
        case element_type::STRING:
            return Node::Kind::text;
        case element_type::BOOL:
            return Node::Kind::flag;
        case element_type::NULL_VALUE:
            return Node::Kind::null;
    }
    return Node::Kind::other;
}

struct NodeAccess {
    using Element = simdjson::dom::element;
    using ArrayIt = simdjson::dom::array::iterator;
    using ObjectIt = simdjson::dom::object::iterator;
    using JsonMember = Json::object_t::value_type;

    static_assert(sizeof(Element) <= sizeof(Node::raw_) && std::is_trivially_copyable_v<Element>);
    static_assert(sizeof(ArrayIt) <= sizeof(NodeCursor::raw_) && std::is_trivially_copyable_v<ArrayIt>);
    static_assert(sizeof(ObjectIt) <= sizeof(NodeCursor::raw_) && std::is_trivially_copyable_v<ObjectIt>);

    static bool isDocument(const Node& n) { return n.tag_ == Node::Tag::document; }
    static bool isJson(const Node& n) { return n.tag_ == Node::Tag::json; }

    static Node of(const Element& e, DocumentState* document) {
        Node n;
        std::memcpy(n.raw_, &e, sizeof e);
        n.document_ = document;
        n.tag_ = Node::Tag::document;
        n.kind_ = kindOfElement(e);
        return n;
    }
    static DocumentState* document(const Node& n) { return static_cast<DocumentState*>(n.document_); }

    // The inline walks of document.h read the tape as simdjson lays it out: a text's offset under this mask,
    // a value's index where the element keeps it.
    static_assert(sizeof(simdjson::internal::tape_ref) == sizeof(Element));
    static_assert(simdjson::internal::JSON_VALUE_MASK == 0x00FFFFFFFFFFFFFFULL);
    static_assert(offsetof(simdjson::internal::tape_ref, json_index) == sizeof(void*));
    static DocumentState* document(const NodeCursor& c) { return static_cast<DocumentState*>(c.document_); }
    static Node of(const Json* j) {
        Node n;
        std::memcpy(n.raw_, &j, sizeof j);
        n.tag_ = Node::Tag::json;
        n.kind_ = kindOfJson(*j);
        return n;
    }
    static Element element(const Node& n) {
        Element e;
        std::memcpy(&e, n.raw_, sizeof e);
        return e;
    }
    static const Json& json(const Node& n) {
        const Json* j = nullptr;
        std::memcpy(&j, n.raw_, sizeof j);
        return *j;
    }

    template <class T>
    static NodeCursor cursor(const T& position, DocumentState* document) {
        static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(NodeCursor::raw_));
        NodeCursor c;
        std::memcpy(c.raw_, &position, sizeof position);
        c.document_ = document;
        c.tag_ = document ? NodeCursor::Tag::document : NodeCursor::Tag::json;
        return c;
    }
    template <class T>
    static T position(const NodeCursor& c) {
        T position;
        std::memcpy(&position, c.raw_, sizeof position);
        return position;
    }
    static bool isDocument(const NodeCursor& c) { return c.tag_ == NodeCursor::Tag::document; }

    // A range from `begin` to `end`.
    template <class Item>
    static NodeRange<Item> range(const NodeCursor& begin, const NodeCursor& end) {
        NodeRange<Item> r;
        r.begin_.at_ = begin;
        r.end_.at_ = end;
        return r;
    }
    template <class Item>
    static NodeCursor& at(typename NodeRange<Item>::iterator& i) {
        return i.at_;
    }
};

}  // namespace talemo::json
