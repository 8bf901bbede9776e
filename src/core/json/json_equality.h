#pragma once

#include <cstddef>

#include "core/json/json_fwd.h"

class QString;

namespace talemo::json {

// Deep equality of two JSON values: numbers by numeric value (the integer 2 equals the real 2.0), objects
// by content whatever their key order, arrays element by element in order.
bool jsonEquals(const Json& a, const Json& b);

// A hash that agrees with jsonEquals: object entries contribute independently of their order.
std::size_t jsonHash(const Json& value);

// Appends the text form of a JSON value as records print it: texts without quotes, null as null, arrays in
// square brackets and objects in braces as "key: value", items separated by a comma and a blank.
void appendJsonText(QString& out, const Json& value);

}  // namespace talemo::json
