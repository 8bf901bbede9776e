#include "features/chat/list/message_row_model.h"

#include <algorithm>
#include <unordered_set>
#include <variant>

#include "features/chat/list/message_list_view.h"
#include "features/conversations/data/outbox_rows.h"

namespace talemo::chat {

namespace {

// Two rows alike but for where their messages sit in their lists (an older page moves every place).
bool sameRowFacts(const MessageRenderRow& a, const MessageRenderRow& b) {
    const auto* x = std::get_if<MessageRow>(&a);
    const auto* y = std::get_if<MessageRow>(&b);
    if (!x || !y) return a == b;
    return x->key == y->key && x->group == y->group && x->afterSeparator == y->afterSeparator &&
           x->continues == y->continues && x->dayLabel == y->dayLabel && x->headsRun == y->headsRun &&
           x->endsRun == y->endsRun;
}

// Two rows alike in what their own message and the ones before it decide (a message row's place in its bubble
// run and whether it ends its author run wait for the message after it).
bool sameLeadingFacts(const MessageRenderRow& a, const MessageRenderRow& b) {
    const auto* x = std::get_if<MessageRow>(&a);
    const auto* y = std::get_if<MessageRow>(&b);
    if (!x || !y) return a == b;
    const auto starts = [](const MessageRow& r) {
        return r.group == BubbleGroup::single || r.group == BubbleGroup::first;
    };
    return x->key == y->key && x->group.has_value() == y->group.has_value() && starts(*x) == starts(*y) &&
           x->afterSeparator == y->afterSeparator && x->continues == y->continues &&
           x->dayLabel == y->dayLabel && x->headsRun == y->headsRun;
}

}  // namespace

MessageRowModel::Update MessageRowModel::rebuild(
    const MessageListInput& in, const QDateTime& now,
    const std::vector<std::pair<std::size_t, conversations::UiMessage>>* replacedOld, std::size_t shownBefore,
    const std::vector<conversations::UiMessage>* was, bool everything, const KeepOf& keepOf) {
    rowsDay_ = now.date();
    if (replacedOld && !everything)
        if (auto update = rebuildTail(in, *replacedOld, shownBefore)) return std::move(*update);
    if (was && !everything)
        if (auto update = rebuildHead(in, now, *was, keepOf)) return std::move(*update);
    builder_.emplace(in.language, now, in.myUserId, in.showDivider, in.dividerAfterId);
    std::vector<MessageRenderRow> next;
    next.reserve(in.messages.size() + in.messages.size() / 16 + 2);
    for (std::size_t i = 0; i < in.messages.size(); ++i) builder_->add(in.messages[i], i, next);
    builder_->finish();
    // The rows shown so far name messages of the list they were built from: the one replaced whole, or
    // this one with the replaced messages as they were.
    std::unordered_map<std::size_t, const conversations::UiMessage*> earlier;
    if (replacedOld)
        for (const auto& [index, old] : *replacedOld) earlier.emplace(index, &old);
    const std::vector<conversations::UiMessage>& list = was ? *was : in.messages;
    const std::size_t shown = was ? was->size() : replacedOld ? shownBefore : in.messages.size();
    return applyRows(
        in, std::move(next), everything,
        [&](std::size_t at) -> const conversations::UiMessage* {
            if (auto found = earlier.find(at); found != earlier.end()) return found->second;
            return at < shown && at < list.size() ? &list[at] : nullptr;
        },
        keepOf);
}

void MessageRowModel::noteShown(const MessageListInput& in) {
    lastHighlight_ = in.highlightId.value_or(QString());
    lastEditing_ = in.editingId.value_or(QString());
}

bool MessageRowModel::sameBuild(const MessageListInput& in) const {
    return builder_->sameInputs(in.language, rowsDay_, in.myUserId, in.showDivider, in.dividerAfterId) &&
           lastHighlight_ == in.highlightId.value_or(QString()) &&
           lastEditing_ == in.editingId.value_or(QString());
}

// The rows of a change the host described: replaced messages that keep their place get their row's message
// changed, added ones get their rows from the builder where it stopped. False (nothing changed) when the
// change reaches further and every row must be built again.
std::optional<MessageRowModel::Update> MessageRowModel::rebuildTail(
    const MessageListInput& in,
    const std::vector<std::pair<std::size_t, conversations::UiMessage>>& replacedOld,
    std::size_t shownBefore) {
    if (!builder_ || shownBefore == 0 || rows_.empty() || !sameBuild(in)) return std::nullopt;
    // Where each replaced message's row is; all are checked before anything changes.
    std::vector<std::pair<std::size_t, std::size_t>> edits;  // row index, message index
    edits.reserve(replacedOld.size());
    for (const auto& [index, old] : replacedOld) {
        const conversations::UiMessage& now = in.messages[index];
        if (!sameRowPlace(old, now)) return std::nullopt;
        auto found = rowIndex_.find(conversations::renderKeyOf(now, in.myUserId));
        if (found == rowIndex_.end()) return std::nullopt;
        const auto* row = messageRowOf(rows_[found->second]);
        if (!row || row->at != index) return std::nullopt;
        edits.emplace_back(found->second, index);
    }
    state::KeyedChanges<QString> changes;
    for (const auto& [row, index] : edits) {
        // The row reads its message from the list, where it is replaced already.
        changes.updated.emplace_back(keyOf(rows_[row]), state::kAllChanges);
    }
    const std::size_t firstNew = rows_.size();
    for (std::size_t i = shownBefore; i < in.messages.size(); ++i) {
        if (auto changed = builder_->add(in.messages[i], i, rows_); changed && *changed < firstNew) {
            const QString& key = keyOf(rows_[*changed]);
            const bool listed = std::any_of(changes.updated.begin(), changes.updated.end(),
                                            [&](const auto& u) { return u.first == key; });
            if (!listed) changes.updated.emplace_back(key, state::kAllChanges);
        }
    }
    builder_->finish();
    keys_.pop_back();  // the tail
    for (std::size_t j = firstNew; j < rows_.size(); ++j) {
        const QString& key = keyOf(rows_[j]);
        rowIndex_.emplace(key, j);
        keys_.push_back(key);
        changes.inserted.push_back(key);
    }
    keys_.push_back(kListTailKey);
    Update update;
    update.changes = std::move(changes);
    return update;
}

// The rows of an older page placed before the shown messages (the new input is older messages followed by
// exactly the shown ones): rows are built for the page and for the first shown message (whose date row and
// place in its runs may change), and the rows of the other shown messages stay, their places moved. None
// (nothing changed) when the change is anything else or reaches further: every row is then built again.
std::optional<MessageRowModel::Update> MessageRowModel::rebuildHead(
    const MessageListInput& in, const QDateTime& now, const std::vector<conversations::UiMessage>& was,
    const KeepOf& keepOf) {
    const std::vector<conversations::UiMessage>& messages = in.messages;
    if (!builder_ || was.empty() || rows_.empty() || messages.size() <= was.size() || !sameBuild(in))
        return std::nullopt;
    const std::size_t added = messages.size() - was.size();
    for (std::size_t i = 0; i < was.size(); ++i) {
        if (!(messages[added + i] == was[i])) return std::nullopt;
    }
    // The shown rows of the first shown message (its date row, the unread row, its own row) and of the
    // second.
    std::size_t firstEnd = 0;  // one past the first shown message's row
    while (firstEnd < rows_.size() && !messageRowOf(rows_[firstEnd])) ++firstEnd;
    if (firstEnd == rows_.size() || messageRowOf(rows_[firstEnd])->at != 0) return std::nullopt;
    ++firstEnd;
    std::size_t secondEnd = firstEnd;
    if (was.size() > 1) {
        while (secondEnd < rows_.size() && !messageRowOf(rows_[secondEnd])) ++secondEnd;
        if (secondEnd == rows_.size() || messageRowOf(rows_[secondEnd])->at != 1) return std::nullopt;
        ++secondEnd;
    }
    // The page and the first shown message; the second one settles the first one's place in its runs and
    // must come out as it is shown, else the change reaches further.
    MessageRowsBuilder head(in.language, now, in.myUserId, in.showDivider, in.dividerAfterId);
    std::vector<MessageRenderRow> rows;
    for (std::size_t i = 0; i <= added; ++i) head.add(messages[i], i, rows);
    const std::size_t headEnd = rows.size();
    if (was.size() > 1) {
        head.add(messages[added + 1], added + 1, rows);
        if (rows.size() - headEnd != secondEnd - firstEnd) return std::nullopt;
        for (std::size_t j = 0; j < secondEnd - firstEnd; ++j) {
            if (!sameLeadingFacts(rows[headEnd + j], rows_[firstEnd + j])) return std::nullopt;
        }
        rows.resize(headEnd);
    }
    head.finish();
    std::unordered_map<QString, std::size_t> firstShown;  // the first shown message's rows, by key
    for (std::size_t j = 0; j < firstEnd; ++j) firstShown.emplace(keyOf(rows_[j]), j);
    for (std::size_t j = 0; j < rows.size(); ++j) {
        // The unread row moving into the page, or a key that a later shown row has too, reaches further.
        if (std::holds_alternative<UnreadRow>(rows[j]) && !firstShown.count(keyOf(rows[j])))
            return std::nullopt;
        if (!firstShown.count(keyOf(rows[j])) && rowIndex_.count(keyOf(rows[j]))) return std::nullopt;
    }

    state::KeyedChanges<QString> changes;
    std::unordered_set<QString> headKeys;
    headKeys.reserve(rows.size());
    for (const MessageRenderRow& row : rows) {
        const QString& key = keyOf(row);
        headKeys.insert(key);
        auto shown = firstShown.find(key);
        if (shown == firstShown.end()) {
            changes.inserted.push_back(key);
        } else if (!sameRowFacts(row, rows_[shown->second])) {
            changes.updated.emplace_back(key, state::kAllChanges);
        }
    }
    for (std::size_t j = 0; j < firstEnd; ++j) {
        const QString& key = keyOf(rows_[j]);
        if (headKeys.count(key)) continue;
        changes.removed.push_back(key);
        heights_->forget(key);
    }
    // While the reader is at the oldest end the page would otherwise land where the reader's rows are:
    // the first shown row that stays keeps its place.
    Keep keep;
    for (std::size_t j = 0; j < rows_.size(); ++j) {
        const QString& key = keyOf(rows_[j]);
        if (j < firstEnd && !headKeys.count(key)) continue;
        keep = keepOf(key);
        break;
    }

    builder_->takeKeysOf(head);
    const std::size_t kept = rows_.size() - firstEnd;
    rows.reserve(rows.size() + kept);
    for (std::size_t j = firstEnd; j < rows_.size(); ++j) {
        MessageRenderRow& row = rows.emplace_back(std::move(rows_[j]));
        if (auto* m = std::get_if<MessageRow>(&row)) m->at += added;
    }
    rows_ = std::move(rows);
    rowIndex_.clear();
    rowIndex_.reserve(rows_.size());
    keys_.clear();
    keys_.reserve(rows_.size() + 2);
    keys_.push_back(kListTopKey);
    for (std::size_t j = 0; j < rows_.size(); ++j) {
        rowIndex_.emplace(keyOf(rows_[j]), j);
        keys_.push_back(keyOf(rows_[j]));
    }
    keys_.push_back(kListTailKey);
    Update update;
    update.rowsLeft = !changes.removed.empty();
    update.messagesChanged = true;
    update.changes = std::move(changes);
    update.keep = std::move(keep);
    return update;
}

MessageRowModel::Update MessageRowModel::applyRows(
    const MessageListInput& in, std::vector<MessageRenderRow> next, bool everything,
    const std::function<const conversations::UiMessage*(std::size_t)>& wasAt, const KeepOf& keepOf) {
    std::unordered_map<QString, std::size_t> nextIndex;
    nextIndex.reserve(next.size());
    for (std::size_t i = 0; i < next.size(); ++i) nextIndex.emplace(keyOf(next[i]), i);

    state::KeyedChanges<QString> changes;
    if (everything) {
        changes.reset = true;
        // The heights of rows that leave are forgotten here too, so the book holds only what is listed.
        for (const MessageRenderRow& row : rows_)
            if (!nextIndex.count(keyOf(row))) heights_->forget(keyOf(row));
    } else {
        std::vector<QString> commonOld;
        commonOld.reserve(rows_.size());
        for (const MessageRenderRow& row : rows_) {
            const QString& key = keyOf(row);
            auto found = nextIndex.find(key);
            if (found == nextIndex.end()) {
                changes.removed.push_back(key);
                heights_->forget(key);
            } else {
                commonOld.push_back(key);
                const MessageRow* m = messageRowOf(row);
                const conversations::UiMessage* was = m ? wasAt(m->at) : nullptr;
                const MessageRow* now = messageRowOf(next[found->second]);
                const bool highlightMoved =
                    was && ((was->id == lastHighlight_) != (was->id == in.highlightId.value_or(QString())) ||
                            (was->id == lastEditing_) != (was->id == in.editingId.value_or(QString())));
                // The same row over the same message (the rows name their messages by place).
                const bool messageChanged = m && now && (!was || !(*was == in.messages.at(now->at)));
                if (highlightMoved || messageChanged || !sameRowFacts(row, next[found->second]))
                    changes.updated.emplace_back(key, state::kAllChanges);
            }
        }
        std::size_t c = 0;
        for (const MessageRenderRow& row : next) {
            const QString& key = keyOf(row);
            if (!rowIndex_.count(key)) {
                changes.inserted.push_back(key);
                continue;
            }
            // The common keys in a new order: those out of place are moved.
            if (c < commonOld.size() && commonOld[c] != key) changes.moved.push_back(key);
            ++c;
        }
    }

    // While the reader is at the oldest end (the top item anchors the view), an older page would otherwise
    // land where the reader's rows are: the first row that stays keeps its place (a date row above it may
    // go, when the page ends on the same day).
    Keep keep;
    for (const MessageRenderRow& row : rows_) {
        const QString& key = keyOf(row);
        if (!nextIndex.count(key)) continue;
        keep = keepOf(key);
        break;
    }

    rows_ = std::move(next);
    rowIndex_ = std::move(nextIndex);
    keys_.clear();
    keys_.reserve(rows_.size() + 2);
    keys_.push_back(kListTopKey);
    for (const MessageRenderRow& row : rows_) keys_.push_back(keyOf(row));
    keys_.push_back(kListTailKey);
    Update update;
    update.changes = std::move(changes);
    update.keep = std::move(keep);
    // Rows that left the list take their fade state with them.
    update.rowsLeft = true;
    // The rows' messages changed: quick reactions may have settled, and bars follow their messages.
    update.messagesChanged = true;
    return update;
}

}  // namespace talemo::chat
