#include "features/conversations/data/outbox_rows.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "features/conversations/outbox/outbox_controller.h"

namespace talemo::conversations {

OutboxRow outboxRowOf(const OutboxItem& item) {
    OutboxRow row{.message = {},
                  .seq = item.seq,
                  .afterId = item.afterId,
                  .anchored = item.anchored,
                  .createdAt = conversations::isoMsText(item.shownAt)};
    if (item.phase == OutboxPhase::acked && item.stored) {
        contracts::MessagePayload stored = *item.stored;
        if (!stored.clientId) stored.clientId = item.clientId;
        row.message = uiMessageFromPayload(stored, item.conversationId);
        row.message.editRare().clientId = stored.clientId;
        row.message.sendState = MessageSendState::sent;
        return row;
    }
    UiMessage& m = row.message;
    m.id = conversations::localMessageId(item.clientId);
    m.conversationId = item.conversationId;
    m.authorId = item.ownerId;
    // The name the stored copy will carry, so the row does not change its header when it is confirmed.
    const QString name = item.author.displayName.isEmpty() ? item.author.username : item.author.displayName;
    if (!name.isEmpty()) m.authorDisplayName = name;
    if (!item.author.username.isEmpty()) m.authorUsername = item.author.username;
    m.authorDiscriminator = item.author.discriminator;
    m.authorAvatarId = item.author.avatarId;
    m.authorGuest = item.author.guest;
    m.content = readContent(item.conversationId, item.content);
    m.createdAt = row.createdAt;
    if (item.voice) {
        m.attachments = json::List<contracts::AttachmentPayload>{item.voice->localAttachment()};
    } else {
        const json::List<contracts::AttachmentPayload> given(item.attachments);
        std::vector<contracts::AttachmentPayload> all;
        for (const auto& a : readAttachments(item.conversationId, item.content, given)) all.push_back(a);
        for (const auto& file : item.files) all.push_back(file.localAttachment());
        m.attachments = json::List<contracts::AttachmentPayload>(std::move(all));
    }
    m.mentions = mentionsForContent(item.content);
    if (auto preview = readReplyPreview(item.conversationId, item.replyPreview))
        m.editRare().replyTo = std::make_shared<const contracts::ReplyPreviewPayload>(std::move(*preview));
    if (item.sticker) m.editRare().sticker = std::make_shared<const contracts::StickerPayload>(*item.sticker);
    m.editRare().color = item.color;
    m.editRare().aiSource = item.aiSource;
    m.editRare().clientId = item.clientId;
    m.kind = 0;
    m.isFirst = true;
    m.sendState = item.phase == OutboxPhase::failed ? MessageSendState::failed : MessageSendState::sending;
    return row;
}

std::vector<OutboxRow> outboxRowsOf(const std::vector<OutboxItem>& items) {
    std::vector<OutboxRow> rows;
    rows.reserve(items.size());
    for (const OutboxItem& item : items)
        if (!item.cancelled) rows.push_back(outboxRowOf(item));
    return rows;
}

const state::ProviderFamily<std::vector<OutboxRow>, QString> outboxRowsProvider(
    "outboxRowsProvider",
    [](state::Ref& ref, const QString& conversationId) {
        const auto items = ref.select(
            conversations::outboxControllerProvider,
            [conversationId](const conversations::OutboxState& s) { return s.itemsOf(conversationId); });
        return items ? outboxRowsOf(*items) : std::vector<OutboxRow>{};
    },
    state::Disposal::autoDispose);

QString renderKeyOf(const UiMessage& message, const std::optional<QString>& myUserId) {
    if (message.clientId() && myUserId && message.authorId == *myUserId)
        return QStringLiteral("c:") + *message.clientId();
    return message.id;
}

namespace {

// A page seen through size() and at(i).
struct VectorPage {
    const std::vector<UiMessage>& items;
    std::size_t size() const { return items.size(); }
    const UiMessage& at(std::size_t i) const { return items[i]; }
};

struct BucketPage {
    const MessageBucket& bucket;
    std::size_t size() const { return bucket.size(); }
    const UiMessage& at(std::size_t i) const { return *bucket.find(bucket.order().at(i)); }
};

bool numeric(const std::optional<QString>& id) {
    return id && isDecimalId(*id);
}

template <class Page>
std::size_t indexAfter(const Page& page, const QString& id) {
    for (std::size_t i = page.size(); i > 0; --i) {
        const QString& own = page.at(i - 1).id;
        if (!isDecimalId(own)) return i;
        if (compareIds(own, id) <= 0) return i;
    }
    return 0;
}

// The extent of the page: its first and last ids as numbers (none when empty or not decimal).
struct PageWindow {
    bool hasMore = false;
    bool hasMoreNewer = false;
    std::optional<QString> first;
    std::optional<QString> last;

