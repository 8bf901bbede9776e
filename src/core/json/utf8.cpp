#include "core/json/utf8.h"

#include <simdjson.h>

namespace talemo::json {

bool isValidUtf8(std::string_view bytes) {
    return simdjson::validate_utf8(bytes.data(), bytes.size());
}

}  // namespace talemo::json
