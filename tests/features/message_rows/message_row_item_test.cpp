#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <map>

#include "features/chat/list/rows/bubble_metrics.h"
#include "message_rows_fixture.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/service_chat_views/service_chat_views.h"

namespace talemo::chat {
namespace {

using namespace test;

class MessageRowItemTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ui::loadAppFonts(); }
    // Lays the item out and paints it once (painting must not move anything).
    static int layOut(MessageListItem& item, int width) {
        const int h = item.layout(width);
        QImage image(width, std::max(1, h), QImage::Format_ARGB32_Premultiplied);
        QPainter p(&image);
        item.paint(p, QRect(0, 0, width, h), {}, ui::Tokens::dark());
        return h;
    }
};

TEST_F(MessageRowItemTest, SidesAvatarsAndWidths) {
    struct Case {
        const char* name;
        BubbleFeed feed;
        const char* author;
        int width;
        bool rightAligned;  // the bubble ends at the side inset on the right
        bool avatar;
    };
    const Case cases[] = {
        {"own, narrow channel: right, no avatar", BubbleFeed::serverChannel(), "me", 800, true, false},
        {"peer, narrow channel: left, avatar", BubbleFeed::serverChannel(), "u2", 800, false, true},
        {"own, wide channel: left with avatar column", BubbleFeed::serverChannel(), "me", 1200, false, true},
        {"own, direct chat: right", BubbleFeed::directChat(false, std::nullopt), "me", 800, true, false},
        {"peer, direct chat: left, no avatar", BubbleFeed::directChat(false, std::nullopt), "u2", 800, false,
         false},
        {"peer, voice chat: no avatar", BubbleFeed::voiceChannelChat(), "u2", 800, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const conversations::UiMessage m =
            textMessage(QStringLiteral("100"), QString::fromLatin1(c.author), QStringLiteral("Hello there"));
        auto item = itemFor(rowOf(m), c.feed);
        layOut(*item, c.width);
        const QRect bubble = item->elementRect(QStringLiteral("bubble:100"));
        ASSERT_FALSE(bubble.isEmpty());
        const int side = c.feed.voiceChat ? 12 : 32;
        if (c.rightAligned)
            EXPECT_EQ(bubble.right() + 1, c.width - side);
        else
            EXPECT_EQ(bubble.left(), side + (c.avatar ? 44 : 0));
        EXPECT_EQ(!item->elementRect(QStringLiteral("bubble-avatar:100")).isEmpty(), c.avatar);
        EXPECT_EQ(item->elementAt(bubble.center()), QStringLiteral("bubble:100"));
    }
}

TEST_F(MessageRowItemTest, AGuestAuthorCarriesTheGuestChipAfterTheName) {
    conversations::UiMessage m =
        textMessage(QStringLiteral("100"), QStringLiteral("u2"), QStringLiteral("Hello there"));
    m.authorDisplayName = QStringLiteral("Visitor");
    auto plain = itemFor(rowOf(m), BubbleFeed::serverChannel());
    layOut(*plain, 800);
    EXPECT_TRUE(plain->elementRect(QStringLiteral("bubble-guest:100")).isEmpty());
    m.authorGuest = true;
    auto guest = itemFor(rowOf(m), BubbleFeed::serverChannel());
    layOut(*guest, 800);
    const QRect name = guest->elementRect(QStringLiteral("bubble-author:100"));
    const QRect chip = guest->elementRect(QStringLiteral("bubble-guest:100"));
    ASSERT_FALSE(chip.isEmpty());
    EXPECT_EQ(chip.height(), 20);
    EXPECT_GT(chip.left(), name.left());
    EXPECT_LE(chip.right(), guest->elementRect(QStringLiteral("bubble:100")).right());
    // The name line grew to the chip's height; the bubble holds it.
    EXPECT_GE(name.height(), 20);
}

TEST_F(MessageRowItemTest, BubbleWidthFollowsTheCap) {
    // A long text fills the cap: 700 wide, a peer's channel bubble is capped at 367, an own one at 381.
    const QString longText = QStringLiteral("word ").repeated(80).trimmed();
    auto peer = itemFor(rowOf(textMessage(QStringLiteral("1"), QStringLiteral("u2"), longText)),
                        BubbleFeed::serverChannel());
    auto own = itemFor(rowOf(textMessage(QStringLiteral("2"), QStringLiteral("me"), longText)),
                       BubbleFeed::serverChannel());
    layOut(*peer, 700);
    layOut(*own, 700);
    EXPECT_LE(peer->elementRect(QStringLiteral("bubble:1")).width(), 367);
    EXPECT_GE(peer->elementRect(QStringLiteral("bubble:1")).width(), 330);
    EXPECT_LE(own->elementRect(QStringLiteral("bubble:2")).width(), 381);
    EXPECT_GE(own->elementRect(QStringLiteral("bubble:2")).width(), 345);
}

TEST_F(MessageRowItemTest, TimeFloatsOnTheLastLineOrDropsBelowIt) {
    const BubbleFeed feed = BubbleFeed::directChat(false, std::nullopt);
    auto one =
        itemFor(rowOf(textMessage(QStringLiteral("1"), QStringLiteral("u2"), QStringLiteral("Hi"))), feed);
    layOut(*one, 800);
    const QRect bubble = one->elementRect(QStringLiteral("bubble:1"));
    const QRect meta = one->elementRect(QStringLiteral("bubble-meta:1"));
    ASSERT_FALSE(meta.isEmpty());
    // One line of 15 px text at 1.38 between paddings of 6: the time shares that line.
    EXPECT_EQ(bubble.height(), 6 + 21 + 6);
    EXPECT_TRUE(bubble.contains(meta));
    EXPECT_EQ(meta.right(), bubble.right() - 10);

    // Texts of growing length: the time floats on the last line while it fits there (the bubble ends a
    // padding below that line), else it stands on a line of its own, 6 below that line's top, and the
    // bubble ends 3 under it (plus rounding).
    bool sawOwnLine = false, sawFloated = false;
    for (int words = 20; words < 60; ++words) {
        const QString text = QStringLiteral("abc ").repeated(words).trimmed();
        auto item = itemFor(rowOf(textMessage(QStringLiteral("2"), QStringLiteral("u2"), text)), feed);
        layOut(*item, 420);
        const QRect b = item->elementRect(QStringLiteral("bubble:2"));
        const QRect t = item->elementRect(QStringLiteral("bubble-meta:2"));
        ASSERT_TRUE(b.contains(t));
        EXPECT_EQ(t.right(), b.right() - 10);
        const int below = b.bottom() - t.bottom();
        if (below <= 4) {
            sawOwnLine = true;
            EXPECT_GE(below, 3);
        } else {
            sawFloated = true;
            EXPECT_GE(below, 8);
        }
    }
    EXPECT_TRUE(sawOwnLine);
    EXPECT_TRUE(sawFloated);
}

TEST_F(MessageRowItemTest, TicksByFeed) {
    struct Case {
        const char* name;
        BubbleFeed feed;
        conversations::MessageSendState state;
        const char* tick;  // nullptr: none
    };
    const Case cases[] = {
        {"channel sent", BubbleFeed::serverChannel(), conversations::MessageSendState::sent,
         "bubble-tick:sent"},
        {"direct chat read", BubbleFeed::directChat(false, QStringLiteral("500")),
         conversations::MessageSendState::sent, "bubble-tick:read"},
        {"direct chat older cursor", BubbleFeed::directChat(false, QStringLiteral("99")),
         conversations::MessageSendState::sent, "bubble-tick:sent"},
        {"safe sent", BubbleFeed::safe(), conversations::MessageSendState::sent, nullptr},
        {"safe sending", BubbleFeed::safe(), conversations::MessageSendState::sending, "bubble-tick:sending"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        conversations::UiMessage m =
            textMessage(QStringLiteral("100"), QStringLiteral("me"), QStringLiteral("ok"));
        m.sendState = c.state;
        auto item = itemFor(rowOf(m), c.feed);
        layOut(*item, 800);
        const auto keys = item->elementKeys();
        int ticks = 0;
        for (const QString& k : keys) ticks += k.startsWith(QStringLiteral("bubble-tick:"));
        if (c.tick) {
            EXPECT_FALSE(item->elementRect(QString::fromLatin1(c.tick)).isEmpty());
            EXPECT_EQ(ticks, 1);
        } else {
            EXPECT_EQ(ticks, 0);
        }
    }
}

TEST_F(MessageRowItemTest, UnsentMarksAndSelection) {
    const BubbleFeed feed = BubbleFeed::directChat(false, std::nullopt);
    conversations::UiMessage failed =
        textMessage(QStringLiteral("c:k1"), QStringLiteral("me"), QStringLiteral("lost words"));
    failed.editRare().clientId = QStringLiteral("k1");
    failed.sendState = conversations::MessageSendState::failed;
    auto item = itemFor(rowOf(failed), feed);
    layOut(*item, 800);
    const QRect bubble = item->elementRect(QStringLiteral("bubble:c:k1"));
    const QRect badge = item->elementRect(QStringLiteral("bubble-unsent:c:k1"));
    const QRect retry = item->elementRect(QStringLiteral("unsent-retry:c:k1"));
    ASSERT_FALSE(bubble.isEmpty());
    EXPECT_EQ(badge.size(), QSize(28, 32));
    EXPECT_EQ(badge.right() + 1, bubble.left()) << "own side: the badge stands before the bubble";
    EXPECT_EQ(retry.top(), std::max(bubble.bottom(), badge.bottom()) + 1 + 6);
    EXPECT_EQ(retry.right(), 800 - 32 - 1);
    EXPECT_TRUE(item->elementRect(QStringLiteral("bubble-meta:c:k1")).isEmpty())
        << "a failed message has no time";
    EXPECT_EQ(item->elementAt(retry.center()), QStringLiteral("unsent-retry:c:k1"));
    EXPECT_EQ(item->hitTest(badge.center()).toolTip, QStringLiteral("Not sent"));

    // Failed without a client id: an ordinary bubble, no marks.
    conversations::UiMessage bare = failed;
    bare.id = QStringLiteral("7");
    bare.editRare().clientId.reset();
    auto plain = itemFor(rowOf(bare), feed);
    layOut(*plain, 800);
    EXPECT_FALSE(plain->elementRect(QStringLiteral("bubble:7")).isEmpty());
    EXPECT_TRUE(plain->elementRect(QStringLiteral("unsent-retry:7")).isEmpty());

    // Selection mode: the sent row gets a check 32 px in; the failed one none.
    auto env = envFor(feed);
    env->selecting = true;
    auto sent = itemFor(rowOf(textMessage(QStringLiteral("9"), QStringLiteral("u2"), QStringLiteral("hi"))),
                        feed, env);
    auto unsent = itemFor(rowOf(failed), feed, env);
    layOut(*sent, 800);
    layOut(*unsent, 800);
    const QRect check = sent->elementRect(QStringLiteral("select-circle:9"));
    EXPECT_EQ(check.size(), QSize(22, 22));
    EXPECT_EQ(check.left(), 32);
    EXPECT_EQ(sent->elementRect(QStringLiteral("bubble:9")).left(), 32 + 32);
    EXPECT_TRUE(unsent->elementRect(QStringLiteral("select-circle:c:k1")).isEmpty());
}

TEST_F(MessageRowItemTest, MediaFilesReactionsAndPendingUploads) {
    const BubbleFeed feed = BubbleFeed::directChat(false, std::nullopt);
    // One photo, no text: the photo sits 3 px from the bubble's edges, the time on it.
    conversations::UiMessage photo = textMessage(QStringLiteral("1"), QStringLiteral("u2"), QString());
    photo.attachments = json::List<contracts::AttachmentPayload>({attachment(
        R"({"id":"a1","url":"/m/a1","filename":"p.jpg","type":"image/jpeg","size":1000,"width":800,"height":600})")});
    auto item = itemFor(rowOf(photo), feed);
    layOut(*item, 1000);
    const QRect bubble = item->elementRect(QStringLiteral("bubble:1"));
    const QRect tile = item->elementRect(QStringLiteral("feed-media:a1"));
    ASSERT_FALSE(tile.isEmpty());
    EXPECT_EQ(tile.left() - bubble.left(), 3);
    EXPECT_EQ(bubble.right() - tile.right(), 3);
    EXPECT_EQ(tile.top() - bubble.top(), 3);
    EXPECT_EQ(bubble.bottom() - tile.bottom(), 3);
    EXPECT_EQ(tile.size(), QSize(467, 350)) << "800 x 600 fitted into 350 high";
    EXPECT_TRUE(tile.contains(item->elementRect(QStringLiteral("bubble-meta:1"))));
    EXPECT_GE(item->blockCount(), 1);

    // A photo 150 wide with a caption: the bubble is 200 wide and the photo centred in it.
    conversations::UiMessage captioned =
        textMessage(QStringLiteral("4"), QStringLiteral("u2"), QStringLiteral("Desk"));
    captioned.attachments = json::List<contracts::AttachmentPayload>({attachment(
        R"({"id":"a4","url":"/m/a4","filename":"d.jpg","type":"image/jpeg","size":1,"width":150,"height":120})")});
    auto small = itemFor(rowOf(captioned), feed);
    layOut(*small, 1000);
    const QRect smallBubble = small->elementRect(QStringLiteral("bubble:4"));
    const QRect smallTile = small->elementRect(QStringLiteral("feed-media:a4"));
    EXPECT_EQ(smallBubble.width(), 200);
    EXPECT_EQ(smallTile.size(), QSize(150, 120));
    EXPECT_EQ(smallTile.left() - smallBubble.left(), 25);

    // Pending: a plate with the upload control; a failed one keeps the cross without the ring.
    conversations::UiMessage pending = photo;
    pending.id = QStringLiteral("c:k2");
    pending.authorId = QStringLiteral("me");
    pending.editRare().clientId = QStringLiteral("k2");
    pending.sendState = conversations::MessageSendState::sending;
    pending.attachments = json::List<contracts::AttachmentPayload>(
        {attachment(
             R"({"id":"f1","url":"local:f1","filename":"p.png","type":"image/png","size":10,"width":100,"height":100})"),
         attachment(
             R"({"id":"f2","url":"local:f2","filename":"notes.pdf","type":"application/pdf","size":1536})")});
    auto sending = itemFor(rowOf(pending), feed);
    layOut(*sending, 1000);
    // The picture is the device's own copy while it uploads.
    EXPECT_FALSE(sending->elementRect(QStringLiteral("attachment-local:f1")).isEmpty());
    EXPECT_EQ(sending->elementRect(QStringLiteral("upload-cancel:f1")).size(), QSize(44, 44));
    EXPECT_EQ(sending->elementRect(QStringLiteral("upload-ring:f1")).size(), QSize(36, 36));
    EXPECT_EQ(sending->elementRect(QStringLiteral("upload-cancel:f2")).size(), QSize(36, 36));
    EXPECT_EQ(sending->elementRect(QStringLiteral("upload-ring:f2")).size(), QSize(28, 28));
    EXPECT_FALSE(sending->elementRect(QStringLiteral("bubble-file:f2")).isEmpty());
    pending.sendState = conversations::MessageSendState::failed;
    auto failed = itemFor(rowOf(pending), feed);
    layOut(*failed, 1000);
    EXPECT_FALSE(failed->elementRect(QStringLiteral("upload-cancel:f1")).isEmpty());
    EXPECT_TRUE(failed->elementRect(QStringLiteral("upload-ring:f1")).isEmpty());

    // Reactions: chips in a row, the time at the right end of it.
    conversations::UiMessage reacted =
        textMessage(QStringLiteral("3"), QStringLiteral("u2"), QStringLiteral("nice"));
    reacted.reactions = json::List<contracts::ReactionSummaryPayload>(
        {contracts::ReactionSummaryPayload::fromJson(
             Json::parse(R"({"emoji":"👍","count":3,"reactedByMe":true})")),
         contracts::ReactionSummaryPayload::fromJson(
             Json::parse(R"({"emoji":"🔥","count":1,"reactedByMe":false})"))});
    auto withChips = itemFor(rowOf(reacted), feed);
    layOut(*withChips, 1000);
    const QRect chip1 = withChips->elementRect(QString::fromUtf8("reaction-chip:3:👍"));
    const QRect chip2 = withChips->elementRect(QString::fromUtf8("reaction-chip:3:🔥"));
    const QRect meta = withChips->elementRect(QStringLiteral("bubble-meta:3"));
    EXPECT_EQ(chip1.height(), 26);
    EXPECT_EQ(chip2.left(), chip1.right() + 1 + 4);
    EXPECT_GE(meta.left(), chip2.right() + 8);
    EXPECT_EQ(meta.bottom(), chip2.bottom());
    EXPECT_EQ(withChips->elementRect(QStringLiteral("bubble:3")).bottom() - chip2.bottom(), 7);
}

// A custom emoji reaction takes a square picture in its chip, as wide as a Unicode emoji's, not the width
// of its token written out.
TEST_F(MessageRowItemTest, ACustomEmojiReactionChipIsAsWideAsAPicture) {
    const BubbleFeed feed = BubbleFeed::directChat(false, std::nullopt);
    conversations::UiMessage reacted =
        textMessage(QStringLiteral("4"), QStringLiteral("u2"), QStringLiteral("nice"));
    reacted.reactions = json::List<contracts::ReactionSummaryPayload>(
        {contracts::ReactionSummaryPayload::fromJson(
             Json::parse(R"({"emoji":"<:700000000000000001:png>","count":3,"reactedByMe":false})")),
         contracts::ReactionSummaryPayload::fromJson(
             Json::parse(R"({"emoji":"👍","count":3,"reactedByMe":false})"))});
    auto item = itemFor(rowOf(reacted), feed);
    layOut(*item, 1000);
    const QRect custom = item->elementRect(QStringLiteral("reaction-chip:4:<:700000000000000001:png>"));
    const QRect unicode = item->elementRect(QString::fromUtf8("reaction-chip:4:👍"));
    ASSERT_FALSE(custom.isEmpty());
    ASSERT_FALSE(unicode.isEmpty());
    EXPECT_EQ(custom.width() - unicode.width(), 2) << "a custom emoji is drawn at 16, an emoji at 14";
}

TEST_F(MessageRowItemTest, CallEventsAndNotices) {
    struct Case {
        const char* text;
        const char* author;
        const char* key;
        const char* label;
    };
    const Case cases[] = {
        {"missed", "u2", "call-card-missed", "Missed call"},
        {"missed", "me", "call-card-missed", "Cancelled call"},
        {"duration:65", "u2", "call-card-ended", "Incoming call (1:05)"},
        {"duration:0", "me", "call-card-ended", "Outgoing call"},
        {"duration:x", "u2", "call-card-started", "Call started"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        conversations::UiMessage m =
            textMessage(QStringLiteral("5"), QString::fromLatin1(c.author), QString::fromLatin1(c.text));
        m.kind = 1;
        auto item = itemFor(rowOf(m, std::nullopt), BubbleFeed::directChat(false, std::nullopt));
        const int h = layOut(*item, 800);
        const QRect pill = item->elementRect(QString::fromLatin1(c.key));
        ASSERT_FALSE(pill.isEmpty());
        EXPECT_EQ(pill.top(), 9) << "the call pill margin and 3 above";
        EXPECT_EQ(h, pill.bottom() + 1 + 6);
        EXPECT_TRUE(item->elementRect(QStringLiteral("bubble:5")).isEmpty());
        EXPECT_TRUE(item->accessibleName().startsWith(QString::fromLatin1(c.label)))
            << item->accessibleName().toStdString();
    }
    conversations::UiMessage notice = textMessage(QStringLiteral("6"), QStringLiteral("system"), QString());
    notice.kind = 2;
    auto card = itemFor(rowOf(notice), BubbleFeed::directChat(false, std::nullopt));
    layOut(*card, 1200);
    EXPECT_EQ(card->elementRect(QStringLiteral("service-notice:6")).width(), 420);
    EXPECT_FALSE(card->elementRect(QStringLiteral("service-notice-device:6")).isEmpty());
    EXPECT_TRUE(card->elementRect(QStringLiteral("service-notice-ip:6")).isEmpty());
    EXPECT_FALSE(card->elementRect(QStringLiteral("service-notice-when:6")).isEmpty());
    // The server's place and address stand on one line each, however long or broken up they come.
    auto facts = std::make_shared<contracts::ServiceNotice>();
    facts->at = QStringLiteral("2026-03-05T10:15:00.000Z");
    facts->place = QStringLiteral("Berlin,\nGermany ") + QString(300, u'x');
    facts->ip = QStringLiteral("203.0.113.9\n\n198.51.100.1");
    notice.editRare().notice = facts;
    auto lined = itemFor(rowOf(notice), BubbleFeed::directChat(false, std::nullopt));
    layOut(*lined, 1200);
    const int line = lined->elementRect(QStringLiteral("service-notice-when:6")).height();
    for (const char* fact : {"place", "ip"}) {
        const QRect r = lined->elementRect(QStringLiteral("service-notice-%1:6").arg(QLatin1String(fact)));
        ASSERT_FALSE(r.isEmpty()) << fact;
        EXPECT_EQ(r.height(), line) << fact;
    }
}

TEST_F(MessageRowItemTest, ControlCardsAndCardsBelowTheBubble) {
    const BubbleFeed feed = BubbleFeed::serverChannel();
    conversations::UiMessage noCard =
        textMessage(QStringLiteral("11"), QStringLiteral("u8"), QStringLiteral("status"));
    noCard.kind = 3;
    auto plain = itemFor(rowOf(noCard), feed);
    layOut(*plain, 900);
    EXPECT_FALSE(plain->elementRect(QStringLiteral("bubble:11")).isEmpty())
        << "kind 3 without a card is a bubble";
    conversations::UiMessage card = noCard;
    card.editRare().card = std::make_shared<const contracts::ControlCardPayload>(
        contracts::ControlCardPayload::fromJson(Json::parse(R"({"id":"c","controlId":"x"})")));
    auto withCard = itemFor(rowOf(card), feed);
    layOut(*withCard, 900);
    const QRect cardRect = withCard->elementRect(QStringLiteral("bubble-card:11"));
    EXPECT_EQ(cardRect.topLeft(), QPoint(14, 8));
    EXPECT_TRUE(withCard->elementRect(QStringLiteral("bubble:11")).isEmpty());
    EXPECT_EQ(withCard->blockCount(), 1);

    // A profile link adds a contact card 6 below the bubble, on its side, at most 380 wide.
    auto linked = itemFor(
        rowOf(textMessage(QStringLiteral("12"), QStringLiteral("me"), QStringLiteral("see talemo://u/5005"))),
        feed);
    layOut(*linked, 900);
    const QRect bubble = linked->elementRect(QStringLiteral("bubble:12"));
    const QRect contact = linked->elementRect(QStringLiteral("contact-card:5005"));
    ASSERT_FALSE(contact.isEmpty());
    EXPECT_EQ(contact.top(), bubble.bottom() + 1 + 6);
    EXPECT_EQ(contact.width(), 380);
    EXPECT_EQ(contact.right(), bubble.right());
}

// A file withheld from a guest (a picture, a plain file, a voice message) is one line with a lock under its
// own key, not a file block; pressing it opens nothing.
TEST_F(MessageRowItemTest, AWithheldAttachmentIsALineNotAFile) {
    const BubbleFeed feed = BubbleFeed::serverChannel();
    struct Case {
        const char* name;
        const char* json;
    };
    const Case cases[] = {
        {"file",
         R"({"id":"w1","url":"/media/w1","filename":"plan.pdf","type":"application/pdf","size":5,"withheld":true})"},
        {"picture",
         R"({"id":"w1","url":"/media/w1","filename":"p.png","type":"image/png","size":5,"width":400,"height":300,"withheld":true})"},
        {"voice",
         R"({"id":"w1","url":"/media/w1","filename":"v.ogg","type":"audio/ogg","size":5,"voice":true,"withheld":true})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        conversations::UiMessage m =
            textMessage(QStringLiteral("30"), QStringLiteral("u2"), QStringLiteral("see this"));
        m.attachments = json::List<contracts::AttachmentPayload>({attachment(c.json)});
        auto item = itemFor(rowOf(m), feed);
        layOut(*item, 800);
        const QRect line = item->elementRect(QStringLiteral("attachment-withheld:w1"));
        ASSERT_FALSE(line.isEmpty());
        EXPECT_LE(line.height(), 20);
        EXPECT_TRUE(item->elementRect(QStringLiteral("bubble-file:w1")).isEmpty());
        EXPECT_TRUE(item->elementRect(QStringLiteral("voice-note:w1")).isEmpty());
        EXPECT_EQ(item->actionAt(line.center()), std::nullopt);
        EXPECT_TRUE(item->elementRect(QStringLiteral("bubble:30")).contains(line));
    }
}

TEST_F(MessageRowItemTest, PressesAskForTheirActions) {
    const BubbleFeed feed = BubbleFeed::directChat(false, std::nullopt);
    conversations::UiMessage m =
        textMessage(QStringLiteral("20"), QStringLiteral("u2"), QStringLiteral("files"));
    m.attachments = json::List<contracts::AttachmentPayload>({attachment(
        R"({"id":"f9","url":"https://evil.example/x.exe","filename":"x.exe","type":"application/octet-stream","size":5})")});
    m.reactions = json::List<contracts::ReactionSummaryPayload>({contracts::ReactionSummaryPayload::fromJson(
        Json::parse(R"({"emoji":"👍","count":1,"reactedByMe":false})"))});
    m.editRare().replyTo = std::make_shared<const contracts::ReplyPreviewPayload>(
        contracts::ReplyPreviewPayload::fromJson(Json::parse(R"({"id":"7","authorId":"u3","content":"q"})")));
    auto item = itemFor(rowOf(m), feed);
    layOut(*item, 900);
    using K = RowAction::Kind;
    const auto at = [&](const QString& key) { return item->actionAt(item->elementRect(key).center()); };
    EXPECT_EQ(at(QStringLiteral("bubble-file:f9")),
              (RowAction{K::openFile, QStringLiteral("https://evil.example/x.exe"), {}}));
    EXPECT_EQ(at(QString::fromUtf8("reaction-chip:20:👍")),
              (RowAction{K::toggleReaction, QString::fromUtf8("👍"), {}}));
    EXPECT_EQ(at(QStringLiteral("bubble-quote")), (RowAction{K::jumpToReply, QStringLiteral("7"), {}}));

    // Someone else's file address is opened only after a confirmation, unless it is on the client's own host.
    EXPECT_EQ(attachmentOpenRoute(QStringLiteral("https://evil.example/x.exe")), OpenRoute::confirmFirst);
    EXPECT_EQ(attachmentOpenRoute(QStringLiteral("/media/f9")), OpenRoute::openNow);
    EXPECT_EQ(attachmentOpenRoute(QStringLiteral("//evil.example/x")), OpenRoute::refused);
    EXPECT_EQ(attachmentOpenRoute(QStringLiteral("file:///etc/passwd")), OpenRoute::refused);
    EXPECT_EQ(attachmentOpenRoute(QStringLiteral("smb://host/share")), OpenRoute::refused);

    // While sending, the file cannot be opened; the upload control cancels the file; a failed row retries.
    conversations::UiMessage pending = m;
    pending.id = QStringLiteral("c:k5");
    pending.authorId = QStringLiteral("me");
    pending.editRare().clientId = QStringLiteral("k5");
    pending.sendState = conversations::MessageSendState::sending;
    pending.attachments = json::List<contracts::AttachmentPayload>(
        {attachment(R"({"id":"f5","url":"local:f5","filename":"a.pdf","type":"application/pdf","size":5})")});
    auto sending = itemFor(rowOf(pending), feed);
    layOut(*sending, 900);
    EXPECT_EQ(sending->actionAt(sending->elementRect(QStringLiteral("upload-cancel:f5")).center()),
              (RowAction{K::cancelUpload, QStringLiteral("k5"), QStringLiteral("f5")}));
    const QRect file = sending->elementRect(QStringLiteral("bubble-file:f5"));
    EXPECT_EQ(sending->actionAt(QPoint(file.right() - 4, file.center().y())), std::nullopt);
    pending.sendState = conversations::MessageSendState::failed;
    auto failed = itemFor(rowOf(pending), feed);
    layOut(*failed, 900);
    EXPECT_EQ(failed->actionAt(failed->elementRect(QStringLiteral("unsent-retry:c:k5")).center()),
              (RowAction{K::retryUnsent, QStringLiteral("k5"), {}}));
    EXPECT_EQ(failed->actionAt(failed->elementRect(QStringLiteral("bubble-unsent:c:k5")).center()),
              (RowAction{K::unsentMenu, QStringLiteral("k5"), {}}));
}

TEST_F(MessageRowItemTest, MentionBandInChannelsRingElsewhere) {
    conversations::UiMessage m =
        textMessage(QStringLiteral("8"), QStringLiteral("u2"), QStringLiteral("hey <@me>"));
    m.mentions = contracts::MessageMentions::fromJson(Json::parse(R"({"users":["me"]})"));
    auto channel = itemFor(rowOf(m), BubbleFeed::serverChannel());
    auto dm = itemFor(rowOf(m), BubbleFeed::directChat(false, std::nullopt));
    layOut(*channel, 800);
    layOut(*dm, 800);
    EXPECT_FALSE(channel->elementRect(QStringLiteral("bubble-mention-band")).isEmpty());
    EXPECT_TRUE(dm->elementRect(QStringLiteral("bubble-mention-band")).isEmpty());
}

// The ring of a bubble that mentions the user stands outside its edge, 2 px wide; the fill reaches the edge.
TEST_F(MessageRowItemTest, TheRingHugsTheBubbleFromOutside) {
    const ui::Tokens t = ui::Tokens::dark();
    conversations::UiMessage m =
        textMessage(QStringLiteral("8"), QStringLiteral("u2"), QStringLiteral("hey <@me>"));
    m.mentions = contracts::MessageMentions::fromJson(Json::parse(R"({"users":["me"]})"));
    auto dm = itemFor(rowOf(m), BubbleFeed::directChat(false, std::nullopt));
    const int h = dm->layout(800);
    QImage image(800, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter p(&image);
    dm->paint(p, QRect(0, 0, 800, h), {}, t);
    p.end();
    const QRect bubble = dm->elementRect(QStringLiteral("bubble:8"));
    ASSERT_FALSE(bubble.isEmpty());
    const int y = bubble.center().y();
    const QColor outside = QColor::fromRgb(image.pixel(bubble.left() - 1, y));
    const QColor edge = QColor::fromRgb(image.pixel(bubble.left() + 1, y));
    const QColor inside = QColor::fromRgb(image.pixel(bubble.left() + 6, y));
    EXPECT_NE(outside, QColor(Qt::black)) << "no ring outside the edge";
    EXPECT_EQ(QColor::fromRgb(image.pixel(bubble.left() - 4, y)), QColor(Qt::black)) << "wider than 2 px";
    EXPECT_EQ(edge, inside) << "the ring covers the bubble's own edge";
}

// A mention of an account known to be deleted shows the name it was last seen with.
TEST_F(MessageRowItemTest, AMentionOfADeletedAccountShowsTheNameItWasLastSeenWith) {
    const conversations::UiMessage m =
        textMessage(QStringLiteral("9"), QStringLiteral("u2"), QStringLiteral("ask <@299> first"));
    auto env = envFor(BubbleFeed::serverChannel());
    env->deletedPeople.insert(QStringLiteral("299"), QStringLiteral("Old Friend"));
    auto item = itemFor(rowOf(m), BubbleFeed::serverChannel(), env);
    layOut(*item, 800);
    EXPECT_TRUE(item->readingText().contains(QStringLiteral("Old Friend")))
        << item->readingText().toStdString();
    auto unknown = itemFor(rowOf(m), BubbleFeed::serverChannel());
    layOut(*unknown, 800);
    EXPECT_FALSE(unknown->readingText().contains(QStringLiteral("Old Friend")));
}

// Selected text takes its bubble's selection colour: own bubbles the accent mixed 18 % into the ground,
// others' a strength of the accent that keeps the text readable over their fill; a failed message keeps the
// plain selection.
TEST_F(MessageRowItemTest, SelectedTextTakesItsBubblesSelectionColour) {
    const ui::Tokens t = ui::Tokens::dark();
    // The most common colour in the text's box: the selection's ground where all of it is selected.
    const auto groundOf = [&](const conversations::UiMessage& m) {
        auto item = itemFor(rowOf(m), BubbleFeed::serverChannel());
        const int h = item->layout(900);
        item->setTextSelection(0, 1000);
        QImage image(900, h, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter p(&image);
        item->paint(p, QRect(0, 0, 900, h), {}, t);
        p.end();
        const QRect text = item->elementRect(QStringLiteral("message-text:") + m.id);
        EXPECT_FALSE(text.isEmpty());
        std::map<QRgb, int> counts;
        for (int y = text.top(); y <= text.bottom(); ++y)
            for (int x = text.left(); x <= text.right(); ++x) ++counts[image.pixel(x, y)];
        QRgb best = 0;
        int most = 0;
        for (const auto& [rgb, n] : counts)
            if (n > most) best = rgb, most = n;
        return QColor::fromRgb(best);
    };
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
               std::abs(a.blue() - b.blue()) <= 2;
    };
    const QString words = QStringLiteral("Selected words in a bubble");
    const QColor peer =
        ui::blend(peerBubbleSelection(t.accent, t.surface, t.text, ui::tint(t.accent, 0.15)), t.surface);
    const QColor plainOverPeer = ui::blend(ui::tint(t.accent, 0.32), t.surface);
    ASSERT_FALSE(near(peer, plainOverPeer)) << "the scheme cannot tell the two apart";
    const QColor theirs = groundOf(textMessage(QStringLiteral("100"), QStringLiteral("u2"), words));
    EXPECT_TRUE(near(theirs, peer)) << theirs.name().toStdString() << " vs " << peer.name().toStdString();
    const QColor own = ui::over(t.accent, t.bg, 0.18);
    const QColor mine = groundOf(textMessage(QStringLiteral("101"), QStringLiteral("me"), words));
    EXPECT_TRUE(near(mine, own)) << mine.name().toStdString() << " vs " << own.name().toStdString();
}

// A role mention takes the role's colour brought to the scheme: a dark blue role reads light on the dark
// scheme's bubbles.
TEST_F(MessageRowItemTest, ARoleMentionsInkIsAdaptedToTheScheme) {
    const ui::Tokens t = ui::Tokens::dark();
    auto env = envFor(BubbleFeed::serverChannel());
    env->roleNames.insert(QStringLiteral("7"), QStringLiteral("navy"));
    env->roleColors.insert(QStringLiteral("7"), QStringLiteral("#1E1E8C"));
    const conversations::UiMessage m =
        textMessage(QStringLiteral("100"), QStringLiteral("u2"), QStringLiteral("<@&7>"));
    auto item = itemFor(rowOf(m), BubbleFeed::serverChannel(), env);
    const int h = item->layout(900);
    QImage image(900, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter p(&image);
    item->paint(p, QRect(0, 0, 900, h), {}, t);
    p.end();
    const QRect text = item->elementRect(QStringLiteral("message-text:100"));
    ASSERT_FALSE(text.isEmpty());
    // The lightest blue of the pill's label.
    int lightest = 0;
    for (int y = text.top(); y <= text.bottom(); ++y)
        for (int x = text.left(); x <= text.right(); ++x) {
            const QColor c = QColor::fromRgb(image.pixel(x, y));
            if (c.blue() >= c.red() + 40) lightest = std::max(lightest, c.lightness());
        }
    EXPECT_GE(lightest, 150) << "the role's own dark blue is hard to read on the dark scheme";
}

// The AI line tells where an answer came from in its tooltip; the "/pim" line of a typed prefix has none.
TEST_F(MessageRowItemTest, TheAiLineTellsWhereTheAnswerCameFrom) {
    struct Case {
        const char* source;
        const char* hint;
    };
    const Case cases[] = {{"chat", "Written by the AI assistant in a chat with it"},
                          {"agent", "Sent by an AI agent working for this person"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        conversations::UiMessage m =
            textMessage(QStringLiteral("60"), QStringLiteral("u2"), QStringLiteral("An answer"));
        m.editRare().aiSource = QString::fromLatin1(c.source);
        auto item = itemFor(rowOf(m), BubbleFeed::serverChannel());
        layOut(*item, 900);
        const QRect line = item->elementRect(QStringLiteral("bubble-ai:60"));
        ASSERT_FALSE(line.isEmpty());
        EXPECT_EQ(item->hitTest(line.center()).toolTip, QString::fromUtf8(c.hint));
    }
    conversations::UiMessage typed =
        textMessage(QStringLiteral("61"), QStringLiteral("u2"), QStringLiteral("/pim hello"));
    auto item = itemFor(rowOf(typed), BubbleFeed::serverChannel());
    layOut(*item, 900);
    const QRect line = item->elementRect(QStringLiteral("bubble-ai:61"));
    ASSERT_FALSE(line.isEmpty());
    EXPECT_TRUE(item->hitTest(line.center()).toolTip.isEmpty());
}

// The "It was not me" label of a sign-in notice stands in the middle of its button.
TEST_F(MessageRowItemTest, TheNotMeLabelIsCentredInItsButton) {
    conversations::UiMessage notice = textMessage(QStringLiteral("70"), QStringLiteral("system"), QString());
    notice.kind = 2;
    auto card = itemFor(rowOf(notice), BubbleFeed::directChat(false, std::nullopt));
    const int h = card->layout(900);
    QImage image(900, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter p(&image);
    card->paint(p, QRect(0, 0, 900, h), {}, ui::Tokens::dark());
    p.end();
    const QRect button = card->elementRect(QStringLiteral("service-notice-not-me:70"));
    ASSERT_FALSE(button.isEmpty());
    // The rows the label's ink reaches, inside the button's outline.
    const QColor ink = ui::Tokens::dark().text;
    int top = -1, bottom = -1;
    for (int y = button.top() + 2; y < button.bottom() - 1; ++y)
        for (int x = button.left() + 8; x < button.right() - 8; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - ink.red()) + std::abs(c.green() - ink.green()) +
                    std::abs(c.blue() - ink.blue()) <
                60) {
                if (top < 0) top = y;
                bottom = y;
            }
        }
    ASSERT_GE(top, 0) << "no label painted";
    const int above = top - button.top();
    const int below = button.bottom() - bottom;
    EXPECT_LE(std::abs(above - below), 4) << above << " above, " << below << " below";
}

}  // namespace
}  // namespace talemo::chat

namespace talemo::chat {
namespace {

// A reply to a video note without words shows the note's 20 px circle before its lines; a reply with words
// does not.
TEST_F(MessageRowItemTest, AReplyToAVideoNoteCarriesItsCircle) {
    const auto replyingTo = [&](const char* id, const char* reply) {
        conversations::UiMessage m =
            textMessage(QString::fromLatin1(id), QStringLiteral("u2"), QStringLiteral("seen it"));
        m.editRare().replyTo = std::make_shared<const contracts::ReplyPreviewPayload>(
            contracts::ReplyPreviewPayload::fromJson(Json::parse(reply)));
        return m;
    };
    auto note =
        itemFor(rowOf(replyingTo(
                    "80", R"({"id":"7","authorId":"u3","content":"","round":true,"attachmentCount":1})")),
                BubbleFeed::serverChannel());
    layOut(*note, 900);
    const QRect circle = note->elementRect(QStringLiteral("bubble-quote-note"));
    const QRect quote = note->elementRect(QStringLiteral("bubble-quote"));
    EXPECT_EQ(circle.size(), QSize(20, 20));
    EXPECT_TRUE(quote.contains(circle));
    auto worded =
        itemFor(rowOf(replyingTo(
                    "81", R"({"id":"7","authorId":"u3","content":"look","round":true,"attachmentCount":1})")),
                BubbleFeed::serverChannel());
    layOut(*worded, 900);
    EXPECT_TRUE(worded->elementRect(QStringLiteral("bubble-quote-note")).isEmpty());

    // While the replied note is loaded, the circle shows its own picture; before, the placeholder.
    const ui::Tokens t = ui::Tokens::dark();
    const auto centreOf = [&](const std::shared_ptr<MessageRowEnv>& env) {
        auto item =
            itemFor(rowOf(replyingTo(
                        "82", R"({"id":"7","authorId":"u3","content":"","round":true,"attachmentCount":1})")),
                    BubbleFeed::serverChannel(), env);
        const int h = item->layout(900);
        QImage image(900, h, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter p(&image);
        item->paint(p, QRect(0, 0, 900, h), {}, t);
        p.end();
        const QRect r = item->elementRect(QStringLiteral("bubble-quote-note"));
        return QColor::fromRgb(image.pixel(r.center() + QPoint(5, 5)));
    };
    auto loaded = envFor(BubbleFeed::serverChannel());
    QStringList asked;
    loaded->replyNotePictureOf = [&](const QString& id, int pixels) {
        asked << id;
        QImage picture(pixels * 2, pixels, QImage::Format_ARGB32_Premultiplied);
        picture.fill(QColor(220, 20, 20));
        return picture;
    };
    EXPECT_EQ(centreOf(loaded), QColor(220, 20, 20));
    EXPECT_TRUE(asked.contains(QStringLiteral("7")));
    EXPECT_NE(centreOf(envFor(BubbleFeed::serverChannel())), QColor(220, 20, 20));
}

}  // namespace
}  // namespace talemo::chat

namespace talemo::chat {
namespace {

// The service's messages carry the application's mark as their avatar, as its chat does elsewhere, not the
// letters of its name.
TEST_F(MessageRowItemTest, TheServiceWritesUnderTheServiceAvatar) {
    conversations::UiMessage m =
        textMessage(QStringLiteral("90"), QStringLiteral("system"), QStringLiteral("Welcome"));
    m.authorSystem = true;
    auto item = itemFor(rowOf(m), BubbleFeed::serverChannel());
    const int h = item->layout(800);
    const ui::Tokens t = ui::Tokens::dark();
    QImage image(800, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter p(&image);
    item->paint(p, QRect(0, 0, 800, h), {}, t);
    p.end();
    const QRect avatar = item->elementRect(QStringLiteral("bubble-avatar:90"));
    ASSERT_EQ(avatar.size(), QSize(36, 36));
    QImage expected(36, 36, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::black);
    QPainter e(&expected);
    ui::ServiceChatAvatar::paint(e, QRectF(0, 0, 36, 36), t);
    e.end();
    EXPECT_EQ(image.copy(avatar), expected);
}

}  // namespace
}  // namespace talemo::chat
