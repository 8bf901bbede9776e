// The sticker state and the custom emoji resolver over the development backend's demo world: the full
// load with faves and recents, a fave that the pushed change brings back, a resolved custom emoji, and a
// pack of another user found by its link, added, removed and guarded against deletion.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "../../core/net/ops/ops_test_support.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/state/clock_provider.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/expressions/emoji/custom_emoji.h"
#include "features/expressions/stickers/sticker_links.h"
#include "features/expressions/stickers/stickers_controller.h"

using namespace talemo;

namespace {

class LiveConnection : public net::GatewayConnection {
public:
    static inline bool ready = true;  // whether the connection has its ready answer
    net::GatewayConnectionState build() override {
        return {.connected = true,
                .wanted = true,
                .ready = ready,
                .features = {QStringLiteral("serverPacks"), QStringLiteral("customEmoji")}};
    }
};

class StickersBackend : public ::testing::Test {
protected:
    void SetUp() override {
        server.addArguments({QStringLiteral("--seed")});
        ASSERT_TRUE(server.start());
        config::AppConfig::setCurrent(config::AppConfig::forBackend(server.baseUrl()));
        client = test::connectedDemoClient(server, QStringLiteral("anna"), &clock, &watch);
        ASSERT_TRUE(client);
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(client->container().read(net::gatewayPortProvider)),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<LiveConnection>(); }),
        });
        container->read(accounts::authControllerProvider.notifier())
            .setState({.user = accounts::AuthUser{.id = QStringLiteral("25955942400012")}});
    }
    void TearDown() override {
        LiveConnection::ready = true;
        if (container) container->dispose();
        container.reset();
        client.reset();
        test::spinFor(std::chrono::milliseconds(10));
    }
    expressions::StickersController& controller() {
        return container->read(expressions::stickersControllerProvider.notifier());
    }
    expressions::StickersState sticking() { return container->read(expressions::stickersControllerProvider); }

    test::DevServer server;
    test::ManualClock clock;
    net::NetworkWatch watch;
    std::unique_ptr<test::OpsClient> client;
    std::unique_ptr<state::ProviderContainer> container;
};

TEST_F(StickersBackend, LoadsFavesAndFollowsPushedChanges) {
    test::runTask(controller().ensureLoaded());
    const auto loaded = sticking();
    ASSERT_TRUE(loaded.loaded);
    ASSERT_EQ(loaded.packs.size(), 2u);
    EXPECT_EQ(loaded.packs[1].kind, QStringLiteral("emoji"));
    EXPECT_EQ(loaded.recents.size(), 3u);
    ASSERT_EQ(loaded.faves.size(), 1u);
    EXPECT_EQ(loaded.emojiForMedia(QStringLiteral("910001")), QStringLiteral("\U0001F600"));

    const auto sticker = loaded.packs[0].stickers[1];
    test::runTask(controller().fave(sticker, true));
    EXPECT_TRUE(sticking().isFave(sticker.id));
    // The server's "stickers:changed" (scope faves) reloads the faves once, 300 ms after the push.
    test::spinFor(std::chrono::milliseconds(100));
    clock.advance(expressions::StickersController::scopeDebounce);
    ASSERT_TRUE(test::spinUntil([&] { return sticking().faves.size() == 2; }));
    EXPECT_EQ(sticking().faves[0].id, sticker.id);
}

