#pragma once

#include <string_view>

namespace talemo::json {

// Whether `bytes` are well-formed UTF-8 (no overlong forms, no encoded surrogates, nothing above U+10FFFF).
// Fast over large texts.
bool isValidUtf8(std::string_view bytes);

}  // namespace talemo::json
