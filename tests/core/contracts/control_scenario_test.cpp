// Scenario records: the pieces of a summary, sources, references, validation issues and role previews.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/contracts/control/control_scenario.gen.h"
#include "core/contracts/validation_issues.h"
#include "core/json/codec.h"
#include "round_trip_check.h"

using talemo::Json;
using talemo::json::parseJson;
using talemo::json::TypeFailure;
using namespace talemo::contracts;

TEST(ControlScenarioRecords, RoundTrip) {
    using talemo::test::expectRoundTrip;
    expectRoundTrip<ControlSavedBy>({R"({"id": "u"})"});
    expectRoundTrip<ControlScenarioCard>({R"({"id": "c", "name": "Card"})"});
    expectRoundTrip<ControlScenarioButton>({R"({"label": "Go", "confirm": true, "order": 2})"});
    expectRoundTrip<ControlScenarioMine>({R"({"edit": true})"});
    expectRoundTrip<ControlScenarioSource>({R"({"itemId": 5})"});
    expectRoundTrip<ControlScenarioSource>(
        {R"({"itemId": "i", "itemName": "n", "versionId": "v", "version": "1.2",
        "author": {"name": "ann"}, "official": true, "status": "hidden",
        "update": {"id": "u", "version": "1.3", "changelog": "fixes"}})"});
    expectRoundTrip<ControlScenarioRef>(
        {R"({"id": "s", "controlId": "k", "name": "n", "inputs": [{"name": "a"}],
        "outputs": [{"name": "b", "type": "number"}], "hasCall": true})"});
    expectRoundTrip<ControlValidationIssue>({R"({"rule": "r", "text": "t", "node": "n", "pin": "p"})"});
    expectRoundTrip<ControlRolePreview>({R"({"roleId": "r", "rights": ["control_run"],
        "scenarios": [{"id": "s", "name": "n", "button": true, "run": true}]})"});
    expectRoundTrip<ControlRolePreviewScenario>({R"({"id": "s"})"});
}

TEST(ControlScenarioRecords, SmallRecordDefaults) {
    EXPECT_EQ(ControlSavedBy::fromJson(parseJson(R"({"id": "u"})")).name, u"");
    EXPECT_EQ(ControlScenarioCard::fromJson(parseJson(R"({"id": "c"})")).name, u"");
    EXPECT_THROW(ControlScenarioButton::fromJson(parseJson(R"({"confirm": true})")), TypeFailure);
    const ControlScenarioButton button =
        ControlScenarioButton::fromJson(parseJson(R"({"label": "Go", "order": 3})"));
    EXPECT_EQ(button.copyWith({.order = talemo::clear}).order, std::nullopt);
    EXPECT_EQ(button.copyWith({.order = std::int64_t{5}}).order, 5);
    EXPECT_EQ(ControlScenarioMine::fromJson(parseJson(R"({})")).toString(),
              QStringLiteral("ControlScenarioMine(run: false, edit: false, delete: false)"));

    const ControlRolePreview preview = ControlRolePreview::fromJson(parseJson(R"({"roleId": "r"})"));
    EXPECT_TRUE(preview.rights.empty() && preview.scenarios.empty());
    EXPECT_EQ(preview.toJson().dump(), R"({"roleId":"r","rights":[],"scenarios":[]})");
    const auto entry = ControlRolePreviewScenario::fromJson(parseJson(R"({"id": "s"})"));
    EXPECT_TRUE(entry.name.isEmpty());
    EXPECT_FALSE(entry.button || entry.run || entry.edit || entry.delete_);
    EXPECT_THROW(ControlRolePreview::fromJson(parseJson(R"({"roleId": "r", "rights": [1]})")), TypeFailure);
    EXPECT_THROW(ControlRolePreview::fromJson(parseJson(R"({"roleId": "r", "scenarios": ["s"]})")),
                 TypeFailure);
    EXPECT_THROW(
        ControlRolePreview::fromJson(parseJson(R"({"roleId": "r", "scenarios": [{"id": "s", "run": 1}]})")),
        TypeFailure);
}

