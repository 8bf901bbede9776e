#pragma once

// Reading pushed event payloads: a payload that is not a map, or a key that is absent or of the wrong
// kind, reads as none, so handlers ignore such events without a message.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "core/json/json_fwd.h"

namespace talemo::dm_records {

// The text under `key` of a map (a number gives its text form); none when absent, null or not a map.
std::optional<QString> textAt(const Json& payload, const char* key);
// The integer under `key` (a real is cut to an integer); none when absent or no number.
std::optional<std::int64_t> integerAt(const Json& payload, const char* key);
// A list as texts (an element that is not a text gives its text form); none when not a list.
std::optional<QStringList> textListOf(const Json& value);

}  // namespace talemo::dm_records
