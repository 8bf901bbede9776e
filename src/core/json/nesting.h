#pragma once

#include <string_view>

namespace talemo::json {

// The deepest nesting of arrays and objects a received JSON text may have. Real payloads stay far below
// it; a deeper text is refused before any recursive work (parsing, copying, comparing), so a hostile
// frame cannot exhaust the stack.
inline constexpr int kMaxNesting = 256;

// Whether `text` nests arrays and objects deeper than `limit`. Scans the bytes once, without recursion;
// brackets inside strings do not count. Says nothing of whether the text is valid JSON.
bool nestsDeeperThan(std::string_view text, int limit = kMaxNesting);

// Fails with FormatFailure "JSON nested deeper than 256 levels" when `text` nests deeper than `limit`.
void checkNesting(std::string_view text, int limit = kMaxNesting);

}  // namespace talemo::json
