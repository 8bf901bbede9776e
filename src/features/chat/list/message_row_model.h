#pragma once

// The rows of a message list from its input: the render rows of the conversation's messages (date rows,
// the unread row, the message rows), the keys the painted list shows (the top item, the rows, the tail) and
// the change set by row key that turns the rows shown so far into the new ones. A change the host
// describes exactly (messages replaced in place and added after the last one) or an older page placed
// before the shown messages builds rows for the changed messages only; anything else builds every row
// again and compares.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/state/keyed_store.h"
#include "features/chat/list/list_items.h"
#include "features/chat/list/render_rows.h"

namespace talemo::chat {

struct MessageListInput;

inline const MessageRow* messageRowOf(const MessageRenderRow& row) {
    return std::get_if<MessageRow>(&row);
}

class MessageRowModel {
public:
    // The place a row keeps on screen across a change: its key and its top (in the viewport).
    using Keep = std::optional<std::pair<QString, int>>;
    // Where the first shown row that stays stands, when an older page must not move the reader's rows
    // (none: the rows may move).
    using KeepOf = std::function<Keep(const QString& key)>;

    // What a change of the input does to the rows.
    struct Update {
        state::KeyedChanges<QString> changes;
        Keep keep;
        // Rows left the list (their fade states go with them).
        bool rowsLeft = false;
        // The rows' messages changed (quick reactions may have settled; hover bars follow their messages).
        bool messagesChanged = false;
    };

    // `heights` is the list's book of laid-out heights: rows that leave are forgotten there.
    explicit MessageRowModel(std::shared_ptr<HeightBook> heights) : heights_(std::move(heights)) {}

    // The rows of `in` (whose messages are the list's now) built at `now`. `replacedOld` names the
    // messages the host replaced in place (as they were) with `shownBefore` messages shown before them;
    // `was` the messages the rows shown so far were built from, when the input replaced them whole.
    // `everything` (the rows' environment changed) resets the painted list instead of changing it.
    Update rebuild(const MessageListInput& in, const QDateTime& now,
                   const std::vector<std::pair<std::size_t, conversations::UiMessage>>* replacedOld,
                   std::size_t shownBefore, const std::vector<conversations::UiMessage>* was, bool everything,
                   const KeepOf& keepOf);

    // The input's highlight and edited message now shown (the next change compares with them).
    void noteShown(const MessageListInput& in);

    const std::vector<MessageRenderRow>& rows() const { return rows_; }
    const std::vector<QString>& keys() const { return keys_; }
    // The place of a row in rows() by its key; none when it is not listed.
    std::optional<std::size_t> indexOf(const QString& key) const {
        const auto found = rowIndex_.find(key);
        if (found == rowIndex_.end()) return std::nullopt;
        return found->second;
    }
    bool listed(const QString& key) const { return rowIndex_.count(key) > 0; }
    const std::unordered_map<QString, std::size_t>& rowIndex() const { return rowIndex_; }

private:
    // The rows of a change the host described; none (nothing changed) when it reaches further.
    std::optional<Update> rebuildTail(
        const MessageListInput& in,
        const std::vector<std::pair<std::size_t, conversations::UiMessage>>& replacedOld,
        std::size_t shownBefore);
    // The rows of an older page placed before the shown messages; none when the change is anything else.
    std::optional<Update> rebuildHead(const MessageListInput& in, const QDateTime& now,
                                      const std::vector<conversations::UiMessage>& was, const KeepOf& keepOf);
    // `wasAt`: the message a row shown so far was built from, by its place.
    Update applyRows(const MessageListInput& in, std::vector<MessageRenderRow> next, bool everything,
                     const std::function<const conversations::UiMessage*(std::size_t)>& wasAt,
                     const KeepOf& keepOf);
    bool sameBuild(const MessageListInput& in) const;

    std::shared_ptr<HeightBook> heights_;
    std::vector<MessageRenderRow> rows_;
    // The builder of rows_, at their last message (none until rows are built).
    std::optional<MessageRowsBuilder> builder_;
    std::unordered_map<QString, std::size_t> rowIndex_;
    std::vector<QString> keys_{kListTopKey, kListTailKey};  // the top item, the rows, the tail
    QDate rowsDay_;
    QString lastHighlight_;
    QString lastEditing_;
};

}  // namespace talemo::chat