// A refused un-fave puts the sticker back where it was in the list, not at its front.
TEST_F(StickersBackend, ARefusedUnfavePutsTheStickerBackInItsPlace) {
    test::runTask(controller().ensureLoaded());
    const auto loaded = sticking();
    ASSERT_EQ(loaded.faves.size(), 1u);
    const auto older = loaded.faves[0];
    test::runTask(controller().fave(loaded.packs[0].stickers[1], true));
    ASSERT_EQ(sticking().faves.size(), 2u);
    ASSERT_EQ(sticking().faves[1].id, older.id);
    // The server refuses the next change and the reload after it, so the list stays as put back.
    for (const char* event : {"stickers:fave", "stickers:faves"})
        server.control(QStringLiteral("/script"), {{"event", event},
                                                   {"reply", {{"ok", false}, {"error", "Try later"}}},
                                                   {"delayMs", 0},
                                                   {"times", 1}});
    EXPECT_ANY_THROW(test::runTask(controller().fave(older, false)));
    const auto after = sticking().faves;
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1].id, older.id) << "the sticker is back in its own place";
}

TEST_F(StickersBackend, ResolvesACustomEmojiFromTheServer) {
    container->read(expressions::customEmojiResolverProvider.notifier()).request(QStringLiteral("910003"));
    clock.advance(std::chrono::milliseconds(0));
    ASSERT_TRUE(test::spinUntil([&] {
        return container->read(expressions::customEmojiResolverProvider).contains(QStringLiteral("910003"));
    }));
    const auto info =
        container->read(expressions::customEmojiResolverProvider).value(QStringLiteral("910003"));
    EXPECT_EQ(info.packId, QStringLiteral("pack-emoji"));
    EXPECT_EQ(info.kind, QStringLiteral("emoji"));
}

TEST_F(StickersBackend, AddsAndRemovesAnotherUsersPackFoundByItsLink) {
    test::runTask(controller().ensureLoaded());
    const auto ref =
        expressions::stickerPackLinkFrom(server.baseUrl() + QStringLiteral("/addstickers/Doodle_Faces"));
    ASSERT_TRUE(ref.has_value());
    const auto found = test::runTask(controller().getPackByLink(ref->packId, ref->shortName));
    EXPECT_EQ(found.id, QStringLiteral("pack-doodles"));
    EXPECT_FALSE(found.installed);
    EXPECT_EQ(found.ownerName, QStringLiteral("Boris"));

    const auto added = test::runTask(controller().installPack(found.id));
    EXPECT_TRUE(added.installed);
    ASSERT_EQ(sticking().packs.size(), 3u);
    EXPECT_EQ(sticking().packs[2].id, QStringLiteral("pack-doodles"));
    // A fresh load answers the same set: the install is the user's, kept by the server.
    test::runTask(controller().load());
    ASSERT_EQ(sticking().packs.size(), 3u);

    // Only the owner may delete or change it.
    EXPECT_THROW(test::runTask(controller().deletePack(found.id)), net::GatewayException);
    try {
        test::runTask(controller().updatePack(found.id, QStringLiteral("Mine now")));
        ADD_FAILURE() << "a stranger renamed the pack";
    } catch (const net::GatewayException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("not_owner"));
    }

    test::runTask(controller().uninstallPack(found.id));
    EXPECT_EQ(sticking().packs.size(), 2u);
    test::runTask(controller().load());
    EXPECT_EQ(sticking().packs.size(), 2u);
}

}  // namespace

// The rules the sticker state keeps, as tables: the emoji of a media id, and the fave and recent lists
// (the newest first, no duplicate, at most 10 or 20).
namespace {

contracts::StickerPayload stickerOf(const char* id, const char* mediaId, QStringList emojis = {},
                                    std::optional<QString> emoji = std::nullopt) {
    contracts::StickerPayload s;
    s.id = QString::fromLatin1(id);
    s.packId = QStringLiteral("p");
    s.mediaId = QString::fromLatin1(mediaId);
    s.format = QStringLiteral("png");
    s.emojis = json::List<QString>(std::vector<QString>(emojis.begin(), emojis.end()));
    s.emoji = std::move(emoji);
    return s;
}

QStringList idsOf(const json::List<contracts::StickerPayload>& list) {
    QStringList out;
    for (const auto& s : list) out << s.id;
    return out;
}

}  // namespace

