#pragma once

// What the typed gateway operations share: a payload builder that writes keys in call order and the readers
// of acknowledged data (one record, strict, tolerant and filtered lists, counts and texts). For the
// operation sources only; it includes the JSON library.

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "core/json/compact_text.h"
#include "core/json/document.h"
#include "core/json/enum_info.h"
#include "core/json/failures.h"
#include "core/json/json_fwd.h"
#include "core/json/list.h"

namespace talemo::net::ops {

// The JSON form of a plain argument.
inline Json jsonOf(const QString& v) {
    return v.toStdString();
}
inline Json jsonOf(const char* v) {
    return v;
}
inline Json jsonOf(bool v) {
    return v;
}
inline Json jsonOf(int v) {
    return v;
}
inline Json jsonOf(std::int64_t v) {
    return v;
}
inline Json jsonOf(double v) {
    return v;
}
inline Json jsonOf(const Json& v) {
    return v;
}
inline Json jsonOf(const QStringList& v) {
    Json out = Json::array();
    for (const QString& s : v) out.push_back(s.toStdString());
    return out;
}
// Enumerations go on the wire as their wire strings; records as their JSON form.
template <typename T>
requires std::is_enum_v<T> Json jsonOf(T v) {
    return json::wireString(v);
}
template <typename T>
requires requires(const T& t) {
    t.toJson();
}
Json jsonOf(const T& v) {
    return v.toJson();
}

template <typename T>
Json jsonOf(const std::vector<T>& v) {
    Json out = Json::array();
    for (const T& item : v) out.push_back(jsonOf(item));
    return out;
}
template <typename T>
Json jsonOf(const json::List<T>& v) {
    Json out = Json::array();
    for (const T& item : v) out.push_back(jsonOf(item));
    return out;
}
// A payload map written key by key in the order of the calls.
class Payload {
public:
    template <typename T>
    Payload& put(const char* key, const T& value) {
        json_[key] = jsonOf(value);
        return *this;
    }
    // Left out when absent.
    template <typename T>
    Payload& putIfGiven(const char* key, const std::optional<T>& value) {
        if (value) json_[key] = jsonOf(*value);
        return *this;
    }
    // Written only when the outer value is given, then as the value or null: a change that may clear.
    template <typename T>
    Payload& putChange(const char* key, const std::optional<std::optional<T>>& value) {
        if (value) putOrNull(key, *value);
        return *this;
    }
    // Written as null when absent: the server tells clearing from leaving unchanged.
    template <typename T>
    Payload& putOrNull(const char* key, const std::optional<T>& value) {
        json_[key] = value ? jsonOf(*value) : Json();
        return *this;
    }
    Payload& putOrNull(const char* key, const json::OptionalText& value) {
        json_[key] = value ? jsonOf(*value) : Json();
        return *this;
    }
    Payload& putNull(const char* key) {
        json_[key] = nullptr;
        return *this;
    }
    // A flag written only as true.
    Payload& putFlagIfTrue(const char* key, bool value) {
        if (value) json_[key] = true;
        return *this;
    }
    // A list written only when it has elements.
    template <typename L>
    Payload& putIfNotEmpty(const char* key, const L& value) {
        if (!value.empty()) json_[key] = jsonOf(value);
        return *this;
    }
    operator const Json&() const { return json_; }
    const Json& json() const { return json_; }

private:
    Json json_ = Json::object();
};

// ---- shapes
// The data as a map / as a list of maps; anything else is a type failure.
const Json& asMap(const Json& value);
const Json& asList(const Json& value);
// The value under `key` of a map (null when absent).
const Json& field(const Json& map, const char* key);

// ---- readers
template <typename T>
T readRecord(const Json& value) {
    return T::fromJson(asMap(value));
}
// readRecord<T> as a reader of request() that also reads a reply viewed in a parsed document (no JSON value
// is built for it): `ops::RecordReader<ReadySnapshot>{}`.
template <typename T>
struct RecordReader {
    using ReadsNodes = void;
    T operator()(const Json& data) const { return readRecord<T>(data); }
    T operator()(const json::Node& data) const {
        if (!data.isObject()) return readRecord<T>(data.toJson());  // fails as readRecord does
        return T::fromNode(data);
    }
};
// Every element a map.
template <typename T>
std::vector<T> readList(const Json& value) {
    std::vector<T> out;
    for (const Json& element : asList(value)) out.push_back(T::fromJson(element));
    return out;
}
// Absent or null is empty; otherwise as readList.
template <typename T>
std::vector<T> readTolerantList(const Json& value) {
    if (value.is_null()) return {};
    return readList<T>(value);
}
// Anything but a list is empty; elements that are not maps are skipped.
template <typename T>
std::vector<T> readFilteredList(const Json& value) {
    std::vector<T> out;
    if (!value.is_array()) return out;
    for (const Json& element : value) {
        if (element.is_object()) out.push_back(T::fromJson(element));
    }
    return out;
}

// A required text / flag of a map.
QString requiredText(const Json& map, const char* key);
bool requiredFlag(const Json& map, const char* key);
// An optional number as a whole number (cut toward zero); 0 when absent or null, a type failure otherwise.
std::int64_t countOf(const Json& map, const char* key);
// A whole number when the value is a number, none otherwise.
std::optional<std::int64_t> wholeNumberIfAny(const Json& value);
// An optional list's text elements in order (others dropped); empty when absent or null, a type failure
// when it is not a list.
QStringList textsOf(const Json& map, const char* key);
// A required list's text elements in order (others dropped); anything but a list is a type failure.
QStringList requiredTexts(const Json& map, const char* key);
// Any value's text elements when it is a list, empty otherwise.
QStringList textElements(const Json& value);

// An optional text: a text or null (absent), anything else a type failure.
std::optional<QString> textOrNull(const Json& map, const char* key);

// A fresh conversation key: 32 bytes of a cryptographically secure source in standard Base64 (44 characters).
QString generateConversationKey();

// A required number of a map as a whole number (cut toward zero); anything else is a type failure.
std::int64_t requiredWholeNumber(const Json& map, const char* key);
// A lenient flag of a map: true only when it is the flag true (absent, null or any other value is false).
bool trueFlag(const Json& map, const char* key);
// An optional value in its text form (an id sent as a number reads as its digits); empty when absent or
// null.
QString textFormOf(const Json& map, const char* key);

// ---- readers of one key of the data, as plain functions: `&ops::readRecordAt<WebhookPayload, "webhook">`
// A map key as a template argument.
template <std::size_t N>
struct Key {
    constexpr Key(const char (&text)[N]) {
        for (std::size_t i = 0; i < N; ++i) chars[i] = text[i];
    }
    char chars[N]{};
};

// The data as it came.
inline Json readAsIs(const Json& data) {
    return data;
}
// The data as it came when it is a map; anything else is a type failure.
inline Json readMap(const Json& data) {
    return asMap(data);
}

template <typename T, Key K>
T readRecordAt(const Json& data) {
    return readRecord<T>(field(data, K.chars));
}
// The record under the key when it is a map, none otherwise.
template <typename T, Key K>
std::optional<T> recordIfAnyAt(const Json& data) {
    const Json& value = field(data, K.chars);
    if (!value.is_object()) return std::nullopt;
    return T::fromJson(value);
}
template <typename T, Key K>
std::vector<T> readListAt(const Json& data) {
    return readList<T>(field(data, K.chars));
}
template <typename T, Key K>
std::vector<T> readTolerantListAt(const Json& data) {
    return readTolerantList<T>(field(data, K.chars));
}
template <typename T, Key K>
std::vector<T> readFilteredListAt(const Json& data) {
    return readFilteredList<T>(field(data, K.chars));
}
// A required list of maps under the key, its elements as they came.
template <Key K>
std::vector<Json> readMapsAt(const Json& data) {
    const Json& list = asList(field(data, K.chars));
    return {list.begin(), list.end()};
}
template <Key K>
QString requiredTextAt(const Json& data) {
    return requiredText(data, K.chars);
}
template <Key K>
bool requiredFlagAt(const Json& data) {
    return requiredFlag(data, K.chars);
}
template <Key K>
QStringList requiredTextsAt(const Json& data) {
    return requiredTexts(data, K.chars);
}
template <Key K>
QStringList textsAt(const Json& data) {
    return textsOf(data, K.chars);
}
template <Key K>
std::optional<QString> textOrNullAt(const Json& data) {
    return textOrNull(data, K.chars);
}
template <Key K>
std::int64_t countAt(const Json& data) {
    return countOf(data, K.chars);
}
template <Key K>
std::int64_t requiredWholeNumberAt(const Json& data) {
    return requiredWholeNumber(data, K.chars);
}
template <Key K>
bool trueFlagAt(const Json& data) {
    return trueFlag(data, K.chars);
}
template <Key K>
QString textFormAt(const Json& data) {
    return textFormOf(data, K.chars);
}

// ---- payloads of the operations that name one thing
inline Json channel(const QString& channelId) {
    return Payload().put("channelId", channelId);
}
inline Json conversation(const QString& conversationId) {
    return Payload().put("conversationId", conversationId);
}

}  // namespace talemo::net::ops
