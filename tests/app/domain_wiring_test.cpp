#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "app/domain_wiring.h"
#include "core/media/playback/app_sound_player.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/platform/preferences.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/bootstrap/bootstrap_controller.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/conversations/controller/reactions.h"
#include "features/conversations/data/conversation_data.h"
#include "features/conversations/data/typing.h"
#include "features/conversations/mutes/mutes_controller.h"
#include "features/conversations/outbox/outbox_controller.h"
#include "features/expressions/emoji/frequent_emoji.h"
#include "features/friends/friends_controller.h"
#include "features/notifications/notifications_controller.h"
#include "features/preferences/settings_controller.h"
#include "features/servers/servers_controller.h"
#include "features/shell/frame/gateway_activity_reactor.h"
#include "features/view/view_controller.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "manual_clock.h"

namespace talemo::app {
namespace {

// A connection that stays offline: the controllers build without any traffic.
class OfflineConnection : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override { return {}; }
};

// Takes the activity reports of the reactor in place of the gateway client.
class NullTarget : public shell::GatewayActivityTarget {
public:
    void setActive(bool) override {}
    void nudge(const QString&) override {}
};

// Nobody signed in: the controllers that ask who the user is hear "no one".
class SignedOut final : public accounts::AuthController {
public:
    accounts::AuthState build() override { return {.user = std::nullopt, .resolved = true}; }
};

class DomainWiringTest : public ::testing::Test {
protected:
    DomainWiringTest()
        : prefs(std::make_shared<platform::PrefsFileStore>(folder.filePath("prefs.json"))),
          fake(std::make_shared<test::FakeGateway>(clock)),
          container(std::vector<state::Override>{
              net::gatewayPortProvider.overrideWithValue(fake),
              state::clockProvider.overrideWithValue(&clock),
              net::gatewayConnectionProvider.overrideWith(
                  [] { return std::make_shared<OfflineConnection>(); }),
              preferences::settingsPreferencesProvider.overrideWithValue(&prefs),
              shell::gatewayActivityTargetProvider.overrideWithValue(
                  std::shared_ptr<shell::GatewayActivityTarget>(std::make_shared<NullTarget>())),
              accounts::authControllerProvider.overrideWith([] { return std::make_shared<SignedOut>(); }),
          }) {}

    QTemporaryDir folder;
    platform::Preferences prefs;
    test::ManualClock clock;
    std::shared_ptr<test::FakeGateway> fake;
    state::ProviderContainer container;
};

TEST_F(DomainWiringTest, EveryDomainControllerExistsAfterTheShellOpens) {
    readDomainControllers(container);
    state::drainMicrotasks();
    for (const state::ProviderBase& provider : std::initializer_list<state::ProviderBase>{
             bootstrap::bootstrapControllerProvider, preferences::settingsControllerProvider,
             voice::voiceControllerProvider, shell::gatewayActivityReactorProvider,
             view::viewControllerProvider, servers::serversControllerProvider,
             friends::friendsControllerProvider, conversations::mutesControllerProvider,
             notifications::notificationsControllerProvider, conversations::readStateControllerProvider,
             conversations::outboxControllerProvider, conversations::messagesControllerProvider,
             conversations::typingControllerProvider, expressions::frequentEmojiProvider,
             conversations::unreadReactionsProvider}) {
        EXPECT_TRUE(container.exists(provider)) << provider.name();
    }
}

TEST_F(DomainWiringTest, SoundsFollowTheDeafenedFlagAndTheOutputDeviceWhileTheShellLives) {
    auto shell = std::make_unique<state::Lifetime>();
    eagerInitDomainControllers(container, shell->token());
    const std::shared_ptr<media::AppSoundPlayer> player = container.read(media::appSoundPlayerProvider);
    ASSERT_TRUE(player);
    ASSERT_TRUE(player->deafenedResolver);
    ASSERT_TRUE(player->outputDeviceResolver);
    EXPECT_FALSE(player->deafenedResolver());
    EXPECT_EQ(player->outputDeviceResolver(), std::nullopt);

    container.read(voice::voiceControllerProvider.notifier()).toggleDeafen();
    container.read(preferences::settingsControllerProvider.notifier())
        .setOutputDeviceId(QStringLiteral("sink-7"));
    EXPECT_TRUE(player->deafenedResolver());
    EXPECT_EQ(player->outputDeviceResolver(), QStringLiteral("sink-7"));
    EXPECT_EQ(media::AppSoundPlayer::deviceFor(player->outputDeviceResolver()),
              QStringLiteral("pulse/sink-7"));

    // Once the shell is gone the player hears "not deafened" and routes to the default device.
    shell.reset();
    EXPECT_FALSE(player->deafenedResolver());
    EXPECT_EQ(player->outputDeviceResolver(), std::nullopt);
}

}  // namespace
}  // namespace talemo::app
