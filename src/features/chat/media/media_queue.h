#pragma once

// One conversation's pictures and videos as a viewer pages through them: seeded from the messages the
// conversation views hold, growing towards older media one page at a time, taking in new, edited and
// deleted messages while open. The current item and its distance from the pager's anchor survive every
// change, so the pager does not move when older items arrive in front of it.

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/conversation.gen.h"
#include "features/chat/media/viewer_items.h"

namespace talemo::chat {

class MediaQueue {
public:
    // One page of older media before a message id ("conversation:media").
    using FetchPage = std::function<QCoro::Task<contracts::ConversationMediaPagePayload>(
        QString conversationId, QString before, int limit)>;
    using AuthorLookup = std::function<std::optional<contracts::MessageAuthor>(const QString& authorId)>;

    MediaQueue(const std::vector<conversations::UiMessage>& held, const std::vector<MediaViewerItem>& opened,
               int openedIndex, FetchPage fetchPage, AuthorLookup authorLookup);

    const std::vector<MediaViewerItem>& items() const { return items_; }
    int index() const { return index_; }
    int anchor() const { return anchor_; }
    bool exhausted() const { return exhausted_; }
    const std::optional<QString>& conversationId() const { return conversationId_; }
    bool isEmpty() const { return items_.empty(); }

    void select(int i);
    // Prepends older media; completes normally in every case.
    static QCoro::Task<> loadOlder(std::shared_ptr<MediaQueue> queue);
    void applyMessage(const conversations::UiMessage& message);
    void removeMessage(const QString& messageId);
    int albumStart(int i) const;
    int albumLength(int i) const;
    void dispose();

    std::function<void()> onChanged;

private:
    void mutate(
        const std::function<std::vector<MediaViewerItem>(const std::vector<MediaViewerItem>&)>& change);
    std::vector<MediaViewerItem> olderItems(const contracts::ConversationMediaPagePayload& page) const;

    std::optional<QString> conversationId_;
    FetchPage fetchPage_;
    AuthorLookup authorLookup_;
    std::vector<MediaViewerItem> items_;
    int index_ = 0;
    int anchor_ = 0;
    bool exhausted_ = false;
    bool loading_ = false;
    bool disposed_ = false;
};

// Whether message id a is older than b (decimal snowflakes: shorter is older, then by characters).
bool olderMessageId(const QString& a, const QString& b);

}  // namespace talemo::chat
