// The sticker state and the custom emoji resolver over the development backend's demo world: the full
// load with faves and recents, a fave that the pushed change brings back, a resolved custom emoji, and a
// pack of another user found by its link, added, removed and guarded against deletion.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../../core/net/ops/ops_test_support.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/state/clock_provider.h"
#include "features/auth/auth_controller.h"
#include "features/expressions/emoji/custom_emoji.h"
#include "features/expressions/stickers/sticker_links.h"
#include "features/expressions/stickers/stickers_controller.h"

using namespace talemo;

namespace {

class LiveConnection : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        return {.connected = true,
                .wanted = true,
                .ready = true,
                .features = {QStringLiteral("serverPacks"), QStringLiteral("customEmoji")}};
    }
};

class StickersBackend : public ::testing::Test {
protected:
    void SetUp() override {
        server.addArguments({QStringLiteral("--seed")});
        ASSERT_TRUE(server.start());
        config::AppConfig::setCurrent(config::AppConfig::forBackend(server.baseUrl()));
        const QString token = server.demoAccessToken(QStringLiteral("anna"));
        ASSERT_FALSE(token.isEmpty());
        client = test::connectingOpsClient(token, &clock, &watch);
        ASSERT_TRUE(test::spinUntil([&] { return client->connected(); }));
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(client->container().read(net::gatewayPortProvider)),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<LiveConnection>(); }),
        });
        container->read(auth::authControllerProvider.notifier())
            .setState({.user = auth::AuthUser{.id = QStringLiteral("25955942400012")}});
    }
    void TearDown() override {
        if (container) container->dispose();
        container.reset();
        client.reset();
        test::spinFor(std::chrono::milliseconds(10));
    }
    stickers::StickersController& controller() {
        return container->read(stickers::stickersControllerProvider.notifier());
    }
    stickers::StickersState sticking() { return container->read(stickers::stickersControllerProvider); }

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
    clock.advance(stickers::StickersController::scopeDebounce);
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
    container->read(emoji::customEmojiResolverProvider.notifier()).request(QStringLiteral("910003"));
    clock.advance(std::chrono::milliseconds(0));
    ASSERT_TRUE(test::spinUntil([&] {
        return container->read(emoji::customEmojiResolverProvider).contains(QStringLiteral("910003"));
    }));
    const auto info = container->read(emoji::customEmojiResolverProvider).value(QStringLiteral("910003"));
    EXPECT_EQ(info.packId, QStringLiteral("pack-emoji"));
    EXPECT_EQ(info.kind, QStringLiteral("emoji"));
}

TEST_F(StickersBackend, AddsAndRemovesAnotherUsersPackFoundByItsLink) {
    test::runTask(controller().ensureLoaded());
    const auto ref =
        stickers::stickerPackLinkFrom(server.baseUrl() + QStringLiteral("/addstickers/Doodle_Faces"));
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