// A full load before the connection is ready takes the packs only: faves and recents wait for a load after
// the ready answer.
TEST_F(StickersBackend, ALoadBeforeTheConnectionIsReadyKeepsFavesAndRecentsAsTheyWere) {
    container->dispose();
    LiveConnection::ready = false;
    container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
        net::gatewayPortProvider.overrideWithValue(client->container().read(net::gatewayPortProvider)),
        state::clockProvider.overrideWithValue(&clock),
        net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<LiveConnection>(); }),
    });
    container->read(accounts::authControllerProvider.notifier())
        .setState({.user = accounts::AuthUser{.id = QStringLiteral("25955942400012")}});
    test::runTask(controller().ensureLoaded());
    const auto loaded = sticking();
    EXPECT_TRUE(loaded.loaded);
    EXPECT_EQ(loaded.packs.size(), 2u);
    EXPECT_TRUE(loaded.faves.empty());
    EXPECT_TRUE(loaded.recents.empty());
}

// Reordering packs: ids the state does not hold are skipped, packs not named keep their order, built-in
// ones at the head.
TEST_F(StickersBackend, ReorderingPacksSkipsUnknownIdsAndKeepsBuiltInPacksFirst) {
    test::runTask(controller().ensureLoaded());
    const auto packs = sticking().packs;
    ASSERT_EQ(packs.size(), 2u);
    const auto builtIn = [](const contracts::StickerPackPayload& p) { return !p.ownerId && !p.anonymous; };
    const auto order = [&] {
        QStringList ids;
        for (const auto& p : sticking().packs) ids << p.id;
        return ids;
    };
    test::runTask(controller().reorderPacks({QStringLiteral("no-such-pack"), packs[1].id, packs[0].id}));
    EXPECT_EQ(order(), QStringList({packs[1].id, packs[0].id}));
    // Only the first pack named: the other one is of the rest, ahead of it when built in.
    test::runTask(controller().reorderPacks({packs[0].id, QStringLiteral("no-such-pack")}));
    const QStringList expected =
        builtIn(packs[1]) ? QStringList({packs[1].id, packs[0].id}) : QStringList({packs[0].id, packs[1].id});
    EXPECT_EQ(order(), expected);
}

// A server that refuses its packs with "not_member" (the user left it) loses its entry; any other refusal
// keeps what is known.
TEST_F(StickersBackend, AServerThatSaysNotMemberForgetsItsPacks) {
    test::runTask(controller().ensureLoaded());
    const QString workshop = QStringLiteral("200");
    ASSERT_TRUE(test::runTask(controller().ensureServerPacks(workshop)).has_value());
    ASSERT_TRUE(sticking().serverPacks.contains(workshop));
    for (const char* error : {"Try later", "not_member"}) {
        server.control(QStringLiteral("/script"), {{"event", "servers:expressions"},
                                                   {"reply", {{"ok", false}, {"error", error}}},
                                                   {"delayMs", 0},
                                                   {"times", 1}});
        EXPECT_FALSE(test::runTask(controller().refreshServerPacks(workshop)).has_value());
        EXPECT_EQ(sticking().serverPacks.contains(workshop), QString::fromLatin1(error) != u"not_member")
            << error;
    }
}

