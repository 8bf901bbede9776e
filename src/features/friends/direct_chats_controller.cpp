#include "features/friends/direct_chats_controller.h"

#include <QCoroFuture>
#include <QPromise>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/dm_records/dm_list_edits.h"
#include "core/dm_records/event_payload.h"
#include "core/dm_records/message_ids.h"
#include "core/net/gateway/gateway_feature.h"
#include "core/net/net_providers.h"
#include "core/net/ops/direct_chat_ops.h"
#include "core/state/error_text.h"
#include "core/state/optimistic.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/conversations/data/conversation_data.h"
#include "features/friends/dm_preview.h"
#include "features/friends/self_chats.h"
#include "features/safes/deleting_conversations.h"
#include "features/safes/safes_controller.h"

namespace talemo::friends {

using contracts::DmPayload;
using contracts::DmSettingsPayload;

const state::NotifierProvider<DirectChatsController> directChatsProvider("directChatsProvider");

bool DirectChatsState::hasDm(const QString& id) const {
    return dm_records::dmIndexOf(dms, id).has_value();
}

bool isVault(const DmPayload& dm) {
    return dm.kind && *dm.kind == u"safe";
}

std::pair<json::List<DmPayload>, json::List<DmPayload>> splitVaults(const json::List<DmPayload>& list) {
    bool any = false;
    for (const DmPayload& dm : list) any = any || isVault(dm);
    if (!any) return {list, {}};
    std::vector<DmPayload> chats;
    std::vector<DmPayload> vaults;
    for (const DmPayload& dm : list) (isVault(dm) ? vaults : chats).push_back(dm);
    return {json::List<DmPayload>(std::move(chats)), json::List<DmPayload>(std::move(vaults))};
}

void DmPlaces::sync(const json::List<DmPayload>& list) {
    // Rows replaced in place keep every other chat where it was: only those rows are looked at.
    bool kept = true;
    const bool shaped = list.forEachChange(
        list_, [&](std::size_t i) { kept = kept && list[i].conversationId == list_[i].conversationId; });
    if (!(shaped && kept)) {
        at_.clear();
        at_.reserve(static_cast<qsizetype>(list.size()));
        unique_ = true;
        std::size_t i = 0;
        for (const DmPayload& dm : list) {
            if (at_.contains(dm.conversationId)) {
                unique_ = false;
            } else {
                at_.insert(dm.conversationId, i);
            }
            ++i;
        }
    }
    list_ = list;
}

std::optional<std::size_t> DmPlaces::find(const json::List<DmPayload>& list, const QString& id) {
    sync(list);
    const auto found = at_.constFind(id);
    if (found == at_.constEnd()) return std::nullopt;
    return *found;
}

DirectChatsController::DirectChatsController()
    : gateway_(std::make_unique<net::GatewayFeature>(QStringLiteral("friends"))) {}

DirectChatsController::~DirectChatsController() = default;

DirectChatsState DirectChatsController::build() {
    gateway_->attach(ref());
    gateway_->on("user:updated", [this](const Json& p) { onUserUpdated(p); });
    gateway_->on("presence:update", [this](const Json& p) { onPresence(p); });
    gateway_->on("message:new", [this](const Json& p) { onMessageNew(p); });
    gateway_->on("message:edited", [this](const Json& p) { onMessageEdited(p); });
    gateway_->on("message:deleted", [this](const Json& p) { onMessageDeleted(p); });
    gateway_->on("notification:new", [this](const Json& p) { onNotification(p); });
    gateway_->on("dm:read", [this](const Json& p) { onDmRead(p); });
    gateway_->on("dms:pins:updated", [this](const Json& p) { onPins(p, PinKind::others); });
    gateway_->on("dms:settings:updated", [this](const Json& p) {
        if (!p.is_object()) return;
        applySettings(DmSettingsPayload::fromJson(p));
    });
    gateway_->on("selfchats:upserted", [this](const Json& p) {
        if (!p.is_object()) return;
        upsertSelfChat(DmPayload::fromJson(p));
    });
    gateway_->on("selfchats:deleted", [this](const Json& p) {
        const auto id = dm_records::textAt(p, "conversationId");
        if (!id || deletes().deleting(*id)) return;
        dropSelfChat(*id);
    });
    gateway_->on("selfchats:pins:updated", [this](const Json& p) { onPins(p, PinKind::self); });
    return {};
}

std::optional<QString> DirectChatsController::selfId() const {
    const auto& auth = ref().read(accounts::authControllerProvider);
    if (!auth.user) return std::nullopt;
    return auth.user->id;
}

safes::DeletingConversations& DirectChatsController::deletes() const {
    return ref().read(safes::deletingConversationsProvider.notifier());
}

bool DirectChatsController::isSelf(const DmPayload& dm) const {
    return isSelfChat(dm, selfId());
}

void DirectChatsController::setDms(json::List<DmPayload> dms) {
    if (!mounted()) return;
    setState({std::move(dms), state().dmsLoads});
}

void DirectChatsController::replace(json::List<DmPayload> dms, bool countLoad) {
    if (!mounted()) return;
    setState({std::move(dms), state().dmsLoads + (countLoad ? 1 : 0)});
}

// ---- loads

QCoro::Task<bool> DirectChatsController::load() {
    auto ops = ref().read(net::directChatOpsProvider);
    try {
        auto step = state::owned(aliveToken(), ops.listDms());
        auto list = co_await step;
        auto [chats, vaults] = splitVaults(json::List<DmPayload>(std::move(list)));
        ref().read(safes::safesProvider.notifier()).replace(vaults);
        replace(chats, true);
        co_return true;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        state::warnCaught(QStringLiteral("friends listDms.error: "), std::current_exception());
        co_return false;
    }
}

QCoro::Task<> DirectChatsController::refreshDms() {
    auto reload = load();
    co_await std::move(reload);
}

// ---- people

void DirectChatsController::onUserUpdated(const Json& payload) {
    if (!payload.is_object()) return;
    const auto user = contracts::UserPayload::fromJson(payload);
    const bool hasLastSeen = payload.contains("lastSeenAt");
    std::vector<DmPayload> dms;
    for (const auto& dm : state().dms) {
        DmPayload next = dm;
        if (dm.user.id == user.id) next.user = dm_records::updatedUser(user, dm.user, hasLastSeen);
        dms.push_back(std::move(next));
    }
    setDms(json::List<DmPayload>(std::move(dms)));
}

void DirectChatsController::onPresence(const Json& payload) {
    const auto userId = dm_records::textAt(payload, "userId");
    const auto status = dm_records::textAt(payload, "status");
    if (!userId || !status) return;
    std::optional<QString> lastSeen;
    if (*status == u"offline") lastSeen = dm_records::textAt(payload, "lastSeenAt");
    // Only the rows of that user change; the other rows keep their storage.
    json::List<DmPayload> dms = state().dms;
    std::size_t i = 0;
    for (const DmPayload& dm : state().dms) {
        if (dm.user.id == *userId) {
            DmPayload next = dm;
            next.user.status = *status;
            next.user.lastSeenAt = lastSeen;
            dms = dms.replacedAt(i, std::move(next));
        }
        ++i;
    }
    setDms(std::move(dms));
}

// ---- helpers of the direct-chat list

std::optional<DmPayload> DirectChatsController::findDm(const QString& id) const {
    const auto at = places_.find(state().dms, id);
    if (!at) return std::nullopt;
    return state().dms[*at];
}

void DirectChatsController::replaceDm(const DmPayload& dm) {
    const auto at = places_.find(state().dms, dm.conversationId);
    if (!at) return;
    if (places_.unique()) {
        setDms(state().dms.replacedAt(*at, dm));
        return;
    }
    json::List<DmPayload> next = state().dms;
    std::size_t i = 0;
    for (const DmPayload& entry : state().dms) {
        if (entry.conversationId == dm.conversationId) next = next.replacedAt(i, dm);
        ++i;
    }
    setDms(std::move(next));
}

void DirectChatsController::forget(const QString& id, bool gone) {
    auto data = ref().read(conversations::conversationDataProvider);
    if (data) data->forgetConversation(id, gone);
}

void DirectChatsController::upsertSelfChat(const DmPayload& incoming) {
    const auto stored = findDm(incoming.conversationId);
    if (!stored) {
        setDms(dm_records::dmsPrepended(state().dms, incoming));
        return;
    }
    DmPayload next = incoming;
    if (dm_records::storedDmNewer(*stored, incoming)) {
        next = *stored;
        next.title = incoming.title;
        next.createdAt = incoming.createdAt;
    } else {
        next.pinPosition = stored->pinPosition;
    }
    replaceDm(next);
}

void DirectChatsController::dropSelfChat(const QString& id) {
    if (!findDm(id)) return;
    setDms(dm_records::dmsWithout(state().dms, id));
    forget(id, true);
}

// ---- previews

void DirectChatsController::noteLastMessage(const QString& id,
                                            const json::List<contracts::AttachmentPayload>& attachments,
                                            const std::optional<QString>& authorId,
                                            const std::optional<QString>& content,
                                            const std::optional<QString>& createdAt, bool sticker,
                                            const QString& messageId, std::int64_t kind) {
    if (ref().read(safes::safesProvider.notifier()).noteActivity(id, createdAt, messageId)) return;
    const auto at = places_.find(state().dms, id);
    if (!at) {
        const auto hidden = hiddenBefore_.find(id);
        if (hidden != hiddenBefore_.end() && dm_records::compareMessageIds(messageId, hidden->second) > 0) {
            hiddenBefore_.erase(hidden);
            state::spawnFor(aliveToken())(ensureDmListed(id), QStringLiteral("friends ensureDmListed"));
        }
        return;
    }
    const DmPayload& dm = state().dms[*at];
    if (dm.lastMessageId &&
        (*dm.lastMessageId == messageId || dm_records::compareMessageIds(messageId, *dm.lastMessageId) < 0)) {
        return;
    }
    if (!dm.lastMessageId) {
        const auto next = json::Instant::tryParse(createdAt.value_or(QString()));
        const auto stored = json::Instant::tryParse(dm.lastMessageAt.value_or(QString()));
        if (next && stored && next->microsecondsSinceEpoch() < stored->microsecondsSinceEpoch()) return;
    }
    const QString time = createdAt ? *createdAt : dm.lastMessageAt.value_or(QString());
    DmPayload next = dmWithLastMessage(dm, attachments, authorId.value_or(QString()),
                                       content.value_or(QString()), time, sticker, messageId, kind);
    setDms(state().dms.replacedAt(*at, std::move(next)));
}

void DirectChatsController::noteOwnMessage(const contracts::MessagePayload& message) {
    const json::List<contracts::AttachmentPayload> attachments =
        message.attachments ? json::List<contracts::AttachmentPayload>(*message.attachments)
                            : json::List<contracts::AttachmentPayload>();
    noteLastMessage(message.conversationId, attachments, message.authorId, message.content, message.createdAt,
                    message.sticker.has_value(), message.id, message.kind);
}

void DirectChatsController::rollbackDmPreview(const QString& conversationId,
                                              const std::optional<contracts::MessagePayload>& last) {
    const auto dm = findDm(conversationId);
    if (!dm) return;
    if (!last) {
        replaceDm(dmWithoutPreview(*dm));
        return;
    }
    const json::List<contracts::AttachmentPayload> attachments =
        last->attachments ? json::List<contracts::AttachmentPayload>(*last->attachments)
                          : json::List<contracts::AttachmentPayload>();
    replaceDm(dmWithLastMessage(*dm, attachments, last->authorId, last->content, last->createdAt,
                                last->sticker.has_value(), last->id, last->kind));
}

void DirectChatsController::onMessageNew(const Json& payload) {
    const auto id = dm_records::textAt(payload, "conversationId");
    const auto messageId = dm_records::textAt(payload, "id");
    if (!id || !messageId) return;
    std::vector<contracts::AttachmentPayload> attachments;
    if (payload.contains("attachments") && payload["attachments"].is_array()) {
        for (const Json& element : payload["attachments"]) {
            if (element.is_object()) attachments.push_back(contracts::AttachmentPayload::fromJson(element));
        }
    }
    const bool sticker = payload.contains("sticker") && !payload["sticker"].is_null();
    noteLastMessage(*id, json::List<contracts::AttachmentPayload>(std::move(attachments)),
                    dm_records::textAt(payload, "authorId"), dm_records::textAt(payload, "content"),
                    dm_records::textAt(payload, "createdAt"), sticker, *messageId,
                    dm_records::integerAt(payload, "kind").value_or(0));
}

void DirectChatsController::onMessageEdited(const Json& payload) {
    const auto id = dm_records::textAt(payload, "conversationId");
    const auto content = dm_records::textAt(payload, "content");
    if (!id || !content) return;
    const auto dm = findDm(*id);
    if (!dm) return;
    const auto messageId = dm_records::textAt(payload, "id");
    const bool concerns = dm->lastMessageId ? dm->lastMessageId == messageId
                                            : dm->lastMessageAt == dm_records::textAt(payload, "createdAt");
    if (!concerns) return;
    DmPayload next = *dm;
    if (dm_records::integerAt(payload, "kind").value_or(0) == 1) {
        next.lastMessageCall = dmPreviewCall(*content);
    } else {
        next.lastMessage = *content;
    }
    replaceDm(next);
}

void DirectChatsController::onMessageDeleted(const Json& payload) {
    const auto id = dm_records::textAt(payload, "conversationId");
    const auto messageId = dm_records::textAt(payload, "id");
    if (!id || !messageId) return;
    std::optional<DmPayload> chat = findDm(*id);
    if (!chat) {
        chat = ref().read(safes::safesProvider.notifier()).find(*id);
    }
    if (chat && chat->lastMessageId == messageId) refreshTails();
}

void DirectChatsController::onNotification(const Json& payload) {
    if (!payload.is_object()) return;
    const QString type = dm_records::textAt(payload, "type").value_or(QString());
    const auto id = dm_records::textAt(payload, "conversationId");
    if (!id) return;
    const auto at = places_.find(state().dms, *id);
    if ((type == u"dm_message" || type == u"missed_call" || type == u"login_alert") && !at) {
        hiddenBefore_.erase(*id);
        state::spawnFor(aliveToken())(ensureDmListed(*id), QStringLiteral("friends ensureDmListed"));
        return;
    }
    if (type != u"dm_message" || !at) return;
    const auto messageId = dm_records::textAt(payload, "messageId");
    const DmPayload& dm = state().dms[*at];
    if (!messageId || (dm.lastMessageId && dm_records::compareMessageIds(*messageId, *dm.lastMessageId) <= 0))
        return;
    Json data = payload.contains("data") && payload["data"].is_object() ? payload["data"] : Json::object();
    const bool sticker =
        data.contains("hasSticker") && data["hasSticker"].is_boolean() && data["hasSticker"].get<bool>();
    const std::int64_t count = dm_records::integerAt(data, "attachmentCount").value_or(0);
    DmPayload next = dm;
    next.lastMessage = dm_records::textAt(data, "contentPreview");
    next.lastMessageHasSticker = sticker;
    if (auto at2 = dm_records::textAt(payload, "createdAt")) next.lastMessageAt = at2;
    next.lastMessageId = messageId;
    next.lastMessageAuthorId = dm_records::textAt(payload, "actorId");
    next.lastMessageKind = sticker     ? QStringLiteral("sticker")
                           : count < 1 ? QStringLiteral("text")
                                       : QStringLiteral("file");
    next.lastMessageRound = false;
    next.lastMessageAttachmentCount = std::nullopt;
    if (count >= 1) next.lastMessageAttachmentCount = count;
    next.lastMessageFileName = std::nullopt;
    next.lastMessageCall = std::nullopt;
    setDms(state().dms.replacedAt(*at, next));
}

void DirectChatsController::onDmRead(const Json& payload) {
    const auto id = dm_records::textAt(payload, "conversationId");
    const auto lastRead = dm_records::textAt(payload, "lastReadId");
    if (!id || !lastRead) return;
    const auto dm = findDm(*id);
    if (!dm) return;
    if (dm->peerLastReadId && dm_records::compareMessageIds(*dm->peerLastReadId, *lastRead) >= 0) return;
    DmPayload next = *dm;
    next.peerLastReadId = *lastRead;
    replaceDm(next);
}

void DirectChatsController::refreshTails() {
    if (tailsInFlight_) {
        tailsAgain_ = true;
        return;
    }
    tailsInFlight_ = true;
    auto run = [](DirectChatsController* self) -> QCoro::Task<> {
        auto step11 = state::owned(self->aliveToken(), self->load());
        co_await step11;
        self->tailsInFlight_ = false;
        if (self->tailsAgain_) {
            self->tailsAgain_ = false;
            self->refreshTails();
        }
    };
    state::spawnFor(aliveToken())(run(this), QStringLiteral("friends refreshTails"));
}

QCoro::Task<std::optional<DmPayload>> DirectChatsController::ensureDmListed(QString conversationId) {
    if (auto dm = findDm(conversationId)) co_return dm;
    auto found = ensuring_.find(conversationId);
    if (found == ensuring_.end()) {
        auto promise = std::make_shared<QPromise<std::optional<DmPayload>>>();
        promise->start();
        ensuring_.emplace(conversationId, promise->future());
        auto run = [](DirectChatsController* self, QString id,
                      std::shared_ptr<QPromise<std::optional<DmPayload>>> promise) -> QCoro::Task<> {
            std::optional<DmPayload> result;
            try {
                auto step12 = state::owned(self->aliveToken(), self->load());
                co_await step12;
                self->ensuring_.erase(id);
                result = self->findDm(id);
            } catch (const state::OwnerGone&) {
                // The waiters hear that the chat is not listed; nothing of the gone controller is touched.
            }
            promise->addResult(result);
            promise->finish();
        };
        state::spawnFor(aliveToken())(run(this, conversationId, promise),
                                      QStringLiteral("friends ensureDmListed"));
        found = ensuring_.find(conversationId);
        if (found == ensuring_.end()) co_return findDm(conversationId);
    }
    QFuture<std::optional<DmPayload>> future = found->second;
    auto step13 = future;
    co_await std::move(step13);
    co_return future.resultCount() > 0 ? future.result() : std::nullopt;
}

QCoro::Task<DmPayload> DirectChatsController::startDm(QString userId) {
    auto ops = ref().read(net::directChatOpsProvider);
    auto step = state::owned(aliveToken(), ops.startDm(userId));
    DmPayload dm = co_await step;
    if (findDm(dm.conversationId)) {
        replaceDm(dm);
    } else {
        setDms(dm_records::dmsPrepended(state().dms, dm));
    }
    co_return dm;
}

QCoro::Task<> DirectChatsController::settingsCall(QString conversationId,
                                                  std::function<DmPayload(DmPayload)> patch,
                                                  std::function<QCoro::Task<DmSettingsPayload>()> request) {
    const auto remembered = findDm(conversationId);
    if (!remembered) co_return;
    replaceDm(patch(*remembered));
    auto call = state::withRollback(aliveToken(), request(), [this, dm = *remembered] { replaceDm(dm); });
    DmSettingsPayload settings = co_await std::move(call);
    applySettings(settings);
}

QCoro::Task<> DirectChatsController::setManualUnread(QString conversationId, bool unread) {
    auto ops = ref().read(net::directChatOpsProvider);
    // Named before the await: GCC 12 destroys capturing temporaries of a co_await expression twice.
    std::function<DmPayload(DmPayload)> patch = [unread](DmPayload dm) {
        dm.manualUnread = unread;
        return dm;
    };
    std::function<QCoro::Task<DmSettingsPayload>()> request = [ops, conversationId, unread] {
        return ops.setDmUnread(conversationId, unread);
    };
    auto call = settingsCall(conversationId, std::move(patch), std::move(request));
    co_await std::move(call);
}

QCoro::Task<> DirectChatsController::setArchived(QString conversationId, bool archived) {
    auto ops = ref().read(net::directChatOpsProvider);
    std::function<DmPayload(DmPayload)> patch = [archived](DmPayload dm) {
        dm.archived = archived;
        if (archived) dm.pinPosition = std::nullopt;
        return dm;
    };
    std::function<QCoro::Task<DmSettingsPayload>()> request = [ops, conversationId, archived] {
        return ops.setDmArchived(conversationId, archived);
    };
    auto call = settingsCall(conversationId, std::move(patch), std::move(request));
    co_await std::move(call);
}

void DirectChatsController::applySettings(const DmSettingsPayload& settings) {
    const QString& id = settings.conversationId;
    const auto at = places_.find(state().dms, id);
    if (settings.hiddenBeforeMessageId && at) {
        const DmPayload& dm = state().dms[*at];
        if (!dm.lastMessageId ||
            dm_records::compareMessageIds(*dm.lastMessageId, *settings.hiddenBeforeMessageId) <= 0) {
            hiddenBefore_[id] = *settings.hiddenBeforeMessageId;
            setDms(dm_records::dmsWithout(state().dms, id));
            forget(id, false);
            return;
        }
    }
    if (!at) {
        if (deletes().deleting(id)) return;
        const auto stored = hiddenBefore_.find(id);
        if (settings.hiddenBeforeMessageId && stored != hiddenBefore_.end() &&
            stored->second == *settings.hiddenBeforeMessageId) {
            return;
        }
        hiddenBefore_.erase(id);
        state::spawnFor(aliveToken())(ensureDmListed(id), QStringLiteral("friends ensureDmListed"));
        return;
    }
    const DmPayload& dm = state().dms[*at];
    if (dm.archived == settings.archived && dm.manualUnread == settings.manualUnread) return;
    DmPayload next = dm;
    next.archived = settings.archived;
    next.manualUnread = settings.manualUnread;
    if (settings.archived) next.pinPosition = std::nullopt;
    setDms(state().dms.replacedAt(*at, next));
}

std::function<void()> DirectChatsController::takeOut(const QString& id) {
    const auto at = places_.find(state().dms, id);
    std::optional<DmPayload> removed;
    if (at) removed = state().dms[*at];
    deletes().beginDelete(id);
    setDms(dm_records::dmsWithout(state().dms, id));
    return [this, id, removed, at] { restore(id, removed, at); };
}

QCoro::Task<> DirectChatsController::deleteDm(QString conversationId, bool forBoth) {
    auto ops = ref().read(net::directChatOpsProvider);
    auto undo = takeOut(conversationId);
    auto call = state::withRollback(aliveToken(), ops.deleteDm(conversationId, forBoth), std::move(undo));
    DmSettingsPayload answer = co_await std::move(call);
    deletes().endDelete(conversationId);
    if (answer.hiddenBeforeMessageId) hiddenBefore_[conversationId] = *answer.hiddenBeforeMessageId;
    forget(conversationId, false);
}

void DirectChatsController::restore(const QString& id, const std::optional<DmPayload>& removed,
                                    std::optional<std::size_t> at) {
    deletes().endDelete(id);
    if (!removed || !at) return;
    setDms(dm_records::dmsReinserted(state().dms, *removed, *at));
}

// ---- pins

QStringList DirectChatsController::pinnedOf(PinKind kind) const {
    return dm_records::pinnedIdsOf(
        state().dms, [this, kind](const DmPayload& dm) { return isSelf(dm) == (kind == PinKind::self); });
}

QStringList DirectChatsController::pinnedOrder() const {
    return pinnedOf(PinKind::others);
}
QStringList DirectChatsController::selfPinnedOrder() const {
    return pinnedOf(PinKind::self);
}

void DirectChatsController::applyPins(const QStringList& ordered, PinKind kind) {
    const std::optional<QString> self = selfId();
    setDms(dm_records::dmsWithPins(state().dms, ordered, [&](const DmPayload& dm) {
        return isSelfChat(dm, self) == (kind == PinKind::self);
    }));
}

void DirectChatsController::onPins(const Json& payload, PinKind kind) {
    if (!payload.is_object() || !payload.contains("orderedConversationIds")) return;
    const auto ids = dm_records::textListOf(payload["orderedConversationIds"]);
    if (!ids) return;
    applyPins(*ids, kind);
}

QCoro::Task<> DirectChatsController::savePins(QStringList ordered, PinKind kind) {
    const QStringList remembered = pinnedOf(kind);
    auto ops = ref().read(net::directChatOpsProvider);
    applyPins(ordered, kind);
    QCoro::Task<QStringList> request =
        kind == PinKind::others ? ops.setDmPins(ordered) : ops.setSelfChatPins(ordered);
    // The pins of this kind go back; the other kinds' pins are not touched.
    auto call = state::withRollback(aliveToken(), std::move(request),
                                    [this, remembered, kind] { applyPins(remembered, kind); });
    const QStringList answer = co_await std::move(call);
    applyPins(answer, kind);
}

QCoro::Task<> DirectChatsController::setPins(QStringList ordered) {
    return savePins(std::move(ordered), PinKind::others);
}
QCoro::Task<> DirectChatsController::setSelfPins(QStringList ordered) {
    return savePins(std::move(ordered), PinKind::self);
}
QCoro::Task<> DirectChatsController::pin(QString conversationId) {
    return setPins(dm_records::pinnedFirst(pinnedOrder(), conversationId));
}
QCoro::Task<> DirectChatsController::unpin(QString conversationId) {
    return setPins(dm_records::pinsWithout(pinnedOrder(), conversationId));
}
QCoro::Task<> DirectChatsController::pinSelf(QString conversationId) {
    return setSelfPins(dm_records::pinnedFirst(selfPinnedOrder(), conversationId));
}
QCoro::Task<> DirectChatsController::unpinSelf(QString conversationId) {
    return setSelfPins(dm_records::pinsWithout(selfPinnedOrder(), conversationId));
}

// ---- notes-to-self chats

QCoro::Task<DmPayload> DirectChatsController::createSelfChat(QString title) {
    auto ops = ref().read(net::directChatOpsProvider);
    auto step = state::owned(aliveToken(), ops.createSelfChat(title));
    DmPayload dm = co_await step;
    upsertSelfChat(dm);
    co_return dm;
}

QCoro::Task<> DirectChatsController::renameSelfChat(QString conversationId, QString title) {
    const auto remembered = findDm(conversationId);
    if (!remembered) co_return;
    auto ops = ref().read(net::directChatOpsProvider);
    DmPayload renamed = *remembered;
    renamed.title = normalizeSelfChatTitle(title);
    replaceDm(renamed);
    auto call = state::withRollback(aliveToken(), ops.renameSelfChat(conversationId, title),
                                    [this, dm = *remembered] { replaceDm(dm); });
    DmPayload answer = co_await std::move(call);
    upsertSelfChat(answer);
}

QCoro::Task<> DirectChatsController::deleteSelfChat(QString conversationId) {
    const bool listed = findDm(conversationId).has_value();
    auto ops = ref().read(net::directChatOpsProvider);
    // The chat leaves the list at once; its messages, outbox lane and draft are forgotten only once the
    // server agreed, so a refused delete gives the chat back whole.
    auto undo = takeOut(conversationId);
    auto call = state::withRollback(aliveToken(), ops.deleteSelfChat(conversationId), std::move(undo));
    co_await std::move(call);
    deletes().endDelete(conversationId);
    if (listed) forget(conversationId, true);
}

}  // namespace talemo::friends