TEST(ControlScenarioSource, ReadsNestedPartsTolerantly) {
    EXPECT_FALSE(ControlScenarioSource::maybeFromJson(parseJson(R"("item")")).has_value());
    EXPECT_TRUE(ControlScenarioSource::toJsonOrNull(std::nullopt).is_null());

    const auto five = ControlScenarioSource::maybeFromJson(parseJson(R"({"itemId": 5})"));
    ASSERT_TRUE(five.has_value());
    EXPECT_EQ(five->itemId, u"5");
    EXPECT_EQ(five->itemName, u"");
    EXPECT_FALSE(five->official);
    EXPECT_EQ(five->status, u"published");
    EXPECT_FALSE(five->authorName || five->updateId || five->updateVersion);
    EXPECT_EQ(five->updateChangelog, u"");

    const auto loose = ControlScenarioSource::fromJson(parseJson(
        R"({"official": "true", "status": 3, "author": "ann", "update": {"version": "2", "changelog": 7}})"));
    EXPECT_FALSE(loose.official);
    EXPECT_EQ(loose.status, u"published");
    EXPECT_FALSE(loose.authorName.has_value());
    EXPECT_FALSE(loose.updateId.has_value());
    EXPECT_EQ(loose.updateVersion, u"2");
    EXPECT_EQ(loose.updateChangelog, u"7");
    const Json written = loose.toJson();
    EXPECT_TRUE(written.at("update").is_null());
    EXPECT_TRUE(written.at("author").is_null());
    EXPECT_EQ(loose.copyWith({.authorName = QStringLiteral("ann")}).toJson().at("author").dump(),
              R"({"name":"ann"})");
    EXPECT_EQ(loose.copyWith({.updateId = QStringLiteral("u")}).toJson().at("update").dump(),
              R"({"id":"u","version":"2","changelog":"7"})");

    for (const char* bad : {R"({"versionId": 1})", R"({"version": 1.2})", R"({"author": {"name": 1}})",
                            R"({"update": {"id": 1}})", R"({"update": {"version": []}})"}) {
        EXPECT_THROW(ControlScenarioSource::maybeFromJson(parseJson(bad)), TypeFailure) << bad;
    }
}

TEST(ControlValidationIssue, IssuesOfSkipsNonObjects) {
    EXPECT_TRUE(issuesOf(Json()).empty());
    const auto issues = issuesOf(parseJson(R"([{"rule": "r", "text": "t"}, 5, "x"])"));
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].severity, u"error");
    EXPECT_EQ(issues[0].scope, u"context");
    EXPECT_THROW(issuesOf(parseJson(R"("bad")")), TypeFailure);
    EXPECT_THROW(issuesOf(parseJson(R"([{"rule": "r"}])")), TypeFailure);
}

namespace {

const char* kSummary = R"({"id": "s", "name": "Restart", "savedAt": "2024-01-01T00:00:00Z"})";

ControlPayload controlOf(const char* extra) {
    return ControlPayload::fromJson(
        parseJson(std::string(R"({"channelId": "c", "serverId": "v")") + extra + "}"));
}

}  // namespace

