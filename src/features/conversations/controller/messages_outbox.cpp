// The bridge between the messages controller and the account's outbox: the outbox port over the
// OutboxController's engine, the answers the engine asks of the conversation (the newest confirmed message,
// placing a confirmed message, a refusal), and the sync that brings an open bucket and its outbox lane into
// agreement when a page arrives.
#include <exception>
#include <stdexcept>

#include "core/logging/app_logger.h"
#include "core/state/error_text.h"
#include "core/state/microtask.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/conversations/data/message_bucket.h"
#include "features/conversations/outbox/outbox_controller.h"
#include "features/friends/friends_controller.h"

namespace talemo::conversations {

// ---- the port's defaults: an outbox that only recognises echoes sends nothing

conversations::OutboxTicket MessagesOutboxPort::enqueue(conversations::OutboxDraft) {
    throw std::logic_error("outbox: no signed-in user");
}

std::shared_ptr<const std::vector<OutboxItem>> MessagesOutboxPort::itemsOf(const QString&) {
    return nullptr;
}

namespace {

// The port over the container's OutboxController; every call checks that the controller still lives.
class OutboxBridge final : public MessagesOutboxPort {
public:
    explicit OutboxBridge(conversations::OutboxController& controller)
        : controller_(&controller), alive_(controller.aliveToken()) {}

    bool consumeEcho(const contracts::MessagePayload& message) override {
        return engine() && engine()->onEcho(message) == conversations::OutboxEchoResult::consumed;
    }
    void dropAckedById(const QString& conversationId, const QString& messageId) override {
        if (auto* e = engine()) e->dropAckedById(conversationId, messageId);
    }
    void dropReplyTarget(const QString& conversationId, const QString& messageId) override {
        if (auto* e = engine()) e->dropReplyTarget(conversationId, messageId);
    }
    void dropAckedOf(const QString& conversationId) override {
        auto* e = engine();
        if (!e) return;
        const auto items = e->itemsOf(conversationId);
        for (const OutboxItem& item : *items)
            if (item.phase == OutboxPhase::acked) e->dropAcked(item.clientId);
    }
    void dropConversation(const QString& conversationId) override {
        if (auto* e = engine()) e->dropConversation(conversationId);
    }
    void deleteUnsent(const QString& clientId) override {
        if (auto* e = engine()) e->deleteItem(clientId);
    }
    bool mayBeStored(const QString& clientId) override {
        auto* e = engine();
        return e && e->mayBeStored(clientId);
    }
    std::optional<QString> storedIdOf(const QString& clientId) override {
        auto* e = engine();
        if (!e) return std::nullopt;
        const auto item = e->item(clientId);
        if (item && item->stored) return item->stored->id;
        return std::nullopt;
    }
    void retry(const QString& clientId) override {
        if (auto* e = engine()) e->retry(clientId);
    }
    void cancelFile(const QString& clientId, const QString& fileKey) override {
        if (auto* e = engine()) e->cancelFile(clientId, fileKey);
    }
    void onConnectionChanged(bool connected) override {
        if (auto* e = engine()) e->onConnectionChanged(connected);
    }
    conversations::OutboxTicket enqueue(conversations::OutboxDraft draft) override {
        if (!alive_) throw std::logic_error("outbox: disposed");
        return controller_->enqueue(std::move(draft));
    }
    std::shared_ptr<const std::vector<OutboxItem>> itemsOf(const QString& conversationId) override {
        auto* e = engine();
        return e ? e->itemsOf(conversationId) : nullptr;
    }
    bool hasTombstones(const QString& conversationId) override {
        auto* e = engine();
        return e && e->hasTombstones(conversationId);
    }
    bool tombstoned(const QString& conversationId, const QString& clientId) override {
        auto* e = engine();
        if (!e) return false;
        const auto now = e->now();
        for (const auto& t : e->tombstones())
            if (t.conversationId == conversationId && t.clientId == clientId && !t.expiredAt(now))
                return true;
        return false;
    }
    void deleteTombstoned(const QString& conversationId, const QString& clientId,
                          const QString& messageId) override {
        if (auto* e = engine()) e->deleteTombstoned(conversationId, clientId, messageId);
    }
    void resolveByTwin(const QString& conversationId, const QString& clientId,
                       const QString& messageId) override {
        if (auto* e = engine()) e->resolveByTwin(conversationId, clientId, messageId);
    }
    void dropAcked(const QString& clientId) override {
        if (auto* e = engine()) e->dropAcked(clientId);
    }
    void setAckSerial(const QString& clientId, std::int64_t serial) override {
        if (auto* e = engine()) e->setAckSerial(clientId, serial);
    }

private:
    conversations::OutboxEngine* engine() const {
        if (!alive_) return nullptr;
        conversations::OutboxEngine& e = controller_->engine();
        return e.disposed() ? nullptr : &e;
    }

