// Work started for an owner ends when the owner goes: its coroutine is resumed once more, unwinds without
// touching the owner, and its frame is freed; while the owner lives nothing changes.
#include <gtest/gtest.h>

#include <QCoroTimer>
#include <QObject>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "core/net/completer.h"
#include "core/state/alive_token.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/worker.h"
#include "fake_gateway.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "run_task.h"

namespace talemo::state {
namespace {

using namespace std::chrono_literals;

// Counts the coroutine frames that hold one: a frame that is never freed keeps its count.
struct FrameCount {
    static inline int live = 0;
    FrameCount() { ++live; }
    ~FrameCount() { --live; }
    FrameCount(const FrameCount&) = delete;
    FrameCount& operator=(const FrameCount&) = delete;
};

// What the work does once it is resumed: stands for the owner's state it would touch.
struct Effects {
    int resumed = 0;
    int value = 0;
    bool finished = false;
};

template <class A>
QCoro::Task<> waitAndTouch(Owner owner, A awaitable, std::shared_ptr<Effects> effects) {
    FrameCount frame;
    auto waiting = owned(owner, std::move(awaitable));
    auto result = co_await waiting;
    ++effects->resumed;
    effects->value = result;
    effects->finished = true;
}

QCoro::Task<int> answerOf(QCoro::Task<> task) {
    co_await std::move(task);
    co_return 7;
}

// As waitAndTouch, for a completer (which is awaited where it is).
QCoro::Task<> waitForCompleter(Owner owner, std::shared_ptr<net::Completer<int>> completer,
                               std::shared_ptr<Effects> effects) {
    FrameCount frame;
    auto waiting = owned(owner, *completer);
    const int value = co_await waiting;
    ++effects->resumed;
    effects->value = value;
}

class OwnedWork : public ::testing::Test {
protected:
    void SetUp() override { FrameCount::live = 0; }
    void TearDown() override { EXPECT_EQ(FrameCount::live, 0); }
    test::LogCapture log;
};

TEST_F(OwnedWork, AGatewayCallWhoseOwnerWentIsNotResumedIntoIt) {
    test::ManualClock clock;
    auto fake = std::make_shared<test::FakeGateway>(clock);
    fake->reply("ping", Json{{"n", 1}}, {.delay = 100ms});
    auto effects = std::make_shared<Effects>();
    auto owner = std::make_unique<Lifetime>();
    spawnFor(Owner(owner->token()))(
        waitAndTouch(owner->token(), answerOf(fake->requestNone("ping", Json::object())), effects));
    EXPECT_EQ(FrameCount::live, 1);
    owner.reset();  // the account's container goes while the answer is on its way
    clock.advance(100ms);
    ASSERT_TRUE(test::spinUntil([&] { return FrameCount::live == 0; }));
    EXPECT_EQ(effects->resumed, 0);
    EXPECT_EQ(fake->pending(), 0u);
    EXPECT_FALSE(log.contains("Uncaught async error"));
}

TEST_F(OwnedWork, AGatewayCallWhoseOwnerWentAndWhoseClientWasDisposedEndsQuietly) {
    test::ManualClock clock;
    auto fake = std::make_shared<test::FakeGateway>(clock);  // no answer: the call waits until the port goes
    auto effects = std::make_shared<Effects>();
    ProviderContainer container;
    spawnFor(container.ownerToken())(
        waitAndTouch(container.ownerToken(), answerOf(fake->requestNone("ping", Json::object())), effects));
    container.dispose();
    fake.reset();  // a disposed port settles its calls with an error
    ASSERT_TRUE(test::spinUntil([&] { return FrameCount::live == 0; }));
    EXPECT_EQ(effects->resumed, 0);
    EXPECT_FALSE(log.contains("Uncaught async error"));
}

TEST_F(OwnedWork, ACompleterWhoseOwnerWentDoesNotResumeIntoIt) {
    auto completer = std::make_shared<net::Completer<int>>();
    auto effects = std::make_shared<Effects>();
    auto screen = std::make_unique<QObject>();
    spawnFor(screen.get())(waitForCompleter(screen.get(), completer, effects));
    screen.reset();
    completer->complete(3);
    ASSERT_TRUE(test::spinUntil([&] { return FrameCount::live == 0; }));
    EXPECT_EQ(effects->resumed, 0);
}

TEST_F(OwnedWork, AScreenOfAnAccountLivesWhileBothTheScreenAndTheContainerDo) {
    ProviderContainer container;
    QObject screen;
    auto both = std::make_shared<net::Completer<int>>();
    auto kept = std::make_shared<Effects>();
    spawnFor(Owner(&screen, container.ownerToken()))(
        waitForCompleter(Owner(&screen, container.ownerToken()), both, kept));
    both->complete(4);
    ASSERT_TRUE(test::spinUntil([&] { return FrameCount::live == 0; }));
    EXPECT_EQ(kept->resumed, 1);
    EXPECT_EQ(kept->value, 4);

    // The screen closes while its account stays.
    auto closed = std::make_shared<Effects>();
    auto closing = std::make_unique<QObject>();
    auto screenGone = std::make_shared<net::Completer<int>>();
    spawnFor(Owner(closing.get(), container.ownerToken()))(
        waitForCompleter(Owner(closing.get(), container.ownerToken()), screenGone, closed));
    closing.reset();
    screenGone->complete(5);
    ASSERT_TRUE(test::spinUntil([&] { return FrameCount::live == 0; }));
    EXPECT_EQ(closed->resumed, 0);

    // The account is switched away while its screen is still open.
    auto switched = std::make_shared<Effects>();
    auto accountGone = std::make_shared<net::Completer<int>>();
    spawnFor(Owner(&screen, container.ownerToken()))(
        waitForCompleter(Owner(&screen, container.ownerToken()), accountGone, switched));
    container.dispose();
    accountGone->complete(6);
    ASSERT_TRUE(test::spinUntil([&] { return FrameCount::live == 0; }));
    EXPECT_EQ(switched->resumed, 0);
}

TEST_F(OwnedWork, AWorkersJobWhoseOwnerWentDoesNotResumeIntoIt) {
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto effects = std::make_shared<Effects>();
    auto owner = std::make_unique<Lifetime>();
    auto job = runInWorker([release] {
        while (!release->load()) QThread::msleep(1);
        return 5;
    });
    spawnFor(owner->token())(waitAndTouch(owner->token(), std::move(job), effects));
    owner->end();
    release->store(true);
    ASSERT_TRUE(test::spinUntil([&] { return FrameCount::live == 0; }));
    EXPECT_EQ(effects->resumed, 0);
}

TEST_F(OwnedWork, ATimerWhoseOwnerWentDoesNotResumeIntoIt) {
    auto effects = std::make_shared<Effects>();
    auto owner = std::make_unique<Lifetime>();
    spawnFor(owner->token())(waitAndTouch(owner->token(), answerOf(QCoro::sleepFor(20ms)), effects));
    owner.reset();
    ASSERT_TRUE(test::spinUntil([&] { return FrameCount::live == 0; }));
    EXPECT_EQ(effects->resumed, 0);
}

TEST_F(OwnedWork, EveryCoroutineAwaitingTheEndedWorkUnwindsWithIt) {
    auto completer = std::make_shared<net::Completer<int>>();
    auto effects = std::make_shared<Effects>();
    auto owner = std::make_unique<Lifetime>();
    auto inner = [](Owner o, std::shared_ptr<net::Completer<int>> c) -> QCoro::Task<int> {
        FrameCount frame;
        auto waiting = owned(o, *c);
        co_return co_await waiting;
    };
    auto outer = [](QCoro::Task<int> task, std::shared_ptr<Effects> out) -> QCoro::Task<> {
        FrameCount frame;
        try {
            out->value = co_await std::move(task);  // a plain await: the inner owned await ends this one too
        } catch (const std::exception&) {
            out->value = -1;
        }
        ++out->resumed;
    };
    spawnFor(owner->token())(outer(inner(owner->token(), completer), effects));
    EXPECT_EQ(FrameCount::live, 2);
    owner.reset();
    completer->complete(3);
    ASSERT_TRUE(test::spinUntil([&] { return FrameCount::live == 0; }));
    EXPECT_EQ(effects->resumed, 0);
    EXPECT_EQ(effects->value, 0);
}

TEST_F(OwnedWork, WhileTheOwnerLivesTheResultAndErrorsComeThroughUnchanged) {
    test::ManualClock clock;
    auto fake = std::make_shared<test::FakeGateway>(clock);
    fake->reply("ping", Json{{"n", 1}}, {.delay = 10ms});
    Lifetime owner;
    auto effects = std::make_shared<Effects>();
    spawnFor(owner.token())(
        waitAndTouch(owner.token(), answerOf(fake->requestNone("ping", Json::object())), effects));
    clock.advance(10ms);
    ASSERT_TRUE(test::spinUntil([&] { return effects->finished; }));
    EXPECT_EQ(effects->resumed, 1);
    EXPECT_EQ(effects->value, 7);

    auto completer = std::make_shared<net::Completer<int>>();
    auto failing = [](Owner o, std::shared_ptr<net::Completer<int>> c) -> QCoro::Task<int> {
        auto waiting = owned(o, *c);
        co_return co_await waiting;
    };
    auto task = failing(owner.token(), completer);
    completer->fail(std::make_exception_ptr(std::runtime_error("refused")));
    EXPECT_THROW(test::runTask(std::move(task)), std::runtime_error);
    ASSERT_TRUE(test::spinUntil([&] { return FrameCount::live == 0; }));
}

TEST_F(OwnedWork, AnErrorAfterTheOwnerWentIsNotLoggedButOneWhileItLivesIs) {
    Lifetime owner;
    auto fails = []() -> QCoro::Task<> {
        co_await QCoro::sleepFor(1ms);
        throw std::runtime_error("link lost");
    };
    spawnFor(owner.token())(fails(), QStringLiteral("work"));
    ASSERT_TRUE(test::spinUntil([&] { return log.contains("Uncaught async error: work: link lost"); }));
    log.clear();
    spawnFor(owner.token())(fails(), QStringLiteral("work"));
    owner.end();
    test::spinFor(30ms);
    EXPECT_FALSE(log.contains("Uncaught async error"));
}

TEST_F(OwnedWork, AnOwnerThatIsAlreadyGoneEndsTheAwaitAtOnce) {
    Lifetime owner;
    owner.end();
    auto effects = std::make_shared<Effects>();
    spawnFor(owner.token())(waitAndTouch(owner.token(), answerOf(QCoro::sleepFor(1ms)), effects));
    EXPECT_EQ(FrameCount::live, 0);
    EXPECT_EQ(effects->resumed, 0);
    test::spinFor(10ms);  // the detached timer task ends by itself
}

}  // namespace
}  // namespace talemo::state
