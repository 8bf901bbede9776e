#pragma once

// MessagesController: the message state of one signed-in account. It follows the view to the open server
// channel and the open direct chat, keeps a bucket of loaded messages for each (rows in a keyed store, so
// one changed message is one changed key), their pinned messages, a cache of up to 10 conversations that
// were left, pages history older and newer, jumps to a message, repairs the open buckets after a reconnect,
// applies the pushed message events and acknowledges reading while the user can see a conversation.
//
// The message list reads:
//   - ref.watch(messagesControllerProvider): `channel` / `dm` (the bucket flags: hasMore, hasMoreNewer,
//     loading, anchorId, syncing), `channelConversationId` / `dmConversationId`, the pins, `highlightId`;
//   - ref.read(messagesControllerProvider.notifier()).channelBucket() / dmBucket(): the rows
//     (`store()`, oldest first in `order()`), fed to a KeyedListSource;
//   - loadOlder / loadNewer (and the Dm forms) near the ends, returnToLatest, jumpToMessage / requestJump.

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "core/contracts/gif.gen.h"
#include "core/contracts/message.gen.h"
#include "core/contracts/social.gen.h"
#include "core/contracts/sticker.gen.h"
#include "core/net/gateway/gateway_port.h"
#include "core/state/notifier.h"
#include "features/conversations/controller/message_ports.h"
#include "features/conversations/data/message_bucket.h"
#include "features/conversations/outbox/outbox_records.h"

namespace talemo::net {
class GatewayFeature;
}  // namespace talemo::net

namespace talemo::state {
class ClockTimer;
}  // namespace talemo::state

namespace talemo::conversations {
struct OutboxTicket;
}  // namespace talemo::conversations

namespace talemo::conversations {

// The last thing the server refused for this user, shown once per serial.
struct SendRefusal {
    QString conversationId;
    QString clientId;  // the outbox item, or "reaction:" and the message id
    QString reason;
    QDateTime createdAt;
    std::int64_t serial = 0;
    bool operator==(const SendRefusal&) const = default;
    QString toString() const;
};

// A conversation that was left, kept for a quick return: the newest kStashedRows of its messages, for the
// kStashedConversations left most recently.
inline constexpr std::size_t kStashedRows = 150;
inline constexpr std::size_t kStashedConversations = 6;
// An open conversation paged back beyond kTrimmedAbove rows keeps its newest kStashedRows once the reader is
// back at its newest end.
inline constexpr std::size_t kTrimmedAbove = 2 * kStashedRows;
struct CachedConversation {
    std::vector<UiMessage> items;
    BucketFlags flags;
    std::vector<UiMessage> pins;
    QDateTime cachedAt;
};

struct MessagesState {
    std::optional<QString> channelConversationId = std::nullopt;
    std::optional<QString> dmConversationId = std::nullopt;
    BucketFlags channel = BucketFlags::idle();
    BucketFlags dm = BucketFlags::idle();
    std::vector<UiMessage> channelPins = {};
    std::vector<UiMessage> dmPins = {};
    // Compared by entry identity: every stash makes a new entry.
    std::map<QString, std::shared_ptr<const CachedConversation>> cache = {};
    std::optional<UiMessage> replyingTo = std::nullopt;
    std::optional<QString> highlightId = std::nullopt;
    std::optional<UiMessage> editing = std::nullopt;
    std::optional<SendRefusal> refusal = std::nullopt;

    bool operator==(const MessagesState&) const = default;
};

// A message that a link, a search hit or the pinned panel wants shown.
struct PendingJump {
    QString conversationId;
    QString messageId;
};

// What a send carries besides its conversation (the options of the common enqueue step).
struct SendOptions {
    QString content = {};
    std::vector<contracts::AttachmentPayload> attachments = {};  // already uploaded
    std::vector<conversations::OutboxFile> files = {};           // still to upload
    std::optional<contracts::StickerPayload> sticker = std::nullopt;
    std::optional<QString> color = std::nullopt;
    std::optional<QString> aiSource = std::nullopt;  // "agent", "chat"
    std::optional<conversations::OutboxVoice> voice = std::nullopt;
    std::optional<conversations::OutboxGif> gif = std::nullopt;
    bool autoRetry = true;
    bool consumeReply = true;  // the reply target of this conversation goes with the send
    bool takesDraft = false;   // the composer's draft of this conversation goes with the send
};

// The message the composer's edit-last key opens: the newest own message of the live bucket that is not a
// sticker without a caption; none when there is none.
std::optional<UiMessage> pickLastEditable(const MessageBucket& bucket, const QString& userId);

// The single attachment of a pending GIF message.
contracts::AttachmentPayload gifPreviewAttachment(const contracts::GifPayload& gif);

class MessagesController : public state::Notifier<MessagesState> {
public:
    MessagesController();
    ~MessagesController() override;

