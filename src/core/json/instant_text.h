#pragma once

// The text of an instant written into a buffer of the caller's (for writers of large texts, which would
// otherwise make a string for every time).

#include <cstddef>

#include "core/json/instant.h"

namespace talemo::json {

// The longest text writeIso8601 writes: "+275760-09-13T00:00:00.000000Z" and room to spare.
inline constexpr std::size_t kIso8601MaxLength = 40;

// Writes the text of Instant::toIso8601 (ASCII) at `out`, which has room for kIso8601MaxLength bytes;
// returns its length.
std::size_t writeIso8601(const Instant& instant, char* out);

}  // namespace talemo::json
