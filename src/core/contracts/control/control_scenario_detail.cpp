// Readers of a scenario with its graph and of save results, and the per-scenario rights of a summary.
#include <algorithm>

#include "core/contracts/control/control_scenario.gen.h"
#include "core/contracts/validation_issues.h"
#include "core/json/record_impl.h"

namespace talemo::contracts {

namespace {

json::List<ControlValidationIssue> issuesAt(const json::ObjectReader& in, const char* key) {
    const Json* value = in.find(key);
    return value == nullptr ? json::List<ControlValidationIssue>{} : issuesOf(*value);
}

}  // namespace

ControlScenarioDetail ControlScenarioDetail::fromJson(const Json& json) {
    ControlScenarioSummary summary = ControlScenarioSummary::fromJson(json);
    const json::ObjectReader in(json, "ControlScenarioDetail");
    ControlScenarioDetail detail{.summary = std::move(summary)};
    detail.graph = in.orDefault<json::Object>("graph", {});
    detail.issues = issuesAt(in, "issues");
    if (const Json* rows = in.find("rightsRows"); rows != nullptr && rows->is_array()) {
        detail.rightsRows = json::fromJson<json::List<ControlRightsRow>>(
            *rows, "ControlScenarioDetail.rightsRows", json::Read::skip);
    }
    if (const Json* locked = in.find("locked")) {
        if (!locked->is_array()) json::failType(json::Where{in.record(), "locked"}, "an array", *locked);
        std::vector<QString> ids;
        for (const Json& id : *locked) {
            if (id.is_string()) ids.push_back(QString::fromStdString(id.get<std::string>()));
        }
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        detail.locked = json::List<QString>(std::move(ids));
    }
    return detail;
}

bool ControlScenarioDetail::isLocked(const QString& nodeId) const {
    return std::binary_search(locked.begin(), locked.end(), nodeId);
}

ControlScenarioSaveResult ControlScenarioSaveResult::fromJson(const Json& json) {
    const json::ObjectReader in(json, "ControlScenarioSaveResult");
    ControlScenarioSaveResult result;
    result.saved = in.orDefault<bool>("saved", false, json::Read::lenient);
    if (const Json* scenario = in.find("scenario"); scenario != nullptr && scenario->is_object()) {
        result.scenario = ControlScenarioDetail::fromJson(*scenario);
    }
    result.issues = issuesAt(in, "issues");
    return result;
}

bool ControlScenarioSummary::pressableIn(const ControlPayload& control) const {
    return mine ? mine->run : control.can(QStringLiteral("control_run"));
}

bool ControlScenarioSummary::editableIn(const ControlPayload& control) const {
    return mine ? mine->edit : control.can(QStringLiteral("control_edit"));
}

bool ControlScenarioSummary::deletableIn(const ControlPayload& control) const {
    return mine ? mine->delete_ : control.can(QStringLiteral("control_edit"));
}

}  // namespace talemo::contracts