    MessagesState build() override;

    const MessageBucket& channelBucket() const { return channel_; }
    const MessageBucket& dmBucket() const { return dm_; }
    MessageBucket& channelBucket() { return channel_; }
    MessageBucket& dmBucket() { return dm_; }

    // The outbox installs itself here; none runs before.
    void setOutbox(std::shared_ptr<MessagesOutboxPort> outbox);
    // Told the text of every queued send that goes out in the clear (the frequent-emoji memory counts its
    // emoji); a safe's sealed text is never told.
    void setSentTextNote(std::function<void(const QString&)> note) { sentTextNote_ = std::move(note); }
    // The emoji of a reaction the user put counts as used.
    void setReactionNote(std::function<void(const QString&)> note) { reactionNote_ = std::move(note); }

    // ---- history
    QCoro::Task<> loadOlder();
    QCoro::Task<> loadNewer();
    QCoro::Task<> loadOlderDm();
    QCoro::Task<> loadNewerDm();
    QCoro::Task<> returnToLatest(QString conversationId);
    // The reader is back at the newest end of the open channel (or direct chat): a live bucket of more than
    // kTrimmedAbove rows keeps its newest kStashedRows, and the older ones page in again (`hasMore`) when the
    // reader scrolls up there. A jump window, a bucket that loads or is repaired, or one
    // with messages selected, stays as it is.
    void dropOlderPages();
    void dropOlderPagesDm();
    QCoro::Task<std::vector<UiMessage>> loadPinned(QString conversationId);
    void forgetConversation(const QString& conversationId, bool gone);

    // ---- jumps
    QCoro::Task<bool> jumpToMessage(QString conversationId, QString messageId);
    QCoro::Task<> requestJump(QString conversationId, QString messageId);

    // ---- sending, replying and editing
    // The common step of every send: queues the item at once and returns its ticket; throws "outbox: no
    // signed-in user", "outbox: no conversation" or "outbox: vault locked" before anything changes.
    conversations::OutboxTicket enqueueSend(const QString& conversationId, SendOptions options = {});
    // A recorded voice or round video note; completes when the item is written to the stored outbox.
    QCoro::Task<> sendVoice(QString conversationId, conversations::OutboxVoice voice);
    // The composer's sends: each completes once the item is written to the stored outbox (the composer
    // lets go of the text then); fails with OutboxNotStored, the item withdrawn, when it could not be
    // written; "outbox: no conversation" when the slot's conversation is not open, "outbox: no signed-in
    // user" without an outbox.
    QCoro::Task<> sendChannelMessage(QString content,
                                     std::vector<contracts::AttachmentPayload> attachments = {},
                                     std::optional<QString> color = std::nullopt,
                                     std::vector<conversations::OutboxFile> files = {});
    QCoro::Task<> sendDmMessage(QString content, std::vector<contracts::AttachmentPayload> attachments = {},
                                std::vector<conversations::OutboxFile> files = {},
                                std::optional<QString> color = std::nullopt);
    QCoro::Task<> sendMessageTo(QString conversationId, QString content);
    QCoro::Task<> sendSticker(QString conversationId, contracts::StickerPayload sticker);
    QCoro::Task<> sendGif(QString conversationId, contracts::GifPayload gif);
    // The stored message's id; fails after 15 s without confirmation.
    QCoro::Task<QString> sendAndConfirm(QString content, QString conversationId);
    QCoro::Task<> awaitStored(conversations::OutboxTicket ticket);
    void rederiveDmPreview(const QString& conversationId,
                           const std::vector<contracts::MessagePayload>& newestPage);
    void startReply(const UiMessage& message);
    void startEdit(const UiMessage& message);
    std::optional<UiMessage> lastEditableFor(const QString& userId, bool dm) const;
    QCoro::Task<> saveEdit(QString messageId, QString content,
                           std::vector<contracts::AttachmentPayload> attachments,
                           std::optional<QString> colorKey);