// Pushed changes: a burst that names only faves and recents reloads those two lists; one that names any
// other scope, or none, reloads everything.
TEST_F(StickersBackend, ChangesOfFavesAndRecentsReloadThoseListsAndOtherScopesReloadAll) {
    test::runTask(controller().ensureLoaded());
    ASSERT_EQ(sticking().packs.size(), 2u);
    ASSERT_FALSE(sticking().faves.empty());
    ASSERT_FALSE(sticking().recents.empty());
    // The next answers of these lists are empty, so a list that was asked for again shows it.
    const auto emptyNext = [&](const char* event) {
        server.control(QStringLiteral("/script"), {{"event", event},
                                                   {"reply", {{"ok", true}, {"data", Json::array()}}},
                                                   {"delayMs", 0},
                                                   {"times", 1}});
    };
    const auto changed = [&](const char* scope) {
        server.control(QStringLiteral("/push"), {{"event", "stickers:changed"},
                                                 {"data", scope ? Json{{"scope", scope}} : Json::object()}});
    };
    const auto after = [&](const std::function<bool()>& seen) {
        return test::spinUntil([&] {
            clock.advance(expressions::StickersController::scopeDebounce);
            return seen();
        });
    };
    for (const char* event : {"stickers:faves", "stickers:recents", "stickers:packs"}) emptyNext(event);
    changed("faves");
    changed("recents");
    ASSERT_TRUE(after([&] { return sticking().faves.empty() && sticking().recents.empty(); }));
    EXPECT_EQ(sticking().packs.size(), 2u) << "the packs are not asked for";
    // Faves with packs: everything, here the empty answer waiting for the packs.
    changed("faves");
    changed("packs");
    ASSERT_TRUE(after([&] { return sticking().packs.empty(); }));
    // No scope at all: everything again, now the server's own answer.
    changed(nullptr);
    ASSERT_TRUE(after([&] { return sticking().packs.size() == 2u; }));
}

TEST(StickerRules, TheEmojiOfAMediaIdIsTheFirstOfTheFirstStickerWithIt) {
    contracts::StickerPackPayload first;
    first.id = QStringLiteral("a");
    first.stickers = json::List<contracts::StickerPayload>(std::vector<contracts::StickerPayload>{
        stickerOf("1", "m1", {QStringLiteral("\U0001F600"), QStringLiteral("\U0001F601")}),
        stickerOf("2", "m2", {}, QStringLiteral("\U0001F389")), stickerOf("3", "m3", {QString()}),
        stickerOf("4", "m4")});
    contracts::StickerPackPayload second;
    second.id = QStringLiteral("b");
    second.stickers = json::List<contracts::StickerPayload>(
        std::vector<contracts::StickerPayload>{stickerOf("5", "m1", {QStringLiteral("\U0001F44D")})});
    expressions::StickersState state;
    state.packs =
        json::List<contracts::StickerPackPayload>(std::vector<contracts::StickerPackPayload>{first, second});
    const struct {
        const char* mediaId;
        std::optional<QString> emoji;
    } cases[] = {
        {"m1", QStringLiteral("\U0001F600")},  // the first pack's sticker, its first emoji
        {"m2", QStringLiteral("\U0001F389")},  // no list: the single emoji
        {"m3", std::nullopt},                  // an empty first entry
        {"m4", std::nullopt},                  // no emoji at all
        {"m9", std::nullopt},                  // no sticker with it
    };
    for (const auto& c : cases)
        EXPECT_EQ(state.emojiForMedia(QString::fromLatin1(c.mediaId)), c.emoji) << c.mediaId;
}

TEST(StickerRules, AStickerAddedToAListGoesFirstOnceAndTheListKeepsItsCap) {
    std::vector<contracts::StickerPayload> ten;
    for (int i = 0; i < 10; ++i) ten.push_back(stickerOf(QString::number(i).toLatin1().constData(), "m"));
    const json::List<contracts::StickerPayload> faves(ten);
    const struct {
        const char* name;
        const char* added;
        std::size_t cap;
        QStringList expected;
    } cases[] = {
        {"a new fave among ten", "x", 10, {"x", "0", "1", "2", "3", "4", "5", "6", "7", "8"}},
        {"one already there moves to the front", "4", 10, {"4", "0", "1", "2", "3", "5", "6", "7", "8", "9"}},
        {"recents keep twenty", "x", 20, {"x", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}},
        {"the first stays first", "0", 20, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = expressions::stickerListWith(faves, stickerOf(c.added, "m"), c.cap);
        EXPECT_EQ(idsOf(out), c.expected);
    }
}