TEST(ControlScenarioSummary, DefaultsFailuresAndRoundTrip) {
    const ControlScenarioSummary summary = ControlScenarioSummary::fromJson(parseJson(kSummary));
    EXPECT_TRUE(summary.enabled);
    EXPECT_EQ(summary.version, 1);
    EXPECT_EQ(summary.errors, 0);
    EXPECT_FALSE(summary.hasCall);
    EXPECT_TRUE(summary.events.empty() && summary.connections.empty() && summary.inputs.empty() &&
                summary.outputs.empty() && summary.updatesCards.empty());
    EXPECT_FALSE(summary.savedBy || summary.button || summary.schedule || summary.lastRun || summary.source ||
                 summary.card || summary.mine);
    const Json written = summary.toJson();
    EXPECT_EQ(written.size(), 19u);
    for (const char* key : {"savedBy", "button", "schedule", "lastRun", "source", "card", "mine"}) {
        EXPECT_TRUE(written.at(key).is_null()) << key;
    }
    EXPECT_EQ(written.at("updatesCards"), Json::array());

    const ControlScenarioSummary odd = ControlScenarioSummary::fromJson(parseJson(
        R"({"id": "s", "name": "n", "savedAt": "t", "version": 2.9, "enabled": null, "source": "item"})"));
    EXPECT_EQ(odd.version, 2);
    EXPECT_TRUE(odd.enabled);
    EXPECT_FALSE(odd.source.has_value());

    for (const char* bad :
         {R"({"id": "s", "name": "n"})", R"({"id": "s", "name": "n", "savedAt": "t", "version": "2"})",
          R"({"id": "s", "name": "n", "savedAt": "t", "inputs": ["a"]})",
          R"({"id": "s", "name": "n", "savedAt": "t", "events": [1]})",
          R"({"id": "s", "name": "n", "savedAt": "t", "schedule": "daily"})",
          R"({"id": "s", "name": "n", "savedAt": "t", "source": {"versionId": 1}})"}) {
        EXPECT_THROW(ControlScenarioSummary::fromJson(parseJson(bad)), TypeFailure) << bad;
    }

    talemo::test::expectRoundTrip<ControlScenarioSummary>({kSummary});
    talemo::test::expectRoundTrip<ControlScenarioSummary>(
        {R"({"id": "s", "name": "n", "enabled": false, "version": 4,
        "savedAt": "t", "savedBy": {"id": "u", "name": "Ann"}, "events": ["on_button"], "connections": ["rcon"],
        "inputs": [{"name": "a", "choices": ["x"]}], "outputs": [{"name": "b"}], "button": {"label": "Go", "order": 1},
        "schedule": {"every": "1h"}, "hasCall": true, "errors": 2,
        "lastRun": {"scenarioId": "s", "trigger": "t", "actor": {"kind": "system"}, "status": "done", "startedAt": "a"},
        "source": {"itemId": "i", "author": {"name": "x"}}, "card": {"id": "c"}, "updatesCards": ["self"],
        "mine": {"run": true}})"});

    const ControlScenarioSummary moved =
        summary.copyWith({.button = ControlScenarioButton{.label = QStringLiteral("Go"), .order = 2}});
    EXPECT_EQ(moved.button->order, 2);
    EXPECT_FALSE(moved.copyWith({.button = talemo::clear}).button.has_value());
}

TEST(ControlScenarioSummary, OwnRightsWinOverTheControls) {
    const auto summary = ControlScenarioSummary::fromJson(parseJson(kSummary));
    const ControlPayload buttons = controlOf(R"(, "level": "buttons")");
    EXPECT_TRUE(summary.pressableIn(buttons));
    EXPECT_FALSE(summary.editableIn(buttons));
    EXPECT_FALSE(summary.deletableIn(buttons));

    const auto editOnly = summary.copyWith({.mine = ControlScenarioMine{.edit = true}});
    EXPECT_FALSE(editOnly.pressableIn(buttons));
    EXPECT_TRUE(editOnly.editableIn(buttons));
    EXPECT_FALSE(editOnly.deletableIn(buttons));

    const ControlPayload nothing = controlOf(R"(, "level": "edit", "rights": [])");
    EXPECT_FALSE(summary.deletableIn(nothing));
    EXPECT_TRUE(summary.copyWith({.mine = ControlScenarioMine{.delete_ = true}}).deletableIn(nothing));
    EXPECT_FALSE(
        summary.copyWith({.mine = ControlScenarioMine{}}).pressableIn(controlOf(R"(, "level": "edit")")));
}