    // ---- composer targets
    void clearReply();
    void clearEdit();

    // ---- actions on single messages
    QCoro::Task<> toggleReaction(QString messageId, QString emoji, bool ownPresent);
    QCoro::Task<> deleteMessage(QString messageId);
    QCoro::Task<int> deleteMessages(QStringList messageIds);
    void deleteUnsent(const QString& clientId);
    QCoro::Task<> deleteUnsentOrStored(QString clientId);
    bool unsentMayBeStored(const QString& clientId);
    void retryUnsent(const QString& clientId);
    void cancelOutboxFile(const QString& clientId, const QString& fileKey);
    // `conversationId`: the message's own conversation when the caller knows it (the pinned panel shows
    // messages that may not be loaded in either bucket).
    QCoro::Task<> setPinned(QString messageId, bool pinned,
                            std::optional<QString> conversationId = std::nullopt);
    QCoro::Task<contracts::MessageForwardResultPayload> forwardMessages(QString clientId, QString comment,
                                                                        QString fromConversationId,
                                                                        bool hideSender,
                                                                        QStringList messageIds,
                                                                        QStringList toConversationIds);
    QCoro::Task<std::vector<UiMessage>> searchMessages(QString conversationId, QString query);
    QCoro::Task<std::vector<contracts::ReactionUserPayload>> listReactionUsers(QString messageId,
                                                                               QString emoji);
    void markVoiceListened(const UiMessage& message);
    QCoro::Task<> suppressEmbeds(QString messageId);

    // The conversation of a message loaded in either bucket.
    std::optional<QString> conversationOf(const QString& messageId) const;

private:
    enum class Slot { channel, dm };
    struct Open {
        std::optional<QString> conversationId;
        std::uint64_t generation = 0;  // grows with every open of the slot
    };

    MessageBucket& bucketOf(Slot slot) { return slot == Slot::channel ? channel_ : dm_; }
    const BucketFlags& flagsOf(Slot slot) const {
        return slot == Slot::channel ? state().channel : state().dm;
    }
    Open& openOf(Slot slot) { return slot == Slot::channel ? channelOpen_ : dmOpen_; }
    bool stillOpen(Slot slot, const QString& conversationId, std::uint64_t generation);
    void setFlags(Slot slot, BucketFlags flags);
    void setPins(Slot slot, std::vector<UiMessage> pins);
    std::optional<Slot> slotOf(const std::optional<QString>& conversationId) const;
    bool connected() const;
    std::int64_t beginPage() { return ++pageSerial_; }

    // following the view
    void syncActiveTarget();
    void setActiveChannel(std::optional<QString> channelId, std::optional<QString> conversationId);
    void setActiveDm(std::optional<QString> conversationId);
    void leave(Slot slot);
    void openSlot(Slot slot, const QString& conversationId);
    QCoro::Task<bool> loadHistory(Slot slot, QString conversationId);
    QCoro::Task<> loadPinsFor(Slot slot, QString conversationId);
    QCoro::Task<> loadPage(Slot slot, bool older);
    void dropOlderPagesOf(Slot slot);
    QCoro::Task<> resolveMentionedMembers(std::vector<contracts::MessagePayload> payloads);

    // cache and repair
    void stash(const QString& conversationId, Slot slot);
    QCoro::Task<bool> restore(Slot slot, QString conversationId);
    QCoro::Task<bool> reconcile(Slot slot, QString conversationId, std::int64_t sinceSeq);
    QCoro::Task<bool> syncOnReconnect(Slot slot);
    QCoro::Task<bool> onConnected();
    void runBootstrap();
    QCoro::Task<> runPendingJump(QString conversationId);
    void flashHighlight(const QString& messageId);

    // reading
    void ackRead(const std::optional<QString>& conversationId, const std::optional<QString>& messageId);
    bool seenNow(const QString& conversationId) const;
    bool activeChannelSeen() const;
    std::optional<std::pair<QString, QString>> visibleTail() const;
    void ackVisibleTail();
    QCoro::Task<> onFocusRegained();
    QCoro::Task<> onVoiceChatShown(QString channelId);

