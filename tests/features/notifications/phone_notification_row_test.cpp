// A notification's row in the phone presentation, pressed through the window: what it shows, the unread
// dot, the tap, and a friend request answered once however often its button is pressed.
#include <gtest/gtest.h>

#include <QTest>

#include "core/platform/window_state.h"
#include "features/notifications/screens/notification_row_parts.h"
#include "features/notifications/screens/notifications_inbox.h"
#include "phone_screen_fixture.h"
#include "review_support.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/text.h"

using namespace talemo;
using namespace talemo::notifications;
using talemo::test::notificationOf;
using namespace std::chrono_literals;

namespace {

class PhoneNotificationRowTest : public test::PhoneScreenTest {
protected:
    void SetUp() override { test::PhoneScreenTest::SetUp(); }
    void TearDown() override {
        delete row;
        test::PhoneScreenTest::TearDown();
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

    PhoneNotificationRow* row = nullptr;
    int taps = 0;
};

}  // namespace

TEST_F(PhoneNotificationRowTest, AnUnreadMentionShowsItsSentencePreviewPlaceAndDot) {
    make(notificationOf(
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
    make(notificationOf("2", "missed_call",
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
    make(notificationOf(
        "3", "friend_request",
        {{"actorId", "r"}, {"actor", {{"id", "r"}, {"username", "rupert"}, {"displayName", "rupert"}}}}));
    press(QStringLiteral("inbox-request-accept"));
    press(QStringLiteral("inbox-request-accept"));
    press(QStringLiteral("inbox-request-reject"));
    EXPECT_EQ(gateway->payloads(QStringLiteral("friend:accept")).size(), 1u);
    EXPECT_TRUE(gateway->payloads(QStringLiteral("friend:reject")).empty());
    EXPECT_EQ(taps, 0) << "the answers do not open the row";
}

// While the answer is on its way both buttons show disabled; once it is answered they are pressable again.
TEST_F(PhoneNotificationRowTest, TheRequestsButtonsShowDisabledWhileTheAnswerRuns) {
    gateway->reply(QStringLiteral("friend:accept"), nullptr, {.delay = std::chrono::milliseconds(1000)});
    make(notificationOf(
        "4", "friend_request",
        {{"actorId", "r"}, {"actor", {{"id", "r"}, {"username", "rupert"}, {"displayName", "rupert"}}}}));
    QWidget* accept = shownWidget(QStringLiteral("inbox-request-accept"));
    QWidget* reject = shownWidget(QStringLiteral("inbox-request-reject"));
    ASSERT_TRUE(accept && reject);
    EXPECT_TRUE(accept->isEnabled() && reject->isEnabled());
    press(QStringLiteral("inbox-request-accept"));
    EXPECT_FALSE(accept->isEnabled());
    EXPECT_FALSE(reject->isEnabled());
    press(QStringLiteral("inbox-request-reject"));
    EXPECT_EQ(taps, 0) << "a press on a disabled answer does not open the row";
    EXPECT_TRUE(gateway->payloads(QStringLiteral("friend:reject")).empty());
    clock.advance(std::chrono::milliseconds(1000));
    settle();
    EXPECT_EQ(gateway->payloads(QStringLiteral("friend:accept")).size(), 1u);
    EXPECT_TRUE(accept->isEnabled());
    EXPECT_TRUE(reject->isEnabled());
}

TEST_F(PhoneNotificationRowTest, ACustomEmojiReactionKeepsItsTokenForThePictureAndABadOneItsEmoji) {
    make(notificationOf("5", "reaction",
                        {{"actorId", "b"},
                         {"actor", {{"id", "b"}, {"username", "boris"}, {"displayName", "boris"}}},
                         {"conversationId", "dm"},
                         {"data", {{"emoji", "👍"}, {"customEmoji", "<:77:png>"}}}}));
    auto* phrase = dynamic_cast<SentenceView*>(shownWidget(QStringLiteral("inbox-phrase:5")));
    ASSERT_TRUE(phrase);
    EXPECT_TRUE(phrase->sentence().text().contains(QStringLiteral("<:77:png>")))
        << phrase->sentence().text().toStdString();
    delete row;
    row = nullptr;
    make(notificationOf("6", "reaction",
                        {{"actorId", "b"},
                         {"actor", {{"id", "b"}, {"username", "boris"}, {"displayName", "boris"}}},
                         {"conversationId", "dm"},
                         {"data", {{"emoji", "👍"}, {"customEmoji", "<:../x:png>"}}}}));
    phrase = dynamic_cast<SentenceView*>(shownWidget(QStringLiteral("inbox-phrase:6")));
    ASSERT_TRUE(phrase);
    EXPECT_FALSE(phrase->sentence().text().contains(QStringLiteral("<:")));
    EXPECT_TRUE(phrase->sentence().text().contains(QStringLiteral("👍")));
}

TEST_F(PhoneNotificationRowTest, ACustomEmojiReactionThatFitsOneLineTakesOneLineLikeAPlainEmoji) {
    // The token's text is much wider than its picture: the sentence fits one line only when measured
    // with the picture's room, as it is painted.
    const auto reaction = [](const char* id, Json data) {
        return notificationOf(id, "reaction",
                              {{"actorId", "b"},
                               {"actor", {{"id", "b"}, {"username", "boris"}, {"displayName", "boris"}}},
                               {"conversationId", "dm"},
                               {"data", std::move(data)}});
    };
    make(reaction("7", {{"emoji", "👍"}}));
    auto* plain = dynamic_cast<SentenceView*>(shownWidget(QStringLiteral("inbox-phrase:7")));
    ASSERT_TRUE(plain);
    const int oneLine = plain->heightForWidth(plain->width());
    const int plainHeight = plain->height();
    const int plainRow = row->height();
    ASSERT_GT(oneLine, 0);
    EXPECT_EQ(plain->heightForWidth(2000), oneLine) << "the plain sentence takes one line";
    delete row;
    row = nullptr;

    make(reaction("8", {{"emoji", "👍"}, {"customEmoji", "<:1234567890123456789:webp>"}}));
    auto* custom = dynamic_cast<SentenceView*>(shownWidget(QStringLiteral("inbox-phrase:8")));
    ASSERT_TRUE(custom);
    ASSERT_TRUE(custom->sentence().text().contains(QStringLiteral("<:1234567890123456789:webp>")));
    EXPECT_EQ(custom->heightForWidth(custom->width()), oneLine);
    EXPECT_EQ(custom->height(), plainHeight);
    EXPECT_EQ(row->height(), plainRow) << "no empty line between the sentence and the preview";
}
