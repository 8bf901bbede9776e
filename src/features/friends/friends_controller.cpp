#include "features/friends/friends_controller.h"

#include <QCoroFuture>
#include <QPromise>
#include <nlohmann/json.hpp>

#include "core/contracts/bootstrap.gen.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/gateway/gateway_feature.h"
#include "core/net/gateway/gateway_port.h"
#include "core/net/net_providers.h"
#include "core/net/ops/direct_chat_ops.h"
#include "core/net/ops/people_ops.h"
#include "core/net/rest/error_text.h"
#include "core/state/optimistic.h"
#include "core/state/spawn.h"
#include "features/auth/auth_controller.h"
#include "features/bootstrap/bootstrap_controller.h"
#include "features/folders/dm_folders_controller.h"
#include "features/friends/dm_preview.h"
#include "features/friends/event_payload.h"
#include "features/friends/self_chats.h"
#include "features/messages/data/conversation_data.h"
#include "features/safes/safe_keyring.h"

namespace talemo::friends {

using contracts::DmPayload;
using contracts::DmSettingsPayload;

const state::NotifierProvider<FriendsController> friendsControllerProvider("friendsControllerProvider");

namespace {

void warn(const QString& prefix, std::exception_ptr error) {
    logging::AppLogger::root().warning(prefix + net::errorText(error));
}

json::List<DmPayload> without(const json::List<DmPayload>& list, const QString& id) {
    std::vector<DmPayload> out;
    out.reserve(list.size());
    for (const DmPayload& dm : list) {
        if (dm.conversationId != id) out.push_back(dm);
    }
    return json::List<DmPayload>(std::move(out));
}

std::optional<std::size_t> indexOf(const json::List<DmPayload>& list, const QString& id) {
    std::size_t i = 0;
    for (const DmPayload& dm : list) {
        if (dm.conversationId == id) return i;
        ++i;
    }
    return std::nullopt;
}

json::List<DmPayload> prepended(const json::List<DmPayload>& list, const DmPayload& dm) {
    std::vector<DmPayload> out;
    out.reserve(list.size() + 1);
    out.push_back(dm);
    for (const DmPayload& other : list) out.push_back(other);
    return json::List<DmPayload>(std::move(out));
}

// The list with `dm` back at `index` (or at the end when the list got shorter), unless it is listed again.
json::List<DmPayload> reinserted(const json::List<DmPayload>& list, const DmPayload& dm, std::size_t index) {
    if (indexOf(list, dm.conversationId)) return list;
    std::vector<DmPayload> out = list.toVector();
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(std::min(index, out.size())), dm);
    return json::List<DmPayload>(std::move(out));
}

// The stored entry counts as newer when it has a last message and the incoming one has none or an older one.
bool storedNewer(const DmPayload& stored, const DmPayload& incoming) {
    if (!stored.lastMessageId) return false;
    return !incoming.lastMessageId || compareMessageIds(*incoming.lastMessageId, *stored.lastMessageId) < 0;
}

// The user with `lastSeenAt` kept from `previous` when the payload did not carry the key.
contracts::UserPayload updatedUser(const contracts::UserPayload& read, const contracts::UserPayload& previous,
                                   bool hasLastSeen) {
    contracts::UserPayload next = read;
    if (!hasLastSeen) next.lastSeenAt = previous.lastSeenAt;
    return next;
}

}  // namespace

QCoro::Task<bool> FriendsController::attemptLoadAll(FriendsController* self, state::AliveToken alive) {
    if (!alive) co_return false;
    auto step1 = self->loadAll();
    const bool ok = co_await std::move(step1);
    co_return ok;
}

QString friendRelationName(FriendRelation relation) {
    switch (relation) {
        case FriendRelation::none:
            return QStringLiteral("FriendRelation.none");
        case FriendRelation::friend_:
            return QStringLiteral("FriendRelation.friend");
        case FriendRelation::outgoing:
            return QStringLiteral("FriendRelation.outgoing");
        case FriendRelation::incoming:
            return QStringLiteral("FriendRelation.incoming");
    }
    return {};
}

void FriendsState::replaceDmAt(std::size_t index, contracts::DmPayload dm) {
    dms = dms.replacedAt(index, std::move(dm));
}

bool FriendsState::hasDm(const QString& id) const {
    return indexOf(dms, id).has_value();
}

