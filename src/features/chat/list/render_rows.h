#pragma once

// The render rows of a message list: the conversation's messages (stored and pending, merged oldest first)
// turned into a flat, oldest-first sequence of rows: a date row before the first message of every local
// day, at most one "new messages" row before the first unread message of another person, and one message
// row per message with its grouping facts (author run, bubble run, day).

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

#include "features/conversations/data/ui_message.h"

namespace talemo::chat {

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
    // The message's place in the list the rows were built from (the rows share that list's messages rather
    // than hold copies: a conversation of 10,000 is built without copying one).
    std::size_t at = 0;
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

// The render rows built one message at a time, oldest first: the one definition of the rules, used for a
// whole conversation and for messages added at its newest end. A message added may change the row of the
// message before it (where it stands in its bubble run, whether it ends the author run), which `add`
// reports. After adding a conversation's messages the rows are those of buildMessageRenderRows.
class MessageRowsBuilder {
public:
    MessageRowsBuilder(QString language, const QDateTime& now, std::optional<QString> myUserId,
                       bool showDivider, std::optional<QString> dividerAfterId);

    // Appends the rows of `message`, found at `at` in the list the rows are built from (a date row, the
    // unread row, its message row) to `rows`, which holds what this builder gave so far; answers the index
    // of an earlier row it changed.
    std::optional<std::size_t> add(const conversations::UiMessage& message, std::size_t at,
                                   std::vector<MessageRenderRow>& rows);
    // Logs, once, how many messages added since the last call took a key of an earlier one.
    void finish();
    // Whether rows built now with these inputs would follow the same rules (same language, local day,
    // user and divider).
    bool sameInputs(const QString& language, const QDate& today, const std::optional<QString>& myUserId,
                    bool showDivider, const std::optional<QString>& dividerAfterId) const;
    // Takes the keys `earlier` gave (rows built for messages placed before this builder's first one), so
    // that a message added later with one of them gets a key of its own.
    void takeKeysOf(const MessageRowsBuilder& earlier);

private:
    QString language_;
    QDate today_;
    std::optional<QString> myUserId_;
    bool showDivider_ = false;
    std::optional<QString> dividerAfterId_;

    QDate dayOf(std::int64_t ms);
    bool dayValid_ = false;  // the last day found and its bounds (ms)
    std::int64_t dayStart_ = 0;
    std::int64_t dayEnd_ = 0;
    QDate day_;
    std::optional<QDate> lastDay_;
    QString lastLabel_;
    bool unreadPlaced_ = false;
    std::unordered_map<QString, int> given_;  // keys other than decimal ids given so far
    int duplicates_ = 0;
    // The previous message: what the grouping of the next one reads of it, and its row.
    bool hasPrevious_ = false;
    std::optional<std::int64_t> prevTime_;
    QString prevAuthor_;
    bool prevNamed_ = false;  // a control or webhook message
    bool prevBreaks_ = false;
    bool prevFailed_ = false;
    bool prevStart_ = true;  // starts a bubble run
    std::size_t prevRow_ = 0;
};

// Whether two versions of one message take the same place in the render rows (the same key, day, author
// run, bubble run and unread place), so that only the message in its row changes.
bool sameRowPlace(const conversations::UiMessage& a, const conversations::UiMessage& b);

// Pure: the same inputs give the same rows; a message row names its message by its place in `messages`.
// `language` "ru" selects Russian day texts, any other English.
std::vector<MessageRenderRow> buildMessageRenderRows(const std::vector<conversations::UiMessage>& messages,
                                                     const QString& language, const QDateTime& now,
                                                     const std::optional<QString>& myUserId, bool showDivider,
                                                     const std::optional<QString>& dividerAfterId);

// "Today", "Yesterday", a weekday, else day and month (with the year when it is not this year's).
QString formatDayLabel(const QDateTime& local, const QString& language, const QDateTime& now);
// "March 5, 2024" / "5 марта 2024".
QString formatDateLabel(const QDateTime& local, const QString& language);
// "March 5" / "5 марта", or the full date when the year differs from now's.
QString formatDayMonth(const QDateTime& local, const QString& language, const QDateTime& now);

}  // namespace talemo::chat
