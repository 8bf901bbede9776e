// The pure rules of the direct-chat list: message id order, previews, call durations, read ticks, the
// display order with its incremental upkeep, pin drags and the notes-to-self rules.
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <nlohmann/json.hpp>

#include "core/dm_records/message_ids.h"
#include "features/friends/dm_list_model.h"
#include "features/friends/dm_order.h"
#include "features/friends/dm_preview.h"
#include "features/friends/self_chats.h"

using namespace talemo;
using namespace talemo::friends;
using contracts::AttachmentPayload;
using contracts::DmPayload;

namespace {

DmPayload chat(const QString& id, const QString& peer, const QString& name = {}) {
    DmPayload dm;
    dm.conversationId = id;
    dm.user.id = peer;
    dm.user.username = name.isEmpty() ? peer : name;
    dm.user.displayName = dm.user.username;
    return dm;
}

AttachmentPayload attachment(const QString& type, bool voice = false, bool gif = false,
                             const QString& name = QStringLiteral("f")) {
    AttachmentPayload a;
    a.type = type;
    a.voice = voice;
    a.gif = gif;
    a.filename = name;
    return a;
}

UnreadTest noUnread() {
    return [](const QString&) { return false; };
}
PendingLookup noPending() {
    return [](const QString&) { return std::optional<QString>(); };
}

QStringList idsOf(const json::List<DmPayload>& list) {
    QStringList out;
    for (const auto& dm : list) out << dm.conversationId;
    return out;
}

}  // namespace

