#pragma once

// Message buckets: the loaded window of one conversation as the message list shows it. The rows live in a
// keyed store (one key per message id, ordered by numeric id), so a change to one message reaches the list
// as a change of that one key; the bucket's flags (older or newer pages may exist, a page is loading, the
// jump anchor, the change sequence, a repair running) are a small value the controller's state holds.
//
// The routines below are the one place where wire messages become rows and where rows change: each returns
// whether it changed anything, and touches only the keys it must. `uiMessageFromPayload` is the one
// conversion of a wire message into a row (history, live events, pins, search).

#include <QString>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/contracts/message.gen.h"
#include "core/contracts/user.gen.h"
#include "core/state/keyed_store.h"
#include "core/state/plug.h"
#include "features/conversations/data/ui_message.h"

namespace talemo::conversations {

// What changed in a row, for the change sets of a bucket's store.
inline constexpr state::ChangeFlags kMessageEdited = 1u << 0;
inline constexpr state::ChangeFlags kMessageReactions = 1u << 1;
inline constexpr state::ChangeFlags kMessagePinned = 1u << 2;
inline constexpr state::ChangeFlags kMessageListened = 1u << 3;
inline constexpr state::ChangeFlags kMessageAuthor = 1u << 4;
inline constexpr state::ChangeFlags kMessageGrouping = 1u << 5;  // isFirst
inline constexpr state::ChangeFlags kMessageCard = 1u << 6;
inline constexpr state::ChangeFlags kMessageReplyPreview = 1u << 7;

// The page size of history requests in both directions.
inline constexpr int kHistoryPageSize = 50;

// The flags of a bucket. Two empty buckets are used throughout: idle (every flag false) and loading.
struct BucketFlags {
    bool hasMore = false;       // older messages may exist before the first item
    bool hasMoreNewer = false;  // the bucket may not reach the newest message
    bool loading = false;       // a history request is in flight, or the conversation waits for the gateway
    std::optional<QString> anchorId = std::nullopt;  // the message a jump placed the window around
    std::optional<std::int64_t> seq = std::nullopt;  // the change sequence the bucket is in step with
    bool syncing = false;                            // a reconnect repair is in flight

    bool operator==(const BucketFlags&) const = default;
    static BucketFlags idle() { return {}; }
    static BucketFlags loadingEmpty() { return {.loading = true}; }
};

// The order of message ids: decimal ids by their numeric value (any length; leading zeros ignored), then
// ids that are not decimal numbers in the order they arrived. A long chat holds one key per message, so the
// key is small: one word whose top two bits say what it holds (a decimal id of up to 18 significant digits
// as its value, a longer one as its digit count, another id as its arrival), and, for a longer decimal id
// only, its significant digits as a compact text (kept in place up to 30 digits).
class MessageOrderKey {
public:
    MessageOrderKey() = default;
    // `digits` is a decimal id (digits only, at least one).
    static MessageOrderKey ofDecimal(QStringView digits);
    static MessageOrderKey ofArrival(std::uint64_t arrival) {
        MessageOrderKey k;
        k.word_ = kOther | (arrival & kValueMask);
        return k;
    }

    std::strong_ordering operator<=>(const MessageOrderKey& other) const {
        if (auto c = word_ <=> other.word_; c != 0) return c;
        if ((word_ & kRankMask) != kLong) return std::strong_ordering::equal;
        const int t = digits_.TextStorage::compare(other.digits_);
        return t < 0   ? std::strong_ordering::less
               : t > 0 ? std::strong_ordering::greater
                       : std::strong_ordering::equal;
    }
    bool operator==(const MessageOrderKey& other) const { return (*this <=> other) == 0; }

private:
    static constexpr std::uint64_t kRankMask = 3ULL << 62;
    static constexpr std::uint64_t kValueMask = ~kRankMask;
    static constexpr std::uint64_t kShort = 0;           // the value itself (below 10^18 < 2^62)
    static constexpr std::uint64_t kLong = 1ULL << 62;   // the count of significant digits
    static constexpr std::uint64_t kOther = 2ULL << 62;  // the arrival number
    std::uint64_t word_ = 0;
    json::Text digits_;  // the significant digits of a longer decimal id; empty otherwise
};

// True when `id` is a decimal integer (digits only, at least one).
bool isDecimalId(const QString& id);
// Numeric comparison of two decimal ids (arbitrary length); ids that are not decimal throw.
std::strong_ordering compareIds(const QString& a, const QString& b);
// The decimal text of id + 1; throws for an id that is not decimal.
QString idAfter(const QString& id);
// Creation-time order of two rows: the instants (ISO-8601) first, then the numeric ids; never the texts.
bool createdBefore(const UiMessage& a, const UiMessage& b);

// ---- the hooks of the safe keyring: installed while a safe key is loaded, else empty.
extern state::Plug<std::optional<QString>(const QString& conversationId, const QString& text)>
    sealedTextReader;
extern state::Plug<json::List<contracts::AttachmentPayload>(
    const QString& conversationId, const QString& text,
    const json::List<contracts::AttachmentPayload>& attachments)>
    sealedAttachmentReader;

// ---- conversion
QString readContent(const QString& conversationId, const QString& text);
json::List<contracts::AttachmentPayload> readAttachments(
    const QString& conversationId, const QString& text, const json::List<contracts::AttachmentPayload>& list);
std::optional<contracts::ReplyPreviewPayload> readReplyPreview(
    const QString& conversationId, const std::optional<contracts::ReplyPreviewPayload>& preview);
// At most 120 UTF-16 units, cut without a mark.
QString replyPreviewText(const QString& text);
std::optional<contracts::MessageMentions> mentionsForContent(const QString& text);
// The payload's own (shared) mentions when it carries them, else those its text names.
json::Optional<contracts::MessageMentions> mentionsForPayload(const contracts::MessagePayload& payload);
UiMessage uiMessageFromPayload(const contracts::MessagePayload& payload, const QString& conversationId,
                               const std::optional<QString>& prevAuthorId = std::nullopt);
// The row as a message record: id, conversation, author id, text, kind, attachments, time, client id, sticker
// and colour; every other field (the author's card, reactions, the reply, the embeds...) stays empty.
contracts::MessagePayload payloadOfRow(const UiMessage& row);
// A page's rows in page order, each grouped against the page's previous payload.
std::vector<UiMessage> mapPage(const std::vector<contracts::MessagePayload>& page,
                               const QString& conversationId);
// A voice or round note from somebody else arrives not yet listened when the server did not say.
contracts::MessagePayload withArrivalListenMark(contracts::MessagePayload payload,
                                                const std::optional<QString>& ownUserId);

// The loaded rows of one conversation. Not copyable: screens bind to its store and order for its lifetime.
class MessageBucket {
public:
    using Store = state::KeyedStore<QString, UiMessage>;

