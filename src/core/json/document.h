#pragma once

// Reading received JSON texts without building a general JSON tree first. A Document holds the parsed form
// of one text (a compact tape of values made by simdjson); a Node is a light view of one value in it (or of
// a value of the client's JSON type, for code that has one already). Records read themselves from a node
// (`R::fromNode`) by the same rules and with the same failure messages as from a JSON value (`R::fromJson`);
// what they read is theirs: nothing refers back into the document, which may go once the read is done.
//
//     const auto snapshot = json::readRecord<contracts::ReadySnapshot>(bytes);
//
//     const json::Document frame = json::Document::parse(bytes);     // an acknowledgement: [id, data]
//     const json::Node data = frame.root().at(1);
//     auto users = json::fromNode<json::List<UserPayload>>(data, "friends:list");   // core/json/codec.h
//
// Light header: the parser's own headers stay in the sources.

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/json/json_fwd.h"

namespace talemo::json {

struct NodeAccess;
struct DocumentState;
class Node;

// What the inline reads of a parsed document need of it: simdjson's tape and string buffer (the rest of
// the document's state is DocumentState, core/json/node_access.h).
struct DocumentTape {
    const std::uint64_t* words = nullptr;
    const std::uint8_t* strings = nullptr;
};

// A position in a list or an object, shared by the ranges below.
class NodeCursor {
public:
    NodeCursor() = default;
    bool operator==(const NodeCursor& other) const;

private:
    friend struct NodeAccess;
    enum class Tag : std::uint8_t { none, document, json };
    alignas(8) unsigned char raw_[16]{};
    DocumentTape* document_ = nullptr;
    Tag tag_ = Tag::none;
};

// The elements of a list (Item = Node) or the members of an object (Item = Node::Member), in order.
template <class Item>
class NodeRange {
public:
    class iterator {
    public:
        using value_type = Item;
        using difference_type = std::ptrdiff_t;
        using iterator_category = std::input_iterator_tag;
        iterator() = default;
        Item operator*() const;
        iterator& operator++();
        void operator++(int) { ++*this; }
        bool operator==(const iterator& other) const { return at_ == other.at_; }

    private:
        friend struct NodeAccess;
        NodeCursor at_;
    };
    iterator begin() const { return begin_; }
    iterator end() const { return end_; }

private:
    friend struct NodeAccess;
    iterator begin_;
    iterator end_;
};

// A view of one JSON value. Cheap to copy (32 bytes); valid while the document (or the JSON value) it views
// lives. A default node is absent: it stands for a missing key.
class Node {
public:
    enum class Kind : std::uint8_t {
        absent,  // no value: a missing key, an element past the end
        null,
        flag,             // true or false
        integer,          // a signed 64-bit integer
        unsignedInteger,  // an integer above the signed range
        real,
        text,
        list,
        object,
        other,  // a JSON value of another kind (binary data held in a Json; never from a text)
    };

    struct Member;
    // `for (json::Node element : node.elements())`
    using Elements = NodeRange<Node>;
    // `for (const auto& [key, value] : node.members())`
    using Members = NodeRange<Member>;

    Node() = default;
    // Views a decoded JSON value; `value` must outlive the node and everything read through it.
    Node(const Json& value);

    Kind kind() const { return kind_; }
    bool present() const { return tag_ != Tag::absent; }
    bool isNull() const { return kind() == Kind::null; }
    // Absent or JSON null: what the record rules treat alike.
    bool isNone() const { return kind_ == Kind::absent || kind_ == Kind::null; }
    bool isFlag() const { return kind() == Kind::flag; }
    bool isNumber() const {
        return kind_ == Kind::integer || kind_ == Kind::unsignedInteger || kind_ == Kind::real;
    }
    bool isText() const { return kind() == Kind::text; }
    bool isList() const { return kind() == Kind::list; }
    bool isObject() const { return kind() == Kind::object; }

    // The value of a scalar; only for a node of that kind.
    std::string_view text() const;  // the UTF-8 bytes, unescaped
    bool flag() const;
    std::int64_t integer() const;           // Kind::integer
    std::uint64_t unsignedInteger() const;  // Kind::unsignedInteger
    double real() const;                    // any number, as the nearest double

