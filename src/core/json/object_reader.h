#pragma once

// Strict reads of the keys of one JSON object, by the record rules: a missing key and a JSON null are
// alike; the entry of a field (required, optional, a default) says what they give; the mode (Read) says
// what a value of the wrong kind gives. Never inserts into the object, never uses value(). Include in
// sources only (see codec.h).

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>

#include "core/json/codec.h"
#include "core/json/optional.h"
#include "core/json/shared_values.h"

namespace talemo::json {

// The reads by key of the two readers below: `Self::at(key)` gives the value under a key (absent when the
// key is missing or holds JSON null).
template <class Self>
class KeyedReads {
public:
    // Missing or null fails (TypeFailure; ArgumentFailure with the fixed message for an enum).
    template <class T>
    T required(const char* key, Read mode = Read::strict) const {
        return readRequired<T>(self().at(key), Where{self().record(), key}, mode);
    }

    // Missing or null gives none.
    template <class T>
    std::optional<T> optional(const char* key, Read mode = Read::strict) const {
        return readOptional<T>(self().at(key), Where{self().record(), key}, mode);
    }

    // Missing or null gives `fallback`; so does a value of the wrong kind in a lenient mode.
    template <class T>
    T orDefault(const char* key, T fallback, Read mode = Read::strict) const {
        return readOrDefault<T>(self().at(key), Where{self().record(), key}, std::move(fallback), mode);
    }

private:
    const Self& self() const { return static_cast<const Self&>(*this); }
};

// Over a decoded JSON value (hand-written readers).
class ObjectReader : public KeyedReads<ObjectReader> {
public:
    // `record` names the record in failure messages. Fails with TypeFailure when `object` is not an object.
    ObjectReader(const Json& object, const char* record);

    const Json& object() const { return object_; }
    const char* record() const { return record_; }

    // The value under `key`, or null when the key is missing or holds JSON null.
    const Json* find(const char* key) const;
    bool has(const char* key) const { return find(key) != nullptr; }

    Node at(const char* key) const {
        const Json* v = find(key);
        return v ? Node(*v) : Node();
    }

private:
    const Json& object_;
    const char* record_;
};

// The same over a node (hand-written readers over nodes, see R::fromNode): keys are looked up one by one,
// each by a pass over the members (the last occurrence of a key given twice counts).
class NodeReader : public KeyedReads<NodeReader> {
public:
    // Fails with TypeFailure when `object` is not an object.
    NodeReader(const Node& object, const char* record);

    const Node& object() const { return object_; }
    const char* record() const { return record_; }

    // The value under `key`, or an absent node when the key is missing or holds JSON null.
    Node find(const char* key) const;
    bool has(const char* key) const { return find(key).present(); }
    Node at(const char* key) const { return find(key); }

private:
    Node object_;
    const char* record_;
};

// The index of the field a member's key names, or -1 (the generated readers make one per record).
using FieldIndex = int (*)(std::string_view key) noexcept;

// Whether `key`, known to have the literal's length, holds its bytes.
template <std::size_t N>
inline bool keyIs(std::string_view key, const char (&literal)[N]) {
    return std::memcmp(key.data(), literal, N - 1) == 0;
}

// Finds the values of `count` keys in one pass over the members of `object` (of a document or of a JSON
// value): slots[i] is the value of keys[i] (of its last occurrence), absent when the key is missing. Fails
// with TypeFailure "Record: expected an object, got ..." when `object` is not an object.
void collectFields(const Node& object, const char* record, const std::string_view* keys, std::size_t count,
                   Node* slots);

// The generated readers: the fields of a record, found in one pass over the object, then read one by one
// in declared order by the same rules as ObjectReader (the first failing field ends the read). Each read
// takes the next field: the reads name the keys of `keys` in their order. `fieldOf` (a function or a
// generated key switch) maps a key to its field's index, or -1; an object of a parsed document is then
// walked inline, each field kept as its index on the tape.
template <std::size_t N, class FieldOf = FieldIndex>
class FieldReader {
public:
    FieldReader(const Node& object, const char* record, const std::string_view (&keys)[N],
                FieldOf fieldOf = nullptr)
        : record_(record), object_(&object) {
        constexpr bool isPointer = std::is_pointer_v<FieldOf>;
        bool hasFieldOf = true;
        if constexpr (isPointer) hasFieldOf = fieldOf != nullptr;
        if (object.inDocument() && object.isObject() && hasFieldOf) {
            onTape_ = true;
            for (auto& at : at_) at = 0;
            forEachDocumentMember(object, [&](std::string_view key, std::uint32_t value) {
                const int i = fieldOf(key);
                if (i >= 0) at_[i] = value;
            });
        } else {
            for (std::size_t i = 0; i < N; ++i) new (slotBytes_ + i * sizeof(Node)) Node;
            collectFields(object, record, keys, N, slots());
        }
#ifndef NDEBUG
        keys_ = keys;
#endif
    }
    // The reader refers to `object` until its last read.
    FieldReader(const Node&& object, const char* record, const std::string_view (&keys)[N],
                FieldOf fieldOf = nullptr) = delete;

