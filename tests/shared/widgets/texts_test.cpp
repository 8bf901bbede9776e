// The shared text helpers: time texts, id colours, input limits and refusal texts.
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <cmath>

#include "core/i18n/translator.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/theme/color.h"
#include "shared/error_texts/refusal_texts.h"
#include "shared/widgets/channel_name_text.h"
#include "shared/widgets/color_from_id.h"
#include "shared/widgets/input_limit.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/relative_time.h"

namespace talemo::test {
namespace {

using namespace ui;

i18n::Translator translator(const char* language) {
    static const auto data = std::make_shared<const i18n::I18nData>(i18n::I18nData::load());
    return i18n::Translator(data, QString::fromLatin1(language));
}

// Thursday 12 March 2026, 10:00 local time; stamps without a zone are local.
const QDateTime kNow(QDate(2026, 3, 12), QTime(10, 0));

struct TimeCase {
    QString stamp;
    QDateTime now;
    QString en, ru;
};

TEST(TimeTexts, ChatListTime) {
    const TimeCase cases[] = {
        {"2026-03-12T08:30:00", kNow, "08:30", "08:30"},
        {"2026-03-11T23:00:00", kNow, "Wed", "Ср"},
        {"2026-03-06T09:00:00", kNow, "Fri", "Пт"},
        {"2026-03-05T23:59:00", kNow, "05.03", "05.03"},  // seven calendar days ago
        {"2026-03-13T09:00:00", kNow, "13.03", "13.03"},  // tomorrow
        {"2025-12-20T09:00:00", QDateTime(QDate(2026, 1, 10), QTime(9, 0)), "20.12.25", "20.12.25"},
        {"", kNow, "", ""},
        {"not a time", kNow, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatChatListTime(translator("en"), c.stamp, c.now), c.en) << c.stamp.toStdString();
        EXPECT_EQ(formatChatListTime(translator("ru"), c.stamp, c.now), c.ru) << c.stamp.toStdString();
    }
    // A zone is honoured: the same instant written in UTC reads as the local time.
    const QDateTime local(QDate(2026, 3, 12), QTime(8, 30));
    EXPECT_EQ(formatChatListTime(translator("en"), local.toUTC().toString(Qt::ISODateWithMs), kNow), "08:30");
}

TEST(TimeTexts, DayAndTime) {
    const TimeCase cases[] = {
        {"2026-03-12T08:30:00", kNow, "today, 08:30", "сегодня, 08:30"},
        {"2026-03-11T23:05:00", kNow, "yesterday, 23:05", "вчера, 23:05"},
        {"2026-03-05T14:05:00", kNow, "Mar 5, 14:05", "5 мар, 14:05"},
        {"2023-05-05T14:05:00", kNow, "May 5, 2023, 14:05", "5 мая 2023, 14:05"},
        {"2025-12-31T09:00:00", QDateTime(QDate(2026, 1, 10), QTime(9, 0)), "Dec 31, 2025, 09:00",
         "31 дек 2025, 09:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatDayAndTime(translator("en"), c.stamp, c.now), c.en) << c.stamp.toStdString();
        EXPECT_EQ(formatDayAndTime(translator("ru"), c.stamp, c.now), c.ru) << c.stamp.toStdString();
    }
}

TEST(TimeTexts, LastSeen) {
    const QDateTime early(QDate(2026, 3, 12), QTime(0, 30));
    const TimeCase cases[] = {
        {"2026-03-12T09:59:30", kNow, "just now", "только что"},
        {"2026-03-12T12:00:00", kNow, "just now", "только что"},  // in the future
        {"2026-03-12T09:55:00", kNow, "5m ago", "5 мин назад"},
        {"2026-03-11T11:00:00", kNow, "23h ago", "23 ч назад"},
        {"2026-03-10T23:30:00", early, "2d ago", "2 дн назад"},  // 25 hours, the day before yesterday
        {"2026-03-11T09:00:00", kNow, "yesterday", "вчера"},
        {"2026-03-07T09:00:00", kNow, "5d ago", "5 дн назад"},
        {"2026-03-05T09:00:00", kNow, "05.03", "05.03"},
        {"2024-03-05T09:00:00", kNow, "05.03", "05.03"},  // never a year
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatLastSeen(translator("en"), c.stamp, c.now), c.en) << c.stamp.toStdString();
        EXPECT_EQ(formatLastSeen(translator("ru"), c.stamp, c.now), c.ru) << c.stamp.toStdString();
    }
}

TEST(TimeTexts, AbsoluteTimestamp) {
    EXPECT_EQ(formatAbsoluteTimestamp(translator("en"), "2023-05-05T14:05:00.250"), "May 5, 2023, 14:05");
    EXPECT_EQ(formatAbsoluteTimestamp(translator("ru"), "2023-05-05T14:05:00"), "5 мая 2023, 14:05");
    EXPECT_EQ(formatAbsoluteTimestamp(translator("en"), "yesterday-ish"), "yesterday-ish");
}

TEST(IdColours, PaletteIndexPins) {
    const std::pair<QString, int> pins[] = {
        {"", 0},
        {"a", 7},
        {"bob", 4},
        {"user-1", 0},
        {"srv-42", 5},
        {"Talemo", 6},
        {"Ж", 2},
        {"😀", 7},
        // Its hash is exactly INT32_MIN: the absolute value must be taken in 64 bits.
        {"polygenelubricants", 2},
    };
    for (const auto& [id, index] : pins) EXPECT_EQ(avatarPaletteIndex(id), index) << id.toStdString();
    EXPECT_EQ(avatarColorsFor("bob"), (AvatarColors{QColor(0xFF2F7434), QColor(0xFFEDF9ED)}));
    EXPECT_EQ(avatarColorsFor("bob").toString(), "AvatarColors(#ff2f7434, #ffedf9ed)");
}

TEST(IdColours, HexAndRoleColours) {
    const QColor pink = QColor::fromRgba(0xFFDD84AF);
    EXPECT_EQ(hexColor("#DD84AF"), pink);
    EXPECT_EQ(hexColor("DD84AF"), pink);
    EXPECT_EQ(hexColor("  #dd84af "), pink);
    EXPECT_EQ(hexColor("80FFFFFF"), QColor::fromRgba(0x80FFFFFF));
    EXPECT_EQ(hexColor("#FFF"), std::nullopt);
    EXPECT_EQ(hexColor("#GGGGGG"), std::nullopt);
    EXPECT_EQ(hexColor(""), std::nullopt);

    EXPECT_EQ(rolePaletteSlot("nonsense"), 0);
    EXPECT_EQ(rolePaletteSlot("#67AAED"), 3);
    EXPECT_EQ(rolePaletteSlot("#67AAEE"), std::nullopt);

    const Tokens light = Tokens::light_();
    const Tokens dark = Tokens::dark();
    EXPECT_EQ(roleTextColor("", light), light.text);
    const QColor darkened = roleTextColor("#F0F0FF", light);
    EXPECT_NEAR(theme::toOklch(theme::Color::fromArgb(darkened.rgba())).l, 0.48, 0.01);
    EXPECT_EQ(roleTextColor("#202060", light), QColor(0xFF202060));  // already darker: unchanged
    EXPECT_GE(theme::toOklch(theme::Color::fromArgb(roleTextColor("#202060", dark).rgba())).l, 0.715);
}

TEST(InputLimits, CountsTheUnitTheCallerNames) {
    const QString family =
        QString::fromUtf8("👨‍👩‍👧");  // one grapheme, five code points, eight UTF-16 units
    EXPECT_EQ(limitLength(family, LimitUnit::graphemes), 1);
    EXPECT_EQ(limitLength(family, LimitUnit::codePoints), 5);
    EXPECT_EQ(limitLength(family, LimitUnit::utf16), 8);
    EXPECT_EQ(limitPrefix("a😀b", 2, LimitUnit::codePoints), "a😀");
    EXPECT_EQ(limitPrefix("a😀b", 2, LimitUnit::utf16), "a");  // never half a surrogate pair
    EXPECT_EQ(limitPrefix("é" + family + "x", 2, LimitUnit::graphemes), "é" + family);
}

TEST(InputLimits, AnEditOverTheLimitKeepsTheTextAroundIt) {
    const QString smile = QString::fromUtf8("😀");  // two UTF-16 units
    const EditValue full{"0123456789", 10, 10};
    struct Case {
        const char* name;
        EditValue before;
        EditValue after;
        LimitUnit unit;
        EditValue want;
    };
    const Case cases[] = {
        {"typed at the end of a full field",
         full,
         {"0123456789x", 11, 11},
         LimitUnit::utf16,
         {full.text, 10, 10}},
        {"typed in the middle of a full field",
         full,
         {"0123x456789", 5, 5},
         LimitUnit::utf16,
         {full.text, 4, 4}},
        {"typed at the start of a full field",
         full,
         {"x0123456789", 1, 1},
         LimitUnit::utf16,
         {full.text, 0, 0}},
        {"typed in a run of the same letter",
         {QString(10, u'a'), 10, 10},
         {QString(11, u'a'), 3, 3},
         LimitUnit::utf16,
         {QString(10, u'a'), 2, 2}},
        {"paste over a selection keeps what fits",
         full,
         {"012abcdef56789", 9, 9},
         LimitUnit::utf16,
         {"012ab56789", 5, 5}},
        {"paste into an empty field",
         {},
         {"abcdefghijklmnop", 16, 16},
         LimitUnit::utf16,
         {"abcdefghij", 10, 10}},
        {"a pair at the edge stays out whole",
         {"012345678", 9, 9},
         {"012345678" + smile, 11, 11},
         LimitUnit::utf16,
         {"012345678", 9, 9}},
        {"a pair in the middle stays out whole",
         {"012345678", 9, 9},
         {"0123" + smile + "45678", 6, 6},
         LimitUnit::utf16,
         {"012345678", 4, 4}},
        {"a pair that fits",
         {"01234567", 8, 8},
         {"0123" + smile + "4567", 6, 6},
         LimitUnit::utf16,
         {"0123" + smile + "4567", 6, 6}},
        {"a pair counts once as a code point",
         {"012345678", 9, 9},
         {"012345678" + smile, 11, 11},
         LimitUnit::codePoints,
         {"012345678" + smile, 11, 11}},
        {"a pair replacing a letter of a full field",
         full,
         {"0123" + smile + "56789", 6, 6},
         LimitUnit::utf16,
         {full.text, 4, 5}},
        {"an over-long text may shrink",
         {"0123456789ab", 12, 12},
         {"0123456789a", 11, 11},
         LimitUnit::utf16,
         {"0123456789a", 11, 11}},
        {"an over-long text does not grow",
         {"0123456789ab", 12, 12},
         {"0123456789abc", 13, 13},
         LimitUnit::utf16,
         {"0123456789ab", 12, 12}},
    };
    for (const Case& c : cases) EXPECT_EQ(limitEdit(c.before, c.after, 10, c.unit), c.want) << c.name;
}

TEST(InputLimits, LineEditKeepsTheCap) {
    QLineEdit edit;
    installTextLimit(&edit, 3, LimitUnit::codePoints);
    edit.setText("😀😀");
    edit.insert("abc");
    EXPECT_EQ(edit.text(), "😀😀a");
    edit.insert("z");
    EXPECT_EQ(edit.text(), "😀😀a");
}

TEST(InputLimits, AKeyTypedInTheMiddleOfAFullFieldChangesNothing) {
    QLineEdit edit;
    installTextLimit(&edit, 5, LimitUnit::utf16);
    edit.show();
    QTest::keyClicks(&edit, "abcde");
    edit.setCursorPosition(2);
    QTest::keyClick(&edit, Qt::Key_X);
    EXPECT_EQ(edit.text(), "abcde");
    EXPECT_EQ(edit.cursorPosition(), 2);
    // A stored value longer than the limit opens whole; it can be shortened but not lengthened.
    edit.setText("abcdefg");
    EXPECT_EQ(edit.text(), "abcdefg");
    edit.setCursorPosition(7);
    QTest::keyClick(&edit, Qt::Key_Y);
    EXPECT_EQ(edit.text(), "abcdefg");
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), "abcdef");
}