FriendRelation FriendsState::relationTo(const QString& otherId, const QString& ownId) const {
    for (const auto& user : friends) {
        if (user.id == otherId) return FriendRelation::friend_;
    }
    for (const auto& request : pending) {
        if (request.from.id == otherId && request.to.id == ownId) return FriendRelation::incoming;
        if (request.to.id == otherId && request.from.id == ownId) return FriendRelation::outgoing;
    }
    return FriendRelation::none;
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

FriendsController::FriendsController()
    : gateway_(std::make_unique<net::GatewayFeature>(QStringLiteral("friends"))) {}

FriendsController::~FriendsController() = default;

FriendsState FriendsController::build() {
    gateway_->attach(ref());
    gateway_->on("friend:request", [this](const Json&) { startLoad(loadPending(), "pending"); });
    gateway_->on("friend:request:sent", [this](const Json&) { startLoad(loadPending(), "pending"); });
    gateway_->on("friend:accepted", [this](const Json& p) { onFriendAccepted(p); });
    gateway_->on("friend:rejected", [this](const Json& p) {
        if (auto id = textAt(p, "userId")) removePendingWith(*id);
    });
    gateway_->on("friend:removed", [this](const Json& p) {
        const auto id = textAt(p, "userId");
        if (!id) return;
        update([&](FriendsState& s) {
            std::vector<contracts::UserPayload> kept;
            for (const auto& user : s.friends) {
                if (user.id != *id) kept.push_back(user);
            }
            s.friends = json::List<contracts::UserPayload>(std::move(kept));
        });
    });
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
        const auto id = textAt(p, "conversationId");
        if (!id || deleting_.contains(*id)) return;
        dropSelfChat(*id);
    });
    gateway_->on("selfchats:pins:updated", [this](const Json& p) { onPins(p, PinKind::self); });
    gateway_->on("safes:upserted", [this](const Json& p) {
        if (!p.is_object()) return;
        upsertSafe(DmPayload::fromJson(p));
    });
    gateway_->on("safes:deleted", [this](const Json& p) {
        const auto id = textAt(p, "conversationId");
        if (!id || deleting_.contains(*id)) return;
        if (indexOf(state().safes, *id)) update([&](FriendsState& s) { s.safes = without(s.safes, *id); });
        forgetSafe(*id);
    });
    gateway_->on("safes:pins:updated", [this](const Json& p) { onPins(p, PinKind::safes); });

    // The folders are created together with this controller.
    ref().read(folders::dmFoldersControllerProvider);

    bootstrap::listenBootstrap(
        ref(), [this] { runBootstrap(); }, [this] { gateway_->cancelBootstrap(); },
        [this](const contracts::ReadySnapshot& snapshot) { hydrate(snapshot); });
    return {};
}

std::optional<QString> FriendsController::selfId() const {
    const auto& auth = ref().read(auth::authControllerProvider);
    if (!auth.user) return std::nullopt;
    return auth.user->id;
}

bool FriendsController::isSelf(const DmPayload& dm) const {
    return isSelfChat(dm, selfId());
}

void FriendsController::update(const std::function<void(FriendsState&)>& change) {
    if (!mounted()) return;
    FriendsState next = state();
    change(next);
    setState(std::move(next));
}

// ---- bootstrap and loads

void FriendsController::hydrate(const contracts::ReadySnapshot& snapshot) {
    gateway_->cancelBootstrap();
    auto [chats, vaults] = splitVaults(json::List<DmPayload>(snapshot.dms));
    update([&](FriendsState& s) {
        s.friends = json::List<contracts::UserPayload>(snapshot.friends);
        s.pending = json::List<contracts::PendingRequestPayload>(snapshot.pending);
        s.dms = chats;
        s.safes = vaults;
        s.dmsLoads += 1;
        s.loading = false;
    });
}

void FriendsController::runBootstrap() {
    auto alive = aliveToken();
    gateway_->runBootstrap(alive, [this, alive] { return attemptLoadAll(this, alive); });
}

QCoro::Task<bool> FriendsController::loadAll() {
    auto alive = aliveToken();
    update([](FriendsState& s) { s.loading = true; });
    auto friendsLoad = loadFriends();
    auto dmsLoad = loadDms();
    auto pendingLoad = loadPending();
    const bool friendsOk = co_await std::move(friendsLoad);
    const bool dmsOk = co_await std::move(dmsLoad);
    const bool pendingOk = co_await std::move(pendingLoad);
    if (!alive) co_return false;
    update([](FriendsState& s) { s.loading = false; });
    co_return friendsOk&& dmsOk&& pendingOk;
}

QCoro::Task<bool> FriendsController::loadFriends() {
    auto alive = aliveToken();
    auto ops = ref().read(net::peopleOpsProvider);
    try {
        auto step2 = ops.listFriends();
        auto list = co_await std::move(step2);
        if (!alive) co_return false;
        update([&](FriendsState& s) { s.friends = json::List<contracts::UserPayload>(std::move(list)); });
        co_return true;
    } catch (...) {
        warn(QStringLiteral("friends listFriends.error: "), std::current_exception());
        co_return false;
    }
}

