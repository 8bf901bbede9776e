#include "core/json/nesting.h"

#include <string>

#include "core/json/failures.h"

namespace talemo::json {

bool nestsDeeperThan(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;  // the escaped character, whatever it is
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                if (++depth > limit) return true;
                break;
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return false;
}

void checkNesting(std::string_view text, int limit) {
    if (nestsDeeperThan(text, limit)) {
        throw FormatFailure("JSON nested deeper than " + std::to_string(limit) + " levels");
    }
}

}  // namespace talemo::json
