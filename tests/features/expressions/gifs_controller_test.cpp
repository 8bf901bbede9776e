// The GIF state on the in-process gateway: the popular list asked once per minute, saves merged into the
// saved list, one ask per message GIF, a star toggle that ignores a second press while the first runs, and
// a reload that a slower older answer does not overwrite.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <nlohmann/json.hpp>

#include "core/contracts/gif_save_ref.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "fake_gateway.h"
#include "features/expressions/gifs/gifs_controller.h"
#include "manual_clock.h"
#include "run_task.h"

namespace talemo::expressions {
namespace {

class Served : public net::GatewayConnection {
public:
    explicit Served(bool gifs) : gifs_(gifs) {}
    net::GatewayConnectionState build() override {
        net::GatewayConnectionState s;
        s.connected = true;
        s.ready = true;
        if (gifs_) s.features = {QStringLiteral("gifs")};
        return s;
    }

private:
    bool gifs_;
};

Json gif(const char* id, std::optional<const char*> savedId = std::nullopt) {
    Json g{{"id", id}, {"url", std::string("/g/") + id + ".gif"}, {"posterUrl", ""}};
    if (savedId) g["savedId"] = *savedId;
    return g;
}

class GifsControllerTest : public ::testing::Test {
protected:
    void start(bool served = true) {
        fake->reply(QStringLiteral("gifs:catalog-pending"), Json::array(), {.times = 0});
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(fake),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith(
                [served] { return std::make_shared<Served>(served); }),
        });
        (void)container->read(gifsControllerProvider);
        spin();
    }
    void TearDown() override {
        state::drainMicrotasks();
        if (container) container->dispose();
    }
    void spin(int rounds = 4) {
        for (int i = 0; i < rounds; ++i) {
            clock.advance(std::chrono::milliseconds(0));
            QCoreApplication::processEvents();
            state::drainMicrotasks();
        }
    }
    // Runs a task to its end, moving the test clock on in steps of 10 ms.
    template <class T>
    T drive(QCoro::Task<T> task) {
        auto out = std::make_shared<test::detail::TaskOutcome<T>>();
        test::detail::collect(std::move(task), out);
        for (int i = 0; i < 300 && !out->done; ++i) {
            clock.advance(std::chrono::milliseconds(10));
            spin(1);
        }
        if (!out->done) throw std::runtime_error("drive: the task did not finish");
        if (out->error) std::rethrow_exception(out->error);
        if constexpr (!std::is_void_v<T>) return std::move(*out->value);
    }
    GifsController& controller() { return container->read(gifsControllerProvider.notifier()); }
    GifsState gifs() { return container->read(gifsControllerProvider); }
    std::size_t asked(const char* event) { return fake->payloads(QString::fromLatin1(event)).size(); }
    QStringList savedIds() {
        QStringList out;
        for (const auto& g : gifs().saved) out << g.id;
        return out;
    }

    test::ManualClock clock;
    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(clock);
    std::unique_ptr<state::ProviderContainer> container;
};

TEST_F(GifsControllerTest, PopularIsAskedOncePerMinute) {
    start();
    fake->reply(QStringLiteral("gifs:popular"), Json{{"items", {gif("gif-1")}}, {"total", 1}}, {.times = 0});
    state::spawn(controller().ensurePopular(), QStringLiteral("test"));
    state::spawn(controller().ensurePopular(), QStringLiteral("test"));
    spin();
    EXPECT_EQ(asked("gifs:popular"), 1u);
    ASSERT_EQ(gifs().popular.size(), 1u);
    drive(controller().ensurePopular());
    EXPECT_EQ(asked("gifs:popular"), 1u);
    clock.advance(std::chrono::seconds(61));
    drive(controller().ensurePopular());
    EXPECT_EQ(asked("gifs:popular"), 2u);
}