QCoro::Task<bool> FriendsController::loadPending() {
    auto alive = aliveToken();
    auto ops = ref().read(net::peopleOpsProvider);
    try {
        auto step3 = ops.listPending();
        auto list = co_await std::move(step3);
        if (!alive) co_return false;
        update([&](FriendsState& s) {
            s.pending = json::List<contracts::PendingRequestPayload>(std::move(list));
        });
        co_return true;
    } catch (...) {
        warn(QStringLiteral("friends listPending.error: "), std::current_exception());
        co_return false;
    }
}

QCoro::Task<bool> FriendsController::loadDms() {
    auto alive = aliveToken();
    auto ops = ref().read(net::directChatOpsProvider);
    try {
        auto step4 = ops.listDms();
        auto list = co_await std::move(step4);
        if (!alive) co_return false;
        auto [chats, vaults] = splitVaults(json::List<DmPayload>(std::move(list)));
        update([&](FriendsState& s) {
            s.dms = chats;
            s.safes = vaults;
            s.dmsLoads += 1;
        });
        co_return true;
    } catch (...) {
        warn(QStringLiteral("friends listDms.error: "), std::current_exception());
        co_return false;
    }
}

void FriendsController::startLoad(QCoro::Task<bool> task, const char* what) {
    state::spawn(std::move(task), QStringLiteral("friends load ") + QString::fromLatin1(what));
}

QCoro::Task<> FriendsController::refreshDms() {
    auto load = loadDms();
    co_await std::move(load);
}

// ---- friends and requests

QCoro::Task<> FriendsController::sendFriendRequest(QString tag) {
    auto alive = aliveToken();
    auto ops = ref().read(net::peopleOpsProvider);
    auto step6 = ops.sendFriendRequest(tag);
    co_await std::move(step6);
    if (!alive) co_return;
    auto step7 = loadPending();
    co_await std::move(step7);
}

QCoro::Task<> FriendsController::cancelFriendRequest(QString userId) {
    auto alive = aliveToken();
    auto ops = ref().read(net::peopleOpsProvider);
    auto step8 = ops.rejectFriend(userId);
    co_await std::move(step8);
    if (!alive) co_return;
    removePendingWith(userId);
}

QCoro::Task<> FriendsController::acceptFriend(QString userId) {
    auto alive = aliveToken();
    auto ops = ref().read(net::peopleOpsProvider);
    auto step9 = ops.acceptFriend(userId);
    co_await std::move(step9);
    if (!alive) co_return;
    removePendingWith(userId);
    auto friendsLoad = loadFriends();
    auto dmsLoad = loadDms();
    co_await std::move(friendsLoad);
    co_await std::move(dmsLoad);
}

QCoro::Task<> FriendsController::removeFriend(QString userId) {
    auto alive = aliveToken();
    auto ops = ref().read(net::peopleOpsProvider);
    auto step10 = ops.removeFriend(userId);
    co_await std::move(step10);
    if (!alive) co_return;
    update([&](FriendsState& s) {
        std::vector<contracts::UserPayload> kept;
        for (const auto& user : s.friends) {
            if (user.id != userId) kept.push_back(user);
        }
        s.friends = json::List<contracts::UserPayload>(std::move(kept));
    });
}

void FriendsController::onFriendAccepted(const Json& payload) {
    if (!payload.is_object()) return;
    if (auto id = textAt(payload, "userId")) removePendingWith(*id);
    startLoad(loadFriends(), "friends");
    startLoad(loadDms(), "dms");
}

void FriendsController::onUserUpdated(const Json& payload) {
    if (!payload.is_object()) return;
    const auto user = contracts::UserPayload::fromJson(payload);
    const bool hasLastSeen = payload.contains("lastSeenAt");
    update([&](FriendsState& s) {
        std::vector<contracts::UserPayload> friends;
        for (const auto& f : s.friends)
            friends.push_back(f.id == user.id ? updatedUser(user, f, hasLastSeen) : f);
        std::vector<DmPayload> dms;
        for (const auto& dm : s.dms) {
            DmPayload next = dm;
            if (dm.user.id == user.id) next.user = updatedUser(user, dm.user, hasLastSeen);
            dms.push_back(std::move(next));
        }
        std::vector<contracts::PendingRequestPayload> pending;
        for (const auto& r : s.pending) {
            auto next = r;
            if (r.from.id == user.id) next.from = user;
            if (r.to.id == user.id) next.to = user;
            pending.push_back(std::move(next));
        }
        s.friends = json::List<contracts::UserPayload>(std::move(friends));
        s.dms = json::List<DmPayload>(std::move(dms));
        s.pending = json::List<contracts::PendingRequestPayload>(std::move(pending));
    });
}

