#pragma once

// Reading the fields of pushed voice and call events: a key that is absent, null or of another kind reads
// as none (a flag as false), so a handler drops such an event without a message.

#include <QString>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/json/json_fwd.h"

namespace talemo::voice {

// The text under `key`; none when absent or not a text.
inline std::optional<QString> eventText(const Json& p, const char* key) {
    if (!p.is_object() || !p.contains(key)) return std::nullopt;
    const Json& v = p[key];
    if (!v.is_string()) return std::nullopt;
    return QString::fromStdString(v.get<std::string>());
}

// True only when the value under `key` is the boolean true.
inline bool eventFlag(const Json& p, const char* key) {
    if (!p.is_object() || !p.contains(key)) return false;
    const Json& v = p[key];
    return v.is_boolean() && v.get<bool>();
}

// The map under `key`; none when absent or not a map.
inline const Json* eventMap(const Json& p, const char* key) {
    if (!p.is_object() || !p.contains(key)) return nullptr;
    const Json& v = p[key];
    return v.is_object() ? &v : nullptr;
}

}  // namespace talemo::voice