// A second caller while the popular list is asked for waits for that answer instead of returning empty.
TEST_F(GifsControllerTest, ASecondCallerWaitsForThePopularListAskedAlready) {
    start();
    fake->reply(QStringLiteral("gifs:popular"), Json{{"items", {gif("gif-1")}}, {"total", 1}},
                {.delay = std::chrono::milliseconds(50)});
    state::spawn(controller().ensurePopular(), QStringLiteral("test"));
    spin();
    auto waiting = std::make_shared<test::detail::TaskOutcome<void>>();
    test::detail::collect(controller().ensurePopular(), waiting);
    spin();
    EXPECT_FALSE(waiting->done) << "it waits for the answer";
    for (int i = 0; i < 20 && !waiting->done; ++i) {
        clock.advance(std::chrono::milliseconds(10));
        spin(1);
    }
    ASSERT_TRUE(waiting->done);
    EXPECT_EQ(gifs().popular.size(), 1u);
    EXPECT_EQ(asked("gifs:popular"), 1u);
}

TEST_F(GifsControllerTest, SavesMergeIntoTheSavedListAsATable) {
    const struct {
        const char* name;
        Json answer;
        QStringList ids;
        std::int64_t total;
    } cases[] = {
        {"the same saved entry is replaced where it stands",
         Json{{"saved", gif("gif-2", "sv-2")}, {"evictedId", nullptr}},
         {"gif-1", "gif-2"},
         2},
        {"a new one goes first and counts",
         Json{{"saved", gif("gif-3", "sv-3")}, {"evictedId", nullptr}},
         {"gif-3", "gif-1", "gif-2"},
         3},
        {"one that evicts an older one replaces it in the count",
         Json{{"saved", gif("gif-3", "sv-3")}, {"evictedId", "sv-1"}},
         {"gif-3", "gif-2"},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake = std::make_shared<test::FakeGateway>(clock);
        if (container) container->dispose();
        start();
        fake->reply(QStringLiteral("gifs:saved"),
                    Json{{"items", {gif("gif-1", "sv-1"), gif("gif-2", "sv-2")}}, {"total", 2}});
        drive(controller().ensureSaved());
        fake->reply(QStringLiteral("gifs:save"), c.answer);
        drive(controller().save(
            contracts::GifSaveRef{contracts::GifSaveFromCatalog{.gifItemId = QStringLiteral("x")}}));
        EXPECT_EQ(savedIds(), c.ids);
        EXPECT_EQ(gifs().savedTotal, c.total);
    }
}

TEST_F(GifsControllerTest, WithoutGifsAMessageGifIsNeverAsked) {
    start(false);
    EXPECT_FALSE(
        drive(controller().ofMessage(QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("m"))));
    EXPECT_EQ(asked("gifs:of-message"), 0u);
}

TEST_F(GifsControllerTest, AMessageGifIsAskedOnceWhileTwoWait) {
    start(true);
    fake->reply(QStringLiteral("gifs:of-message"), Json{{"gifItemId", "gif-1"}, {"savedId", "sv-1"}},
                {.delay = std::chrono::milliseconds(50)});
    controller().learn(QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("m"));
    controller().learn(QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("m"));
    const auto second =
        drive(controller().ofMessage(QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("m")));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->savedId, QStringLiteral("sv-1"));
    EXPECT_EQ(asked("gifs:of-message"), 1u);
    EXPECT_EQ(gifs().savedIdOf(QStringLiteral("c"), QStringLiteral("m"), QStringLiteral("a")),
              QStringLiteral("sv-1"));
}

