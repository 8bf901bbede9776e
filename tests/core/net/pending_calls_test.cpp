// The table of calls in flight on its own, on the manual clock: time-outs of several lengths on one timer,
// settling any call in any order, and the failed calls kept for their late acknowledgements.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/net/gateway/gateway_port_support.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "run_task.h"

using namespace std::chrono_literals;
using talemo::Json;
using talemo::net::GatewayAck;
using talemo::net::PendingCalls;
using namespace talemo::test;

namespace {

struct Reader {
    void operator()(const Json&) const {}
};
using Call = talemo::net::detail::ReadingAck<void, Reader>;

std::shared_ptr<Call> newCall() {
    return std::make_shared<Call>(Reader{}, nullptr);
}

class PendingCallsTest : public ::testing::Test {
protected:
    LogCapture log;
    ManualClock clock;
    PendingCalls calls{clock, QStringLiteral("socket")};
};

TEST_F(PendingCallsTest, TimeOutsOfSeveralLengthsShareOneTimerAndFailWhenDue) {
    struct Case {
        const char* event;
        std::chrono::milliseconds timeout;
        std::chrono::milliseconds startsAt;
    };
    // Due at 20, 6, 46, 8, 13 and 21 s.
    const std::vector<Case> cases{{"a", 20s, 0s}, {"b", 5s, 1s},  {"c", 45s, 1s},
                                  {"d", 5s, 3s},  {"e", 10s, 3s}, {"f", 20s, 1s}};
    std::vector<std::shared_ptr<Call>> started(cases.size());
    std::chrono::milliseconds at{0};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        clock.advance(cases[i].startsAt - at);
        at = cases[i].startsAt;
        started[i] = newCall();
        calls.add(QString::fromLatin1(cases[i].event), started[i], cases[i].timeout, nullptr, false);
    }
    EXPECT_EQ(clock.activeTimers(), 1);
    EXPECT_EQ(calls.size(), cases.size());

    const auto failedNow = [&] {
        QString out;
        for (std::size_t i = 0; i < cases.size(); ++i) out += started[i]->settled() ? cases[i].event : ".";
        return out;
    };
    const std::vector<std::pair<std::chrono::milliseconds, QString>> steps{
        {5999ms, "......"}, {6s, ".b...."},  {8s, ".b.d.."}, {13s, ".b.de."},
        {20s, "ab.de."},    {21s, "ab.def"}, {46s, "abcdef"}};
    for (const auto& [when, expected] : steps) {
        clock.advance(when - at);
        at = when;
        EXPECT_EQ(failedNow(), expected) << when.count();
    }
    EXPECT_EQ(calls.size(), 0u);
    EXPECT_EQ(clock.activeTimers(), 0);
    QStringList order;
    for (const QString& line : log.matching("ack timeout")) order << line.section(QLatin1Char(' '), -1);
    EXPECT_EQ(order, (QStringList{"b", "d", "e", "a", "f", "c"}));
}

TEST_F(PendingCallsTest, SettlingAnyCallLeavesTheOthersToTheirTimeOut) {
    std::vector<std::shared_ptr<Call>> started;
    for (int i = 0; i < 5; ++i) {
        started.push_back(newCall());
        calls.add(QStringLiteral("op"), started.back(), 10s, nullptr, false);
    }
    // The middle, the first and the last settle: the list stays whole around them.
    for (const std::size_t i : {2u, 0u, 4u}) calls.reply(*started[i], Json{{"ok", true}});
    EXPECT_EQ(calls.size(), 2u);
    clock.advance(10s);
    EXPECT_EQ(calls.size(), 0u);
    EXPECT_EQ(log.matching("ack timeout: op").size(), 2);
    // A reply after the time-out is late; one for a call that settled in time is late too.
    calls.reply(*started[1], Json{{"ok", true}});
    calls.reply(*started[2], Json{{"ok", true}});
    EXPECT_EQ(log.matching("late ack dropped: op").size(), 2);
    EXPECT_EQ(clock.activeTimers(), 0);
}

TEST_F(PendingCallsTest, FailedCallsAreKeptForLateAcknowledgementsUpToALimit) {
    std::vector<std::uint64_t> forgotten;
    calls.onForget = [&](const GatewayAck& call) { forgotten.push_back(*call.inFlight().ackId); };
    const int sock = 0;
    std::weak_ptr<Call> first;
    for (std::uint64_t id = 0; id <= PendingCalls::kLateKept + 1; ++id) {
        auto call = newCall();
        if (id == 0) first = call;
        calls.add(QStringLiteral("op"), call, 1s, &sock, id % 2 == 0, id);
    }
    // Half are lost with their socket, the rest time out: all failed, the two oldest forgotten.
    calls.failOnDisconnect(&sock);
    clock.advance(1s);
    EXPECT_EQ(calls.size(), 0u);
    EXPECT_EQ(forgotten, (std::vector<std::uint64_t>{0, 2}));
    EXPECT_TRUE(first.expired());  // nothing holds a forgotten call
    // The socket going away forgets the rest without asking it, and a call of it still waiting is not
    // kept once it times out.
    auto lingering = newCall();
    calls.add(QStringLiteral("op"), lingering, 5s, &sock, false, 999);
    const std::weak_ptr<Call> weakLingering = lingering;
    lingering.reset();
    calls.forgetSocket(&sock);
    clock.advance(5s);
    EXPECT_EQ(calls.size(), 0u);
    EXPECT_TRUE(weakLingering.expired());
    EXPECT_EQ(forgotten.size(), 2u);
}

}  // namespace
