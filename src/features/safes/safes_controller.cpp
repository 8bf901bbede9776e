#include "features/safes/safes_controller.h"

#include <nlohmann/json.hpp>

#include "core/dm_records/dm_list_edits.h"
#include "core/dm_records/event_payload.h"
#include "core/dm_records/message_ids.h"
#include "core/net/gateway/gateway_feature.h"
#include "core/net/net_providers.h"
#include "core/net/ops/direct_chat_ops.h"
#include "core/state/optimistic.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/conversations/data/composer_drafts.h"
#include "features/conversations/data/conversation_data.h"
#include "features/safes/deleting_conversations.h"
#include "features/safes/safe_keyring.h"
#include "features/safes/safes_order.h"

namespace talemo::safes {

using contracts::DmPayload;

const state::NotifierProvider<SafesController> safesProvider("safesProvider");

const state::Provider<json::List<DmPayload>> safesListProvider(
    "safesListProvider", [](state::Ref& ref) -> json::List<DmPayload> {
        const auto all = ref.watch(safesProvider).safes;
        if (all.empty()) return {};
        const conversations::OutboxSurfaces surfaces = ref.watch(conversations::outboxSurfacesProvider);
        if (surfaces.byConversation.empty()) return orderSafes(all);
        return orderSafes(all, [&surfaces](const QString& id) { return surfaces.pendingAt(id); });
    });

const state::ProviderFamily<std::optional<DmPayload>, QString> safeOfProvider(
    "safeOfProvider", [](state::Ref& ref, const QString& id) -> std::optional<DmPayload> {
        for (const DmPayload& safe : ref.watch(safesProvider).safes) {
            if (safe.conversationId == id) return safe;
        }
        return std::nullopt;
    });

namespace {
bool anySafe(const DmPayload&) {
    return true;
}
}  // namespace

SafesController::SafesController()
    : gateway_(std::make_unique<net::GatewayFeature>(QStringLiteral("friends"))) {}

SafesController::~SafesController() = default;

SafesState SafesController::build() {
    gateway_->attach(ref());
    gateway_->on("safes:upserted", [this](const Json& p) {
        if (!p.is_object()) return;
        upsert(DmPayload::fromJson(p));
    });
    gateway_->on("safes:deleted", [this](const Json& p) {
        const auto id = dm_records::textAt(p, "conversationId");
        if (!id || ref().read(deletingConversationsProvider.notifier()).deleting(*id)) return;
        if (dm_records::dmIndexOf(state().safes, *id)) replace(dm_records::dmsWithout(state().safes, *id));
        forgetSafe(*id);
    });
    gateway_->on("safes:pins:updated", [this](const Json& p) {
        if (!p.is_object() || !p.contains("orderedConversationIds")) return;
        const auto ids = dm_records::textListOf(p["orderedConversationIds"]);
        if (!ids) return;
        applyPins(*ids);
    });
    return {};
}

void SafesController::replace(json::List<DmPayload> safes) {
    if (!mounted()) return;
    // What is typed in a safe never reaches the device: its drafts stay in memory.
    QSet<QString> ids;
    for (const DmPayload& safe : safes) ids.insert(safe.conversationId);
    setState({std::move(safes)});
    ref().read(conversations::composerDraftsProvider.notifier()).keepOffDevice(ids);
}

std::optional<DmPayload> SafesController::find(const QString& id) const {
    const auto at = dm_records::dmIndexOf(state().safes, id);
    if (!at) return std::nullopt;
    return state().safes[*at];
}

bool SafesController::noteActivity(const QString& id, const std::optional<QString>& createdAt,
                                   const QString& messageId) {
    const auto at = dm_records::dmIndexOf(state().safes, id);
    if (!at) return false;
    const DmPayload& safe = state().safes[*at];
    if (safe.lastMessageId && dm_records::compareMessageIds(messageId, *safe.lastMessageId) <= 0) return true;
    DmPayload next = safe;
    if (createdAt) next.lastMessageAt = createdAt;
    next.lastMessageId = messageId;
    replace(state().safes.replacedAt(*at, next));
    return true;
}

void SafesController::upsert(const DmPayload& incoming) {
    const auto at = dm_records::dmIndexOf(state().safes, incoming.conversationId);
    if (!at) {
        replace(dm_records::dmsPrepended(state().safes, incoming));
        return;
    }
    const DmPayload& stored = state().safes[*at];
    DmPayload next = incoming;
    if (dm_records::storedDmNewer(stored, incoming)) {
        next = stored;
        next.title = incoming.title;
        next.safe = incoming.safe;
    } else {
        next.pinPosition = stored.pinPosition;
    }
    replace(state().safes.replacedAt(*at, next));
}

void SafesController::forgetSafe(const QString& id) {
    auto data = ref().read(conversations::conversationDataProvider);
    if (data) data->forgetConversation(id, true);
    auto& keyring = ref().read(safeKeyringProvider.notifier());
    state::spawnFor(aliveToken())(keyring.forget(id), QStringLiteral("friends safe.forget"));
}

void SafesController::restore(const QString& id, const std::optional<DmPayload>& removed,
                              std::optional<std::size_t> at) {
    ref().read(deletingConversationsProvider.notifier()).endDelete(id);
    if (!removed || !at) return;
    replace(dm_records::dmsReinserted(state().safes, *removed, *at));
}

QCoro::Task<DmPayload> SafesController::createSafe(QString title, SafeNewVault vault) {
    auto ops = ref().read(net::directChatOpsProvider);
    auto step = state::owned(aliveToken(), ops.createSafe(title, vault.kdf.ops, vault.kdf.mem,
                                                          vault.kdf.saltBase64(), vault.check));
    DmPayload safe = co_await step;
    {
        auto adopt = state::owned(
            aliveToken(), ref().read(safeKeyringProvider.notifier()).adopt(safe.conversationId, vault.key));
        co_await adopt;
    }
    upsert(safe);
    co_return safe;
}

QCoro::Task<> SafesController::deleteSafe(QString conversationId) {
    const auto at = dm_records::dmIndexOf(state().safes, conversationId);
    std::optional<DmPayload> removed;
    if (at) removed = state().safes[*at];
    auto ops = ref().read(net::directChatOpsProvider);
    auto& chats = ref().read(deletingConversationsProvider.notifier());
    chats.beginDelete(conversationId);
    replace(dm_records::dmsWithout(state().safes, conversationId));
    auto call =
        state::withRollback(aliveToken(), ops.deleteSafe(conversationId),
                            [this, conversationId, removed, at] { restore(conversationId, removed, at); });
    co_await std::move(call);
    ref().read(deletingConversationsProvider.notifier()).endDelete(conversationId);
    forgetSafe(conversationId);
}

// ---- pins

QStringList SafesController::safePinnedOrder() const {
    return dm_records::pinnedIdsOf(state().safes, anySafe);
}

void SafesController::applyPins(const QStringList& ordered) {
    replace(dm_records::dmsWithPins(state().safes, ordered, anySafe));
}

QCoro::Task<> SafesController::setSafePins(QStringList ordered) {
    const QStringList remembered = safePinnedOrder();
    auto ops = ref().read(net::directChatOpsProvider);
    applyPins(ordered);
    // Only the safes' pins go back; the chats' pins are not touched.
    auto call = state::withRollback(aliveToken(), ops.setSafePins(ordered),
                                    [this, remembered] { applyPins(remembered); });
    const QStringList answer = co_await std::move(call);
    applyPins(answer);
}

QCoro::Task<> SafesController::pinSafe(QString conversationId) {
    return setSafePins(dm_records::pinnedFirst(safePinnedOrder(), conversationId));
}
QCoro::Task<> SafesController::unpinSafe(QString conversationId) {
    return setSafePins(dm_records::pinsWithout(safePinnedOrder(), conversationId));
}

}  // namespace talemo::safes