    conversations::OutboxController* controller_;
    state::AliveToken alive_;
};

}  // namespace

void MessagesController::installOutbox() {
    auto& controller = ref().read(conversations::outboxControllerProvider.notifier());
    auto alive = aliveToken();
    conversations::OutboxMessageHooks hooks;
    hooks.confirmedTail = [this, alive](const QString& conversationId) -> std::optional<QString> {
        if (!alive) return std::nullopt;
        return confirmedTailOf(conversationId);
    };
    hooks.onStored = [this, alive](const OutboxItem& item, const contracts::MessagePayload& stored) {
        if (!alive) return conversations::OutboxStoredDisposition::absorbed;
        return onOutboxStored(item, stored);
    };
    hooks.onRefused = [this, alive](const OutboxItem& item, const QString& reason) {
        if (alive) onOutboxRefused(item, reason);
    };
    controller.setMessageHooks(std::move(hooks));
    setOutbox(std::make_shared<OutboxBridge>(controller));
    // A lane that changed (an item restored at start, one that failed or was confirmed) is matched against
    // the open page at once: a restored item whose stored copy is already shown is done.
    ref().listen(
        conversations::outboxControllerProvider,
        [this, alive](const conversations::OutboxState* previous, const conversations::OutboxState& next) {
            if (!alive) return;
            for (const auto& open : {channelOpen_.conversationId, dmOpen_.conversationId}) {
                if (!open) continue;
                if (previous && previous->itemsOf(*open) == next.itemsOf(*open)) continue;
                scheduleOutboxSync(open);
            }
        });
    ref().onDispose([&controller, token = controller.aliveToken()] {
        if (token) controller.setMessageHooks({});
    });
}

std::optional<QString> MessagesController::confirmedTailOf(const QString& conversationId) const {
    if (const auto slot = slotOf(conversationId)) {
        const BucketFlags& flags = flagsOf(*slot);
        const MessageBucket& bucket = *slot == Slot::channel ? channel_ : dm_;
        if (!flags.loading && !flags.hasMoreNewer && !bucket.empty()) return bucket.last()->id;
    }
    const auto& friends = ref().read(friends::friendsControllerProvider);
    for (const auto& dm : friends.dms)
        if (dm.conversationId == conversationId && dm.lastMessageId) return dm.lastMessageId;
    const auto cached = state().cache.find(conversationId);
    if (cached != state().cache.end() && !cached->second->items.empty())
        return cached->second->items.back().id;
    return std::nullopt;
}

conversations::OutboxStoredDisposition MessagesController::onOutboxStored(
    const OutboxItem& item, const contracts::MessagePayload& given) {
    contracts::MessagePayload stored = given;
    if (!stored.clientId) stored.clientId = item.clientId;
    if (const auto slot = slotOf(stored.conversationId)) {
        const BucketFlags& flags = flagsOf(*slot);
        // A page is on its way, or the bucket shows older history: a later sync places the message.
        if (flags.loading || flags.hasMoreNewer) {
            if (outbox_) outbox_->setAckSerial(item.clientId, pageSerial_);
            afterOwnStored(stored, true);
            return conversations::OutboxStoredDisposition::keep;
        }
        MessageBucket& bucket = bucketOf(*slot);
        if (!bucket.insertStored(stored, stored.conversationId, flags.hasMore) && !bucket.find(stored.id))
            logging::AppLogger::root().info(QStringLiteral("outbox.ack.outOfPage ") + item.clientId);
    }
    afterOwnStored(stored, true);
    return conversations::OutboxStoredDisposition::absorbed;
}

void MessagesController::afterOwnStored(const contracts::MessagePayload& stored, bool ackReadToo) {
    try {
        ref().read(friends::directChatsProvider.notifier()).noteOwnMessage(stored);
        if (ackReadToo) ackRead(stored.conversationId, stored.id);
    } catch (...) {
        logging::AppLogger::root().severe(QStringLiteral("outbox.afterStored ") +
                                          stored.clientId.value_or(QString()) + QStringLiteral(" ") +
                                          state::errorText(std::current_exception()));
    }
}

void MessagesController::onOutboxRefused(const OutboxItem& item, const QString& reason) {
    // Aged from the refusal itself: a late refusal (after a long upload, a retry, a flood wait) is still
    // told.
    publishRefusal(item.conversationId, item.clientId, reason);
}

void MessagesController::scheduleOutboxSync(const std::optional<QString>& conversationId) {
    if (!outbox_ || !conversationId || !slotOf(conversationId)) return;
    const auto items = outbox_->itemsOf(*conversationId);
    if ((!items || items->empty()) && !outbox_->hasTombstones(*conversationId)) return;
    if (!outboxSyncScheduled_.insert(*conversationId).second) return;
    auto alive = aliveToken();
    const QString id = *conversationId;
    state::scheduleMicrotask([this, alive, id] {
        if (!alive) return;
        outboxSyncScheduled_.erase(id);
        syncOutboxWith(id);
    });
}

void MessagesController::syncOutboxWith(const QString& conversationId) {
    const auto me = ownUserId();
    const auto slot = slotOf(conversationId);
    if (!outbox_ || !me || !slot || flagsOf(*slot).loading) return;
    MessageBucket& bucket = bucketOf(*slot);
    // Messages the user cancelled that the server stored anyway: they go from the list and the server.
    if (outbox_->hasTombstones(conversationId)) {
        std::vector<std::pair<QString, QString>> doomed;  // message id, client id
        bucket.store().forEach([&](const QString& key, const UiMessage& m) {
            if (m.clientId() && m.authorId == *me && outbox_->tombstoned(conversationId, *m.clientId()))
                doomed.emplace_back(key, *m.clientId());
        });
        for (const auto& [id, clientId] : doomed) {
            bucket.remove(id);
            outbox_->deleteTombstoned(conversationId, clientId, id);
        }
    }
    const auto items = outbox_->itemsOf(conversationId);
    if (!items || items->empty()) return;
    std::map<QString, QString> ownByClientId;  // client id -> message id
    bucket.store().forEach([&](const QString& key, const UiMessage& m) {
        if (m.clientId() && m.authorId == *me) ownByClientId.emplace(*m.clientId(), key);
    });
    const BucketFlags flags = flagsOf(*slot);
    const auto loaded = loadedSerial_.find(conversationId);
    const std::int64_t loadedSerial = loaded == loadedSerial_.end() ? 0 : loaded->second;
    for (const OutboxItem& item : *items) {
        const auto twin = ownByClientId.find(item.clientId);
        if (item.phase != OutboxPhase::acked) {
            // Stored without its acknowledgement reaching us (a reconnect, a restart): the item is done.
            if (twin != ownByClientId.end() && !item.cancelled) {
                const UiMessage* stored = bucket.find(twin->second);
                outbox_->resolveByTwin(conversationId, item.clientId, twin->second);
                if (stored) afterOwnStored(payloadOfRow(*stored), false);
            }
            continue;
        }
        if (twin != ownByClientId.end()) {
            outbox_->dropAcked(item.clientId);
            continue;
        }
        if (flags.hasMoreNewer) continue;
        // A page asked for after the acknowledgement already holds the message (or it was deleted since).
        if (item.stored && (!item.ackSerial || *item.ackSerial >= loadedSerial)) {
            contracts::MessagePayload stored = *item.stored;
            if (!stored.clientId) stored.clientId = item.clientId;
            bucket.insertStored(stored, conversationId, flags.hasMore);
        }
        outbox_->dropAcked(item.clientId);
    }
}

}  // namespace talemo::conversations