    // Elements of a list or members of an object (0 for other kinds).
    std::size_t size() const;
    // `for (json::Node element : node.elements())`; empty unless a list.
    Elements elements() const;
    // `for (const auto& [key, value] : node.members())` in the order of the text; empty unless an object.
    // A key given twice appears twice here (find and the record readers keep the last value, as a decoded
    // JSON value does).
    Members members() const;
    // The value of `key` (of its last occurrence), or an absent node when the key is missing or this is
    // not an object. Linear in the members: record readers collect their fields in one pass instead.
    Node find(std::string_view key) const;
    // Element i of a list, or an absent node past the end or when not a list. Linear in i for a document.
    Node at(std::size_t i) const;

    // The value as the client's JSON value (a deep copy; integers apart from reals, keys in order, a key
    // given twice in the place of its first occurrence with its last value).
    Json toJson() const;
    // Sets `out` to the value as toJson() makes it, in the storage `out` holds already: the lists, objects
    // and texts it has are reused where the value has them in the same places, so that reading values of
    // one shape into the same Json, one after another, allocates nothing after the first.
    void assignTo(Json& out) const;
    // The value as compact JSON text.
    std::string toText() const;
    // The JSON value this node views, or null when it views a document (or is absent).
    const Json* json() const;
    // Whether this is a value of a parsed document.
    bool inDocument() const { return tag_ == Tag::document; }
    // The bytes of a text of a parsed document (inDocument() and isText()), read straight from its tape;
    // at least 32 bytes from their start are readable.
    inline std::string_view documentText() const;

    // For the inline walks of a document's objects (the record readers): the index of this value of a
    // parsed document on its tape, and the value at another index of the same tape.
    std::uint32_t tapeIndex() const {
        assert(inDocument());
        std::size_t index;
        std::memcpy(&index, raw_ + sizeof(void*), sizeof index);
        return static_cast<std::uint32_t>(index);
    }
    // Makes this node the value at `index` (0: absent) of the tape of `object`, field by field (so that
    // the reads that follow take each field from the store that wrote it).
    inline void pointAtTapeIndex(const Node& object, std::uint32_t index);
    const DocumentTape& documentTape() const { return *document_; }

private:
    friend struct NodeAccess;
    enum class Tag : std::uint8_t { absent, document, json };