TEST(DmRules, MessageIdsCompareAsUnboundedIntegersElseAsText) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"9", "10", -1},
        {"10", "9", 1},
        {"123456789012345678901234567890", "123456789012345678901234567891", -1},
        {"007", "7", 0},
        {"-5", "3", -1},
        {"abc", "abd", -1},
        {"9", "1a", 1},  // text order
        {"5", "5", 0},
    };
    for (const Case& c : cases) {
        const int got = dm_records::compareMessageIds(QString::fromLatin1(c.a), QString::fromLatin1(c.b));
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(DmRules, CallRecordsGiveTheirOutcome) {
    EXPECT_EQ(dmPreviewCall(QStringLiteral("missed")).outcome, QStringLiteral("missed"));
    // The backend writes whole seconds, as the message row reads them: a call of 5:23 is "duration:323".
    const struct {
        const char* text;
        qint64 ms;
    } ended[] = {
        {"duration:0", 0}, {"duration:65", 65000}, {"duration:323", 323000}, {"duration:3600", 3600000}};
    for (const auto& c : ended) {
        const auto call = dmPreviewCall(QString::fromLatin1(c.text));
        EXPECT_EQ(call.outcome, QStringLiteral("ended")) << c.text;
        EXPECT_EQ(call.durationMs, c.ms) << c.text;
    }
    EXPECT_EQ(dmPreviewCall(QStringLiteral("duration:")).outcome, QStringLiteral("started"));
    EXPECT_EQ(dmPreviewCall(QStringLiteral("duration:12x")).outcome, QStringLiteral("started"));
}

TEST(DmRules, PreviewKindFollowsTheFirstMatchingRule) {
    struct Case {
        std::vector<AttachmentPayload> attachments;
        bool sticker;
        std::int64_t kind;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {{attachment("image/png")}, true, 1, "call"},
        {{attachment("image/png")}, true, 0, "sticker"},
        {{attachment("image/png"), attachment("audio/ogg", true)}, false, 0, "voice"},
        {{}, false, 0, "text"},
        {{attachment("IMAGE/GIF")}, false, 0, "gif"},
        {{attachment("image/png", false, true)}, false, 0, "gif"},
        {{attachment("image/png"), attachment("video/mp4")}, false, 0, "media"},
        {{attachment("image/png"), attachment("application/pdf")}, false, 0, "file"},
        {{attachment("application/pdf"), attachment("application/pdf")}, false, 0, "file"},
        {{attachment("audio/mpeg")}, false, 0, "audio"},
        {{attachment("video/mp4"), attachment("video/webm")}, false, 0, "video"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(dmPreviewKind(json::List<AttachmentPayload>(c.attachments), c.sticker, c.kind),
                  QString::fromLatin1(c.expected))
            << "case " << i;
    }
}

TEST(DmRules, LastMessageFillsThePreviewFields) {
    DmPayload dm = chat("c", "u");
    dm.pinPosition = 2;
    dm.archived = true;
    const auto pdf = json::List<AttachmentPayload>({attachment("application/pdf", false, false, "a.pdf")});
    const DmPayload one = dmWithLastMessage(dm, pdf, "u", "", "2026-01-01T00:00:00Z", false, "5", 0);
    EXPECT_EQ(one.lastMessageKind, QStringLiteral("file"));
    EXPECT_EQ(one.lastMessageFileName, QStringLiteral("a.pdf"));
    EXPECT_EQ(one.lastMessageAttachmentCount, 1);
    EXPECT_EQ(one.pinPosition, 2);
    EXPECT_TRUE(one.archived);

    const auto two =
        json::List<AttachmentPayload>({attachment("application/pdf"), attachment("application/pdf")});
    const DmPayload pair = dmWithLastMessage(dm, two, "u", "x", "t", false, "6", 0);
    EXPECT_EQ(pair.lastMessageAttachmentCount, 2);
    EXPECT_FALSE(pair.lastMessageFileName);

    const DmPayload call = dmWithLastMessage(dm, {}, "u", "missed", "t", true, "7", 1);
    EXPECT_EQ(call.lastMessageKind, QStringLiteral("call"));
    EXPECT_EQ(call.lastMessage, QString());
    EXPECT_FALSE(call.lastMessageHasSticker);
    EXPECT_EQ(call.lastMessageCall->outcome, QStringLiteral("missed"));

    AttachmentPayload round = attachment("video/mp4");
    round.round = true;
    const DmPayload withSticker =
        dmWithLastMessage(dm, json::List<AttachmentPayload>({round}), "u", "", "t", true, "8", 0);
    EXPECT_EQ(withSticker.lastMessageKind, QStringLiteral("sticker"));
    EXPECT_FALSE(withSticker.lastMessageRound);
    EXPECT_TRUE(dmWithLastMessage(dm, json::List<AttachmentPayload>({round}), "u", "", "t", false, "8", 0)
                    .lastMessageRound);
}

TEST(DmRules, WithoutPreviewKeepsTheChatAndDropsTheRest) {
    DmPayload kept = chat("c", "u");
    kept.callActive = true;
    kept.peerLastReadId = QStringLiteral("4");
    kept.pinPosition = 2;
    kept.archived = true;
    kept.manualUnread = true;
    kept.title = QStringLiteral("Notes");
    kept.createdAt = QStringLiteral("2026-01-01T00:00:00Z");
    DmPayload full = dmWithLastMessage(kept, json::List<AttachmentPayload>({attachment("application/pdf")}),
                                       "u", "x", "t", true, "5", 0);
    full.lastMessageRound = true;
    full.lastMessageFileName = QStringLiteral("a.pdf");
    full.lastMessageCall = contracts::DmPreviewCall{.outcome = QStringLiteral("missed")};
    full.kind = QStringLiteral("safe");
    full.safe = contracts::SafeVaultMeta{.alg = "a", .ops = 1, .mem = 2, .salt = "s", .check = "k"};
    EXPECT_EQ(dmWithoutPreview(full), kept);
}

TEST(DmRules, CallDurationsPadSecondsAndMinutesUnderHours) {
    EXPECT_EQ(formatCallDuration(59'000), QStringLiteral("0:59"));
    EXPECT_EQ(formatCallDuration(65'000), QStringLiteral("1:05"));
    EXPECT_EQ(formatCallDuration(3'725'000), QStringLiteral("1:02:05"));
    EXPECT_EQ(formatCallDuration(25LL * 3600 * 1000), QStringLiteral("25:00:00"));
}

TEST(DmRules, ReadTicksOrderIdsAsNumbers) {
    DmPayload dm = chat("c", "peer");
    dm.lastMessageId = QStringLiteral("100");
    dm.lastMessageAuthorId = QStringLiteral("me");
    dm.peerLastReadId = QStringLiteral("99");
    EXPECT_EQ(dmTicks(dm, QStringLiteral("me")), false);
    dm.peerLastReadId = QStringLiteral("100");
    EXPECT_EQ(dmTicks(dm, QStringLiteral("me")), true);
    EXPECT_EQ(dmTicks(dm, std::nullopt), std::nullopt);
    dm.lastMessageAuthorId = QStringLiteral("peer");
    EXPECT_EQ(dmTicks(dm, QStringLiteral("me")), std::nullopt);
    DmPayload self = chat("s", "me");
    self.lastMessageId = QStringLiteral("1");
    self.lastMessageAuthorId = QStringLiteral("me");
    EXPECT_EQ(dmTicks(self, QStringLiteral("me")), std::nullopt);
}

TEST(DmOrder, RulesDecideInTheirOrder) {
    DmPayload system = chat("sys", "service", "Zed");
    system.user.system = true;
    DmPayload self = chat("self", "me");
    DmPayload pinnedLate = chat("p5", "a");
    pinnedLate.pinPosition = 5;
    DmPayload pinnedFirst = chat("p0", "b");
    pinnedFirst.pinPosition = 0;
    DmPayload unreadOld = chat("u", "c");
    unreadOld.manualUnread = true;
    DmPayload fresh = chat("fresh", "d");
    fresh.lastMessageAt = QStringLiteral("2026-05-01T10:00:00Z");
    DmPayload older = chat("older", "e");
    older.lastMessageAt = QStringLiteral("2026-04-01T10:00:00Z");
    DmPayload alpha = chat("alpha", "f", "Alpha");
    DmPayload alphaLower = chat("alpha2", "g", "alpha");
    const json::List<DmPayload> input(
        {alphaLower, alpha, older, fresh, unreadOld, pinnedLate, pinnedFirst, self, system});
    EXPECT_EQ(idsOf(orderDms(input, noUnread(), noPending(), QStringLiteral("me"))),
              (QStringList{"sys", "self", "p0", "p5", "u", "fresh", "older", "alpha2", "alpha"}));
    // Without the own id the notes-to-self chat sorts like any other chat.
    EXPECT_EQ(idsOf(orderDms(input, noUnread(), noPending(), std::nullopt)).indexOf("self"), 8);
}

TEST(DmOrder, QueuedMessagesAndUnreadCountsMoveChatsUp) {
    DmPayload a = chat("a", "a");
    a.lastMessageAt = QStringLiteral("2026-05-01T10:00:00Z");
    DmPayload b = chat("b", "b");
    b.lastMessageAt = QStringLiteral("2026-04-01T10:00:00Z");
    DmPayload c = chat("c", "c");
    c.lastMessageAt = QStringLiteral("2026-06-01T10:00:00Z");
    const json::List<DmPayload> input({a, b, c});
    const PendingLookup queued = [](const QString& id) -> std::optional<QString> {
        if (id == u"b") return QStringLiteral("2026-05-15T00:00:00Z");
        return std::nullopt;
    };
    EXPECT_EQ(idsOf(orderDms(input, noUnread(), queued)), (QStringList{"c", "b", "a"}));
    const UnreadTest unreadA = [](const QString& id) { return id == u"a"; };
    EXPECT_EQ(idsOf(orderDms(input, unreadA, noPending())), (QStringList{"a", "c", "b"}));
}

// The keyed list's order after rows replaced one at a time is the order a full sort gives, and the whole
// list is looked at again only when its length changes.
TEST(DmOrder, PatchedOrderEqualsAFullSort) {
    QRandomGenerator random(7);
    std::vector<DmPayload> rows;
    for (int i = 0; i < 300; ++i) {
        DmPayload dm = chat(QStringLiteral("c%1").arg(i), QStringLiteral("u%1").arg(i),
                            QStringLiteral("name%1").arg(random.bounded(50)));
        dm.lastMessageAt = QStringLiteral("2026-01-01T00:00:%1Z").arg(random.bounded(60), 2, 10, QChar(u'0'));
        if (random.bounded(10) == 0) dm.pinPosition = random.bounded(5);
        rows.push_back(dm);
    }
    json::List<DmPayload> list(rows);
    DmListModel model;
    model.syncList(nullptr, list);
    EXPECT_EQ(model.walks(), 1);
    auto ids = [&model] {
        QStringList out;
        model.active().forRange(0, model.active().size(), [&](const QString& key) { out.append(key); });
        return out;
    };
    for (int step = 0; step < 200; ++step) {
        const auto at = static_cast<std::size_t>(random.bounded(300));
        DmPayload dm = list[at];
        switch (random.bounded(4)) {
            case 0:
                dm.lastMessageAt =
                    QStringLiteral("2026-01-01T00:01:%1Z").arg(random.bounded(60), 2, 10, QChar(u'0'));
                break;
            case 1:
                dm.user.status = QStringLiteral("online");  // not part of the order
                break;
            case 2:
                dm.manualUnread = !dm.manualUnread;
                break;
            default:
                dm.pinPosition =
                    random.bounded(3) == 0 ? std::nullopt : std::optional<std::int64_t>(random.bounded(5));
        }
        const json::List<DmPayload> before = list;
        list = list.replacedAt(at, dm);
        model.syncList(&before, list);
        EXPECT_EQ(ids(), idsOf(orderDms(list, noUnread(), noPending()))) << "step " << step;
    }
    EXPECT_EQ(model.walks(), 1);
    // A new list of another length is looked at again, and keeps the order a full sort gives.
    const json::List<DmPayload> before = list;
    list = list.removedAt(0);
    model.syncList(&before, list);
    EXPECT_EQ(model.walks(), 2);
    EXPECT_EQ(ids(), idsOf(orderDms(list, noUnread(), noPending())));
}

TEST(DmOrder, PinDragsKeepHiddenPinsBehind) {
    EXPECT_EQ(pinsAfterDrag({"a", "b", "c"}, 0, 7, {"a", "x", "b", "c", "y"}),
              (QStringList{"b", "c", "a", "x", "y"}));
    EXPECT_EQ(pinsAfterDrag({"a", "b", "c"}, 2, 0, {"a", "b", "c"}), (QStringList{"c", "a", "b"}));
    EXPECT_EQ(pinsAfterDrag({"a", "b"}, 1, -3, {"a", "b"}), (QStringList{"b", "a"}));
}

TEST(SelfChats, TitlesNormaliseAndCheckTheirLength) {
    EXPECT_EQ(normalizeSelfChatTitle(QStringLiteral("  Work\n\tnotes  ")), QStringLiteral("Work notes"));
    EXPECT_EQ(normalizeSelfChatTitle(QStringLiteral("a\r\n\r\nb")), QStringLiteral("a b"));
    EXPECT_EQ(normalizeSelfChatTitle(QStringLiteral("a  b")), QStringLiteral("a  b"));
    EXPECT_EQ(selfChatTitleIssue(QStringLiteral("\n\t\r\n")), SelfChatTitleIssue::empty);
    EXPECT_EQ(selfChatTitleIssue(QString(100, u'a')), std::nullopt);
    EXPECT_EQ(selfChatTitleIssue(QString(101, u'a')), SelfChatTitleIssue::tooLong);
    QString emoji;
    for (int i = 0; i < 60; ++i)
        emoji += QString::fromUcs4(U"\U0001F44D\U0001F3FD", 2);  // 60 clusters, 120 points
    EXPECT_EQ(selfChatTitleIssue(emoji), SelfChatTitleIssue::tooLong);
}

TEST(SelfChats, FavouritesPutTheDefaultChatFirst) {
    DmPayload fallback = chat("default", "me");
    DmPayload pinned = chat("pinned", "me");
    pinned.title = QStringLiteral("Pinned");
    pinned.pinPosition = 0;
    DmPayload fresh = chat("fresh", "me");
    fresh.title = QStringLiteral("b");
    fresh.createdAt = QStringLiteral("2026-03-01T00:00:00Z");
    DmPayload older = chat("older", "me");
    older.title = QStringLiteral("a");
    older.lastMessageAt = QStringLiteral("2026-02-01T00:00:00Z");
    DmPayload sameA = chat("z1", "me");
    sameA.title = QStringLiteral("Same");
    DmPayload sameB = chat("z0", "me");
    sameB.title = QStringLiteral("same");
    const json::List<DmPayload> input({sameA, older, fresh, pinned, sameB, fallback});
    EXPECT_EQ(idsOf(orderFavorites(input)), (QStringList{"default", "pinned", "fresh", "older", "z0", "z1"}));
    const PendingLookup queued = [](const QString& id) -> std::optional<QString> {
        if (id == u"older") return QStringLiteral("2026-04-01T00:00:00Z");
        return std::nullopt;
    };
    EXPECT_EQ(idsOf(orderFavorites(input, queued)).mid(2, 2), (QStringList{"older", "fresh"}));
}
