#pragma once

#include "core/contracts/control/control_scenario.gen.h"

namespace talemo::contracts {

// The issues of a graph as answers carry them: null gives none, an array gives its object elements read as
// issues (other elements skipped; a bad issue object fails), anything else fails with a type error.
json::List<ControlValidationIssue> issuesOf(const Json& value);

}  // namespace talemo::contracts