    // A simdjson element (the document and the value's index on its tape), or the viewed Json's address;
    // read only when present (left as it is otherwise: record readers make many absent nodes).
    alignas(8) unsigned char raw_[16];
    DocumentTape* document_ = nullptr;  // the document's own state (its tape, its shared texts)
    Tag tag_ = Tag::absent;
    Kind kind_ = Kind::absent;
};

// The kind of value a tape word's type byte stands for.
inline constexpr auto kKindOfTapeType = [] {
    std::array<Node::Kind, 256> kinds{};
    for (auto& k : kinds) k = Node::Kind::other;
    kinds['['] = Node::Kind::list;
    kinds['{'] = Node::Kind::object;
    kinds['l'] = Node::Kind::integer;
    kinds['u'] =
        Node::Kind::unsignedInteger;  // the tape holds an unsigned integer only above the signed range
    kinds['d'] = Node::Kind::real;
    kinds['"'] = Node::Kind::text;
    kinds['t'] = Node::Kind::flag;
    kinds['f'] = Node::Kind::flag;
    kinds['n'] = Node::Kind::null;
    return kinds;
}();

void Node::pointAtTapeIndex(const Node& object, std::uint32_t index) {
    if (index == 0) {
        document_ = nullptr;
        tag_ = Tag::absent;
        kind_ = Kind::absent;
        return;
    }
    const std::size_t at = index;
    std::memcpy(raw_, object.raw_, sizeof(void*));
    std::memcpy(raw_ + sizeof(void*), &at, sizeof at);
    document_ = object.document_;
    tag_ = Tag::document;
    kind_ = kKindOfTapeType[static_cast<unsigned char>(document_->words[index] >> 56)];
}

namespace detail {
// The bytes of the text (a key or a text value) at `i` on a document's tape: the word holds the offset of
// its length (4 bytes) and bytes in the string buffer.
inline std::string_view tapeText(const DocumentTape& tape, std::uint32_t i) {
    const std::uint8_t* at = tape.strings + (tape.words[i] & 0x00FFFFFFFFFFFFFFULL);
    std::uint32_t size;
    std::memcpy(&size, at, sizeof size);
    return std::string_view(reinterpret_cast<const char*>(at + sizeof size), size);
}
// The tape index of the value after the one at `i`: a list or an object holds the index just past its
// closing word in the low 32 bits, a number takes a second word.
inline std::uint32_t tapeIndexAfter(const std::uint64_t* words, std::uint32_t i) {
    const std::uint64_t w = words[i];
    switch (static_cast<char>(w >> 56)) {
        case '[':
        case '{':
            return static_cast<std::uint32_t>(w);
        case 'l':
        case 'u':
        case 'd':
            return i + 2;
        default:
            return i + 1;
    }
}
}  // namespace detail

std::string_view Node::documentText() const {
    assert(inDocument() && isText());
    return detail::tapeText(*document_, tapeIndex());
}

// Calls `f(key, index)` with the key and the tape index of the value of each member of an object of a
// parsed document (`object.inDocument() && object.isObject()`), in order; an `f` that returns a flag stops
// the walk by returning false.
template <class F>
void forEachDocumentMember(const Node& object, F&& f) {
    assert(object.inDocument() && object.isObject());
    const DocumentTape& tape = object.documentTape();
    const std::uint32_t start = object.tapeIndex();
    const std::uint32_t end = static_cast<std::uint32_t>(tape.words[start]) - 1;
    for (std::uint32_t key = start + 1; key < end; key = detail::tapeIndexAfter(tape.words, key + 1)) {
        if constexpr (std::is_same_v<decltype(f(std::string_view(), key)), bool>) {
            if (!f(detail::tapeText(tape, key), key + 1)) return;
        } else {
            f(detail::tapeText(tape, key), key + 1);
        }
    }
}

// An object's member: its key and value, both views into the document.
struct Node::Member {
    std::string_view key;
    Node value;
};

template <>
Node NodeRange<Node>::iterator::operator*() const;
template <>
NodeRange<Node>::iterator& NodeRange<Node>::iterator::operator++();
template <>
Node::Member NodeRange<Node::Member>::iterator::operator*() const;
template <>
NodeRange<Node::Member>::iterator& NodeRange<Node::Member>::iterator::operator++();

// Calls `f` with each element of a list, in order (nothing for a node that is not a list).
template <class F>
void forEachElement(const Node& list, F&& f) {
    if (!list.isList()) return;
    if (list.inDocument()) {
        const std::uint64_t* words = list.documentTape().words;
        const std::uint32_t start = list.tapeIndex();
        const std::uint32_t end = static_cast<std::uint32_t>(words[start]) - 1;
        Node element;
        for (std::uint32_t i = start + 1; i < end; i = detail::tapeIndexAfter(words, i)) {
            element.pointAtTapeIndex(list, i);
            f(static_cast<const Node&>(element));
        }
        return;
    }
    for (const Node element : list.elements()) f(static_cast<const Node&>(element));
}

// The parsed form of one JSON text. Move-only; nodes of it stay valid while it lives (moving it keeps them
// valid too). Records read from it share the storage of equal short texts (ids, names, times that repeat
// in the text): read one document on one thread at a time.
class Document {
public:
    // Parses `text`. A text that is not JSON fails with FormatFailure, with the same message as
    // parseJson; so does one nested deeper than kMaxNesting ("JSON nested deeper than 256 levels"), which
    // is refused before any recursive work.
    static Document parse(std::string_view text);

    Document(Document&& other) noexcept;
    Document& operator=(Document&& other) noexcept;
    ~Document();

    Node root() const;

private:
    explicit Document(std::unique_ptr<DocumentState> state);
    std::unique_ptr<DocumentState> state_;
};

// Frees the calling thread's parse buffers kept after a large text (they are otherwise kept for a while, so
// that a run of large texts reuses them, and freed by a later parse once that time has passed), and forgets
// the nested values its reads share (releaseSharedValues).
void releaseJsonParseMemory();

// Reads a record from a JSON text: parses it and reads the record from its root (R::fromNode). Fails with
// FormatFailure when the text is not JSON, and as R::fromJson does when it does not hold such a record.
template <class R>
R readRecord(std::string_view text) {
    const Document document = Document::parse(text);
    return R::fromNode(document.root());
}

}  // namespace talemo::json