    template <class T>
    T required(const char* key, Read mode = Read::strict) {
        if constexpr (kOnTape<T>) {
            if (T value; nextTapeScalar(key, value)) return value;
        }
        return readRequired<T>(next(key), Where{record_, key}, mode);
    }
    template <class T>
    std::optional<T> optional(const char* key, Read mode = Read::strict) {
        if constexpr (kOnTape<T>) {
            if (T value; nextTapeScalar(key, value)) return value;
        }
        if (nextIsNone(key)) return std::nullopt;
        return readOptional<T>(next(key), Where{record_, key}, mode);
    }
    // An optional record, held by pointer.
    template <class T>
    Optional<T> optionalRecord(const char* key, Read mode = Read::strict) {
        if (nextIsNone(key)) return std::nullopt;
        const Node& v = next(key);
        if (v.isNone()) return std::nullopt;
        if (isLenient(mode) && !v.isObject()) return std::nullopt;
        return Optional<T>::made([&] { return Codec<T>::read(v, Where{record_, key}, mode); });
    }
    // The same, sharing the storage of an equal value read earlier on this thread (SharedValues).
    template <class T>
    Optional<T> sharedRecord(const char* key, Read mode = Read::strict) {
        return SharedValues<Optional<T>>::share(optionalRecord<T>(key, mode));
    }
    template <class T>
    std::optional<T> sharedOptional(const char* key, Read mode = Read::strict) {
        return SharedValues<std::optional<T>>::share(optional<T>(key, mode));
    }
    template <class T>
    T orDefault(const char* key, T fallback, Read mode = Read::strict) {
        if constexpr (kOnTape<T>) {
            if (T value; nextTapeScalar(key, value)) return value;
        }
        if (nextIsNone(key)) return fallback;
        return readOrDefault<T>(next(key), Where{record_, key}, std::move(fallback), mode);
    }
    // Compact texts: a text (what every mode reads as itself) is made straight from its bytes; anything
    // else takes the rules above. Each reads into the one text it returns, so the record's field is
    // written once, in its place.
    Text requiredText(const char* key, Read mode = Read::strict) {
        Text text;
        if (nextDocumentText(key, text)) return text;
        const Node& v = next(key);
        if (v.isText()) {
            compactTextInto(v, text);
        } else {
            text = readRequired<Text>(v, Where{record_, key}, mode);
        }
        return text;
    }
    OptionalText optionalText(const char* key, Read mode = Read::strict) {
        OptionalText text;
        if (nextDocumentText(key, text) || nextIsNone(key)) return text;
        const Node& v = next(key);
        if (v.isText()) {
            compactTextInto(v, text);
        } else if (!v.isNone()) {
            text = OptionalText(readOptional<Text>(v, Where{record_, key}, mode));
        }
        return text;
    }
    // `fallback()` makes the default, called only when the default is the outcome.
    template <class MakeFallback>
    Text textOrDefault(const char* key, MakeFallback&& fallback, Read mode = Read::strict) {
        Text text;
        if (nextDocumentText(key, text)) return text;
        if (nextIsNone(key)) {
            text = fallback();
            return text;
        }
        const Node& v = next(key);
        if (v.isText()) {
            compactTextInto(v, text);
        } else if (v.isNone()) {
            text = fallback();
        } else if (!isLenient(mode)) {
            text = Codec<Text>::read(v, Where{record_, key}, mode);
        } else if (auto lenient = Codec<Text>::lenient(v, Where{record_, key}, mode)) {
            text = std::move(*lenient);
        } else {
            text = fallback();
        }
        return text;
    }

private:
    // Values read straight from the tape of a parsed document when they are of their own kind there (every
    // mode reads them as themselves): no node is made for them.
    template <class T>
    static constexpr bool kOnTape = std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t>;

    // The tape type of the next field of an object of a parsed document ('"' a text, 'l' an integer, 't',
    // 'f', 'n', ...), 0 when it is absent or the object is not on a tape.
    char nextTapeType([[maybe_unused]] const char* key) const {
        assert(next_ < N && keys_[next_] == key);
        if (!onTape_) return 0;
        const std::uint32_t index = at_[next_];
        return index == 0 ? 0 : static_cast<char>(object_->documentTape().words[index] >> 56);
    }
    // Whether the next field of an object of a parsed document is absent or null; if so it is read.
    bool nextIsNone(const char* key) {
        if (!onTape_) return false;
        const char type = nextTapeType(key);
        if (type != 0 && type != 'n') return false;
        ++next_;
        return true;
    }
    // When the next field is a text of a parsed document, reads it into `out` and moves on: true.
    // Otherwise false, and the field is still to be read.
    bool nextDocumentText(const char* key, TextStorage& out) {
        if (nextTapeType(key) != '"') return false;
        documentBytesInto(*object_, detail::tapeText(object_->documentTape(), at_[next_++]), out);
        return true;
    }
    // The same for a flag or an integer.
    template <class T>
    bool nextTapeScalar(const char* key, T& out) {
        const char type = nextTapeType(key);
        if constexpr (std::is_same_v<T, bool>) {
            if (type != 't' && type != 'f') return false;
            out = type == 't';
        } else {
            if (type != 'l') return false;
            out = static_cast<std::int64_t>(object_->documentTape().words[at_[next_] + 1]);
        }
        ++next_;
        return true;
    }
    // The value of the next field; valid until the next call.
    const Node& next([[maybe_unused]] const char* key) {
        assert(next_ < N && keys_[next_] == key);
        const std::size_t i = next_++;
        if (onTape_) {
            current_.pointAtTapeIndex(*object_, at_[i]);
            return current_;
        }
        return slots()[i];
    }
    Node* slots() {
        static_assert(std::is_trivially_destructible_v<Node>);
        return std::launder(reinterpret_cast<Node*>(slotBytes_));
    }

    const char* record_;
    const Node* object_;
    std::size_t next_ = 0;
#ifndef NDEBUG
    const std::string_view* keys_ = nullptr;
#endif
    bool onTape_ = false;
    // An object of a parsed document: each field's value index on the tape (0 when absent) and the value
    // last handed out. Otherwise each field's value (Nodes are trivially destructible).
    std::uint32_t at_[N];
    Node current_;
    alignas(Node) unsigned char slotBytes_[N * sizeof(Node)];
};

}  // namespace talemo::json
