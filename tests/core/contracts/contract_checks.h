#pragma once

// Small helpers of the record family tests.

#include <nlohmann/json.hpp>

#include "core/json/codec.h"

namespace talemo::test {

// The object of a JSON text without one of its keys.
inline Json without(const char* text, const char* key) {
    Json json = json::parseJson(text);
    json.erase(key);
    return json;
}

}  // namespace talemo::test