TEST(ControlScenarioDetail, GraphRightsRowsAndLockedNodes) {
    const auto detail = ControlScenarioDetail::fromJson(parseJson(kSummary));
    EXPECT_EQ(detail.summary, ControlScenarioSummary::fromJson(parseJson(kSummary)));
    EXPECT_TRUE(detail.graph.empty());
    EXPECT_TRUE(detail.issues.empty());
    EXPECT_FALSE(detail.rightsRows.has_value());
    EXPECT_TRUE(detail.locked.empty());

    const auto full = ControlScenarioDetail::fromJson(parseJson(R"({"id": "s", "name": "n", "savedAt": "t",
        "graph": {"nodes": []}, "issues": [{"rule": "r", "text": "t"}, 1], "locked": ["n2", 3, "n1", "n2"],
        "rightsRows": [{"targetType": "role", "targetId": "r", "permissionKey": "scenario_run", "effect": "allow"}, 5]})"));
    EXPECT_EQ(full.graph.json().at("nodes"), Json::array());
    EXPECT_EQ(full.issues.size(), 1u);
    EXPECT_EQ(full.locked.size(), 2u);
    EXPECT_TRUE(full.isLocked(QStringLiteral("n1")));
    EXPECT_TRUE(full.isLocked(QStringLiteral("n2")));
    EXPECT_FALSE(full.isLocked(QStringLiteral("3")));
    ASSERT_TRUE(full.rightsRows.has_value());
    EXPECT_EQ(full.rightsRows->size(), 1u);

    const auto sameSet = ControlScenarioDetail::fromJson(parseJson(R"({"id": "s", "name": "n", "savedAt": "t",
        "graph": {"nodes": []}, "issues": [{"rule": "r", "text": "t"}], "locked": ["n1", "n2"],
        "rightsRows": [{"targetType": "role", "targetId": "r", "permissionKey": "scenario_run", "effect": "allow"}]})"));
    EXPECT_EQ(sameSet, full);

    EXPECT_TRUE(ControlScenarioDetail::fromJson(
                    parseJson(R"({"id": "s", "name": "n", "savedAt": "t", "rightsRows": []})"))
                    .rightsRows.has_value());
    EXPECT_FALSE(ControlScenarioDetail::fromJson(
                     parseJson(R"({"id": "s", "name": "n", "savedAt": "t", "rightsRows": "x"})"))
                     .rightsRows.has_value());
    for (const char* bad :
         {R"({"id": "s", "name": "n", "savedAt": "t", "graph": []})",
          R"({"id": "s", "name": "n", "savedAt": "t", "locked": "n1"})",
          R"({"id": "s", "name": "n", "savedAt": "t", "issues": {}})",
          R"({"id": "s", "name": "n", "savedAt": "t", "rightsRows": [{"targetType": "role"}]})"}) {
        EXPECT_THROW(ControlScenarioDetail::fromJson(parseJson(bad)), TypeFailure) << bad;
    }
}

TEST(ControlScenarioSaveResult, ReadsTolerantly) {
    const auto refused = ControlScenarioSaveResult::fromJson(parseJson(R"({"saved": "yes"})"));
    EXPECT_FALSE(refused.saved);
    EXPECT_FALSE(refused.scenario.has_value());
    EXPECT_TRUE(refused.issues.empty());

    const auto stored = ControlScenarioSaveResult::fromJson(parseJson(
        R"({"saved": true, "scenario": {"id": "s", "name": "n", "savedAt": "t"}, "issues": [{"rule": "r", "text": "x"}]})"));
    EXPECT_TRUE(stored.saved);
    EXPECT_EQ(stored.scenario->summary.id, u"s");
    EXPECT_EQ(stored.issues.size(), 1u);
    EXPECT_FALSE(
        ControlScenarioSaveResult::fromJson(parseJson(R"({"saved": true, "scenario": "s"})")).scenario);
    EXPECT_THROW(ControlScenarioSaveResult::fromJson(parseJson(R"({"scenario": {"id": "s"}})")), TypeFailure);

    // The client's own refusal.
    const ControlScenarioSaveResult local{
        .issues = {ControlValidationIssue{.rule = QStringLiteral("too_big"),
                                          .scope = QStringLiteral("format"),
                                          .text = QStringLiteral("Too big")}}};
    EXPECT_FALSE(local.saved);
    EXPECT_EQ(local.issues.front().severity, u"error");
}
