#pragma once

// JSON texts no honest peer sends, generated for the tests of what the client refuses.

#include <string>
#include <string_view>

namespace talemo::test {

// `core` inside `depth` nested arrays: "[[[core]]]".
inline std::string nestedArrays(int depth, std::string_view core = {}) {
    const auto n = static_cast<std::size_t>(depth);
    std::string text;
    text.reserve(2 * n + core.size());
    text.append(n, '[');
    text.append(core);
    text.append(n, ']');
    return text;
}

}  // namespace talemo::test
