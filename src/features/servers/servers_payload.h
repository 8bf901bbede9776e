#pragma once

// Reading the maps that the gateway's server events carry: a key may be absent, null, or hold a value, and
// a value of the wrong kind ends the handling of that event (MalformedEvent).

#include <QString>
#include <QStringList>
#include <cstdint>
#include <exception>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/json/failures.h"
#include "core/json/json_fwd.h"
#include "core/state/alive_token.h"

namespace talemo::servers::payload {

// Logs a failed servers operation: "servers <what>.error: <the error's text>".
void warn(const QString& what, const std::exception_ptr& error);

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

// Whether an event carries a member record at its top level: text "id", "username" and "displayName".
inline bool holdsMemberRecord(const Json& map) {
    for (const char* key : {"id", "username", "displayName"}) {
        const Json* v = find(map, key);
        if (!v || !v->is_string()) return false;
    }
    return true;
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

// A gateway handler of the servers feature: a payload that is not an object, holds a value of the wrong
// kind or is not the record the event names is dropped without a word (any other failure reaches the
// feature's guard, which logs it); nothing runs once `alive` has ended.
inline std::function<void(const Json&)> guardedHandler(state::AliveToken alive,
                                                       std::function<void(const Json&)> handler) {
    return [handler = std::move(handler), alive = std::move(alive)](const Json& payload) {
        if (!alive || !payload.is_object()) return;
        try {
            handler(payload);
        } catch (const MalformedEvent&) {
            // A value of the wrong kind: the event is dropped.
        } catch (const json::ReadFailure&) {
            // Not the record the event names: not applied.
        }
    };
}

}  // namespace talemo::servers::payload
