#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "../features/friends/friends_test_support.h"
#include "app/background_alerts.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/json/codec.h"
#include "core/platform/native_toasts.h"
#include "core/platform/preferences.h"
#include "core/state/provider_container.h"
#include "features/friends/direct_chats_controller.h"
#include "features/notifications/notification_texts.h"
#include "features/preferences/settings_controller.h"
#include "features/view/view_controller.h"
#include "log_capture.h"

namespace talemo::app {
namespace {

// English texts whatever the machine's language.
class English : public i18n::LocaleController {
public:
    QString build() override { return QStringLiteral("en"); }
};

contracts::NotificationPayload notification(Json fields) {
    Json n{{"id", "n1"}, {"userId", "7"}, {"createdAt", "2026-01-01T00:00:00.000Z"}};
    for (auto& [k, v] : fields.items()) n[k] = v;
    return contracts::NotificationPayload::fromJson(n);
}

class BackgroundAlertsTest : public ::testing::Test {
protected:
    BackgroundAlertsTest()
        : prefs(std::make_shared<platform::PrefsFileStore>(folder.filePath("prefs.json"))),
          container(std::vector<state::Override>{
              preferences::settingsPreferencesProvider.overrideWithValue(&prefs),
              i18n::i18nDataProvider.overrideWithValue(
                  std::make_shared<const i18n::I18nData>(i18n::I18nData::load())),
              i18n::localeControllerProvider.overrideWith([] { return std::make_shared<English>(); }),
              net::gatewayPortProvider.overrideWithValue(fake),
              state::clockProvider.overrideWithValue(&clock),
              net::gatewayConnectionProvider.overrideWith(
                  [] { return std::make_shared<test::OfflineConnection>(); }),
          }),
          alerts(container, [this](platform::NativeToast t) { toasts.push_back(std::move(t)); }) {}

    accounts::StoredAccount boris() const {
        accounts::StoredAccount a;
        a.userId = QStringLiteral("7");
        a.username = QStringLiteral("boris");
        a.jar = QStringLiteral("jar-7");
        return a;
    }

    QTemporaryDir folder;
    test::ManualClock clock;
    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(clock);
    platform::Preferences prefs;
    state::ProviderContainer container;
    std::vector<platform::NativeToast> toasts;
    ToastBackgroundAlerts alerts;
};

TEST_F(BackgroundAlertsTest, AToastNamesTheMessageTheSenderAndTheAccountAndOpensOnAClick) {
    bool opened = false;
    alerts.raise(
        boris(),
        notification({{"type", "dm_message"},
                      {"actorId", "3"},
                      {"conversationId", "dm-3"},
                      {"data", {{"actorNickname", "  Vera  "}, {"contentPreview", "see you at 5"}}}}),
        [&] { opened = true; });
    ASSERT_EQ(toasts.size(), 1u);
    const platform::NativeToast& toast = toasts[0];
    EXPECT_EQ(toast.id, QStringLiteral("n1"));
    EXPECT_EQ(toast.group, QStringLiteral("7"));
    EXPECT_EQ(toast.title, QStringLiteral("Vera"));
    EXPECT_EQ(toast.subtitle, QStringLiteral("boris"));
    EXPECT_EQ(toast.body, QStringLiteral("see you at 5"));
    ASSERT_TRUE(toast.onClick);
    toast.onClick();
    EXPECT_TRUE(opened);
    EXPECT_EQ(platform::NativeToasts::serviceTexts(toast, true),
              std::pair(QStringLiteral("Vera"), QStringLiteral("boris\nsee you at 5")));
}

TEST_F(BackgroundAlertsTest, TitlesAndBodiesByKind) {
    const i18n::Translator tr = container.read(i18n::translatorProvider);
    struct Case {
        Json fields;
        QString title, body;
    };
    const std::vector<Case> cases = {
        {{{"type", "friend_request"},
          {"actor", {{"id", "3"}, {"username", "vera"}, {"displayName", "Vera"}}}},
         "Friend request",
         "vera wants to be your friend"},
        {{{"type", "mention"},
          {"serverId", "s"},
          {"channelId", "c"},
          {"data", {{"displayName", "Vera"}, {"channelName", "general"}, {"attachmentCount", "3"}}}},
         "Vera mentioned you in #general",
         "3 attachments"},
        {{{"type", "channel_message"},
          {"serverId", "s"},
          {"channelId", "c"},
          {"data", {{"hasSticker", true}}}},
         "Server · #channel",
         "Sticker"},
        {{{"type", "login_alert"}, {"data", {{"device", " Firefox "}, {"place", "Riga, Latvia"}}}},
         "New sign-in to your account",
         "Signed in: Firefox · Riga"},
        {{{"type", "reply"}, {"conversationId", "dm-3"}, {"data", {{"displayName", "Vera"}}}}, "Vera", ""},
    };
    for (const Case& c : cases) {
        const auto n = notification(c.fields);
        EXPECT_EQ(notifications::notificationTitle(n, tr), c.title) << c.fields.dump();
        EXPECT_EQ(notifications::notificationBody(n, tr), c.body) << c.fields.dump();
    }
}

TEST_F(BackgroundAlertsTest, WithSystemNotificationsOffNoToastIsShown) {
    test::LogCapture logs;
    container.read(preferences::settingsControllerProvider.notifier()).setSystemNotifications(false);
    alerts.raise(boris(), notification({{"type", "missed_call"}}), [] {});
    EXPECT_TRUE(toasts.empty());
    EXPECT_TRUE(logs.contains(QStringLiteral("notify.native.off id=n1")));
}

TEST_F(BackgroundAlertsTest, OpeningGoesToTheFriendsOrTheDirectChat) {
    auto& view = container.read(view::viewControllerProvider.notifier());
    view.selectLogs();
    alerts.open(container, notification({{"type", "friend_request"}}));
    state::drainMicrotasks();
    EXPECT_EQ(container.read(view::viewControllerProvider).view, view::AppView::homeFriends);
    contracts::DmPayload dm;
    dm.conversationId = QStringLiteral("dm-3");
    container.read(friends::directChatsProvider.notifier())
        .replace(json::List<contracts::DmPayload>({dm}), true);
    alerts.open(container,
                notification({{"type", "dm_message"}, {"actorId", "3"}, {"conversationId", "dm-3"}}));
    state::drainMicrotasks();
    EXPECT_EQ(container.read(view::viewControllerProvider).view, view::AppView::homeDm);
    EXPECT_EQ(container.read(view::viewControllerProvider).dmId, QStringLiteral("dm-3"));
}

}  // namespace
}  // namespace talemo::app