struct Refusal : std::exception {
    explicit Refusal(std::string t) : text(std::move(t)) {}
    const char* what() const noexcept override { return text.c_str(); }
    std::string text;
};

TEST(RefusalTexts, Table) {
    const auto tr = translator("en");
    const QString lessThanMinute = tr.t("time.lessThanMinute");
    using Make = std::function<std::optional<QString>(const std::exception&)>;
    const Make quarantine = [&](const std::exception& e) { return error_texts::quarantineErrorText(tr, e); };
    const Make mute = [&](const std::exception& e) {
        return error_texts::muteErrorText(tr, e, QDateTime(QDate(2026, 3, 12), QTime(10, 0)));
    };
    const Make privacy = [](const std::exception& e) -> std::optional<QString> {
        if (const char* key = error_texts::privacyGateErrorKey(e)) return QString::fromLatin1(key);
        return std::nullopt;
    };
    const Make permission = [](const std::exception& e) -> std::optional<QString> {
        if (const char* key = error_texts::sendPermissionErrorKey(e)) return QString::fromLatin1(key);
        return std::nullopt;
    };
    const Make link = [&](const std::exception& e) { return error_texts::linkFailureText(tr, e); };
    struct Case {
        const char* name;
        const Make* make;
        std::shared_ptr<std::exception> error;
        std::optional<QString> want;
    };
    auto gw = [](const char* t) { return std::make_shared<net::GatewayException>(QString::fromUtf8(t)); };
    const Case cases[] = {
        {"45 s", &quarantine, gw("quarantine:dm_stranger:45"),
         tr.t("quarantine.error.dmStranger", {{"time", lessThanMinute}})},
        {"1 h 1 min", &quarantine, gw("quarantine:dm_stranger:3700"),
         tr.t("quarantine.error.dmStranger",
              {{"time", tr.t("time.hoursMinutesShort", {{"h", 1}, {"m", 1}})}})},
        {"10 min", &quarantine, gw("quarantine:friend_request:600"),
         tr.t("quarantine.error.friendRequest", {{"time", tr.t("time.minutesShort", {{"n", 10}})}})},
        {"unknown action", &quarantine, gw("quarantine:teleport:30"),
         tr.t("quarantine.error.generic", {{"time", lessThanMinute}})},
        {"one piece", &quarantine, gw("quarantine:dm_stranger"), std::nullopt},
        {"empty action", &quarantine, gw("quarantine::60"), std::nullopt},
        {"negative", &quarantine, gw("quarantine:x:-5"), std::nullopt},
        {"three pieces", &quarantine, gw("quarantine:a:b:60"), std::nullopt},
        {"plain error text", &quarantine, std::make_shared<Refusal>("quarantine:server_create:59"),
         tr.t("quarantine.error.serverCreate", {{"time", lessThanMinute}})},
        {"mute no reason", &mute, gw("muted:3600:"), tr.t("mute.error.noReason", {{"until", "12.03 11:00"}})},
        {"mute blanks", &mute, gw("muted:3600:   "), tr.t("mute.error.noReason", {{"until", "12.03 11:00"}})},
        {"mute reason with colon", &mute, gw("muted:3600:spam: links"),
         tr.t("mute.error.write", {{"until", "12.03 11:00"}, {"reason", "spam: links"}})},
        {"mute no seconds", &mute, gw("muted::x"), std::nullopt},
        {"mute letters", &mute, gw("muted:abc:x"), std::nullopt},
        {"privacy upper case", &privacy, gw("RESTRICTS WHO CAN MESSAGE"), "privacy.error.dmRestricted"},
        {"video before call", &privacy, gw("restricts who can call; restricts who can video call"),
         "privacy.error.videoCallRestricted"},
        {"deleted", &privacy, gw("recipient_deleted"), "message.error.recipientDeleted"},
        {"no phrase", &privacy, gw("nope"), std::nullopt},
        {"attach", &permission, gw("Missing permission to attach files"), "message.noAttachPermission"},
        {"send", &permission, gw("missing permission"), "message.noSendPermission"},
        {"not sent", &link, std::make_shared<net::GatewayNotConnected>("offline"),
         tr.t("link.error.notSent")},
        {"no answer", &link, std::make_shared<net::GatewayAckLost>("timeout"), tr.t("link.error.noAnswer")},
        {"other gateway error", &link, gw("boom"), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ((*c.make)(*c.error), c.want) << c.name;

    EXPECT_TRUE(error_texts::isDmRestrictedError(net::GatewayException("x restricts who can message")));
    EXPECT_FALSE(error_texts::isDmRestrictedError(net::GatewayException("restricts who can call")));
    const auto flood = error_texts::sendLimitErrorKey(net::GatewayException("flood_wait:abc"));
    ASSERT_TRUE(flood);
    EXPECT_STREQ(flood->key, "message.floodWait");
    EXPECT_EQ(tr.t(flood->key, flood->args), tr.t("message.floodWait", {{"n", 1}}));
    EXPECT_FALSE(error_texts::sendLimitErrorKey(net::GatewayException("FLOOD_WAIT:5")));  // case matters here
    EXPECT_STREQ(error_texts::sendLimitErrorKey(net::GatewayException("x message_too_long"))->key,
                 "message.tooLong");
}

// A caught error reads as the error it holds; no error, and an error that is no standard exception, read as
// none of the refusals.
TEST(RefusalTexts, ACaughtErrorReadsAsTheErrorItHolds) {
    const auto tr = translator("en");
    const auto gw = [](const char* t) { return std::make_exception_ptr(net::GatewayException(t)); };
    EXPECT_EQ(error_texts::quarantineErrorText(tr, gw("quarantine:friend_request:600")),
              tr.t("quarantine.error.friendRequest", {{"time", tr.t("time.minutesShort", {{"n", 10}})}}));
    EXPECT_EQ(
        error_texts::quarantineErrorText(tr, std::make_exception_ptr(Refusal("quarantine:server_create:59"))),
        tr.t("quarantine.error.serverCreate", {{"time", tr.t("time.lessThanMinute")}}));
    EXPECT_EQ(error_texts::quarantineErrorText(tr, gw("quarantine:dm_stranger")), std::nullopt);
    EXPECT_STREQ(error_texts::privacyGateErrorKey(gw("RESTRICTS WHO CAN MESSAGE")),
                 "privacy.error.dmRestricted");
    EXPECT_EQ(error_texts::privacyGateErrorKey(gw("nope")), nullptr);
    EXPECT_EQ(error_texts::linkFailureText(tr, std::make_exception_ptr(net::GatewayNotConnected("offline"))),
              tr.t("link.error.notSent"));
    EXPECT_EQ(error_texts::linkFailureText(tr, std::make_exception_ptr(net::GatewayAckLost("timeout"))),
              tr.t("link.error.noAnswer"));
    EXPECT_EQ(error_texts::linkFailureText(tr, gw("boom")), std::nullopt);
    for (const std::exception_ptr& none : {std::exception_ptr(), std::make_exception_ptr(42)}) {
        EXPECT_EQ(error_texts::quarantineErrorText(tr, none), std::nullopt);
        EXPECT_EQ(error_texts::privacyGateErrorKey(none), nullptr);
        EXPECT_EQ(error_texts::linkFailureText(tr, none), std::nullopt);
    }
}

}  // namespace
}  // namespace talemo::test