    // live events
    void registerHandlers();
    void onMessageNew(const Json& payload);
    void onMessageEdited(const Json& payload);
    void onMessageDeleted(const Json& payload);
    void onReactionUpdated(const Json& payload);
    void onMessagePinned(const Json& payload);
    void onMessageListened(const Json& payload);
    void onUserUpdated(const Json& payload);
    void onCardUpdated(const Json& payload);
    void dropPin(const QString& conversationId, const QString& messageId);
    void applyListened(const QString& conversationId, const QString& messageId);
    void applyCardViews(const QString& conversationId,
                        const std::vector<std::pair<QString, contracts::ControlCardPayload>>& views);
    // What was pushed for one message of an open conversation while a page or change set of it was on the
    // way (read, perhaps, before the push): laid over the rows once it lands.
    struct EarlyPush {
        std::optional<contracts::MessagePayload> created = std::nullopt;      // pushed as new
        std::optional<contracts::MessagePayload> edited = std::nullopt;       // the newest edit pushed
        std::map<QString, contracts::ReactionSummaryPayload> reactions = {};  // by emoji, the newest
        std::optional<contracts::ControlCardPayload> card = std::nullopt;
        bool deleted = false;
    };
    // The hold of `messageId` when `conversationId` is open and a page of it is on the way; none else (or
    // when the conversation holds 64 messages already).
    EarlyPush* holdEarly(const std::optional<QString>& conversationId, const QString& messageId);
    // The held pushes of the conversation laid over the rows a page brought: a new message the page lacks
    // is inserted, an edit wins over an older text, a deletion removes, reactions are set again, a card
    // goes on unless the page's is as new. The hold is emptied (later pages were read after the pushes).
    void applyEarlyPushes(Slot slot, const QString& conversationId);
    void updatePinnedCard(const QString& conversationId, const QString& messageId,
                          const contracts::ControlCardPayload& card);
    void publishRefusal(const std::optional<QString>& conversationId, const QString& clientId,
                        const QString& reason);
    std::optional<QString> ownUserId() const;

    // the outbox bridge
    void installOutbox();
    bool isVault(const QString& conversationId) const;
    // A safe whose key this device does not hold now: nothing of it is loaded or acknowledged.
    bool lockedVault(const QString& conversationId) const;
    // The envelope of a safe message; throws "outbox: vault locked" for a closed safe.
    QString sealForSafe(const QString& conversationId, const QString& text,
                        const std::vector<contracts::AttachmentPayload>& attachments, bool unsealedFiles);
    std::optional<QString> confirmedTailOf(const QString& conversationId) const;
    conversations::OutboxStoredDisposition onOutboxStored(const conversations::OutboxItem& item,
                                                          const contracts::MessagePayload& stored);
    void onOutboxRefused(const conversations::OutboxItem& item, const QString& reason);
    void afterOwnStored(const contracts::MessagePayload& stored, bool ackReadToo);
    void scheduleOutboxSync(const std::optional<QString>& conversationId);
    void syncOutboxWith(const QString& conversationId);

    MessageBucket channel_;
    MessageBucket dm_;
    std::optional<QString> activeChannelId_;
    Open channelOpen_;
    Open dmOpen_;
    std::unique_ptr<net::GatewayFeature> gateway_;
    std::shared_ptr<MessagesOutboxPort> outbox_;
    std::int64_t pageSerial_ = 0;
    std::map<QString, std::int64_t> loadedSerial_;
    std::int64_t refusalSerial_ = 0;
    std::unique_ptr<state::ClockTimer> highlightTimer_;
    std::optional<PendingJump> pendingJump_;
    std::map<QString, std::map<QString, contracts::ControlCardPayload>> awayCards_;
    std::map<QString, std::map<QString, EarlyPush>> early_;
    std::uint64_t builds_ = 0;
    std::set<QString> outboxSyncScheduled_;
    std::function<void(const QString&)> sentTextNote_;
    std::function<void(const QString&)> reactionNote_;
};

extern const state::NotifierProvider<MessagesController> messagesControllerProvider;

// The users known to have deleted their accounts, by id, with the name to draw them by: the peers of
// direct chats marked deleted (their user names), then the deleted authors of the open channel's and the
// open direct chat's messages (the name the message shows; a later message wins). Mentions and authors of
// those users are drawn muted.
QHash<QString, QString> deletedPeopleOf(const std::vector<contracts::DmPayload>& dms,
                                        const MessageBucket& channel, const MessageBucket& dm);
extern const state::Provider<QHash<QString, QString>> deletedPeopleProvider;

}  // namespace talemo::conversations
