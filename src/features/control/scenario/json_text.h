#pragma once

#include <QString>

#include "core/json/value.h"

namespace talemo::control {

// The plain text of a JSON value: a text as it is, whole numbers without a fraction, other numbers in
// their shortest form, true and false, "null", and arrays and objects as compact JSON.
QString jsonPlainText(const Json& value);

}  // namespace talemo::control