using namespace talemo;

// A name with emoji wraps after its blanks like any text, its pictures kept inside the lines, and the last
// allowed line is cut with an ellipsis.
TEST(ChannelNames, ANameWithPicturesWrapsAfterBlanksUpToItsLines) {
    const QString party = QStringLiteral("\U0001F389");
    ui::installNameEmoji([party](const QString& name) {
        std::vector<ui::NameEmoji> found;
        for (qsizetype at = name.indexOf(party); at >= 0; at = name.indexOf(party, at + party.size()))
            found.push_back({int(at), int(party.size()),
                             [](QPainter& p, const QRectF& box) { p.fillRect(box, QColor(255, 0, 255)); }});
        return found;
    });
    const ui::TextStyle style = ui::TextStyle::of(20, 800).lines(3);
    const qreal line = 20 * style.height;
    const QString title = QStringLiteral("Welcome to #party") + party + QStringLiteral("!");
    // Wide enough: one line, as wide as its words and picture.
    const QSizeF wide = ui::measureChannelNameIn(title, style, 1000);
    EXPECT_EQ(wide.height(), std::ceil(line));
    // Narrow: "Welcome to" over "#party🎉!"; the picture stays with its word.
    const qreal narrow = ui::measureText(QStringLiteral("Welcome to"), style, 0).width() + 4;
    EXPECT_EQ(ui::measureChannelNameIn(title, style, narrow).height(), std::ceil(2 * line));
    QImage image(int(narrow), int(std::ceil(2 * line)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    ui::paintChannelName(painter, QRectF(image.rect()), title, style, Qt::white);
    painter.end();
    int top = 0, bottom = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == qRgb(255, 0, 255)) (y < line - 1 ? top : bottom)++;
    EXPECT_EQ(top, 0);
    EXPECT_GT(bottom, 200) << "the picture on the second line";
    // Never more lines than asked: a long name ends its third line with the rest cut.
    const QString longer = title + QStringLiteral(" and many more words after it to fill the lines");
    EXPECT_EQ(ui::measureChannelNameIn(longer, style, narrow).height(), std::ceil(3 * line));
    ui::installNameEmoji({});
}
