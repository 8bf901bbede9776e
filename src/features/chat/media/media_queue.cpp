#include "features/chat/media/media_queue.h"

#include <QSet>
#include <algorithm>

namespace talemo::chat {

namespace {

bool sameItem(const MediaViewerItem& a, const MediaViewerItem& b) {
    if (a.attachment.id) return b.attachment.id == a.attachment.id;
    return a.attachment.url == b.attachment.url;
}

bool isQueueMedia(const contracts::AttachmentPayload& a) {
    if (a.withheld) return false;
    return isViewableMedia(a);
}

}  // namespace

bool olderMessageId(const QString& a, const QString& b) {
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

MediaQueue::MediaQueue(const std::vector<conversations::UiMessage>& held,
                       const std::vector<MediaViewerItem>& opened, int openedIndex, FetchPage fetchPage,
                       AuthorLookup authorLookup)
    : fetchPage_(std::move(fetchPage)), authorLookup_(std::move(authorLookup)) {
    const int given = opened.empty() ? 0 : std::clamp(openedIndex, 0, int(opened.size()) - 1);
    if (!opened.empty()) conversationId_ = opened[std::size_t(given)].conversationId;
    std::vector<MediaViewerItem> seeded;
    if (conversationId_) {
        std::vector<const conversations::UiMessage*> sorted;
        for (const auto& m : held)
            if (m.conversationId == *conversationId_) sorted.push_back(&m);
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto* a, const auto* b) { return olderMessageId(a->id, b->id); });
        for (const auto* m : sorted)
            for (auto& item : mediaViewerItemsOf(*m)) seeded.push_back(std::move(item));
    }
    int p = -1;
    if (!opened.empty())
        for (std::size_t i = 0; i < seeded.size(); ++i)
            if (sameItem(seeded[i], opened[std::size_t(given)])) {
                p = int(i);
                break;
            }
    if (!conversationId_ || p < 0) {
        items_ = opened;
        index_ = anchor_ = given;
    } else {
        items_ = std::move(seeded);
        index_ = anchor_ = p;
    }
    bool mixed = false;
    for (const auto& item : opened)
        if (item.messageId != opened.front().messageId) mixed = true;
    exhausted_ = !conversationId_ || items_.empty() || !items_.front().messageId ||
                 (p < 0 && opened.size() >= 2 && mixed);
}

void MediaQueue::select(int i) {
    if (i == index_ || i < 0 || i >= int(items_.size())) return;
    index_ = i;
    if (onChanged) onChanged();
}

void MediaQueue::mutate(
    const std::function<std::vector<MediaViewerItem>(const std::vector<MediaViewerItem>&)>& change) {
    if (items_.empty()) return;
    const MediaViewerItem current = items_[std::size_t(index_)];
    const int before = index_;
    const int distance = anchor_ - before;
    items_ = change(items_);
    if (items_.empty()) {
        index_ = anchor_ = 0;
    } else {
        int p = before;
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (sameItem(items_[i], current)) {
                p = int(i);
                break;
            }
        index_ = std::clamp(p, 0, int(items_.size()) - 1);
        anchor_ = std::clamp(index_ + distance, 0, int(items_.size()));
    }
    if (!disposed_ && onChanged) onChanged();
}

std::vector<MediaViewerItem> MediaQueue::olderItems(
    const contracts::ConversationMediaPagePayload& page) const {
    std::vector<std::vector<const contracts::ConversationMediaItemPayload*>> groups;
    for (const auto& item : page.items) {
        if (groups.empty() || groups.back().front()->messageId != item.messageId) groups.emplace_back();
        groups.back().push_back(&item);
    }
    QSet<QString> known;
    for (const auto& item : items_)
        if (item.attachment.id) known.insert(*item.attachment.id);
    std::vector<MediaViewerItem> out;
    for (auto g = groups.rbegin(); g != groups.rend(); ++g)
        for (const auto* item : *g) {
            const auto& a = item->attachment;
            if (!isQueueMedia(a) || (a.id && known.contains(*a.id))) continue;
            out.push_back({a, authorLookup_ ? authorLookup_(item->authorId) : std::nullopt, item->messageId,
                           conversationId_, item->createdAt, QString()});
        }
    return out;
}

QCoro::Task<> MediaQueue::loadOlder(std::shared_ptr<MediaQueue> queue) {
    if (!queue->conversationId_ || queue->exhausted_ || queue->loading_ || queue->disposed_) co_return;
    if (queue->items_.empty() || !queue->fetchPage_) co_return;
    queue->loading_ = true;
    std::optional<QString> cursor = queue->items_.front().messageId;
    try {
        for (int round = 0; round < 4 && cursor; ++round) {
            auto fetch = queue->fetchPage_(*queue->conversationId_, *cursor, 50);
            const contracts::ConversationMediaPagePayload page = co_await std::move(fetch);
            if (queue->disposed_) break;
            if (page.items.empty()) {
                queue->exhausted_ = true;
                break;
            }
            auto older = queue->olderItems(page);
            if (!older.empty()) {
                queue->mutate([&older](const std::vector<MediaViewerItem>& items) {
                    std::vector<MediaViewerItem> next = older;
                    next.insert(next.end(), items.begin(), items.end());
                    return next;
                });
                break;
            }
            cursor = page.items[page.items.size() - 1].messageId;
        }
    } catch (...) {
        // A failed page leaves the queue as it was; the next call asks again.
    }
    queue->loading_ = false;
}

void MediaQueue::applyMessage(const conversations::UiMessage& message) {
    if (!conversationId_ || message.conversationId != *conversationId_) return;
    const std::vector<MediaViewerItem> fresh = mediaViewerItemsOf(message);
    int p = -1;
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].messageId == message.id) {
            p = int(i);
            break;
        }
    if (p >= 0) {
        mutate([&](const std::vector<MediaViewerItem>& items) {
            std::vector<MediaViewerItem> next;
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (int(i) == p) next.insert(next.end(), fresh.begin(), fresh.end());
                if (items[i].messageId != message.id) next.push_back(items[i]);
            }
            return next;
        });
        return;
    }
    if (fresh.empty() || items_.empty() || !items_.back().messageId ||
        !olderMessageId(*items_.back().messageId, message.id))
        return;
    mutate([&](const std::vector<MediaViewerItem>& items) {
        std::vector<MediaViewerItem> next = items;
        next.insert(next.end(), fresh.begin(), fresh.end());
        return next;
    });
}

void MediaQueue::removeMessage(const QString& messageId) {
    if (std::none_of(items_.begin(), items_.end(), [&](const auto& i) { return i.messageId == messageId; }))
        return;
    mutate([&](const std::vector<MediaViewerItem>& items) {
        std::vector<MediaViewerItem> next;
        for (const auto& i : items)
            if (i.messageId != messageId) next.push_back(i);
        return next;
    });
}

int MediaQueue::albumStart(int i) const {
    const auto& id = items_.at(std::size_t(i)).messageId;
    if (!id) return conversationId_ ? i : 0;
    int j = i;
    while (j > 0 && items_[std::size_t(j - 1)].messageId == id) --j;
    return j;
}

int MediaQueue::albumLength(int i) const {
    const auto& id = items_.at(std::size_t(i)).messageId;
    if (!id) return conversationId_ ? 1 : int(items_.size());
    int n = 0;
    for (int j = albumStart(i); j < int(items_.size()) && items_[std::size_t(j)].messageId == id; ++j) ++n;
    return n;
}

void MediaQueue::dispose() {
    disposed_ = true;
    onChanged = nullptr;
}

}  // namespace talemo::chat