    MessageBucket();
    MessageBucket(const MessageBucket&) = delete;
    MessageBucket& operator=(const MessageBucket&) = delete;

    Store& store() { return store_; }
    const Store& store() const { return store_; }
    // The keys oldest first.
    const state::KeyedOrder<QString>& order() const { return *order_; }
    std::size_t size() const { return store_.size(); }
    bool empty() const { return store_.empty(); }
    const UiMessage* find(const QString& id) const { return store_.find(id); }
    const UiMessage* first() const;
    const UiMessage* last() const;
    // Rows oldest first (copies; for the cache and tests).
    std::vector<UiMessage> rows() const;

    // Replaces every row (a newest page, a jump window, a restored cache entry).
    void replaceAll(std::vector<UiMessage> rows);
    // Replaces every row with the conversation's newest page, keeping the live messages that arrived while
    // the page was on its way and that it does not hold (the server may answer with a page read before a
    // message it has already pushed). They stay after the page, grouped against its last row.
    void replaceWithNewestPage(std::vector<UiMessage> rows);
    void clear() { store_.clear(); }
    // Keeps the newest `keep` rows and drops the older ones (one erased key each); answers whether any went.
    bool dropOldest(std::size_t keep);

    // Inserts one stored message outside the page loaders. Unchanged when the id is present, or when the
    // message is older than the first row while older pages are not loaded (`hasMore`).
    bool insertStored(const contracts::MessagePayload& payload, const QString& conversationId, bool hasMore);
    bool remove(const QString& id);
    bool edit(const contracts::MessagePayload& payload);
    bool updateReplyPreviews(const contracts::MessagePayload& payload);
    bool updateAuthor(const contracts::UserPayload& user);
    bool markListened(const QString& id);
    bool updateReaction(const QString& id, const contracts::ReactionSummaryPayload& summary);
    bool setPinned(const QString& id, bool pinned);
    bool setCard(const QString& id, const contracts::ControlCardPayload& card);
    // An older page: rows not yet present, grouped within the page; the first row before the merge keeps
    // its grouping. Answers whether the page was full.
    bool prepend(const std::vector<contracts::MessagePayload>& page, const QString& conversationId);
    // A newer page: rows not yet present, the first grouped against the bucket's last row.
    bool appendNewer(const std::vector<contracts::MessagePayload>& page, const QString& conversationId);
    // A change set: deletions, then changed rows replaced, then newer messages inserted (dropped while the
    // bucket does not reach the newest message). Ids that are not decimal throw before anything changes.
    void applyChanges(const QString& conversationId, const std::vector<QString>& deleted,
                      const std::vector<contracts::MessagePayload>& messages, bool hasMoreNewer,
                      bool hasMore);
    // Server copies of messages: unknown ones inserted, known ones replaced (keeping a pending client id).
    void mergeSynced(const std::vector<contracts::MessagePayload>& page, const QString& conversationId,
                     bool hasMore);
    // Applies `edit` to one row with `flags`; false when the row is absent.
    bool patch(const QString& id, const std::function<UiMessage(const UiMessage&)>& edit,
               state::ChangeFlags flags);

private:
    // The row just before / after `id` in the order (which must be present).
    const UiMessage* neighbour(const QString& id, int step) const;
    // Recomputes the grouping of the row after `id` against it.
    void regroupAfter(const QString& id);
    MessageOrderKey keyOf(const QString& id);
    void insertPage(std::vector<std::pair<QString, UiMessage>> rows);

    Store store_;
    const state::KeyedOrder<QString>* order_ = nullptr;
    std::uint64_t arrivals_ = 0;
    std::unordered_map<QString, std::uint64_t> arrivalOf_;  // the arrival of each id that is not decimal
};

}  // namespace talemo::conversations