// An account that goes while a message GIF is asked lets the callers waiting for that ask go (their wait
// ends as the controller's work, with OwnerGone), instead of leaving them suspended for good.
TEST_F(GifsControllerTest, ACallerWaitingForAnAskLeavesWhenTheControllerGoes) {
    start(true);
    fake->reply(QStringLiteral("gifs:of-message"), Json{{"gifItemId", "gif-1"}, {"savedId", "sv-1"}},
                {.delay = std::chrono::milliseconds(50)});
    controller().learn(QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("m"));
    spin();
    auto waiting = std::make_shared<test::detail::TaskOutcome<std::optional<GifOfMessage>>>();
    test::detail::collect(
        controller().ofMessage(QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("m")), waiting);
    spin();
    ASSERT_FALSE(waiting->done);
    container->dispose();
    container.reset();
    for (int i = 0; i < 20 && !waiting->done; ++i) {
        clock.advance(std::chrono::milliseconds(10));
        spin(1);
    }
    ASSERT_TRUE(waiting->done);
    ASSERT_TRUE(waiting->error);
    EXPECT_THROW(std::rethrow_exception(waiting->error), state::OwnerGone);
    EXPECT_FALSE(waiting->value);
}

// A double press on a GIF's star sends one save: a second toggle while the first runs is ignored (else it
// would save twice, and a full saved list would evict an unrelated GIF).
TEST_F(GifsControllerTest, AStarToggleWhileOneRunsIsIgnored) {
    start();
    fake->reply(QStringLiteral("gifs:of-message"), Json{{"gifItemId", "gif-1"}});
    fake->reply(QStringLiteral("gifs:save"), Json{{"saved", gif("gif-1", "sv-1")}, {"evictedId", nullptr}},
                {.delay = std::chrono::milliseconds(100)});
    state::spawn(controller().toggleMessageGif(QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("m")),
                 QStringLiteral("test"));
    spin();
    EXPECT_TRUE(controller().toggling(
        GifsController::messageKey(QStringLiteral("c"), QStringLiteral("m"), QStringLiteral("a"))));
    state::spawn(controller().toggleMessageGif(QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("m")),
                 QStringLiteral("test"));
    spin();
    clock.advance(std::chrono::milliseconds(150));
    spin();
    EXPECT_EQ(asked("gifs:save"), 1u);
    EXPECT_EQ(asked("gifs:unsave"), 0u);
    EXPECT_EQ(gifs().savedIdOf(QStringLiteral("c"), QStringLiteral("m"), QStringLiteral("a")),
              QStringLiteral("sv-1"));
}

TEST_F(GifsControllerTest, AFailedToggleLeavesNoCacheEntry) {
    start();
    fake->reply(QStringLiteral("gifs:of-message"), Json{{"gifItemId", "gif-1"}});
    fake->refuse(QStringLiteral("gifs:save"), QStringLiteral("gif_not_found"));
    EXPECT_ANY_THROW(
        drive(controller().toggleMessageGif(QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("m"))));
    EXPECT_FALSE(gifs().ofMessage.contains(
        GifsController::messageKey(QStringLiteral("c"), QStringLiteral("m"), QStringLiteral("a"))));
}

// Two reloads of the saved list: the newer one's answer stands even when the older one answers after it.
TEST_F(GifsControllerTest, AnOlderReloadAnsweringLateDoesNotWin) {
    start();
    fake->reply(QStringLiteral("gifs:saved"), Json{{"items", {gif("first", "sv-1")}}, {"total", 1}});
    drive(controller().ensureSaved());
    ASSERT_TRUE(gifs().savedLoaded);
    fake->reply(QStringLiteral("gifs:saved"), Json{{"items", {gif("stale", "sv-s")}}, {"total", 1}},
                {.delay = std::chrono::milliseconds(200)});
    fake->reply(QStringLiteral("gifs:saved"), Json{{"items", {gif("fresh", "sv-f")}}, {"total", 1}},
                {.delay = std::chrono::milliseconds(20)});
    fake->push(QStringLiteral("gifs:saved-changed"), Json{{"count", 1}});
    spin();
    fake->push(QStringLiteral("gifs:saved-changed"), Json{{"count", 1}});
    spin();
    clock.advance(std::chrono::milliseconds(50));
    spin();
    clock.advance(std::chrono::milliseconds(300));
    spin();
    EXPECT_EQ(savedIds(), QStringList{QStringLiteral("fresh")});
    EXPECT_FALSE(gifs().savedLoading);
}

}  // namespace
}  // namespace talemo::expressions
