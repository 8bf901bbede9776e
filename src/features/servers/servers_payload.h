#pragma once

// Reading the maps that the gateway's server events carry: a key may be absent, null, or hold a value, and
// a value of the wrong kind ends the handling of that event (MalformedEvent).

#include <QString>
#include <QStringList>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/json/json_fwd.h"

namespace talemo::servers::payload {

// Ends the handling of one event without a log line.
class MalformedEvent : public std::runtime_error {
public:
    MalformedEvent() : std::runtime_error("servers: malformed event") {}
};

inline const Json* find(const Json& map, const char* key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

inline bool has(const Json& map, const char* key) {
    return find(map, key) != nullptr;
}

inline QString textOf(const Json& value) {
    return QString::fromStdString(value.get_ref<const std::string&>());
}

// Text under `key`; none when absent or null; MalformedEvent for another kind.
inline std::optional<QString> text(const Json& map, const char* key) {
    const Json* v = find(map, key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) throw MalformedEvent();
    return textOf(*v);
}

// A flag under `key`; none when absent or null; MalformedEvent for another kind.
inline std::optional<bool> flag(const Json& map, const char* key) {
    const Json* v = find(map, key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_boolean()) throw MalformedEvent();
    return v->get<bool>();
}

inline std::optional<std::int64_t> integerOf(const Json& value) {
    if (!value.is_number_integer()) return std::nullopt;
    if (value.is_number_unsigned()) return static_cast<std::int64_t>(value.get<std::uint64_t>());
    return value.get<std::int64_t>();
}

// The text items of a list (items of another kind skipped).
inline QStringList texts(const Json& list) {
    QStringList out;
    for (const Json& item : list) {
        if (item.is_string()) out.push_back(textOf(item));
    }
    return out;
}

inline std::vector<QString> listOf(const QStringList& items) {
    return {items.begin(), items.end()};
}

}  // namespace talemo::servers::payload
