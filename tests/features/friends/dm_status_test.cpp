// The row previews and the peer status lines, in both interface languages.
#include "features/friends/dm_status.h"

#include <gtest/gtest.h>

#include "core/i18n/i18n_data.h"
#include "core/i18n/translator.h"

using namespace talemo;
using namespace talemo::friends;
using contracts::DmPayload;

namespace {

i18n::Translator translator(const char* language) {
    static const auto data = std::make_shared<const i18n::I18nData>(i18n::I18nData::load());
    return i18n::Translator(data, QString::fromLatin1(language));
}

DmPayload chat(const char* kind, std::int64_t count = 0) {
    DmPayload dm;
    dm.conversationId = QStringLiteral("c");
    dm.user.id = QStringLiteral("peer");
    dm.lastMessageKind = QString::fromLatin1(kind);
    if (count > 0) dm.lastMessageAttachmentCount = count;
    return dm;
}

QString textOf(const DmRowPreview& preview) {
    if (const auto* m = std::get_if<DmPreviewMessage>(&preview)) return m->text;
    if (const auto* d = std::get_if<DmPreviewDraft>(&preview)) return QStringLiteral("draft:") + d->text;
    if (std::holds_alternative<DmPreviewEmpty>(preview)) return QStringLiteral("empty");
    return QStringLiteral("typing");
}

}  // namespace

