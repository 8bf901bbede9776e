// BootstrapRetry: pauses, stop conditions, supersession, cancel and failing attempts.
#include <gtest/gtest.h>

#include "core/net/rest/bootstrap_retry.h"
#include "net_test_util.h"
#include "run_task.h"

using namespace std::chrono_literals;
using talemo::net::BootstrapRetry;
using talemo::net::Completer;
using talemo::test::LogCapture;
using talemo::test::runTask;

namespace {

// Replaces the retry wait for one test: records each pause; optionally holds it until released.
class WaitScript {
public:
    WaitScript() {
        saved_ = talemo::net::bootstrapRetryWait();
        talemo::net::bootstrapRetryWait() = [this](std::chrono::milliseconds d) { return wait(d); };
    }
    ~WaitScript() { talemo::net::bootstrapRetryWait() = saved_; }

    QCoro::Task<> wait(std::chrono::milliseconds d) {
        pauses.push_back(d.count() / 1000);
        if (onWait) onWait();
        if (hold) {
            gate = std::make_shared<Completer<bool>>();
            auto g = gate;
            co_await *g;
        }
    }
    void release() {
        if (gate) gate->complete(true);
    }

    std::vector<long long> pauses;
    std::function<void()> onWait;
    bool hold = false;
    std::shared_ptr<Completer<bool>> gate;

private:
    talemo::net::BootstrapRetryWait saved_;
};

}  // namespace

TEST(BootstrapRetry, RetriesWithDoublingPausesUntilTheAttemptSucceeds) {
    WaitScript waits;
    LogCapture log;
    BootstrapRetry retry(QStringLiteral("servers"));
    int attempts = 0;
    runTask(retry.run(
        [&]() -> QCoro::Task<bool> {
            ++attempts;
            co_return attempts == 8;
        },
        [] { return true; }));
    EXPECT_EQ(attempts, 8);
    EXPECT_EQ(waits.pauses, (std::vector<long long>{2, 4, 8, 16, 30, 30, 30}));
    const auto lines = log.matching("bootstrap.servers retry in=");
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], "bootstrap.servers retry in=2s");
    EXPECT_EQ(lines[4], "bootstrap.servers retry in=30s");
}

TEST(BootstrapRetry, StopsWhenNoLongerAllowedBeforeOrAfterThePause) {
    WaitScript waits;
    BootstrapRetry retry(QStringLiteral("friends"));
    bool connected = true;
    int attempts = 0;
    // A disconnect during the pause ends the loop after it, without another attempt.
    waits.onWait = [&] { connected = false; };
    runTask(retry.run(
        [&]() -> QCoro::Task<bool> {
            ++attempts;
            co_return false;
        },
        [&] { return connected; }));
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(waits.pauses.size(), 1u);

    // Not allowed at all: one attempt, no pause.
    waits.onWait = nullptr;
    runTask(retry.run(
        [&]() -> QCoro::Task<bool> {
            ++attempts;
            co_return false;
        },
        [] { return false; }));
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(waits.pauses.size(), 1u);
}

TEST(BootstrapRetry, AThrowingAttemptCountsAsFailedAndIsLogged) {
    WaitScript waits;
    LogCapture log;
    BootstrapRetry retry(QStringLiteral("mutes"));
    int attempts = 0;
    runTask(retry.run(
        [&]() -> QCoro::Task<bool> {
            if (++attempts == 1) throw std::runtime_error("bad snapshot");
            co_return true;
        },
        [] { return true; }));
    EXPECT_EQ(attempts, 2);
    EXPECT_TRUE(log.has("bootstrap.mutes attempt.threw: bad snapshot"));
    EXPECT_TRUE(log.has("bootstrap.mutes retry in=2s"));
}

TEST(BootstrapRetry, CancelOrANewerRunEndsTheLoopAfterTheRunningAttempt) {
    WaitScript waits;
    LogCapture log;
    BootstrapRetry retry(QStringLiteral("stickers"));
    auto gate = std::make_shared<Completer<bool>>();
    int attempts = 0;
    auto first = retry.run(
        [&]() -> QCoro::Task<bool> {
            ++attempts;
            auto g = gate;
            co_await *g;
            co_return false;
        },
        [] { return true; });
    retry.cancel();  // while the attempt runs
    gate->complete(true);
    runTask(std::move(first));
    EXPECT_EQ(attempts, 1);
    EXPECT_TRUE(log.matching("retry in=").isEmpty());

    // A newer run supersedes an older one waiting in its pause.
    waits.hold = true;
    int older = 0, newer = 0;
    auto a = retry.run(
        [&]() -> QCoro::Task<bool> {
            ++older;
            co_return false;
        },
        [] { return true; });
    waits.hold = false;
    auto b = retry.run(
        [&]() -> QCoro::Task<bool> {
            ++newer;
            co_return true;
        },
        [] { return true; });
    waits.release();
    runTask(std::move(a));
    runTask(std::move(b));
    EXPECT_EQ(older, 1);
    EXPECT_EQ(newer, 1);
}
