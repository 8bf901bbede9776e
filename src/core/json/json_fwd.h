#pragma once

// The JSON value type of the whole client: keys kept in their order, integers apart from reals. Include
// this forward declaration in headers; include <nlohmann/json.hpp> only in sources that work with values.
#include <nlohmann/json_fwd.hpp>

namespace talemo {
using Json = nlohmann::ordered_json;
}  // namespace talemo
