// Scenario records: the pieces of a summary, sources, references, validation issues and role previews.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/contracts/control_scenario.gen.h"
#include "core/contracts/validation_issues.h"
#include "core/json/codec.h"
#include "record_round_trip.h"

using talemo::Json;
using talemo::json::parseJson;
using talemo::json::TypeFailure;
using namespace talemo::contracts;

TEST(ControlScenarioRecords, RoundTrip) {
    using talemo::test::expectRoundTrip;
    expectRoundTrip<ControlSavedBy>(R"({"id": "u"})");
    expectRoundTrip<ControlScenarioCard>(R"({"id": "c", "name": "Card"})");
    expectRoundTrip<ControlScenarioButton>(R"({"label": "Go", "confirm": true, "order": 2})");
    expectRoundTrip<ControlScenarioMine>(R"({"edit": true})");
    expectRoundTrip<ControlScenarioSource>(R"({"itemId": 5})");
    expectRoundTrip<ControlScenarioSource>(R"({"itemId": "i", "itemName": "n", "versionId": "v", "version": "1.2",
        "author": {"name": "ann"}, "official": true, "status": "hidden",
        "update": {"id": "u", "version": "1.3", "changelog": "fixes"}})");
    expectRoundTrip<ControlScenarioRef>(R"({"id": "s", "controlId": "k", "name": "n", "inputs": [{"name": "a"}],
        "outputs": [{"name": "b", "type": "number"}], "hasCall": true})");
    expectRoundTrip<ControlValidationIssue>(R"({"rule": "r", "text": "t", "node": "n", "pin": "p"})");
    expectRoundTrip<ControlRolePreview>(R"({"roleId": "r", "rights": ["control_run"],
        "scenarios": [{"id": "s", "name": "n", "button": true, "run": true}]})");
    expectRoundTrip<ControlRolePreviewScenario>(R"({"id": "s"})");
}

TEST(ControlScenarioRecords, SmallRecordDefaults) {
    EXPECT_EQ(ControlSavedBy::fromJson(parseJson(R"({"id": "u"})")).name, u"");
    EXPECT_EQ(ControlScenarioCard::fromJson(parseJson(R"({"id": "c"})")).name, u"");
    EXPECT_THROW(ControlScenarioButton::fromJson(parseJson(R"({"confirm": true})")), TypeFailure);
    const ControlScenarioButton button = ControlScenarioButton::fromJson(parseJson(R"({"label": "Go", "order": 3})"));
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
    EXPECT_THROW(ControlRolePreview::fromJson(parseJson(R"({"roleId": "r", "scenarios": ["s"]})")), TypeFailure);
    EXPECT_THROW(ControlRolePreview::fromJson(parseJson(R"({"roleId": "r", "scenarios": [{"id": "s", "run": 1}]})")),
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

    const auto loose = ControlScenarioSource::fromJson(
        parseJson(R"({"official": "true", "status": 3, "author": "ann", "update": {"version": "2", "changelog": 7}})"));
    EXPECT_FALSE(loose.official);
    EXPECT_EQ(loose.status, u"published");
    EXPECT_FALSE(loose.authorName.has_value());
    EXPECT_FALSE(loose.updateId.has_value());
    EXPECT_EQ(loose.updateVersion, u"2");
    EXPECT_EQ(loose.updateChangelog, u"7");
    const Json written = loose.toJson();
    EXPECT_TRUE(written.at("update").is_null());
    EXPECT_TRUE(written.at("author").is_null());
    EXPECT_EQ(loose.copyWith({.authorName = QStringLiteral("ann")}).toJson().at("author").dump(), R"({"name":"ann"})");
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
