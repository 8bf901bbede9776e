// A notification's row in the phone presentation, pressed through the window: what it shows, the unread
// dot, the tap, and a friend request answered once however often its button is pressed.
#include <gtest/gtest.h>

#include <QTest>

#include "../../shared/widgets/kit_fixture.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/net_providers.h"
#include "core/net/rest/token_source.h"
#include "core/platform/window_state.h"
#include "core/state/clock_provider.h"
#include "fake_gateway.h"
#include "features/auth/auth_controller.h"
#include "features/notifications/screens/notification_row_parts.h"
#include "features/notifications/screens/notifications_inbox.h"
#include "review_support.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/text.h"

using namespace talemo;
using namespace talemo::notifications;
using namespace std::chrono_literals;

namespace {

class NoToken : public net::TokenSource {
public:
    QString accessToken() const override { return {}; }
    bool accessTokenExpiresWithin(std::chrono::seconds) const override { return false; }
    QCoro::Task<bool> refreshAccessToken() override { co_return false; }
    std::optional<int> lastRefreshStatus() const override { return std::nullopt; }
};

class English : public i18n::LocaleController {
public:
    QString build() override { return QStringLiteral("en"); }
};

contracts::NotificationPayload note(const char* id, const char* type, Json extra = Json::object()) {
    Json n{{"id", id}, {"type", type}, {"userId", "me"}, {"createdAt", "2026-12-01T10:00:00.000Z"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) n[it.key()] = it.value();
    return contracts::NotificationPayload::fromJson(n);
}

class PhoneNotificationRowTest : public test::KitTest {
protected:
    void SetUp() override {
        test::KitTest::SetUp();
        gateway->setConnected(true);
        graph = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            i18n::i18nDataProvider.overrideWithValue(
                std::make_shared<const i18n::I18nData>(i18n::I18nData::load())),
            i18n::localeControllerProvider.overrideWith([] { return std::make_shared<English>(); }),
            net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(gateway)),
            state::clockProvider.overrideWithValue(&clock),
            net::restClientProvider.overrideWithValue(
                std::shared_ptr<net::TokenSource>(std::make_shared<NoToken>())),
        });
        graph->read(auth::authControllerProvider.notifier())
            .setState({.user = auth::AuthUser{QStringLiteral("me")}});
        ui::envOf(window.get()).setContainer(graph.get());
        platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    }
    // The window on the scheme's ground, for review pictures.
    void ground() {
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, ui::tokensOf(window.get()).bg);
        window->setPalette(palette);
        window->setAutoFillBackground(true);
        window->update();
        settle();
    }
    void TearDown() override {
        delete row;
        ui::envOf(window.get()).setContainer(&container);
        graph->dispose();
        test::KitTest::TearDown();
    }
    void make(contracts::NotificationPayload n) {
        row = new PhoneNotificationRow(
            std::move(n), std::nullopt, [this] { ++taps; }, window.get());
        row->setGeometry(0, 0, 390, row->sizeHint().height());
        row->setFixedWidth(390);
        row->adjustSize();
        row->show();
        settle();
    }
    QWidget* shownWidget(const QString& key) const {
        auto* w = window->findChild<QWidget*>(key);
        return w && w->isVisible() ? w : nullptr;
    }
    QString textOf(const QString& key) const {
        auto* box = dynamic_cast<ui::TextBox*>(shownWidget(key));
        return box ? box->text() : QString();
    }
    void press(const QString& key) {
        QWidget* w = shownWidget(key);
        ASSERT_TRUE(w) << key.toStdString();
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          w->mapTo(window.get(), w->rect().center()));
        settle();
    }

    std::shared_ptr<test::FakeGateway> gateway = std::make_shared<test::FakeGateway>(clock);
    std::unique_ptr<state::ProviderContainer> graph;
    PhoneNotificationRow* row = nullptr;
    int taps = 0;
};

}  // namespace

TEST_F(PhoneNotificationRowTest, AnUnreadMentionShowsItsSentencePreviewPlaceAndDot) {
    make(note(
        "1", "mention",
        {{"actorId", "b"},
         {"actor", {{"id", "b"}, {"username", "boris"}, {"displayName", "boris"}}},
         {"serverId", "s1"},
         {"channelId", "c1"},
         {"data", {{"serverName", "Harbour"}, {"channelName", "general"}, {"contentPreview", "look 🎉"}}}}));
    ASSERT_TRUE(shownWidget(QStringLiteral("inbox-avatar:1")));
    EXPECT_EQ(shownWidget(QStringLiteral("inbox-avatar:1"))->width(), 40);
    auto* phrase = dynamic_cast<SentenceView*>(shownWidget(QStringLiteral("inbox-phrase:1")));
    ASSERT_TRUE(phrase);
    EXPECT_TRUE(phrase->sentence().text().contains(QStringLiteral("boris")));
    EXPECT_EQ(textOf(QStringLiteral("inbox-preview:1")), QStringLiteral("look 🎉"));
    EXPECT_EQ(textOf(QStringLiteral("inbox-place:1")),
              QStringLiteral("Harbour · ") + inboxTimeText(QStringLiteral("2026-12-01T10:00:00.000Z")));
    EXPECT_TRUE(shownWidget(QStringLiteral("inbox-dot:1")));
    EXPECT_TRUE(shownWidget(QStringLiteral("inbox-unread:1")));
    EXPECT_GE(row->height(), 68);
    press(QStringLiteral("inbox-phrase:1"));
    EXPECT_EQ(taps, 1);
    if (const QString dir = test::openReviewDir(); !dir.isEmpty()) {
        ground();
        const QRect box(0, 0, 390, row->height());
        test::writeReviewPicture(window->grab(box), dir, QStringLiteral("inbox_phone_row_dark"));
        ui::envOf(window.get()).setTokens(ui::Tokens::light_());
        ground();
        test::writeReviewPicture(window->grab(box), dir, QStringLiteral("inbox_phone_row_light"));
    }
}

TEST_F(PhoneNotificationRowTest, AReadRowKeepsAnEmptyDotSlot) {
    make(note("2", "missed_call",
              {{"actorId", "v"},
               {"actor", {{"id", "v"}, {"username", "vera"}, {"displayName", "vera"}}},
               {"readAt", "2026-12-01T11:00:00Z"}}));
    EXPECT_TRUE(shownWidget(QStringLiteral("inbox-dot:2")));
    EXPECT_FALSE(shownWidget(QStringLiteral("inbox-unread:2")));
    EXPECT_TRUE(textOf(QStringLiteral("inbox-place:2"))
                    .endsWith(inboxTimeText(QStringLiteral("2026-12-01T10:00:00.000Z"))));
}

TEST_F(PhoneNotificationRowTest, AFriendRequestIsAnsweredOnceHoweverOftenItsButtonIsPressed) {
    gateway->silence(QStringLiteral("friend:accept"));
    make(note(
        "3", "friend_request",
        {{"actorId", "r"}, {"actor", {{"id", "r"}, {"username", "rupert"}, {"displayName", "rupert"}}}}));
    press(QStringLiteral("inbox-request-accept"));
    press(QStringLiteral("inbox-request-accept"));
    press(QStringLiteral("inbox-request-reject"));
    EXPECT_EQ(gateway->payloads(QStringLiteral("friend:accept")).size(), 1u);
    EXPECT_TRUE(gateway->payloads(QStringLiteral("friend:reject")).empty());
    EXPECT_EQ(taps, 0) << "the answers do not open the row";
}
