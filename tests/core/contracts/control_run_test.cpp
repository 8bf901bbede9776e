// Run records: runs and their traces, run history, node runs, node inputs and connection tests.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/contracts/control/control_run.gen.h"
#include "core/json/codec.h"
#include "round_trip_check.h"

using talemo::Json;
using talemo::json::parseJson;
using talemo::json::TypeFailure;
using namespace talemo::contracts;

namespace {

const char* kRun =
    R"({"scenarioId": "s", "trigger": "button", "actor": {"kind": "user", "id": "u", "name": "Ann"},
                       "status": "running", "startedAt": "2024-01-01T00:00:00Z"})";

}  // namespace

TEST(ControlRunRecords, RoundTrip) {
    using talemo::test::expectRoundTrip;
    expectRoundTrip<ControlRunPayload>({kRun});
    expectRoundTrip<ControlRunPayload>({R"({"scenarioId": "s", "trigger": "t", "actor": {"kind": "system"},
        "inputs": {"a": [1, {"b": null}]}, "status": "failed", "error": "e", "startedAt": "a", "finishedAt": "b",
        "trace": [{"at": "a", "text": "t", "node": "n", "level": "error"}], "runId": "r", "current": "c",
        "currentNode": "n"})"});
    expectRoundTrip<ControlTraceLine>({R"({"at": "a", "text": "t"})"});
    expectRoundTrip<ControlRunSummary>(
        {R"({"runId": "r", "trigger": "t", "actor": {"kind": "webhook"}, "status": "done",
        "failedNode": "n", "startedAt": "a"})"});
    expectRoundTrip<ControlNodeRunResult>({R"({})"});
    expectRoundTrip<ControlNodeRunResult>(
        {R"({"ok": true, "outputs": {"x": 1}, "trace": [{"at": "a", "text": "t"}],
        "ms": 3, "error": "e"})"});
    expectRoundTrip<ControlTestResult>({R"({"ok": false, "latencyMs": 12, "error": "e", "detail": "d",
        "request": "GET /", "status": 503, "warn": true})"});
}

TEST(ControlRunPayload, MinimalRunAndTraces) {
    const ControlRunPayload run = ControlRunPayload::fromJson(parseJson(kRun));
    EXPECT_TRUE(run.inputs.empty());
    EXPECT_FALSE(run.trace || run.error || run.finishedAt || run.runId || run.current || run.currentNode);
    EXPECT_EQ(run.actor.name, u"Ann");
    const Json written = run.toJson();
    EXPECT_EQ(written.size(), 12u);
    EXPECT_TRUE(written.at("trace").is_null());
    EXPECT_EQ(std::next(written.begin(), 8).key(), "trace");

    Json withTrace = parseJson(kRun);
    withTrace["trace"] = Json::array();
    const ControlRunPayload empty = ControlRunPayload::fromJson(withTrace);
    ASSERT_TRUE(empty.trace.has_value());
    EXPECT_TRUE(empty.trace->empty());
    EXPECT_NE(empty, run);

    // The editor shows a failed copy of a run with one error line.
    const ControlTraceLine line{
        .at = QStringLiteral("a"), .text = QStringLiteral("boom"), .level = QStringLiteral("error")};
    const ControlRunPayload failed = run.copyWith({.trace = talemo::json::List<ControlTraceLine>{line}});
    EXPECT_EQ(failed.trace->front().level, u"error");

    for (const char* key : {"scenarioId", "trigger", "actor", "status", "startedAt"}) {
        Json bad = parseJson(kRun);
        bad.erase(key);
        EXPECT_THROW(ControlRunPayload::fromJson(bad), TypeFailure) << key;
    }
    for (const auto& [key, value] :
         {std::pair{"actor", R"("ann")"}, std::pair{"inputs", "[]"},
          std::pair{"trace", R"([{"at": "a", "text": "t"}, 1])"}, std::pair{"actor", R"({"name": "x"})"}}) {
        Json bad = parseJson(kRun);
        bad[key] = parseJson(value);
        EXPECT_THROW(ControlRunPayload::fromJson(bad), TypeFailure) << key << " " << value;
    }
}

TEST(ControlRunRecords, NodeResultsInputsAndTests) {
    const auto node = ControlNodeRunResult::fromJson(parseJson(R"({"ms": 12.7})"));
    EXPECT_FALSE(node.ok);
    EXPECT_TRUE(node.outputs.empty() && node.trace.empty() && !node.error);
    EXPECT_EQ(node.ms, 12);
    EXPECT_THROW(ControlNodeRunResult::fromJson(parseJson(R"({"trace": ["x"]})")), TypeFailure);

    const auto inputs = ControlNodeInputs::fromJson(parseJson(
        R"({"values": {"x": [1]}, "needs": {"a": 3, "b": null, "c": "n1"}, "problems": {"d": true}})"));
    EXPECT_EQ(inputs.values.json().at("x"), parseJson("[1]"));
    EXPECT_EQ(inputs.needs.value(QStringLiteral("a")), u"3");
    EXPECT_EQ(inputs.needs.value(QStringLiteral("b")), u"null");
    EXPECT_EQ(inputs.needs.value(QStringLiteral("c")), u"n1");
    EXPECT_EQ(inputs.problems.value(QStringLiteral("d")), u"true");
    const auto none = ControlNodeInputs::fromJson(parseJson(R"({"values": null})"));
    EXPECT_TRUE(none.values.empty() && none.needs.empty() && none.problems.empty());
    for (const char* bad : {R"({"needs": ["a"]})", R"({"problems": "x"})", R"({"values": [1]})"}) {
        EXPECT_THROW(ControlNodeInputs::fromJson(parseJson(bad)), TypeFailure) << bad;
    }

    const auto test = ControlTestResult::fromJson(parseJson(R"({"ok": true})"));
    EXPECT_FALSE(test.latencyMs || test.status);
    EXPECT_FALSE(test.warn);
    EXPECT_THROW(ControlTestResult::fromJson(parseJson(R"({"latencyMs": 3})")), TypeFailure);
    EXPECT_THROW(ControlTestResult::fromJson(parseJson(R"({"ok": "yes"})")), TypeFailure);
}
