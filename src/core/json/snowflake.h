#pragma once

#include <QStringView>
#include <optional>

#include "core/json/instant.h"

namespace talemo::json {

// Milliseconds from 1970-01-01T00:00:00Z to 2024-01-01T00:00:00Z, the start of the id clock.
inline constexpr std::int64_t kSnowflakeEpochMs = 1'704'067'200'000;

// The creation time of an id (a UTC instant): the id shifted right by 12 bits, in milliseconds after the
// id clock's start. The text is an integer of any size, decimal or "0x" hexadecimal, with an optional sign
// and white space around it; any other text, zero and negative values give none. Fails with RangeFailure
// when the time lies past the largest instant (ids of 64 bits never do).
std::optional<Instant> snowflakeTime(QStringView id);

}  // namespace talemo::json
