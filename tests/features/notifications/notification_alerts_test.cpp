// The alert decision of pushed notifications on the fake gateway, with a recorder in place of the desktop's
// toast service: which notifications alert, which stay silent and why, the read-state reconciliation and
// the toasts that a sign-out closes.
#include <gtest/gtest.h>

#include "../friends/friends_test_support.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/rest/token_source.h"
#include "core/platform/native_toasts.h"
#include "core/platform/window_state.h"
#include "features/conversations/data/read_state.h"
#include "features/notifications/native_notifier.h"
#include "features/notifications/notification_prefs_controller.h"
#include "features/notifications/notifications_controller.h"
#include "features/notifications/service_chat.h"
#include "features/view/view_controller.h"

using namespace talemo;
using namespace talemo::notifications;
using talemo::Json;

namespace {

// A token whose payload names the session "s-own".
class OwnToken : public net::TokenSource {
public:
    QString accessToken() const override {
        const QByteArray payload =
            QByteArray(R"({"sub":"me","sid":"s-own"})")
                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        return QStringLiteral("h.") + QString::fromLatin1(payload) + QStringLiteral(".sig");
    }
    bool accessTokenExpiresWithin(std::chrono::seconds) const override { return false; }
    QCoro::Task<bool> refreshAccessToken() override { co_return false; }
    std::optional<int> lastRefreshStatus() const override { return std::nullopt; }
};

struct Recorder {
    std::vector<platform::NativeToast> shown;
    QStringList dismissed;
    QStringList groups;
};

Json note(const char* id, const char* type, Json extra = Json::object()) {
    Json n{{"id", id}, {"type", type}, {"userId", "me"}, {"createdAt", "2026-12-01T10:00:00.000Z"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) n[it.key()] = it.value();
    return n;
}

std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();

class NotificationAlertsTest : public ::testing::Test, public test::ContainerFixture {
protected:
    NotificationAlertsTest()
        : ContainerFixture({
              nativeNotifierServiceProvider.overrideWithValue(std::make_shared<const NativeNotifier>(
                  [] { return true; }, [] { return QStringLiteral("Open"); },
                  NativeNotifier::Service{
                      [](platform::NativeToast t) { recorder->shown.push_back(std::move(t)); },
                      [](const QString& id, const std::optional<QString>&) { recorder->dismissed << id; },
                      [](const QString& group) { recorder->groups << group; }})),
              i18n::i18nDataProvider.overrideWithValue(
                  std::make_shared<const i18n::I18nData>(i18n::I18nData::load())),
              net::restClientProvider.overrideWithValue(
                  std::shared_ptr<net::TokenSource>(std::make_shared<OwnToken>())),
          }) {}
    void SetUp() override {
        // The outcome lines are written at FINE.
        level_ = logging::AppLogger::rootLevel();
        logging::AppLogger::setRootLevel(logging::Level::fine);
        *recorder = {};
        subscriptions.push_back(container->listen(notificationsControllerProvider, [](auto*, auto&) {}));
        state::drainMicrotasks();
    }
    void push(Json n) {
        fake->push(QStringLiteral("notification:new"), std::move(n));
        state::drainMicrotasks();
    }
    QString outcomeOf(const char* id) {
        const QStringList lines = log.matching(QStringLiteral("notify.alert id=") + QLatin1String(id) + u' ');
        if (lines.isEmpty()) return {};
        return lines.back().section(QStringLiteral(" → "), 1);
    }
    void TearDown() override { logging::AppLogger::setRootLevel(level_); }
    void focus(bool on) { container->read(platform::windowFocusProvider.notifier()).set(on); }
    logging::Level level_ = logging::Level::info;
};

}  // namespace

TEST_F(NotificationAlertsTest, ADirectMessageElsewhereGivesOneToastNamedForItsSender) {
    auto& view = container->read(view::viewControllerProvider.notifier());
    view.selectDm(QStringLiteral("other-chat"));
    push(note("10", "dm_message",
              {{"actorId", "b"},
               {"conversationId", "dm-b"},
               {"actor", {{"id", "b"}, {"username", "boris"}, {"displayName", "Boris"}}},
               {"data", {{"contentPreview", "hello"}}}}));
    EXPECT_EQ(outcomeOf("10"), QStringLiteral("toast"));
    ASSERT_EQ(recorder->shown.size(), 1u);
    EXPECT_EQ(recorder->shown[0].title, QStringLiteral("boris"));
    EXPECT_EQ(recorder->shown[0].body, QStringLiteral("hello"));
    EXPECT_EQ(recorder->shown[0].group, QStringLiteral("me"));
    EXPECT_TRUE(log.contains(QStringLiteral("notify.alert id=10 type=NotificationType.dmMessage → toast")));
}

TEST_F(NotificationAlertsTest, SilentOutcomesByRule) {
    auto& view = container->read(view::viewControllerProvider.notifier());
    view.selectDm(QStringLiteral("dm-b"));
    // The open chat while the window has the focus.
    push(note("20", "dm_message", {{"actorId", "b"}, {"conversationId", "dm-b"}}));
    EXPECT_EQ(outcomeOf("20"), QStringLiteral("off (on screen)"));
    // Without the focus the same message alerts.
    focus(false);
    push(note("21", "dm_message", {{"actorId", "b"}, {"conversationId", "dm-b"}}));
    EXPECT_EQ(outcomeOf("21"), QStringLiteral("toast"));
    // The user's own sign-in stays silent; another session's alerts.
    push(note("22", "login_alert", {{"data", {{"sessionId", "s-own"}}}}));
    EXPECT_EQ(outcomeOf("22"), QStringLiteral("off (own sign-in)"));
    push(note("23", "login_alert", {{"data", {{"sessionId", "s-other"}}}}));
    EXPECT_EQ(outcomeOf("23"), QStringLiteral("toast"));
    // Switched off on another device.
    fake->push(QStringLiteral("notifications:prefs:updated"),
               Json{{"dms", false}, {"mentions", true}, {"calls", true}, {"friendRequests", true}});
    state::drainMicrotasks();
    push(note("24", "dm_message", {{"actorId", "b"}, {"conversationId", "dm-x"}}));
    EXPECT_EQ(outcomeOf("24"), QStringLiteral("off (prefs)"));
    // Channel messages never enter the list nor alert.
    push(note("25", "channel_message", {{"serverId", "s"}, {"channelId", "c"}}));
    EXPECT_TRUE(outcomeOf("25").isEmpty());
    EXPECT_EQ(recorder->shown.size(), 2u);
}

TEST_F(NotificationAlertsTest, AMentionWithoutAChannelIsNeverOnScreen) {
    auto& view = container->read(view::viewControllerProvider.notifier());
    view.selectServer(QStringLiteral("s"), QStringLiteral("c"));
    push(note("30", "mention", {{"actorId", "b"}, {"conversationId", "dm-b"}}));
    EXPECT_EQ(outcomeOf("30"), QStringLiteral("toast"));
    EXPECT_FALSE(shouldSuppressPopup(QStringLiteral("c"), std::nullopt, QStringLiteral("s"), true, false,
                                     contracts::NotificationPayload::fromJson(note("31", "mention"))));
    EXPECT_TRUE(shouldSuppressPopup(QStringLiteral("c"), std::nullopt, QStringLiteral("s"), true, false,
                                    contracts::NotificationPayload::fromJson(
                                        note("32", "mention", {{"serverId", "s"}, {"channelId", "c"}}))));
    EXPECT_TRUE(shouldSuppressPopup(std::nullopt, std::nullopt, std::nullopt, true, true,
                                    contracts::NotificationPayload::fromJson(note("33", "friend_request"))));
}

TEST_F(NotificationAlertsTest, AConversationReadElsewhereMarksItsMessageNotificationsRead) {
    push(note("40", "dm_message", {{"actorId", "b"}, {"conversationId", "dm-b"}}));
    push(note("41", "reaction", {{"actorId", "b"}, {"conversationId", "dm-b"}}));
    auto& reads = container->read(conversations::readStateControllerProvider.notifier());
    contracts::ReadStatePayload three;
    three.conversationId = QStringLiteral("dm-b");
    three.unreadCount = 3;
    reads.applySnapshot({three});
    state::drainMicrotasks();
    contracts::ReadStatePayload none = three;
    none.unreadCount = 0;
    reads.applySnapshot({none});
    state::drainMicrotasks();
    const auto& items = container->read(notificationsControllerProvider).items;
    for (const auto& n : items) {
        if (n.id == u"40") {
            EXPECT_TRUE(n.readAt.has_value());
        }
        if (n.id == u"41") {
            EXPECT_FALSE(n.readAt.has_value()) << "reactions stay";
        }
    }
    EXPECT_TRUE(recorder->dismissed.contains(QStringLiteral("40")));
}

TEST_F(NotificationAlertsTest, SigningOutClosesTheUsersToastsAndAnAccountSwitchDoesNot) {
    auto& auth = container->read(accounts::authControllerProvider.notifier());
    auth.setState({.user = std::nullopt});
    state::drainMicrotasks();
    EXPECT_TRUE(recorder->groups.isEmpty());
    auth.setState({.user = accounts::AuthUser{QStringLiteral("me")}});
    auth.setState({.user = std::nullopt, .lastSignOut = accounts::SignOutKind::explicitSignOut});
    state::drainMicrotasks();
    EXPECT_EQ(recorder->groups, QStringList{QStringLiteral("me")});
}

TEST(SessionIdOfToken, ReadsTheSidClaimOnly) {
    const auto token = [](const QByteArray& json, bool pad = false) {
        QByteArray payload =
            json.toBase64(QByteArray::Base64UrlEncoding |
                          (pad ? QByteArray::KeepTrailingEquals : QByteArray::OmitTrailingEquals));
        return QStringLiteral("h.") + QString::fromLatin1(payload) + QStringLiteral(".s");
    };
    EXPECT_EQ(sessionIdOfToken(token(R"({"sid":"abc"})")), QStringLiteral("abc"));
    EXPECT_EQ(sessionIdOfToken(token(R"({"sid":"abc1"})", true)), QStringLiteral("abc1"));
    EXPECT_EQ(sessionIdOfToken(token(R"({"sid":""})")), std::nullopt);
    EXPECT_EQ(sessionIdOfToken(token(R"({"sub":"x"})")), std::nullopt);
    EXPECT_EQ(sessionIdOfToken(token("not json")), std::nullopt);
    EXPECT_EQ(sessionIdOfToken(QStringLiteral("a.b")), std::nullopt);
    EXPECT_EQ(sessionIdOfToken(QStringLiteral("a.b.c.d")), std::nullopt);
    EXPECT_EQ(sessionIdOfToken(QStringLiteral("a.%%%.c")), std::nullopt);
    EXPECT_EQ(sessionIdOfToken(std::nullopt), std::nullopt);
}