void FriendsController::onPresence(const Json& payload) {
    const auto userId = textAt(payload, "userId");
    const auto status = textAt(payload, "status");
    if (!userId || !status) return;
    std::optional<QString> lastSeen;
    if (*status == u"offline") lastSeen = textAt(payload, "lastSeenAt");
    const FriendsState& current = state();
    // Only the rows of that user change; the other rows keep their storage.
    json::List<contracts::UserPayload> friends = current.friends;
    std::size_t i = 0;
    for (const auto& user : current.friends) {
        if (user.id == *userId) {
            auto next = user;
            next.status = *status;
            next.lastSeenAt = lastSeen;
            friends = friends.replacedAt(i, std::move(next));
        }
        ++i;
    }
    std::vector<std::pair<std::size_t, DmPayload>> dmRows;
    i = 0;
    for (const DmPayload& dm : current.dms) {
        if (dm.user.id == *userId) {
            DmPayload next = dm;
            next.user.status = *status;
            next.user.lastSeenAt = lastSeen;
            dmRows.emplace_back(i, std::move(next));
        }
        ++i;
    }
    update([&](FriendsState& s) {
        s.friends = friends;
        for (auto& [row, dm] : dmRows) s.replaceDmAt(row, std::move(dm));
    });
}

void FriendsController::removePendingWith(const QString& userId) {
    update([&](FriendsState& s) {
        std::vector<contracts::PendingRequestPayload> kept;
        for (const auto& r : s.pending) {
            if (r.from.id != userId && r.to.id != userId) kept.push_back(r);
        }
        s.pending = json::List<contracts::PendingRequestPayload>(std::move(kept));
    });
}

// ---- helpers of the direct-chat list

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

std::optional<DmPayload> FriendsController::findDm(const QString& id) const {
    const auto at = places_.find(state().dms, id);
    if (!at) return std::nullopt;
    return state().dms[*at];
}

void FriendsController::replaceDm(const DmPayload& dm) {
    update([&](FriendsState& s) {
        const auto at = places_.find(s.dms, dm.conversationId);
        if (!at) return;
        if (places_.unique()) {
            s.replaceDmAt(*at, dm);
            return;
        }
        const json::List<DmPayload> before = s.dms;
        std::size_t i = 0;
        for (const DmPayload& entry : before) {
            if (entry.conversationId == dm.conversationId) s.replaceDmAt(i, dm);
            ++i;
        }
    });
}

void FriendsController::forget(const QString& id, bool gone) {
    auto data = ref().read(messages::conversationDataProvider);
    if (data) data->forgetConversation(id, gone);
}

void FriendsController::upsertSelfChat(const DmPayload& incoming) {
    const auto stored = findDm(incoming.conversationId);
    if (!stored) {
        update([&](FriendsState& s) { s.dms = prepended(s.dms, incoming); });
        return;
    }
    DmPayload next = incoming;
    if (storedNewer(*stored, incoming)) {
        next = *stored;
        next.title = incoming.title;
        next.createdAt = incoming.createdAt;
    } else {
        next.pinPosition = stored->pinPosition;
    }
    replaceDm(next);
}

void FriendsController::upsertSafe(const DmPayload& incoming) {
    const auto at = indexOf(state().safes, incoming.conversationId);
    if (!at) {
        update([&](FriendsState& s) { s.safes = prepended(s.safes, incoming); });
        return;
    }
    const DmPayload& stored = state().safes[*at];
    DmPayload next = incoming;
    if (storedNewer(stored, incoming)) {
        next = stored;
        next.title = incoming.title;
        next.safe = incoming.safe;
    } else {
        next.pinPosition = stored.pinPosition;
    }
    update([&](FriendsState& s) { s.safes = s.safes.replacedAt(*at, next); });
}

void FriendsController::dropSelfChat(const QString& id) {
    if (!findDm(id)) return;
    update([&](FriendsState& s) { s.dms = without(s.dms, id); });
    forget(id, true);
}

void FriendsController::forgetSafe(const QString& id) {
    forget(id, true);
    auto keyring = ref().read(safes::safeKeyringProvider);
    if (keyring) keyring->forget(id);
}

// ---- previews

bool FriendsController::noteVaultActivity(const QString& id, const std::optional<QString>& createdAt,
                                          const QString& messageId) {
    const auto at = indexOf(state().safes, id);
    if (!at) return false;
    const DmPayload& safe = state().safes[*at];
    if (safe.lastMessageId && compareMessageIds(messageId, *safe.lastMessageId) <= 0) return true;
    DmPayload next = safe;
    if (createdAt) next.lastMessageAt = createdAt;
    next.lastMessageId = messageId;
    update([&](FriendsState& s) { s.safes = s.safes.replacedAt(*at, next); });
    return true;
}

