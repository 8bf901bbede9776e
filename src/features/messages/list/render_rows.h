#pragma once

// The render rows of a message list: the conversation's messages (stored and pending, merged oldest first)
// turned into a flat, oldest-first sequence of rows: a date row before the first message of every local
// day, at most one "new messages" row before the first unread message of another person, and one message
// row per message with its grouping facts (author run, bubble run, day).

#include <QDateTime>
#include <QString>
#include <optional>
#include <variant>
#include <vector>

#include "features/messages/data/ui_message.h"

namespace talemo::messages {

// Where a message stands in a run of bubbles.
enum class BubbleGroup { first, middle, last, single };

// "BubbleGroup." and the value's name.
QString toString(BubbleGroup group);

struct DateRow {
    QString key;    // "date:" day key ":" render key of the day's first message
    QString label;  // the day label of the messages that follow
    bool operator==(const DateRow&) const = default;
};

struct UnreadRow {
    QString key;  // "unread:" and the render key of the message below
    bool operator==(const UnreadRow&) const = default;
};

struct MessageRow {
    QString key;  // the message's render key
    UiMessage message;
    std::optional<BubbleGroup> group;  // none for call events and stickers
    bool afterSeparator = false;       // a date row or the unread row stands directly above
    bool continues = false;            // continues the previous message's author run
    QString dayLabel;                  // empty when the message has no readable time
    bool headsRun = true;
    bool endsRun = true;
    bool operator==(const MessageRow&) const = default;
};

using MessageRenderRow = std::variant<DateRow, UnreadRow, MessageRow>;

const QString& keyOf(const MessageRenderRow& row);

// The row key of a message: "c:" and the client id for the signed-in user's own message that carries one
// (a pending row and the stored message that replaces it keep one identity), else the message id.
QString renderKeyOf(const UiMessage& message, const std::optional<QString>& myUserId);

// Pure: the same inputs give the same rows. `language` "ru" selects Russian day texts, any other English.
std::vector<MessageRenderRow> buildMessageRenderRows(const std::vector<UiMessage>& messages,
                                                     const QString& language, const QDateTime& now,
                                                     const std::optional<QString>& myUserId, bool showDivider,
                                                     const std::optional<QString>& dividerAfterId);

// "Today", "Yesterday", a weekday, else day and month (with the year when it is not this year's).
QString formatDayLabel(const QDateTime& local, const QString& language, const QDateTime& now);
// "March 5, 2024" / "5 марта 2024".
QString formatDateLabel(const QDateTime& local, const QString& language);
// "March 5" / "5 марта", or the full date when the year differs from now's.
QString formatDayMonth(const QDateTime& local, const QString& language, const QDateTime& now);

}  // namespace talemo::messages
