#pragma once

// Reading and writing of field values: one Codec<T> per value type of the records. Include in sources only
// (it brings in <nlohmann/json.hpp>); headers use json_fwd.h.

#include <QString>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "core/json/compact_text.h"
#include "core/json/document.h"
#include "core/json/enum_info.h"
#include "core/json/failures.h"
#include "core/json/instant.h"
#include "core/json/json_fwd.h"
#include "core/json/list.h"
#include "core/json/map.h"
#include "core/json/number.h"
#include "core/json/value.h"

namespace talemo::json {

// How a value is read. The entry of a field (required, optional, default) says what a missing key or a
// JSON null gives; the mode says what a value of the wrong kind gives.
enum class Read : std::uint8_t {
    // A value of the wrong kind fails the read; so does a list element or map value of the wrong kind or
    // null.
    strict,
    // As strict, but list elements and map values of the wrong kind are left out.
    skip,
    // A value of the wrong kind counts as missing (the field's default, or none). Elements are read
    // leniently too: texts take the text form of any value (null gives "null"), other elements of the
    // wrong kind are left out.
    lenient,
    // Lenient, and list elements and map values of the wrong kind are left out (texts too).
    lenientSkip,
};

constexpr bool isLenient(Read mode) {
    return mode == Read::lenient || mode == Read::lenientSkip;
}

// Where a value sits, for failure messages: "Record.key" or "Record.key[3]".
struct Where {
    const char* record;
    const char* key;
    std::ptrdiff_t index = -1;
    QStringView mapKey = {};
    Where at(std::ptrdiff_t i) const { return Where{record, key, i, {}}; }
    Where under(QStringView k) const { return Where{record, key, -1, k}; }
};

// The values below are read from nodes (core/json/document.h): a node of a parsed document or one that
// views a Json value (a `const Json&` converts to one), with the same rules and messages for both.

[[noreturn]] void failType(const Where& where, const char* expected, const Node& got);
[[noreturn]] void failMissing(const Where& where, const char* expected);
[[noreturn]] void failNotObject(const char* record, const Node& got);
[[noreturn]] void failEnumMissing(const EnumInfo& info);
// Fails with TypeFailure "Record: expected an object, got ..." unless `value` is an object.
void checkObject(const Node& value, const char* record);

// Scalar reads of a value that is present and not null.
QString readText(const Node& value, const Where& where);
// A member's key of `object` as a text (keys repeat from object to object: they share their storage).
QString readKeyText(const Node& object, std::string_view key);
std::int64_t readInteger(const Node& value, const Where& where);  // reals truncated toward zero, clamped
double readReal(const Node& value, const Where& where);
bool readFlag(const Node& value, const Where& where);
Number readNumber(const Node& value, const Where& where);
Instant readTime(const Node& value, const Where& where);     // FormatFailure for a text not in the form
int readEnumIndex(const EnumInfo& info, const Node& value);  // ArgumentFailure for no match

// Lenient reads: none for a value of the wrong kind (the text read takes the text form of any value).
QString textForm(const Node& value);
std::optional<std::int64_t> lenientInteger(const Node& value);
std::optional<double> lenientReal(const Node& value);
std::optional<bool> lenientFlag(const Node& value);
std::optional<Instant> lenientTime(const Node& value);
int lenientEnumIndex(const EnumInfo& info, const Node& value);  // -1 for no match

Json writeText(const QString& text);
Json writeTime(const Instant& instant);

template <class T>
struct Codec;

// Each Codec<T> offers:
//   kind                 what the value must be, for messages ("a text")
//   nullable             whether null is a value of its own (only "any JSON")
//   accepts(v)           whether v has the right kind for a strict read
//   read(v, where, mode) strict read of a value that is present (not null unless nullable)
//   lenient(v, where, mode)  none for a value of the wrong kind
//   write(x)             the JSON form

// The codecs of the scalar types share one shape: a kind check, a strict and a lenient read, a writer.
template <class T, bool (*Accepts)(const Node&), T (*ReadFn)(const Node&, const Where&),
          std::optional<T> (*LenientFn)(const Node&), Json (*WriteFn)(const T&)>
struct ScalarCodec {
    static constexpr bool nullable = false;
    static bool accepts(const Node& v) { return Accepts(v); }
    static T read(const Node& v, const Where& w, Read) { return ReadFn(v, w); }
    static std::optional<T> lenient(const Node& v, const Where&, Read) { return LenientFn(v); }
    static Json write(const T& x) { return WriteFn(x); }
};

bool isString(const Node& v);
bool isNumber(const Node& v);
bool isBoolean(const Node& v);
std::optional<QString> lenientText(const Node& v);  // always a text: textForm
std::optional<Number> lenientNumber(const Node& v);
Json writeInteger(const std::int64_t& x);
Json writeReal(const double& x);
Json writeFlag(const bool& x);
Json writeNumber(const Number& x);

template <>
struct Codec<QString> : ScalarCodec<QString, isString, readText, lenientText, writeText> {
    static constexpr const char* kind = "a text";
};
// A text kept compact (core/json/compact_text.h): read straight from the UTF-8 bytes.
Text readCompactText(const Node& value, const Where& where);
std::optional<Text> lenientCompactText(const Node& v);
// The compact text of a node that holds a text (isText()), made straight from its bytes.
Text compactTextOf(const Node& value);
// The same into `out`.
void compactTextInto(const Node& value, TextStorage& out);
// Sets `out` to the text of these bytes of a text of the parsed document that `node` belongs to: shared
// with equal texts read before from the same document (core/json/document.cpp).
void sharedDocumentText(const Node& node, std::string_view bytes, TextStorage& out);
// Sets `out` to the compact text of these bytes of a text on the tape of the parsed document that `node`
// belongs to (what compactTextOf gives): the forms kept in place are made here, from the bytes on the tape.
[[gnu::always_inline]] inline void documentBytesInto(const Node& node, std::string_view bytes,
                                                     TextStorage& out) {
    if (!TextStorage::inPlaceFromPadded(bytes, out)) sharedDocumentText(node, bytes, out);
}
// The same for a text of a parsed document.
inline void documentTextInto(const Node& value, TextStorage& out) {
    documentBytesInto(value, value.documentText(), out);
}
Json writeCompactText(const Text& text);
template <>
struct Codec<Text> : ScalarCodec<Text, isString, readCompactText, lenientCompactText, writeCompactText> {
    static constexpr const char* kind = "a text";
};
template <>
struct Codec<std::int64_t> : ScalarCodec<std::int64_t, isNumber, readInteger, lenientInteger, writeInteger> {
    static constexpr const char* kind = "a number";
};
template <>
struct Codec<double> : ScalarCodec<double, isNumber, readReal, lenientReal, writeReal> {
    static constexpr const char* kind = "a number";
};
template <>
struct Codec<bool> : ScalarCodec<bool, isBoolean, readFlag, lenientFlag, writeFlag> {
    static constexpr const char* kind = "true or false";
};
template <>
struct Codec<Number> : ScalarCodec<Number, isNumber, readNumber, lenientNumber, writeNumber> {
    static constexpr const char* kind = "a number";
};
template <>
struct Codec<Instant> : ScalarCodec<Instant, isString, readTime, lenientTime, writeTime> {
    static constexpr const char* kind = "an ISO-8601 text";
};

template <>
struct Codec<Value> {
    static constexpr const char* kind = "a JSON value";
    static constexpr bool nullable = true;
    static bool accepts(const Node&) { return true; }
    static Value read(const Node& v, const Where&, Read) { return Value::fromNode(v); }
    static std::optional<Value> lenient(const Node& v, const Where&, Read) { return Value::fromNode(v); }
    static Json write(const Value& x) { return x.json(); }
};

template <>
struct Codec<Object> {
    static constexpr const char* kind = "an object";
    static constexpr bool nullable = false;
    static bool accepts(const Node& v) { return v.isObject(); }
    static Object read(const Node& v, const Where& w, Read) {
        if (!v.isObject()) failType(w, kind, v);
        return Object::fromNode(v);
    }
    static std::optional<Object> lenient(const Node& v, const Where&, Read) {
        return v.isObject() ? std::optional<Object>(Object::fromNode(v)) : std::nullopt;
    }
    static Json write(const Object& x) { return x.json(); }
};

template <RecordEnum E>
struct Codec<E> {
    static constexpr const char* kind = "a wire string";
    static constexpr bool nullable = false;
    static bool accepts(const Node& v) { return lenientEnumIndex(enumInfo(E{}), v) >= 0; }
    static E read(const Node& v, const Where&, Read) {
        return static_cast<E>(readEnumIndex(enumInfo(E{}), v));
    }
    static std::optional<E> lenient(const Node& v, const Where&, Read) {
        const int i = lenientEnumIndex(enumInfo(E{}), v);
        return i < 0 ? std::nullopt : std::optional<E>(static_cast<E>(i));
    }
    static Json write(E x) { return Json(wireString(x)); }
};

// Records: generated ones and hand-written ones of the same shape (static fromJson, member toJson).
template <class T>
concept JsonRecord = requires(const Json& j) {
    { T::fromJson(j) } -> std::same_as<T>;
}
|| requires(const T& t) {
    { t.toJson() } -> std::same_as<Json>;
};

// A record read from a node: by its reader over nodes when it has one (every generated record), else by
// its reader over JSON values (hand-written records), through a copy when the node is of a document.
template <class R>
R readRecordNode(const Node& node) {
    if constexpr (requires {
                      { R::fromNode(node) } -> std::same_as<R>;
                  }) {
        return R::fromNode(node);
    } else {
        if (const Json* json = node.json()) return R::fromJson(*json);
        return R::fromJson(node.toJson());
    }
}

template <class T>
requires JsonRecord<T>
struct Codec<T> {
    static constexpr const char* kind = "an object";
    static constexpr bool nullable = false;
    static bool accepts(const Node& v) { return v.isObject(); }
    static T read(const Node& v, const Where& w, Read) {
        if (!v.isObject()) failType(w, kind, v);
        return readRecordNode<T>(v);
    }
    static std::optional<T> lenient(const Node& v, const Where&, Read) {
        return v.isObject() ? std::optional<T>(readRecordNode<T>(v)) : std::nullopt;
    }
    static Json write(const T& x) { return x.toJson(); }
};

// Whether a list element or map value is read (true) or left out (false) in a mode other than
// Read::lenient; a strict mode fails on a null one.
template <class T>
bool takesElement(const Node& e, const Where& w, Read mode) {
    if (mode == Read::strict) {
        if (e.isNull() && !Codec<T>::nullable) failType(w, Codec<T>::kind, e);
        return true;
    }
    return Codec<T>::accepts(e) && !(e.isNull() && !Codec<T>::nullable);
}

// One list element or map value by the mode's rule; none means "leave it out".
template <class T>
std::optional<T> readElement(const Node& e, const Where& w, Read mode) {
    if (mode == Read::lenient) return Codec<T>::lenient(e, w, mode);
    if (!takesElement<T>(e, w, mode)) return std::nullopt;
    return Codec<T>::read(e, w, mode);
}

template <class T>
struct Codec<List<T>> {
    static constexpr const char* kind = "a list";
    static constexpr bool nullable = false;
    static bool accepts(const Node& v) { return v.isList(); }
    static List<T> read(const Node& v, const Where& w, Read mode) {
        if (!v.isList()) failType(w, kind, v);
        const std::size_t size = v.size();
        if (size == 0) return {};
        typename List<T>::Builder items(size);
        std::ptrdiff_t i = 0;
        forEachElement(v, [&](const Node& element) {
            const Where at = w.at(i++);
            if (mode == Read::lenient) {
                if (auto item = Codec<T>::lenient(element, at, mode)) items.push_back(std::move(*item));
            } else if (takesElement<T>(element, at, mode)) {
                items.emplace_with([&] { return Codec<T>::read(element, at, mode); });
            }
        });
        return std::move(items).build();
    }
    static std::optional<List<T>> lenient(const Node& v, const Where& w, Read mode) {
        return v.isList() ? std::optional<List<T>>(read(v, w, mode)) : std::nullopt;
    }
    static Json write(const List<T>& x) {
        Json out = Json::array();
        auto& array = out.get_ref<Json::array_t&>();
        array.reserve(x.size());
        for (const T& item : x) array.push_back(Codec<T>::write(item));
        return out;
    }
};

// The members of an object as a decoded JSON value holds them: a key given twice keeps the place of its
// first occurrence and the value of its last.
std::vector<Node::Member> distinctMembers(const Node& object);
// The members of an object of a parsed document into `out` when there are at most kFewMembers and no key is
// given twice: their count; else kNotFew (and `out` left as it is).
inline constexpr std::size_t kFewMembers = 8;
inline constexpr std::size_t kNotFew = SIZE_MAX;
std::size_t fewDistinctMembers(const Node& object, Node::Member (&out)[kFewMembers]);

template <class T>
struct Codec<Map<T>> {
    static constexpr const char* kind = "an object";
    static constexpr bool nullable = false;
    static bool accepts(const Node& v) { return v.isObject(); }
    static Map<T> read(const Node& v, const Where& w, Read mode) {
        if (!v.isObject()) failType(w, kind, v);
        // A member's entry, or none when its value is dropped (a lenient read of a wrong kind).
        const auto readMember = [&](const Node::Member& member) -> std::optional<std::pair<QString, T>> {
            QString name = readKeyText(v, member.key);
            auto item = readElement<T>(member.value, w.under(name), mode);
            if (!item) return std::nullopt;
            return std::pair<QString, T>(std::move(name), std::move(*item));
        };
        std::vector<std::pair<QString, T>> entries;
        const auto readAll = [&](const Node::Member* members, std::size_t count) {
            if (count == 0) return;
            entries.reserve(count);
            for (std::size_t i = 0; i < count; ++i) {
                if (auto entry = readMember(members[i])) entries.push_back(std::move(*entry));
            }
        };
        // A small object of a parsed document, each key once (most are): its members on the stack; one
        // member makes its map without a vector of entries.
        Node::Member few[kFewMembers];
        if (const std::size_t count = v.inDocument() ? fewDistinctMembers(v, few) : kNotFew; count == 1) {
            auto entry = readMember(few[0]);
            if (!entry) return {};
            return Map<T>(std::move(entry->first), std::move(entry->second));
        } else if (count != kNotFew) {
            readAll(few, count);
        } else {
            const std::vector<Node::Member> members = distinctMembers(v);
            readAll(members.data(), members.size());
        }
        if (entries.empty()) return {};
        return Map<T>(std::move(entries));
    }
    static std::optional<Map<T>> lenient(const Node& v, const Where& w, Read mode) {
        return v.isObject() ? std::optional<Map<T>>(read(v, w, mode)) : std::nullopt;
    }
    static Json write(const Map<T>& x) {
        Json out = Json::object();
        auto& object = out.get_ref<Json::object_t&>();
        object.reserve(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            object.emplace_back(x.keyAt(i).toStdString(), Codec<T>::write(x.valueAt(i)));
        }
        return out;
    }
};

// The value of one field by the entry of the field: `v` is what the object holds under the key (absent or
// null when nothing). Required: nothing fails (TypeFailure; ArgumentFailure with the fixed message for an
// enum); a value of the wrong kind fails in a lenient mode too.
template <class T>
T readRequired(const Node& v, const Where& where, Read mode) {
    if (v.isNone()) {
        if constexpr (RecordEnum<T>) {
            failEnumMissing(enumInfo(T{}));
        } else {
            failMissing(where, Codec<T>::kind);
        }
    }
    if (isLenient(mode)) {
        if (auto value = Codec<T>::lenient(v, where, mode)) return std::move(*value);
        failType(where, Codec<T>::kind, v);
    }
    return Codec<T>::read(v, where, mode);
}

// Optional: nothing gives none; so does a value of the wrong kind in a lenient mode.
template <class T>
std::optional<T> readOptional(const Node& v, const Where& where, Read mode) {
    if (v.isNone()) return std::nullopt;
    if (isLenient(mode)) return Codec<T>::lenient(v, where, mode);
    return Codec<T>::read(v, where, mode);
}

// Defaulted: nothing gives `fallback`; so does a value of the wrong kind in a lenient mode.
template <class T>
T readOrDefault(const Node& v, const Where& where, T fallback, Read mode) {
    if (v.isNone()) return fallback;
    if (isLenient(mode)) {
        if (auto value = Codec<T>::lenient(v, where, mode)) return std::move(*value);
        return fallback;
    }
    return Codec<T>::read(v, where, mode);
}

// Reads a whole value (for instance the list an acknowledgement carries) by the rules of its type;
// `what` names it in failure messages. Strict: null or a value of the wrong kind fails. Lenient: they give
// an empty T (a "filtered list" is fromNode<List<X>>(data, "what", Read::lenientSkip)).
template <class T>
T fromNode(const Node& value, const char* what, Read mode = Read::strict) {
    const Where where{what, "", -1, {}};
    if (isLenient(mode)) {
        if (value.isNone() && !Codec<T>::nullable) return T{};
        if (auto read = Codec<T>::lenient(value, where, mode)) return std::move(*read);
        return T{};
    }
    if (value.isNone() && !Codec<T>::nullable) failMissing(where, Codec<T>::kind);
    return Codec<T>::read(value, where, mode);
}

// The same over a decoded JSON value.
template <class T>
T fromJson(const Json& value, const char* what, Read mode = Read::strict) {
    return fromNode<T>(Node(value), what, mode);
}

template <class T>
Json toJson(const T& value) {
    return Codec<T>::write(value);
}

// Decodes a JSON text; fails with FormatFailure when it is not one (a NUL byte anywhere in it, a number
// beyond the range of a double included) or nests deeper than kMaxNesting.
Json parseJson(std::string_view text);

// The same without exceptions and without the nesting check (the caller makes it first): false when the
// text is not exactly one JSON value, `out` then unchanged.
bool tryParseJson(std::string_view text, Json& out);

}  // namespace talemo::json