void FriendsController::noteLastMessage(const QString& id,
                                        const json::List<contracts::AttachmentPayload>& attachments,
                                        const std::optional<QString>& authorId,
                                        const std::optional<QString>& content,
                                        const std::optional<QString>& createdAt, bool sticker,
                                        const QString& messageId, std::int64_t kind) {
    if (noteVaultActivity(id, createdAt, messageId)) return;
    const auto at = places_.find(state().dms, id);
    if (!at) {
        const auto hidden = hiddenBefore_.find(id);
        if (hidden != hiddenBefore_.end() && compareMessageIds(messageId, hidden->second) > 0) {
            hiddenBefore_.erase(hidden);
            state::spawn(ensureDmListed(id), QStringLiteral("friends ensureDmListed"));
        }
        return;
    }
    const DmPayload& dm = state().dms[*at];
    if (dm.lastMessageId &&
        (*dm.lastMessageId == messageId || compareMessageIds(messageId, *dm.lastMessageId) < 0)) {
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
    update([&](FriendsState& s) { s.replaceDmAt(*at, std::move(next)); });
}

void FriendsController::noteOwnMessage(const contracts::MessagePayload& message) {
    const json::List<contracts::AttachmentPayload> attachments =
        message.attachments ? json::List<contracts::AttachmentPayload>(*message.attachments)
                            : json::List<contracts::AttachmentPayload>();
    noteLastMessage(message.conversationId, attachments, message.authorId, message.content, message.createdAt,
                    message.sticker.has_value(), message.id, message.kind);
}

void FriendsController::rollbackDmPreview(const QString& conversationId,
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

void FriendsController::onMessageNew(const Json& payload) {
    const auto id = textAt(payload, "conversationId");
    const auto messageId = textAt(payload, "id");
    if (!id || !messageId) return;
    std::vector<contracts::AttachmentPayload> attachments;
    if (payload.contains("attachments") && payload["attachments"].is_array()) {
        for (const Json& element : payload["attachments"]) {
            if (element.is_object()) attachments.push_back(contracts::AttachmentPayload::fromJson(element));
        }
    }
    const bool sticker = payload.contains("sticker") && !payload["sticker"].is_null();
    noteLastMessage(*id, json::List<contracts::AttachmentPayload>(std::move(attachments)),
                    textAt(payload, "authorId"), textAt(payload, "content"), textAt(payload, "createdAt"),
                    sticker, *messageId, integerAt(payload, "kind").value_or(0));
}

void FriendsController::onMessageEdited(const Json& payload) {
    const auto id = textAt(payload, "conversationId");
    const auto content = textAt(payload, "content");
    if (!id || !content) return;
    const auto dm = findDm(*id);
    if (!dm) return;
    const auto messageId = textAt(payload, "id");
    const bool concerns = dm->lastMessageId ? dm->lastMessageId == messageId
                                            : dm->lastMessageAt == textAt(payload, "createdAt");
    if (!concerns) return;
    DmPayload next = *dm;
    if (integerAt(payload, "kind").value_or(0) == 1) {
        next.lastMessageCall = dmPreviewCall(*content);
    } else {
        next.lastMessage = *content;
    }
    replaceDm(next);
}

void FriendsController::onMessageDeleted(const Json& payload) {
    const auto id = textAt(payload, "conversationId");
    const auto messageId = textAt(payload, "id");
    if (!id || !messageId) return;
    std::optional<DmPayload> chat = findDm(*id);
    if (!chat) {
        if (const auto at = indexOf(state().safes, *id)) chat = state().safes[*at];
    }
    if (chat && chat->lastMessageId == messageId) refreshTails();
}

void FriendsController::onNotification(const Json& payload) {
    if (!payload.is_object()) return;
    const QString type = textAt(payload, "type").value_or(QString());
    const auto id = textAt(payload, "conversationId");
    if (!id) return;
    const auto at = places_.find(state().dms, *id);
    if ((type == u"dm_message" || type == u"missed_call" || type == u"login_alert") && !at) {
        hiddenBefore_.erase(*id);
        state::spawn(ensureDmListed(*id), QStringLiteral("friends ensureDmListed"));
        return;
    }
    if (type != u"dm_message" || !at) return;
    const auto messageId = textAt(payload, "messageId");
    const DmPayload& dm = state().dms[*at];
    if (!messageId || (dm.lastMessageId && compareMessageIds(*messageId, *dm.lastMessageId) <= 0)) return;
    Json data = payload.contains("data") && payload["data"].is_object() ? payload["data"] : Json::object();
    const bool sticker =
        data.contains("hasSticker") && data["hasSticker"].is_boolean() && data["hasSticker"].get<bool>();
    const std::int64_t count = integerAt(data, "attachmentCount").value_or(0);
    DmPayload next = dm;
    next.lastMessage = textAt(data, "contentPreview");
    next.lastMessageHasSticker = sticker;
    if (auto at2 = textAt(payload, "createdAt")) next.lastMessageAt = at2;
    next.lastMessageId = messageId;
    next.lastMessageAuthorId = textAt(payload, "actorId");
    next.lastMessageKind = sticker     ? QStringLiteral("sticker")
                           : count < 1 ? QStringLiteral("text")
                                       : QStringLiteral("file");
    next.lastMessageRound = false;
    next.lastMessageAttachmentCount = std::nullopt;
    if (count >= 1) next.lastMessageAttachmentCount = count;
    next.lastMessageFileName = std::nullopt;
    next.lastMessageCall = std::nullopt;
    update([&](FriendsState& s) { s.replaceDmAt(*at, next); });
}

void FriendsController::onDmRead(const Json& payload) {
    const auto id = textAt(payload, "conversationId");
    const auto lastRead = textAt(payload, "lastReadId");
    if (!id || !lastRead) return;
    const auto dm = findDm(*id);
    if (!dm) return;
    if (dm->peerLastReadId && compareMessageIds(*dm->peerLastReadId, *lastRead) >= 0) return;
    DmPayload next = *dm;
    next.peerLastReadId = *lastRead;
    replaceDm(next);
}

void FriendsController::refreshTails() {
    if (tailsInFlight_) {
        tailsAgain_ = true;
        return;
    }
    tailsInFlight_ = true;
    auto alive = aliveToken();
    auto run = [](FriendsController* self, state::AliveToken alive) -> QCoro::Task<> {
        auto step11 = self->loadDms();
        co_await std::move(step11);
        if (!alive) co_return;
        self->tailsInFlight_ = false;
        if (self->tailsAgain_) {
            self->tailsAgain_ = false;
            self->refreshTails();
        }
    };
    state::spawn(run(this, alive), QStringLiteral("friends refreshTails"));
}

QCoro::Task<std::optional<DmPayload>> FriendsController::ensureDmListed(QString conversationId) {
    if (auto dm = findDm(conversationId)) co_return dm;
    auto alive = aliveToken();
    auto found = ensuring_.find(conversationId);
    if (found == ensuring_.end()) {
        auto promise = std::make_shared<QPromise<std::optional<DmPayload>>>();
        promise->start();
        ensuring_.emplace(conversationId, promise->future());
        auto run = [](FriendsController* self, state::AliveToken alive, QString id,
                      std::shared_ptr<QPromise<std::optional<DmPayload>>> promise) -> QCoro::Task<> {
            auto step12 = self->loadDms();
            co_await std::move(step12);
            std::optional<DmPayload> result;
            if (alive) {
                self->ensuring_.erase(id);
                result = self->findDm(id);
            }
            promise->addResult(result);
            promise->finish();
        };
        state::spawn(run(this, alive, conversationId, promise), QStringLiteral("friends ensureDmListed"));
        found = ensuring_.find(conversationId);
        if (found == ensuring_.end()) co_return findDm(conversationId);
    }
    QFuture<std::optional<DmPayload>> future = found->second;
    auto step13 = future;
    co_await std::move(step13);
    co_return future.resultCount() > 0 ? future.result() : std::nullopt;
}

QCoro::Task<DmPayload> FriendsController::startDm(QString userId) {
    auto alive = aliveToken();
    auto ops = ref().read(net::directChatOpsProvider);
    auto step14 = ops.startDm(userId);
    DmPayload dm = co_await std::move(step14);
    if (!alive) co_return dm;
    if (findDm(dm.conversationId)) {
        replaceDm(dm);
    } else {
        update([&](FriendsState& s) { s.dms = prepended(s.dms, dm); });
    }
    co_return dm;
}

QCoro::Task<> FriendsController::settingsCall(QString conversationId,
                                              std::function<DmPayload(DmPayload)> patch,
                                              std::function<QCoro::Task<DmSettingsPayload>()> request) {
    const auto remembered = findDm(conversationId);
    if (!remembered) co_return;
    auto alive = aliveToken();
    replaceDm(patch(*remembered));
    auto call = state::withRollback(alive, request(), [this, dm = *remembered] { replaceDm(dm); });
    DmSettingsPayload settings = co_await std::move(call);
    if (!alive) co_return;
    applySettings(settings);
}

QCoro::Task<> FriendsController::setManualUnread(QString conversationId, bool unread) {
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

QCoro::Task<> FriendsController::setArchived(QString conversationId, bool archived) {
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

void FriendsController::applySettings(const DmSettingsPayload& settings) {
    const QString& id = settings.conversationId;
    const auto at = places_.find(state().dms, id);
    if (settings.hiddenBeforeMessageId && at) {
        const DmPayload& dm = state().dms[*at];
        if (!dm.lastMessageId || compareMessageIds(*dm.lastMessageId, *settings.hiddenBeforeMessageId) <= 0) {
            hiddenBefore_[id] = *settings.hiddenBeforeMessageId;
            update([&](FriendsState& s) { s.dms = without(s.dms, id); });
            forget(id, false);
            return;
        }
    }
    if (!at) {
        if (deleting_.contains(id)) return;
        const auto stored = hiddenBefore_.find(id);
        if (settings.hiddenBeforeMessageId && stored != hiddenBefore_.end() &&
            stored->second == *settings.hiddenBeforeMessageId) {
            return;
        }
        hiddenBefore_.erase(id);
        state::spawn(ensureDmListed(id), QStringLiteral("friends ensureDmListed"));
        return;
    }
    const DmPayload& dm = state().dms[*at];
    if (dm.archived == settings.archived && dm.manualUnread == settings.manualUnread) return;
    DmPayload next = dm;
    next.archived = settings.archived;
    next.manualUnread = settings.manualUnread;
    if (settings.archived) next.pinPosition = std::nullopt;
    update([&](FriendsState& s) { s.replaceDmAt(*at, next); });
}

QCoro::Task<> FriendsController::deleteDm(QString conversationId, bool forBoth) {
    const auto at = places_.find(state().dms, conversationId);
    std::optional<DmPayload> removed;
    if (at) removed = state().dms[*at];
    auto alive = aliveToken();
    auto ops = ref().read(net::directChatOpsProvider);
    deleting_.insert(conversationId);
    update([&](FriendsState& s) { s.dms = without(s.dms, conversationId); });
    auto call = state::withRollback(
        alive, ops.deleteDm(conversationId, forBoth),
        [this, conversationId, removed, at] { restore(conversationId, removed, at, false); });
    DmSettingsPayload answer = co_await std::move(call);
    if (!alive) co_return;
    deleting_.remove(conversationId);
    if (answer.hiddenBeforeMessageId) hiddenBefore_[conversationId] = *answer.hiddenBeforeMessageId;
    forget(conversationId, false);
}

void FriendsController::restore(const QString& id, const std::optional<DmPayload>& removed,
                                std::optional<std::size_t> at, bool safe) {
    deleting_.remove(id);
    if (!removed || !at) return;
    update([&](FriendsState& s) {
        json::List<DmPayload>& list = safe ? s.safes : s.dms;
        list = reinserted(list, *removed, *at);
    });
}

// ---- pins

QStringList FriendsController::pinnedOf(PinKind kind) const {
    std::vector<std::pair<std::int64_t, QString>> pinned;
    const auto& list = kind == PinKind::safes ? state().safes : state().dms;
    for (const DmPayload& dm : list) {
        if (!dm.pinPosition) continue;
        if (kind != PinKind::safes && isSelf(dm) != (kind == PinKind::self)) continue;
        pinned.emplace_back(*dm.pinPosition, dm.conversationId);
    }
    std::stable_sort(pinned.begin(), pinned.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList ids;
    for (auto& [position, id] : pinned) ids.append(id);
    return ids;
}

QStringList FriendsController::pinnedOrder() const {
    return pinnedOf(PinKind::others);
}
QStringList FriendsController::selfPinnedOrder() const {
    return pinnedOf(PinKind::self);
}
QStringList FriendsController::safePinnedOrder() const {
    return pinnedOf(PinKind::safes);
}

void FriendsController::applyPins(const QStringList& ordered, PinKind kind) {
    std::map<QString, std::int64_t> index;
    for (qsizetype i = 0; i < ordered.size(); ++i) index[ordered[i]] = i;
    const std::optional<QString> self = selfId();
    update([&](FriendsState& s) {
        json::List<DmPayload>& list = kind == PinKind::safes ? s.safes : s.dms;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const DmPayload& dm = list[i];
            if (kind != PinKind::safes && isSelfChat(dm, self) != (kind == PinKind::self)) continue;
            const auto found = index.find(dm.conversationId);
            const std::optional<std::int64_t> position =
                found == index.end() ? std::nullopt : std::optional<std::int64_t>(found->second);
            if (dm.pinPosition == position) continue;
            DmPayload next = dm;
            next.pinPosition = position;
            list = list.replacedAt(i, std::move(next));
        }
    });
}

void FriendsController::onPins(const Json& payload, PinKind kind) {
    if (!payload.is_object() || !payload.contains("orderedConversationIds")) return;
    const auto ids = textListOf(payload["orderedConversationIds"]);
    if (!ids) return;
    applyPins(*ids, kind);
}

QCoro::Task<> FriendsController::savePins(QStringList ordered, PinKind kind) {
    const QStringList remembered = pinnedOf(kind);
    auto alive = aliveToken();
    auto ops = ref().read(net::directChatOpsProvider);
    applyPins(ordered, kind);
    QCoro::Task<QStringList> request = kind == PinKind::others ? ops.setDmPins(ordered)
                                       : kind == PinKind::self ? ops.setSelfChatPins(ordered)
                                                               : ops.setSafePins(ordered);
    // The pins of this kind go back; the other kinds' pins are not touched.
    auto call = state::withRollback(alive, std::move(request),
                                    [this, remembered, kind] { applyPins(remembered, kind); });
    const QStringList answer = co_await std::move(call);
    if (!alive) co_return;
    applyPins(answer, kind);
}

QCoro::Task<> FriendsController::setPins(QStringList ordered) {
    return savePins(std::move(ordered), PinKind::others);
}
QCoro::Task<> FriendsController::setSelfPins(QStringList ordered) {
    return savePins(std::move(ordered), PinKind::self);
}
QCoro::Task<> FriendsController::setSafePins(QStringList ordered) {
    return savePins(std::move(ordered), PinKind::safes);
}

namespace {
QStringList pinnedFirst(QStringList order, const QString& id) {
    order.removeAll(id);
    order.prepend(id);
    return order;
}
QStringList withoutId(QStringList order, const QString& id) {
    order.removeAll(id);
    return order;
}
}  // namespace

QCoro::Task<> FriendsController::pin(QString conversationId) {
    return setPins(pinnedFirst(pinnedOrder(), conversationId));
}
QCoro::Task<> FriendsController::unpin(QString conversationId) {
    return setPins(withoutId(pinnedOrder(), conversationId));
}
QCoro::Task<> FriendsController::pinSelf(QString conversationId) {
    return setSelfPins(pinnedFirst(selfPinnedOrder(), conversationId));
}
QCoro::Task<> FriendsController::unpinSelf(QString conversationId) {
    return setSelfPins(withoutId(selfPinnedOrder(), conversationId));
}
QCoro::Task<> FriendsController::pinSafe(QString conversationId) {
    return setSafePins(pinnedFirst(safePinnedOrder(), conversationId));
}
QCoro::Task<> FriendsController::unpinSafe(QString conversationId) {
    return setSafePins(withoutId(safePinnedOrder(), conversationId));
}

// ---- notes-to-self chats

QCoro::Task<DmPayload> FriendsController::createSelfChat(QString title) {
    auto alive = aliveToken();
    auto ops = ref().read(net::directChatOpsProvider);
    auto step28 = ops.createSelfChat(title);
    DmPayload dm = co_await std::move(step28);
    if (alive) upsertSelfChat(dm);
    co_return dm;
}

QCoro::Task<> FriendsController::renameSelfChat(QString conversationId, QString title) {
    const auto remembered = findDm(conversationId);
    if (!remembered) co_return;
    auto alive = aliveToken();
    auto ops = ref().read(net::directChatOpsProvider);
    DmPayload renamed = *remembered;
    renamed.title = normalizeSelfChatTitle(title);
    replaceDm(renamed);
    auto call = state::withRollback(alive, ops.renameSelfChat(conversationId, title),
                                    [this, dm = *remembered] { replaceDm(dm); });
    DmPayload answer = co_await std::move(call);
    if (!alive) co_return;
    upsertSelfChat(answer);
}

QCoro::Task<> FriendsController::deleteSelfChat(QString conversationId) {
    const auto at = places_.find(state().dms, conversationId);
    std::optional<DmPayload> removed;
    if (at) removed = state().dms[*at];
    auto alive = aliveToken();
    auto ops = ref().read(net::directChatOpsProvider);
    deleting_.insert(conversationId);
    // The chat leaves the list at once; its messages, outbox lane and draft are forgotten only once the
    // server agreed, so a refused delete gives the chat back whole.
    update([&](FriendsState& s) { s.dms = without(s.dms, conversationId); });
    auto call = state::withRollback(
        alive, ops.deleteSelfChat(conversationId),
        [this, conversationId, removed, at] { restore(conversationId, removed, at, false); });
    co_await std::move(call);
    if (!alive) co_return;
    deleting_.remove(conversationId);
    if (removed) forget(conversationId, true);
}

// ---- safes

QCoro::Task<DmPayload> FriendsController::createSafe(QString title, safes::SafeNewVault vault) {
    auto alive = aliveToken();
    auto ops = ref().read(net::directChatOpsProvider);
    auto keyring = ref().read(safes::safeKeyringProvider);
    auto step31 = ops.createSafe(title, vault.ops, vault.mem, vault.salt, vault.check);
    DmPayload safe = co_await std::move(step31);
    if (!alive) co_return safe;
    if (keyring) {
        auto step32 = keyring->adopt(safe.conversationId, vault.key);
        co_await std::move(step32);
    }
    if (alive) upsertSafe(safe);
    co_return safe;
}

QCoro::Task<> FriendsController::deleteSafe(QString conversationId) {
    const auto at = indexOf(state().safes, conversationId);
    std::optional<DmPayload> removed;
    if (at) removed = state().safes[*at];
    auto alive = aliveToken();
    auto ops = ref().read(net::directChatOpsProvider);
    deleting_.insert(conversationId);
    update([&](FriendsState& s) { s.safes = without(s.safes, conversationId); });
    auto call = state::withRollback(
        alive, ops.deleteSafe(conversationId),
        [this, conversationId, removed, at] { restore(conversationId, removed, at, true); });
    co_await std::move(call);
    if (!alive) co_return;
    deleting_.remove(conversationId);
    forgetSafe(conversationId);
}

}  // namespace talemo::friends
