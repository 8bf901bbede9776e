// Async providers (loading, data, error, reloads, superseded builds) and alive checks after a co_await.
#include "core/state/async_provider.h"

#include <gtest/gtest.h>

#include <QCoroTimer>
#include <QTimer>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/state/microtask.h"
#include "core/state/notifier.h"
#include "run_task.h"

using namespace std::chrono_literals;
using namespace talemo::state;
using talemo::test::spinUntil;

namespace {

QCoro::Task<> sleepFor(std::chrono::milliseconds duration) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}

std::string describe(const AsyncValue<int>& v) {
    auto data = [&] { return v.value() ? " " + std::to_string(*v.value()) : std::string(); };
    if (v.isLoading()) return (v.isReloading() ? "reloading" : "loading") + data();
    if (v.hasError()) {
        try {
            std::rethrow_exception(v.error());
        } catch (const std::exception& e) {
            return std::string("error ") + e.what() + data();
        }
    }
    return "data" + data();
}

int loads = 0;
std::vector<bool> mountedAfterWait;

const AsyncProviderFamily<int, bool> loaderFamily("loaderFamily", [](Ref ref, bool fail) -> QCoro::Task<int> {
    const int n = ++loads;
    co_await sleepFor(5ms);
    mountedAfterWait.push_back(ref.mounted());
    if (fail) throw std::runtime_error("load failed");
    co_return n * 10;
});

class AsyncProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        loads = 0;
        mountedAfterWait.clear();
    }
    void TearDown() override { drainMicrotasks(); }
};

}  // namespace

TEST_F(AsyncProviderTest, LoadsThenHoldsDataOrErrorAndKeepsDataWhileReloading) {
    struct Case {
        bool fail;
        std::vector<std::string> states;
    };
    const std::vector<Case> cases{
        {false, {"loading", "data 10", "reloading 10", "data 20"}},
        {true, {"loading", "error load failed", "loading", "error load failed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fail ? "failing" : "succeeding");
        loads = 0;
        ProviderContainer container;
        std::vector<std::string> states;
        container.listen(
            loaderFamily(c.fail),
            [&](const AsyncValue<int>*, const AsyncValue<int>& next) { states.push_back(describe(next)); },
            /*fireImmediately=*/true);
        ASSERT_TRUE(spinUntil([&] { return states.size() == 2; }));
        container.invalidate(loaderFamily(c.fail));
        drainMicrotasks();  // listened: rebuilt in the microtask
        ASSERT_TRUE(spinUntil([&] { return states.size() == 4; }));
        EXPECT_EQ(states, c.states);
        if (c.fail) {
            EXPECT_THROW(container.read(loaderFamily(true)).requireValue(), std::runtime_error);
        } else {
            EXPECT_EQ(container.read(loaderFamily(false)).requireValue(), 20);
        }
    }
}

namespace {
bool firstDone = false;
const AsyncProvider<int> racingProvider("racingProvider", [](Ref ref) -> QCoro::Task<int> {
    const int n = ++loads;
    co_await sleepFor(n == 1 ? 60ms : 5ms);
    if (n == 1) {
        mountedAfterWait.push_back(ref.mounted());
        firstDone = true;
    }
    co_return n * 10;
});
}  // namespace

TEST_F(AsyncProviderTest, ASupersededBuildsResultIsDropped) {
    firstDone = false;
    ProviderContainer container;
    std::vector<std::string> states;
    container.listen(racingProvider, [&](const AsyncValue<int>*, const AsyncValue<int>& next) {
        states.push_back(describe(next));
    });
    container.invalidate(racingProvider);
    EXPECT_EQ(container.read(racingProvider).isLoading(), true);
    ASSERT_TRUE(spinUntil([&] { return firstDone && !states.empty(); }));
    talemo::test::spinFor(10ms);
    EXPECT_EQ(states, (std::vector<std::string>{"data 20"}));
    EXPECT_EQ(mountedAfterWait, (std::vector<bool>{false}));
}

TEST_F(AsyncProviderTest, ABuildFinishingWithoutWaitingHasItsDataAtOnce) {
    static const AsyncProvider<int> ready("ready", [](Ref) -> QCoro::Task<int> { co_return 5; });
    static const AsyncProvider<int> broken("broken", [](Ref) -> QCoro::Task<int> {
        throw std::runtime_error("no start");
        co_return 0;
    });
    ProviderContainer container(
        {AsyncProvider<int>(racingProvider).overrideWithValue(AsyncValue<int>::data(9))});
    EXPECT_EQ(describe(container.read(ready)), "data 5");
    EXPECT_EQ(describe(container.read(broken)), "error no start");
    EXPECT_EQ(describe(container.read(racingProvider)), "data 9");
}

TEST_F(AsyncProviderTest, TheBuildsRefIsNotMountedAfterTheContainerIsDisposed) {
    auto container = std::make_unique<ProviderContainer>();
    container->read(loaderFamily(false));
    container.reset();
    ASSERT_TRUE(spinUntil([&] { return !mountedAfterWait.empty(); }));
    EXPECT_EQ(mountedAfterWait, (std::vector<bool>{false}));
}

namespace {
struct Feed {
    int items = 0;
    bool operator==(const Feed&) const = default;
};
std::vector<std::string> feedEvents;
class FeedController : public Notifier<Feed> {
public:
    Feed build() override { return Feed{}; }
    // Loads more after a wait; checks that the controller still lives before touching it again.
    QCoro::Task<> loadMore() {
        const AliveToken alive = aliveToken();
        co_await sleepFor(5ms);
        if (!alive) {
            feedEvents.push_back("gone");
            co_return;
        }
        setState(Feed{state().items + 10});
        feedEvents.push_back("loaded");
    }
};
const NotifierProvider<FeedController> feedProvider("feedProvider");
}  // namespace

TEST_F(AsyncProviderTest, AControllerCoroutineSeesItsControllerGoneAfterDispose) {
    feedEvents.clear();
    auto container = std::make_unique<ProviderContainer>();
    auto& feed = container->read(feedProvider.notifier());
    EXPECT_TRUE(feed.mounted());
    talemo::test::runTask(feed.loadMore());
    EXPECT_EQ(container->read(feedProvider).items, 10);

    spawn(container->read(feedProvider.notifier()).loadMore());
    container.reset();  // destroys the controller while its coroutine waits
    ASSERT_TRUE(spinUntil([&] { return feedEvents.size() == 2; }));
    EXPECT_EQ(feedEvents, (std::vector<std::string>{"loaded", "gone"}));
}

TEST(AsyncValue, ReportsItsStateAndComparesByContent) {
    const auto loading = AsyncValue<int>();
    const auto data = AsyncValue<int>::data(3);
    const auto reloading = AsyncValue<int>::loading(data.sharedValue());
    const auto failed =
        AsyncValue<int>::error(std::make_exception_ptr(std::runtime_error("x")), data.sharedValue());
    EXPECT_TRUE(loading.isLoading() && !loading.isReloading() && loading.value() == nullptr);
    EXPECT_TRUE(data.hasData() && *data.value() == 3);
    EXPECT_TRUE(reloading.isReloading() && *reloading.value() == 3);
    EXPECT_TRUE(failed.hasError() && *failed.value() == 3);
    EXPECT_THROW(loading.requireValue(), std::logic_error);
    EXPECT_THROW(failed.requireValue(), std::runtime_error);
    EXPECT_EQ(data, AsyncValue<int>::data(3));
    EXPECT_FALSE(data == reloading);
    EXPECT_FALSE(data == AsyncValue<int>::data(4));
}