    bool beforePage(const QString& id) const { return hasMore && first && compareIds(id, *first) < 0; }
    bool contains(const QString& id) const {
        return first && last && compareIds(*first, id) <= 0 && compareIds(id, *last) <= 0;
    }
};

template <class Page>
std::optional<std::size_t> spotOf(const OutboxRow& row, const Page& page, const PageWindow& window) {
    const std::size_t n = page.size();
    std::optional<QString> id;
    if (row.message.sendState == MessageSendState::sent) {
        if (isDecimalId(row.message.id)) id = row.message.id;
        if (window.hasMoreNewer) {
            if (!id || !window.contains(*id)) return std::nullopt;
            return indexAfter(page, *id);
        }
        if (!id) return n;
        if (window.beforePage(*id)) return std::nullopt;
        return indexAfter(page, *id);
    }
    if (row.anchored && numeric(row.afterId)) id = row.afterId;
    if (window.hasMoreNewer) {
        if (!id || !window.contains(*id)) return std::nullopt;
        return indexAfter(page, *id);
    }
    if (!id || window.beforePage(*id)) return n;
    return indexAfter(page, *id);
}

template <class Page>
std::vector<OutboxSpot> place(const Page& page, const BucketFlags& flags,
                              const std::vector<OutboxRow>& rows) {
    std::vector<OutboxSpot> spots;
    if (rows.empty()) return spots;
    const std::size_t n = page.size();
    if (flags.loading && n == 0) return spots;
    // The client ids the rows carry: one pass over the page finds their stored copies.
    std::set<QString> rowClientIds;
    for (const OutboxRow& row : rows)
        if (row.message.clientId()) rowClientIds.insert(*row.message.clientId());
    std::set<std::pair<QString, QString>> storedCopies;  // author id, client id
    std::set<QString> rowIds;
    for (const OutboxRow& row : rows) rowIds.insert(row.message.id);
    std::set<QString> pageIds;
    for (std::size_t i = 0; i < n; ++i) {
        const UiMessage& m = page.at(i);
        if (rowIds.count(m.id)) pageIds.insert(m.id);
        if (m.clientId() && rowClientIds.count(*m.clientId()))
            storedCopies.emplace(m.authorId, *m.clientId());
    }
    PageWindow window;
    window.hasMore = flags.hasMore;
    window.hasMoreNewer = flags.hasMoreNewer;
    if (n > 0) {
        if (isDecimalId(page.at(0).id)) window.first = page.at(0).id;
        if (isDecimalId(page.at(n - 1).id)) window.last = page.at(n - 1).id;
    }
    struct Placed {
        std::size_t spot;
        std::int64_t seq;
        std::size_t input;
    };
    std::vector<Placed> placed;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const OutboxRow& row = rows[i];
        if (row.message.clientId() && storedCopies.count({row.message.authorId, *row.message.clientId()}))
            continue;
        if (pageIds.count(row.message.id)) continue;
        const auto spot = spotOf(row, page, window);
        if (!spot) continue;
        placed.push_back({*spot, row.seq, i});
    }
    std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        if (a.spot != b.spot) return a.spot < b.spot;
        if (a.seq != b.seq) return a.seq < b.seq;
        return a.input < b.input;
    });
    spots.reserve(placed.size());
    for (const Placed& p : placed) spots.push_back({p.spot, rows[p.input]});
    return spots;
}

}  // namespace

std::size_t indexAfterMessageId(const std::vector<UiMessage>& page, const QString& id) {
    return indexAfter(VectorPage{page}, id);
}

std::vector<OutboxSpot> placeOutboxRows(const MessageBucket& bucket, const BucketFlags& flags,
                                        const std::vector<OutboxRow>& rows) {
    return place(BucketPage{bucket}, flags, rows);
}

std::vector<OutboxSpot> placeOutboxRows(const std::vector<UiMessage>& page, const BucketFlags& flags,
                                        const std::vector<OutboxRow>& rows) {
    return place(VectorPage{page}, flags, rows);
}

std::vector<UiMessage> mergeOutboxRows(const std::vector<UiMessage>& page, const BucketFlags& flags,
                                       const std::vector<OutboxRow>& rows) {
    const std::vector<OutboxSpot> spots = placeOutboxRows(page, flags, rows);
    if (spots.empty()) return page;
    std::vector<UiMessage> out;
    out.reserve(page.size() + spots.size());
    std::size_t next = 0;
    for (std::size_t k = 0; k <= page.size(); ++k) {
        while (next < spots.size() && spots[next].before == k) out.push_back(spots[next++].row.message);
        if (k < page.size()) out.push_back(page[k]);
    }
    return out;
}

}  // namespace talemo::conversations