TEST(DmStatus, PreviewsInBothLanguages) {
    struct Case {
        DmPayload dm;
        const char* caption;
        const char* en;
        const char* ru;
    };
    DmPayload file = chat("file", 1);
    DmPayload namedFile = file;
    namedFile.lastMessageFileName = QStringLiteral("a.pdf");
    DmPayload stickerText = chat("text");
    stickerText.lastMessageHasSticker = true;
    DmPayload ended = chat("call");
    ended.lastMessageCall = contracts::DmPreviewCall{.outcome = QStringLiteral("ended"), .durationMs = 65000};
    ended.lastMessageAuthorId = QStringLiteral("me");
    DmPayload missed = chat("call");
    missed.lastMessageCall = contracts::DmPreviewCall{.outcome = QStringLiteral("missed")};
    const std::vector<Case> cases = {
        {chat("photo", 1), "  look ", "look", "look"},
        {chat("photo", 1), "", "Photo", "Фото"},
        {chat("photo", 2), "", "2 photos", "2 фото"},
        {chat("media", 1), "", "1 media file", "1 медиафайл"},
        {chat("media", 5), "", "5 media files", "5 медиафайлов"},
        {chat("file", 2), "", "2 files", "2 файла"},
        {file, "", "File", "Файл"},
        {namedFile, "", "a.pdf", "a.pdf"},
        {chat("sticker"), "hi", "Sticker", "Стикер"},
        {stickerText, "", "Sticker", "Стикер"},
        {ended, "", "Outgoing call (1:05)", "Исходящий звонок (1:05)"},
        {missed, "", "Missed call", "Пропущенный звонок"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        for (const auto& [language, expected] : {std::pair{"en", c.en}, std::pair{"ru", c.ru}}) {
            EXPECT_EQ(textOf(dmRowPreview(c.dm, std::nullopt, QString::fromUtf8(c.caption),
                                          QStringLiteral("me"), translator(language), false, 0)),
                      QString::fromUtf8(expected))
                << "case " << i << " " << language;
        }
    }
    DmPayload round = chat("call");
    round.lastMessageRound = true;
    const auto video = dmMessagePreview(round, QString(), QStringLiteral("me"), translator("en"));
    EXPECT_EQ(video->icon, PreviewIcon::videoCamera);
    EXPECT_FALSE(
        dmMessagePreview(chat("text"), QStringLiteral("  "), QStringLiteral("me"), translator("en")));
}

TEST(DmStatus, RowPreviewPrefersActivityThenTheDraftWithoutUnread) {
    const auto tr = translator("en");
    DmPayload dm = chat("text");
    EXPECT_EQ(dmRowPreview(dm, QStringLiteral("hi"), QStringLiteral("last"), std::nullopt, tr, true, 0,
                           {.recordingVideo = true}),
              DmRowPreview(DmPreviewTyping{TypingKind::video}));
    EXPECT_EQ(
        textOf(dmRowPreview(dm, QStringLiteral("hi"), QStringLiteral("last"), std::nullopt, tr, false, 0)),
        QStringLiteral("draft:hi"));
    EXPECT_EQ(
        textOf(dmRowPreview(dm, QStringLiteral("hi"), QStringLiteral("last"), std::nullopt, tr, false, 3)),
        QStringLiteral("last"));
    EXPECT_EQ(textOf(dmRowPreview(dm, QString(), QString(), std::nullopt, tr, false, 0)),
              QStringLiteral("empty"));
}

TEST(DmStatus, StatusLinesFollowTheirRules) {
    const QDateTime now(QDate(2026, 12, 17), QTime(9, 0));
    const auto iso = [](const QDateTime& t) { return t.toUTC().toString(Qt::ISODate); };
    PeerVoice seat;
    seat.channelId = QStringLiteral("v");
    seat.channel.channelName = QStringLiteral("Lounge");
    struct Case {
        PeerFacts facts;
        PeerStatusKind kind;
        const char* en;
        const char* ru;
    };
    PeerFacts blocked{
        .status = QStringLiteral("online"), .voice = seat, .activity = TypingKind::text, .blocked = true};
    PeerFacts inCall{.voice = seat, .call = PeerCall::withMe, .callDuration = std::chrono::seconds(65)};
    PeerFacts voiceOnline{.status = QStringLiteral("online"), .voice = seat};
    PeerFacts justNow{.lastSeenAt = iso(now.addSecs(-30))};
    PeerFacts future{.lastSeenAt = iso(now.addSecs(300))};
    PeerFacts minutes{.lastSeenAt = iso(now.addSecs(-59 * 60))};
    PeerFacts yesterday{.lastSeenAt = iso(QDateTime(QDate(2026, 12, 16), QTime(23, 0)))};
    PeerFacts unknown{.status = QStringLiteral("away"), .lastSeenAt = QStringLiteral("soon")};
    const std::vector<Case> cases = {
        {blocked, PeerStatusKind::blocked, "Blocked", "Заблокирован"},
        {inCall, PeerStatusKind::inCall, "In a call · 01:05", "В звонке · 01:05"},
        {voiceOnline, PeerStatusKind::voiceElsewhere, "In voice: Lounge", "В голосовом: Lounge"},
        {PeerFacts{.status = QStringLiteral("dnd")}, PeerStatusKind::dnd, "Do not disturb", "Не беспокоить"},
        {justNow, PeerStatusKind::lastSeen, "last seen just now", "был в сети только что"},
        {future, PeerStatusKind::lastSeen, "last seen just now", "был в сети только что"},
        {minutes, PeerStatusKind::lastSeen, "last seen 59 minutes ago", "был в сети 59 минут назад"},
        {yesterday, PeerStatusKind::lastSeen, "last seen yesterday at 23:00", "был в сети вчера в 23:00"},
        {unknown, PeerStatusKind::offline, "Offline", "Не в сети"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        for (const auto& [language, expected] :
             {std::pair{"en", cases[i].en}, std::pair{"ru", cases[i].ru}}) {
            const PeerStatus line = peerStatusLine(cases[i].facts, now, translator(language), true);
            EXPECT_EQ(line.kind, cases[i].kind) << "case " << i;
            EXPECT_EQ(line.text, QString::fromUtf8(expected)) << "case " << i << " " << language;
        }
    }
    PeerFacts withYou{.voice = seat};
    withYou.voice->withYou = true;
    withYou.voice->streaming = true;
    EXPECT_EQ(peerStatusLine(withYou, now, translator("en"), false).kind, PeerStatusKind::voiceWithYou);
    EXPECT_EQ(
        peerStatusLine(withYou, now, translator("en"), false, {.streaming = true, .withYou = false}).tone,
        PeerTone::danger);
}
