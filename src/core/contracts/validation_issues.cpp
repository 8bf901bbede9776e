#include "core/contracts/validation_issues.h"

#include "core/json/record_impl.h"

namespace talemo::contracts {

json::List<ControlValidationIssue> issuesOf(const Json& value) {
    if (value.is_null()) return {};
    return json::fromJson<json::List<ControlValidationIssue>>(value, "issues", json::Read::skip);
}

}  // namespace talemo::contracts
