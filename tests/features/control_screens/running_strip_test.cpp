// Which run the phone's running strip shows, and when it offers to stop it.
#include "features/control/screens/running_strip.h"

#include <gtest/gtest.h>

using namespace talemo;
using namespace talemo::control;

namespace {
contracts::ControlScenarioSummary scenario(QString id, std::optional<QString> startedAt,
                                           QString status = "running") {
    contracts::ControlScenarioSummary s;
    s.id = id;
    s.name = id;
    s.savedAt = QStringLiteral("2026-12-31T20:00:00Z");
    if (startedAt) {
        contracts::ControlRunPayload run;
        run.scenarioId = id;
        run.trigger = QStringLiteral("manual");
        run.actor.kind = QStringLiteral("user");
        run.status = status;
        run.startedAt = *startedAt;
        s.lastRun = run;
    }
    return s;
}
}  // namespace

TEST(RunningStrip, TheRunStartedLastIsShownByItsInstantNotItsText) {
    // As text "2026-12-31T23:30+03:00" sorts after "2026-12-31T21:00Z", but it started earlier (20:30 UTC).
    const std::vector<contracts::ControlScenarioSummary> list = {
        scenario("early-offset", "2026-12-31T23:30:00+03:00"), scenario("later", "2026-12-31T21:00:00Z"),
        scenario("done", "2026-12-31T22:00:00Z", "done"), scenario("never", std::nullopt)};
    const auto* shown = runningScenario(list);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->id, "later");
    // A tie: the earlier in the list.
    const std::vector<contracts::ControlScenarioSummary> tie = {scenario("a", "2026-12-31T21:00:00Z"),
                                                                scenario("b", "2026-12-31T21:00:00Z")};
    EXPECT_EQ(runningScenario(tie)->id, "a");
    EXPECT_EQ(runningScenario({scenario("done", "2026-12-31T22:00:00Z", "done")}), nullptr);
}

TEST(RunningStrip, StopNeedsTheServerAndTheRightToPressOrReadScenarios) {
    contracts::ControlPayload control;
    control.channelId = QStringLiteral("c1");
    control.serverId = QStringLiteral("s1");
    control.rights = json::List<QString>{QStringLiteral("control_console")};
    const auto s = scenario("a", "2026-12-31T21:00:00Z");
    EXPECT_TRUE(runStopAllowed(s, control, true));
    EXPECT_FALSE(runStopAllowed(s, control, false));
    control.rights = json::List<QString>{QStringLiteral("control_view")};
    EXPECT_FALSE(runStopAllowed(s, control, true));
}
