// The render rows of a message list: date rows (the local-midnight rule), the unread row, author runs (the
// 300 s rule) and bubble runs, the keys, and the day labels, as tables of small conversations.
#include <gtest/gtest.h>

#include <QTimeZone>

#include "core/contracts/sticker.gen.h"
#include "features/chat/list/render_rows.h"

using namespace talemo;
using namespace talemo::chat;
using namespace talemo::conversations;

namespace {

// A local time of the machine as an ISO text with its offset (so the test holds in any zone).
QString localIso(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
    const QDateTime at(QDate(y, mo, d), QTime(h, mi, s, ms));
    return at.toOffsetFromUtc(at.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

struct M {
    QString id;
    QString author;
    QString at;  // createdAt
    int kind = 0;
    bool sticker = false;
    MessageSendState state = MessageSendState::sent;
    std::optional<QString> clientId = std::nullopt;
    std::optional<QString> control = std::nullopt;
    std::optional<QString> webhook = std::nullopt;
};

std::vector<UiMessage> conversation(const std::vector<M>& ms) {
    std::vector<UiMessage> out;
    for (const M& m : ms) {
        UiMessage u;
        u.id = m.id;
        u.conversationId = QStringLiteral("conv");
        u.authorId = m.author;
        u.createdAt = m.at;
        u.kind = m.kind;
        if (m.sticker) u.editRare().sticker = std::make_shared<const contracts::StickerPayload>();
        u.sendState = m.state;
        u.editRare().clientId = m.clientId;
        u.editRare().controlName = m.control;
        u.editRare().webhookName = m.webhook;
        out.push_back(u);
    }
    return out;
}

// One letter per row: D date, U unread, then per message: "m" (heads its run) or "c" (continues), with
// its bubble group f/m/l/s or "-" for none; e.g. "D ms cm" or "D ms U ms".
std::string shape(const std::vector<MessageRenderRow>& rows) {
    std::string out;
    for (const MessageRenderRow& r : rows) {
        if (!out.empty()) out += ' ';
        if (std::holds_alternative<DateRow>(r)) {
            out += 'D';
        } else if (std::holds_alternative<UnreadRow>(r)) {
            out += 'U';
        } else {
            const MessageRow& m = std::get<MessageRow>(r);
            out += m.continues ? 'c' : 'm';
            if (!m.group) {
                out += '-';
            } else {
                switch (*m.group) {
                    case BubbleGroup::first:
                        out += 'f';
                        break;
                    case BubbleGroup::middle:
                        out += 'm';
                        break;
                    case BubbleGroup::last:
                        out += 'l';
                        break;
                    case BubbleGroup::single:
                        out += 's';
                        break;
                }
            }
        }
    }
    return out;
}

const QDateTime kNow(QDate(2024, 3, 12), QTime(15, 0));  // a Tuesday

struct Case {
    const char* name;
    std::vector<M> messages;
    bool showDivider;
    std::optional<QString> dividerAfter;
    std::string expected;
};

}  // namespace

TEST(RenderRows, GroupingDatesAndTheUnreadRowAsATable) {
    const QString a = QStringLiteral("a"), b = QStringLiteral("b"), me = QStringLiteral("me");
    const std::vector<Case> cases = {
        {"empty", {}, false, std::nullopt, ""},
        {"exactly 300 s apart continues",
         {{"1", a, localIso(2024, 3, 12, 10, 0)}, {"2", a, localIso(2024, 3, 12, 10, 5)}},
         false,
         std::nullopt,
         "D mf cl"},
        {"300.001 s apart heads a new run",
         {{"1", a, localIso(2024, 3, 12, 10, 0)}, {"2", a, localIso(2024, 3, 12, 10, 5, 0, 1)}},
         false,
         std::nullopt,
         "D ms ms"},
        {"the order of the two times does not matter",
         {{"1", a, localIso(2024, 3, 12, 10, 5)}, {"2", a, localIso(2024, 3, 12, 10, 0)}},
         false,
         std::nullopt,
         "D mf cl"},
        {"another author heads a run",
         {{"1", a, localIso(2024, 3, 12, 10, 0)}, {"2", b, localIso(2024, 3, 12, 10, 1)}},
         false,
         std::nullopt,
         "D ms ms"},
        {"local midnight splits two minutes into two days",
         {{"1", a, localIso(2024, 3, 11, 23, 59)}, {"2", a, localIso(2024, 3, 12, 0, 1)}},
         false,
         std::nullopt,
         "D ms D ms"},
        {"a message without a time has no date row and continues its neighbours",
         {{"1", a, localIso(2024, 3, 12, 10, 0)}, {"2", a, ""}, {"3", a, "not a time"}},
         false,
         std::nullopt,
         "D mf cm cl"},
        {"the unread row goes before the first unread message of another person",
         {{"99", a, localIso(2024, 3, 12, 10, 0)},
          {"101", me, localIso(2024, 3, 12, 10, 1)},
          {"102", a, localIso(2024, 3, 12, 10, 2)}},
         true,
         QStringLiteral("100"),
         "D ms ms U ms"},
        {"without a cursor the first message of another person is unread",
         {{"5", me, localIso(2024, 3, 12, 10, 0)}, {"6", a, localIso(2024, 3, 12, 10, 1)}},
         true,
         std::nullopt,
         "D ms U ms"},
        {"no divider, no unread row",
         {{"99", a, localIso(2024, 3, 12, 10, 0)}, {"102", a, localIso(2024, 3, 12, 10, 1)}},
         false,
         QStringLiteral("100"),
         "D mf cl"},
        {"date row then unread row before the same message",
         {{"101", a, localIso(2024, 3, 12, 10, 0)}},
         true,
         QStringLiteral("100"),
         "D U ms"},
        {"a sticker keeps the author run and breaks the bubble run",
         {{"1", a, localIso(2024, 3, 12, 10, 0)},
          {"2", a, localIso(2024, 3, 12, 10, 1), 0, true},
          {"3", a, localIso(2024, 3, 12, 10, 2)}},
         false,
         std::nullopt,
         "D ms c- cs"},
        {"after a failed message a new bubble run starts in the same author run",
         {{"c:x", me, localIso(2024, 3, 12, 10, 0), 0, false, MessageSendState::failed, QStringLiteral("x")},
          {"c:y", me, localIso(2024, 3, 12, 10, 1), 0, false, MessageSendState::sending,
           QStringLiteral("y")}},
         false,
         std::nullopt,
         "D ms cs"},
        {"a call event has no group and ends the bubble run before it",
         {{"1", a, localIso(2024, 3, 12, 10, 0)},
          {"2", a, localIso(2024, 3, 12, 10, 0, 30)},
          {"3", a, localIso(2024, 3, 12, 10, 1), 1}},
         false,
         std::nullopt,
         "D mf cl c-"},
        {"control and webhook messages never continue nor are continued",
         {{"1", a, localIso(2024, 3, 12, 10, 0)},
          {"2", a, localIso(2024, 3, 12, 10, 1), 0, false, MessageSendState::sent, std::nullopt,
           QStringLiteral("ctl")},
          {"3", a, localIso(2024, 3, 12, 10, 2), 0, false, MessageSendState::sent, std::nullopt, std::nullopt,
           QStringLiteral("hook")},
          {"4", a, localIso(2024, 3, 12, 10, 3)}},
         false,
         std::nullopt,
         "D ms ms ms ms"},
    };
    for (const Case& c : cases) {
        const auto rows = buildMessageRenderRows(conversation(c.messages), QStringLiteral("en"), kNow,
                                                 QStringLiteral("me"), c.showDivider, c.dividerAfter);
        EXPECT_EQ(shape(rows), c.expected) << c.name;
    }
}

TEST(RenderRows, KeysFollowTheRenderKeyAndStayUnique) {
    const QString me = QStringLiteral("me");
    // The signed-in user's message with a client id keeps "c:" + client id, stored or pending; another
    // person's keeps its id; one client id stamped on two of the user's messages gets "#2".
    const auto rows = buildMessageRenderRows(
        conversation(
            {{"101", me, localIso(2024, 3, 5, 10, 0), 0, false, MessageSendState::sent, QStringLiteral("k1")},
             {"102", QStringLiteral("a"), localIso(2024, 3, 5, 10, 1), 0, false, MessageSendState::sent,
              QStringLiteral("k2")},
             {"103", me, localIso(2024, 3, 5, 10, 2), 0, false, MessageSendState::sent,
              QStringLiteral("k1")}}),
        QStringLiteral("en"), kNow, me, true, QStringLiteral("100"));
    std::vector<QString> keys;
    for (const auto& r : rows) keys.push_back(keyOf(r));
    EXPECT_EQ(keys, (std::vector<QString>{QStringLiteral("date:2024-3-5:c:k1"), QStringLiteral("c:k1"),
                                          QStringLiteral("unread:102"), QStringLiteral("102"),
                                          QStringLiteral("c:k1#2")}));
    EXPECT_EQ(std::get<DateRow>(rows[0]).label, QStringLiteral("March 5"));
    EXPECT_EQ(std::get<MessageRow>(rows[1]).dayLabel, QStringLiteral("March 5"));
    EXPECT_TRUE(std::get<MessageRow>(rows[3]).afterSeparator);
}

TEST(RenderRows, DayLabelsRelativeToNow) {
    struct Label {
        QDate day;
        const char* en;
        const char* ru;
    };
    const std::vector<Label> labels = {
        {QDate(2024, 3, 12), "Today", "Сегодня"},
        {QDate(2024, 3, 11), "Yesterday", "Вчера"},
        {QDate(2024, 3, 10), "Sunday", "Воскресенье"},
        {QDate(2024, 3, 6), "Wednesday", "Среда"},
        {QDate(2024, 3, 5), "March 5", "5 марта"},
        {QDate(2023, 3, 5), "March 5, 2023", "5 марта 2023"},
        {QDate(2024, 3, 13), "March 13, 2024", "13 марта 2024"},
    };
    for (const Label& l : labels) {
        const QDateTime at(l.day, QTime(12, 0));
        EXPECT_EQ(formatDayLabel(at, QStringLiteral("en"), kNow), QString::fromUtf8(l.en)) << l.en;
        EXPECT_EQ(formatDayLabel(at, QStringLiteral("ru"), kNow), QString::fromUtf8(l.ru)) << l.en;
    }
    // Just before and after local midnight: the calendar dates count, not the hours between.
    const QDateTime lateNight(QDate(2024, 3, 12), QTime(0, 1));
    EXPECT_EQ(formatDayLabel(QDateTime(QDate(2024, 3, 11), QTime(23, 59)), QStringLiteral("en"), lateNight),
              QStringLiteral("Yesterday"));
    EXPECT_EQ(toString(BubbleGroup::middle), QStringLiteral("BubbleGroup.middle"));
}
