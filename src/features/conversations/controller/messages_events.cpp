// The pushed message events: new, edited and deleted messages, reactions, pins, listens, authors and cards,
// applied to the open buckets and their pinned lists.
#include <QDateTime>
#include <exception>

#include <nlohmann/json.hpp>

#include "core/contracts/control/control_card.gen.h"
#include "core/contracts/user.gen.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_feature.h"
#include "core/net/net_providers.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/conversations/data/message_bucket.h"
#include "features/friends/friends_controller.h"

namespace talemo::conversations {

using contracts::MessagePayload;

namespace {

std::optional<QString> eventText(const Json& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::vector<UiMessage> pinsWithout(const std::vector<UiMessage>& list, const QString& id) {
    std::vector<UiMessage> out;
    for (const auto& m : list)
        if (m.id != id) out.push_back(m);
    return out;
}

bool pinsHold(const std::vector<UiMessage>& list, const QString& id) {
    return std::any_of(list.begin(), list.end(), [&](const UiMessage& m) { return m.id == id; });
}

}  // namespace

void MessagesController::registerHandlers() {
    gateway_->attach(ref());
    // Each handler is guarded on its own: a payload that throws is logged and the other subscribers of the
    // event still get it.
    auto add = [&](const char* event, void (MessagesController::*handler)(const Json&)) {
        auto alive = aliveToken();
        gateway_->on(event, [this, alive, handler](const Json& payload) {
            if (alive) (this->*handler)(payload);
        });
    };
    add("message:new", &MessagesController::onMessageNew);
    add("message:edited", &MessagesController::onMessageEdited);
    add("message:deleted", &MessagesController::onMessageDeleted);
    add("message:reaction:updated", &MessagesController::onReactionUpdated);
    add("message:pinned", &MessagesController::onMessagePinned);
    add("message:listened", &MessagesController::onMessageListened);
    add("user:updated", &MessagesController::onUserUpdated);
    add("control:card:updated", &MessagesController::onCardUpdated);
}

void MessagesController::onMessageNew(const Json& payload) {
    if (!payload.is_object()) return;
    const MessagePayload message = withArrivalListenMark(MessagePayload::fromJson(payload), ownUserId());
    if (message.clientId && outbox_ && outbox_->consumeEcho(message)) return;
    const auto slot = slotOf(message.conversationId);
    if (!slot) return;
    if (EarlyPush* early = holdEarly(message.conversationId, message.id)) early->created = message;
    if (flagsOf(*slot).hasMoreNewer) return;
    bucketOf(*slot).insertStored(message, message.conversationId, flagsOf(*slot).hasMore);
    ackRead(message.conversationId, message.id);
}

void MessagesController::onMessageEdited(const Json& payload) {
    if (!payload.is_object()) return;
    const MessagePayload message = MessagePayload::fromJson(payload);
    if (EarlyPush* early = holdEarly(message.conversationId, message.id)) {
        early->edited = message;
        // The edit carries the whole list of reactions when it carries one.
        if (message.reactions) early->reactions.clear();
    }
    if (const auto slot = slotOf(message.conversationId)) bucketOf(*slot).edit(message);
    channel_.updateReplyPreviews(message);
    dm_.updateReplyPreviews(message);
    if (!pinsHold(state().channelPins, message.id) && !pinsHold(state().dmPins, message.id)) return;
    const QString content = readContent(message.conversationId, message.content);
    auto edited = [&](const std::vector<UiMessage>& list) {
        std::vector<UiMessage> out = list;
        for (auto& m : out) {
            if (m.id != message.id) continue;
            m.content = content;
            m.editedAt = message.editedAt;
            m.editRare().color = message.color;
            m.editRare().embeds = message.embeds.value_or(json::List<contracts::EmbedPayload>{});
        }
        return out;
    };
    MessagesState next = state();
    next.channelPins = edited(next.channelPins);
    next.dmPins = edited(next.dmPins);
    setState(std::move(next));
}

void MessagesController::onMessageDeleted(const Json& payload) {
    if (!payload.is_object()) return;
    // The id of the deleted message is "id"; older servers send it as "messageId".
    std::optional<QString> id = eventText(payload, "id");
    if (!id) id = eventText(payload, "messageId");
    if (!id) return;
    const std::optional<QString> conversationId = eventText(payload, "conversationId");
    if (state().editing && state().editing->id == *id) clearEdit();
    if (state().replyingTo && state().replyingTo->id == *id) clearReply();
    if (conversationId && outbox_) {
        outbox_->dropAckedById(*conversationId, *id);
        outbox_->dropReplyTarget(*conversationId, *id);
    }
    const bool newestOfDm = conversationId && dmOpen_.conversationId == conversationId &&
                            !state().dm.hasMoreNewer && !dm_.empty() && dm_.last()->id == *id;
    if (EarlyPush* early = holdEarly(conversationId, *id)) early->deleted = true;
    if (const auto slot = slotOf(conversationId)) bucketOf(*slot).remove(*id);
    if (conversationId) dropPin(*conversationId, *id);
    if (newestOfDm) {
        auto& friends = ref().read(friends::directChatsProvider.notifier());
        if (!dm_.empty() || !state().dm.hasMore) {
            std::optional<MessagePayload> last;
            if (const UiMessage* tail = dm_.last()) {
                last = payloadOfRow(*tail);
                last->color = std::nullopt;
            }
            friends.rollbackDmPreview(*conversationId, last);
        } else {
            state::spawnFor(aliveToken())(friends.refreshDms(), QStringLiteral("messages dm list"));
        }
    }
    if (pinsHold(state().channelPins, *id) || pinsHold(state().dmPins, *id)) {
        MessagesState next = state();
        next.channelPins = pinsWithout(next.channelPins, *id);
        next.dmPins = pinsWithout(next.dmPins, *id);
        setState(std::move(next));
    }
}

void MessagesController::dropPin(const QString& conversationId, const QString& messageId) {
    if (channelOpen_.conversationId == conversationId && pinsHold(state().channelPins, messageId)) {
        MessagesState next = state();
        next.channelPins = pinsWithout(next.channelPins, messageId);
        setState(std::move(next));
    }
    if (dmOpen_.conversationId == conversationId && pinsHold(state().dmPins, messageId)) {
        MessagesState next = state();
        next.dmPins = pinsWithout(next.dmPins, messageId);
        setState(std::move(next));
    }
}

void MessagesController::onReactionUpdated(const Json& payload) {
    if (!payload.is_object()) return;
    const auto messageId = eventText(payload, "messageId");
    const auto reaction = payload.find("reaction");
    if (!messageId || reaction == payload.end() || !reaction->is_object()) return;
    const auto summary = contracts::ReactionSummaryPayload::fromJson(*reaction);
    const auto conversationId = eventText(payload, "conversationId");
    if (EarlyPush* early = holdEarly(conversationId, *messageId))
        early->reactions.insert_or_assign(summary.emoji, summary);
    if (const auto slot = slotOf(conversationId)) bucketOf(*slot).updateReaction(*messageId, summary);
}

void MessagesController::onMessagePinned(const Json& payload) {
    if (!payload.is_object()) return;
    const auto messageId = eventText(payload, "messageId");
    const auto pinned = payload.find("pinned");
    if (!messageId || pinned == payload.end() || !pinned->is_boolean()) return;
    const auto conversationId = eventText(payload, "conversationId");
    const auto slot = slotOf(conversationId);
    if (!slot) return;
    bucketOf(*slot).setPinned(*messageId, pinned->get<bool>());
    state::spawnFor(aliveToken())(loadPinsFor(*slot, *conversationId), QStringLiteral("messages pins"));
}

void MessagesController::onMessageListened(const Json& payload) {
    if (!payload.is_object()) return;
    const auto conversationId = eventText(payload, "conversationId");
    const auto messageId = eventText(payload, "messageId");
    if (!conversationId || !messageId) return;
    applyListened(*conversationId, *messageId);
}

void MessagesController::applyListened(const QString& conversationId, const QString& messageId) {
    if (const auto slot = slotOf(conversationId)) bucketOf(*slot).markListened(messageId);
}

void MessagesController::onUserUpdated(const Json& payload) {
    if (!payload.is_object()) return;
    const auto user = contracts::UserPayload::fromJson(payload);
    channel_.updateAuthor(user);
    dm_.updateAuthor(user);
}

void MessagesController::onCardUpdated(const Json& payload) {
    if (!payload.is_object()) return;
    const auto messageId = eventText(payload, "messageId");
    const auto cardJson = payload.find("card");
    if (!messageId || cardJson == payload.end() || !cardJson->is_object()) return;
    const auto card = contracts::ControlCardPayload::fromJson(*cardJson);
    const auto conversationId = eventText(payload, "conversationId");
    if (conversationId && !slotOf(conversationId)) {
        if (state().cache.count(*conversationId))
            awayCards_[*conversationId].insert_or_assign(*messageId, card);
        return;
    }
    for (MessageBucket* bucket : {&channel_, &dm_}) {
        if (!conversationId || bucket->find(*messageId)) bucket->setCard(*messageId, card);
    }
    if (EarlyPush* early = holdEarly(conversationId, *messageId)) early->card = card;
    if (conversationId) updatePinnedCard(*conversationId, *messageId, card);
}

namespace {

// Whether a pushed card says more than the one a page brought: later values, or any outcome where the
// page's card had none yet.
bool newerCard(const contracts::ControlCardPayload& pushed, const contracts::ControlCardPayload& paged) {
    if (pushed.valuesAt && (!paged.valuesAt || *pushed.valuesAt > *paged.valuesAt)) return true;
    return paged.state == QStringLiteral("first") && pushed.state != QStringLiteral("first");
}

QDateTime editTime(const QString& text) {
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

// Whether a pushed edit is at least as new as the row a page brought: a page's row edited later keeps its
// text; an edit of the same moment (link previews that came after the text) wins.
bool editAsNew(const MessagePayload& pushed, const UiMessage& paged) {
    if (!paged.editedAt) return true;
    if (!pushed.editedAt) return false;
    const QDateTime pushedAt = editTime(*pushed.editedAt);
    const QDateTime pagedAt = editTime(*paged.editedAt);
    if (!pushedAt.isValid() || !pagedAt.isValid()) return *pushed.editedAt >= *paged.editedAt;
    return pushedAt >= pagedAt;
}

constexpr std::size_t kEarlyPushLimit = 64;

}  // namespace

MessagesController::EarlyPush* MessagesController::holdEarly(const std::optional<QString>& conversationId,
                                                             const QString& messageId) {
    const auto slot = slotOf(conversationId);
    if (!slot) return nullptr;
    const BucketFlags& flags = flagsOf(*slot);
    if (!flags.loading && !flags.syncing) return nullptr;
    auto& held = early_[*conversationId];
    if (held.size() >= kEarlyPushLimit && !held.count(messageId)) return nullptr;
    return &held[messageId];
}

void MessagesController::applyEarlyPushes(Slot slot, const QString& conversationId) {
    // Pushes held for conversations no longer open are dropped.
    for (auto it = early_.begin(); it != early_.end();)
        it = slotOf(it->first) ? std::next(it) : early_.erase(it);
    const auto found = early_.find(conversationId);
    if (found == early_.end()) return;
    const std::map<QString, EarlyPush> held = std::move(found->second);
    early_.erase(found);
    MessageBucket& bucket = bucketOf(slot);
    bool inserted = false;
    for (const auto& [id, push] : held) {
        if (push.deleted) {
            bucket.remove(id);
            dropPin(conversationId, id);
            continue;
        }
        if (!bucket.find(id) && push.created && !flagsOf(slot).hasMoreNewer)
            inserted = bucket.insertStored(*push.created, conversationId, flagsOf(slot).hasMore) || inserted;
        const UiMessage* row = bucket.find(id);
        if (!row) continue;
        if (push.edited && editAsNew(*push.edited, *row)) {
            MessagePayload edit = *push.edited;
            if (!edit.reactions) edit.reactions = row->reactions;
            bucket.edit(edit);
        }
        for (const auto& [emoji, summary] : push.reactions) bucket.updateReaction(id, summary);
        row = bucket.find(id);
        if (push.card && row && (!row->card() || newerCard(*push.card, *row->card()))) {
            bucket.setCard(id, *push.card);
            updatePinnedCard(conversationId, id, *push.card);
        }
    }
    if (inserted && !flagsOf(slot).hasMoreNewer)
        if (const UiMessage* tail = bucket.last()) ackRead(conversationId, tail->id);
}

void MessagesController::applyCardViews(
    const QString& conversationId,
    const std::vector<std::pair<QString, contracts::ControlCardPayload>>& views) {
    if (views.empty()) return;
    std::map<QString, contracts::ControlCardPayload> byMessage;
    for (const auto& [id, card] : views) byMessage.insert_or_assign(id, card);
    if (const auto slot = slotOf(conversationId)) {
        for (const auto& [id, card] : byMessage) bucketOf(*slot).setCard(id, card);
    }
    for (const auto& [id, card] : byMessage) updatePinnedCard(conversationId, id, card);
}

void MessagesController::updatePinnedCard(const QString& conversationId, const QString& messageId,
                                          const contracts::ControlCardPayload& card) {
    auto withCard = [&](std::vector<UiMessage> list) {
        for (auto& m : list)
            if (m.id == messageId)
                m.editRare().card = std::make_shared<const contracts::ControlCardPayload>(card);
        return list;
    };
    if (channelOpen_.conversationId == conversationId && pinsHold(state().channelPins, messageId)) {
        MessagesState next = state();
        next.channelPins = withCard(next.channelPins);
        setState(std::move(next));
        return;
    }
    if (dmOpen_.conversationId == conversationId && pinsHold(state().dmPins, messageId)) {
        MessagesState next = state();
        next.dmPins = withCard(next.dmPins);
        setState(std::move(next));
    }
}

}  // namespace talemo::conversations
