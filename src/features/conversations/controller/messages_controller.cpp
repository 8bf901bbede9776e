#include "features/conversations/controller/messages_controller.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>

#include "core/contracts/auth.gen.h"
#include "core/contracts/server.gen.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/gateway/gateway_feature.h"
#include "core/net/net_providers.h"
#include "core/net/ops/message_ops.h"
#include "core/net/ops/message_results.gen.h"
#include "core/net/ops/reaction_ops.h"
#include "core/platform/window_state.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/error_text.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/bootstrap/bootstrap_load.h"
#include "features/conversations/controller/message_selection.h"
#include "features/conversations/data/composer_drafts.h"
#include "features/conversations/data/conversation_data.h"
#include "features/friends/friends_controller.h"
#include "features/safes/safe_keyring.h"
#include "features/safes/safes_controller.h"
#include "features/servers/servers_controller.h"
#include "features/view/view_controller.h"
#include "features/view/voice_chat_on_screen.h"

namespace talemo::conversations {

using contracts::MessagePayload;
using namespace std::chrono_literals;

QString SendRefusal::toString() const {
    return QStringLiteral("SendRefusal(%1, conv %2, #%3: %4)")
        .arg(clientId, conversationId)
        .arg(serial)
        .arg(reason);
}

const state::NotifierProvider<MessagesController> messagesControllerProvider("messagesControllerProvider");

QHash<QString, QString> deletedPeopleOf(const std::vector<contracts::DmPayload>& dms,
                                        const MessageBucket& channel, const MessageBucket& dm) {
    QHash<QString, QString> people;
    for (const auto& chat : dms)
        if (chat.user.deleted) people.insert(chat.user.id, chat.user.username);
    for (const MessageBucket* bucket : {&channel, &dm}) {
        const auto& order = bucket->order();
        for (std::size_t i = 0; i < order.size(); ++i) {
            const UiMessage* m = bucket->find(order.at(i));
            if (m && m->authorDeleted) people.insert(m->authorId, m->authorDisplayName);
        }
    }
    return people;
}

// Built again when the direct chats change or either open conversation is loaded anew.
const state::Provider<QHash<QString, QString>> deletedPeopleProvider(
    "deletedPeopleProvider", [](state::Ref& ref) {
        const auto& friends = ref.watch(friends::friendsControllerProvider);
        (void)ref.watch(messagesControllerProvider);
        auto& messages = ref.read(messagesControllerProvider.notifier());
        const std::vector<contracts::DmPayload> dms(friends.dms.begin(), friends.dms.end());
        return deletedPeopleOf(dms, messages.channelBucket(), messages.dmBucket());
    });

MessagesController::MessagesController()
    : gateway_(std::make_unique<net::GatewayFeature>(QStringLiteral("messages"), logging::Level::severe)) {}

MessagesController::~MessagesController() = default;

MessagesState MessagesController::build() {
    ++builds_;
    registerHandlers();
    installOutbox();
    // A safe's draft never reaches the device's preferences: its text would be stored in the clear there.
    auto keepSafesOffDevice = [this](const safes::SafesState& safes) {
        QSet<QString> ids;
        for (const auto& safe : safes.safes) ids.insert(safe.conversationId);
        ref().read(composerDraftsProvider.notifier()).keepOffDevice(ids);
    };
    ref().listen(safes::safesProvider,
                 [keepSafesOffDevice](const safes::SafesState*, const safes::SafesState& next) {
                     keepSafesOffDevice(next);
                 });
    keepSafesOffDevice(ref().read(safes::safesProvider));
    // The open safe's history loads once its key is here (an unlock, the stored keys read at start) and
    // goes when the key does (a lock).
    ref().listen(safes::safeKeyringProvider,
                 [this](const safes::SafeKeys* previous, const safes::SafeKeys& next) {
                     const std::optional<QString> open = dmOpen_.conversationId;
                     if (!open || !isVault(*open)) return;
                     const bool was = previous && previous->isOpen(*open);
                     const bool now = next.isOpen(*open);
                     if (was == now) return;
                     if (!now) {
                         dm_.clear();
                         setFlags(Slot::dm, BucketFlags::idle());
                         return;
                     }
                     openSlot(Slot::dm, *open);
                 });
    ref().listen(view::viewControllerProvider,
                 [this](const view::ViewState*, const view::ViewState&) { syncActiveTarget(); });
    ref().listen(servers::serverChannelsProvider,
                 [this](const servers::ServerChannelsState*, const servers::ServerChannelsState&) {
                     syncActiveTarget();
                 });
    ref().listen(net::gatewayConnectionProvider, [this](const net::GatewayConnectionState* previous,
                                                        const net::GatewayConnectionState& next) {
        if (next.connected && (!previous || !previous->connected)) runBootstrap();
        if (!next.connected) gateway_->cancelBootstrap();
        if (outbox_) outbox_->onConnectionChanged(next.connected);
    });
    ref().listen(platform::windowFocusProvider, [this](const bool* previous, const bool& next) {
        if (next && previous && !*previous) {
            const state::Owner owner(aliveToken());
            state::spawnFor(owner)(onFocusRegained(), QStringLiteral("messages focus"));
        }
    });
    ref().listen(view::voiceChatOnScreenProvider,
                 [this](const QSet<QString>* previous, const QSet<QString>& next) {
                     if (activeChannelId_ && next.contains(*activeChannelId_) &&
                         (!previous || !previous->contains(*activeChannelId_))) {
                         const state::Owner owner(aliveToken());
                         state::spawnFor(owner)(onVoiceChatShown(*activeChannelId_),
                                                QStringLiteral("messages voice chat"));
                     }
                 });
    auto forgetting = aliveToken();
    std::shared_ptr<ConversationData> data = ref().read(conversationDataProvider);
    if (data) {
        data->setMessagesForget([this, forgetting](const QString& conversationId, bool gone) {
            if (forgetting) forgetConversation(conversationId, gone);
        });
    }
    ref().onDispose([this, data] {
        if (data) data->setMessagesForget({});
        if (highlightTimer_) highlightTimer_->stop();
    });
    auto alive = aliveToken();
    state::scheduleMicrotask([this, alive] {
        if (alive) syncActiveTarget();
    });
    return MessagesState{};
}

void MessagesController::setOutbox(std::shared_ptr<MessagesOutboxPort> outbox) {
    outbox_ = std::move(outbox);
}

bool MessagesController::connected() const {
    return ref().read(net::gatewayConnectionProvider).connected;
}

std::optional<QString> MessagesController::ownUserId() const {
    const auto& auth = ref().read(accounts::authControllerProvider);
    if (!auth.user) return std::nullopt;
    return auth.user->id;
}

std::optional<MessagesController::Slot> MessagesController::slotOf(
    const std::optional<QString>& conversationId) const {
    if (!conversationId) return std::nullopt;
    if (channelOpen_.conversationId == conversationId) return Slot::channel;
    if (dmOpen_.conversationId == conversationId) return Slot::dm;
    return std::nullopt;
}

bool MessagesController::stillOpen(Slot slot, const QString& conversationId, std::uint64_t generation) {
    const Open& open = openOf(slot);
    return open.conversationId == conversationId && open.generation == generation;
}

void MessagesController::setFlags(Slot slot, BucketFlags flags) {
    MessagesState next = state();
    (slot == Slot::channel ? next.channel : next.dm) = std::move(flags);
    setState(std::move(next));
    // A page that arrived may hold (or make room for) the conversation's own pending messages.
    if (!flagsOf(slot).loading) scheduleOutboxSync(openOf(slot).conversationId);
}

void MessagesController::setPins(Slot slot, std::vector<UiMessage> pins) {
    MessagesState next = state();
    (slot == Slot::channel ? next.channelPins : next.dmPins) = std::move(pins);
    setState(std::move(next));
}

std::optional<QString> MessagesController::conversationOf(const QString& messageId) const {
    if (const UiMessage* m = channel_.find(messageId)) return m->conversationId;
    if (const UiMessage* m = dm_.find(messageId)) return m->conversationId;
    return std::nullopt;
}

// ---- following the view

void MessagesController::syncActiveTarget() {
    const view::ViewState& view = ref().read(view::viewControllerProvider);
    std::optional<QString> channelId;
    std::optional<QString> conversationId;
    if (view.view == view::AppView::server && view.channelId) {
        channelId = view.channelId;
        const servers::ServerChannelsState channels = ref().read(servers::serverChannelsProvider);
        for (const auto& channel : channels.channels) {
            if (channel.id == *view.channelId) {
                conversationId = channel.conversationId;
                break;
            }
        }
    }
    setActiveChannel(channelId, conversationId);
    setActiveDm(view.view == view::AppView::homeDm ? view.dmId : std::nullopt);
    if (state().editing && !slotOf(state().editing->conversationId)) clearEdit();
}

void MessagesController::leave(Slot slot) {
    Open& open = openOf(slot);
    if (!open.conversationId) return;
    const QString left = *open.conversationId;
    stash(left, slot);
    if (outbox_) outbox_->dropAckedOf(left);
}

void MessagesController::setActiveChannel(std::optional<QString> channelId,
                                          std::optional<QString> conversationId) {
    if (channelId == activeChannelId_ && conversationId == channelOpen_.conversationId) return;
    const bool sameConversation = conversationId == channelOpen_.conversationId;
    activeChannelId_ = channelId;
    if (sameConversation) return;
    leave(Slot::channel);
    channelOpen_.conversationId = conversationId;
    ++channelOpen_.generation;
    MessagesState next = state();
    next.channelConversationId = conversationId;
    next.channelPins = {};
    next.channel = channelId ? BucketFlags::loadingEmpty() : BucketFlags::idle();
    setState(std::move(next));
    if (!conversationId) {
        channel_.clear();
        return;
    }
    openSlot(Slot::channel, *conversationId);
}

void MessagesController::setActiveDm(std::optional<QString> conversationId) {
    if (conversationId == dmOpen_.conversationId) return;
    leave(Slot::dm);
    dmOpen_.conversationId = conversationId;
    ++dmOpen_.generation;
    MessagesState next = state();
    next.dmConversationId = conversationId;
    next.dmPins = {};
    next.dm = BucketFlags::idle();
    setState(std::move(next));
    // A safe is locked on this device (its key cannot be loaded here): nothing of it is loaded or
    // acknowledged as read behind the placeholder.
    if (!conversationId || lockedVault(*conversationId)) {
        dm_.clear();
        return;
    }
    openSlot(Slot::dm, *conversationId);
}

void MessagesController::openSlot(Slot slot, const QString& conversationId) {
    if (!connected()) {
        // The reconnect repair loads it; a cached copy stays cached until then.
        bucketOf(slot).clear();
        setFlags(slot, BucketFlags::loadingEmpty());
        return;
    }
    if (state().cache.count(conversationId)) {
        auto run = [](MessagesController* self, Slot slot, QString id) -> QCoro::Task<> {
            auto restoring = state::owned(self->aliveToken(), self->restore(slot, id));
            co_await restoring;
            auto jump = self->runPendingJump(id);
            co_await jump;
        };
        state::spawnFor(aliveToken())(run(this, slot, conversationId), QStringLiteral("messages restore"));
        return;
    }
    auto run = [](MessagesController* self, Slot slot, QString id) -> QCoro::Task<> {
        auto loading = state::owned(self->aliveToken(), self->loadHistory(slot, id));
        co_await loading;
        auto jump = self->runPendingJump(id);
        co_await jump;
    };
    state::spawnFor(aliveToken())(run(this, slot, conversationId), QStringLiteral("messages history"));
}

QCoro::Task<bool> MessagesController::loadHistory(Slot slot, QString conversationId) {
    const auto ops = ref().read(net::messageOpsProvider);
    auto join = state::owned(aliveToken(), ops.enterConversation(conversationId));
    bucketOf(slot).clear();
    setFlags(slot, BucketFlags::loadingEmpty());
    const std::uint64_t generation = openOf(slot).generation;
    {
        auto reader = ref().read(messageReadPortProvider);
        auto opening = state::owned(aliveToken(), reader->openConversation(conversationId));
        co_await opening;
    }
    if (!stillOpen(slot, conversationId, generation)) co_return true;
    co_await join;
    if (!stillOpen(slot, conversationId, generation)) co_return true;
    const QString errorKey = slot == Slot::channel ? QStringLiteral("messages history.error: ")
                                                   : QStringLiteral("messages dm history.error: ");
    try {
        const std::int64_t serial = beginPage();
        auto request = state::owned(aliveToken(), ops.getHistoryWithSeq(conversationId));
        net::HistoryWithSeq page = co_await request;
        if (!stillOpen(slot, conversationId, generation)) co_return true;
        loadedSerial_[conversationId] = serial;
        const std::vector<MessagePayload> messages(page.messages.begin(), page.messages.end());
        bucketOf(slot).replaceWithNewestPage(mapPage(messages, conversationId));
        setFlags(slot, BucketFlags{.hasMore = static_cast<int>(messages.size()) == kHistoryPageSize,
                                   .seq = page.seq});
        applyEarlyPushes(slot, conversationId);
        if (!messages.empty()) ackRead(conversationId, messages.back().id);
        if (slot == Slot::dm) rederiveDmPreview(conversationId, messages);
        state::spawnFor(aliveToken())(loadPinsFor(slot, conversationId), QStringLiteral("messages pins"));
        if (slot == Slot::channel)
            state::spawnFor(aliveToken())(resolveMentionedMembers(messages),
                                          QStringLiteral("messages mentions"));
        co_return true;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        state::warnCaught(errorKey, std::current_exception());
        if (!stillOpen(slot, conversationId, generation)) co_return true;
        bucketOf(slot).clear();
        setFlags(slot, BucketFlags::idle());
        co_return false;
    }
}

// The chat list's row says what the newest message is; the newest page the chat holds now says it
// better (a list entry written before a send or a delete elsewhere).
void MessagesController::rederiveDmPreview(const QString& conversationId,
                                           const std::vector<MessagePayload>& newestPage) {
    const auto& dms = ref().read(friends::directChatsProvider).dms;
    const auto row = std::find_if(dms.begin(), dms.end(),
                                  [&](const auto& dm) { return dm.conversationId == conversationId; });
    if (row == dms.end()) return;
    if (newestPage.empty()) {
        if (row->lastMessageId)
            ref()
                .read(friends::directChatsProvider.notifier())
                .rollbackDmPreview(conversationId, std::nullopt);
        return;
    }
    const MessagePayload& newest = newestPage.back();
    if (row->lastMessageId == json::OptionalText(newest.id)) return;
    ref().read(friends::directChatsProvider.notifier()).rollbackDmPreview(conversationId, newest);
}

QCoro::Task<std::vector<UiMessage>> MessagesController::loadPinned(QString conversationId) {
    const auto ops = ref().read(net::messageOpsProvider);
    std::vector<UiMessage> rows;
    try {
        auto request = ops.listPinnedMessages(conversationId);
        const std::vector<MessagePayload> pins = co_await request;
        for (const auto& p : pins) rows.push_back(uiMessageFromPayload(p, conversationId));
    } catch (...) {
        state::warnCaught(QStringLiteral("messages pinned.error: "), std::current_exception());
        rows.clear();
    }
    co_return rows;
}

QCoro::Task<> MessagesController::loadPinsFor(Slot slot, QString conversationId) {
    const std::uint64_t generation = openOf(slot).generation;
    auto loading = state::owned(aliveToken(), loadPinned(conversationId));
    std::vector<UiMessage> pins = co_await loading;
    if (!stillOpen(slot, conversationId, generation)) co_return;
    setPins(slot, std::move(pins));
}

QCoro::Task<> MessagesController::resolveMentionedMembers(std::vector<MessagePayload> payloads) {
    QStringList ids;
    for (const auto& p : payloads) {
        if (!p.mentions) continue;
        for (const auto& id : p.mentions->users)
            if (!ids.contains(id)) ids.push_back(id);
    }
    if (ids.isEmpty()) co_return;
    auto& members = ref().read(servers::serverMembersProvider.notifier());
    auto lookup = members.lookupMembers(ids);
    co_await lookup;
}

QCoro::Task<> MessagesController::returnToLatest(QString conversationId) {
    const auto slot = slotOf(conversationId);
    if (!slot) co_return;
    auto loading = loadHistory(*slot, conversationId);
    co_await loading;
}

void MessagesController::forgetConversation(const QString& conversationId, bool gone) {
    // A chat that is gone loses its whole outbox lane; one whose history was hidden up to a message (from
    // another device) keeps the messages still waiting to be sent and drops only the acknowledged ones.
    if (outbox_) {
        if (gone) {
            outbox_->dropConversation(conversationId);
        } else {
            outbox_->dropAckedOf(conversationId);
        }
    }
    if (state().cache.count(conversationId)) {
        MessagesState next = state();
        next.cache.erase(conversationId);
        setState(std::move(next));
    }
    // A chat that is gone takes its draft along: a chat started again with the same person starts empty.
    if (gone) ref().read(composerDraftsProvider.notifier()).forget(conversationId);
    if (!gone && dmOpen_.conversationId == conversationId && connected()) {
        state::spawnFor(aliveToken())(loadHistory(Slot::dm, conversationId),
                                      QStringLiteral("messages dm history"));
    }
}

// ---- paging

QCoro::Task<> MessagesController::loadOlder() {
    return loadPage(Slot::channel, true);
}
QCoro::Task<> MessagesController::loadNewer() {
    return loadPage(Slot::channel, false);
}
void MessagesController::dropOlderPages() {
    dropOlderPagesOf(Slot::channel);
}
void MessagesController::dropOlderPagesDm() {
    dropOlderPagesOf(Slot::dm);
}

void MessagesController::dropOlderPagesOf(Slot slot) {
    const BucketFlags& flags = flagsOf(slot);
    MessageBucket& bucket = bucketOf(slot);
    if (!openOf(slot).conversationId || flags.loading || flags.syncing || flags.hasMoreNewer ||
        flags.anchorId || bucket.size() <= kTrimmedAbove)
        return;
    // Selected messages stay held: the selection's copy and forward take them from the held rows.
    if (ref().read(messageSelectionProvider).activeIn(openOf(slot).conversationId)) return;
    // No page is on its way (`loading`), so nothing held for one refers to the rows that go; the list drops
    // their rows and laid-out texts with them.
    bucket.dropOldest(kStashedRows);
    BucketFlags next = flags;
    next.hasMore = true;
    setFlags(slot, std::move(next));
}

QCoro::Task<> MessagesController::loadOlderDm() {
    return loadPage(Slot::dm, true);
}
QCoro::Task<> MessagesController::loadNewerDm() {
    return loadPage(Slot::dm, false);
}

QCoro::Task<> MessagesController::loadPage(Slot slot, bool older) {
    const std::optional<QString> open = openOf(slot).conversationId;
    const BucketFlags flags = flagsOf(slot);
    MessageBucket& bucket = bucketOf(slot);
    if (!open || flags.loading || bucket.empty() || !(older ? flags.hasMore : flags.hasMoreNewer)) co_return;
    const QString conversationId = *open;
    const std::uint64_t generation = openOf(slot).generation;
    const QString cursor = older ? bucket.first()->id : bucket.last()->id;
    BucketFlags loading = flags;
    loading.loading = true;
    setFlags(slot, loading);
    const auto ops = ref().read(net::messageOpsProvider);
    std::optional<std::int64_t> serial;
    try {
        std::vector<MessagePayload> page;
        if (older) {
            auto request =
                state::owned(aliveToken(), ops.getHistory(conversationId, kHistoryPageSize, cursor));
            page = co_await request;
        } else {
            serial = beginPage();
            auto request =
                state::owned(aliveToken(), ops.syncMessages(conversationId, cursor, kHistoryPageSize));
            page = co_await request;
        }
        if (!stillOpen(slot, conversationId, generation)) co_return;
        BucketFlags now = flagsOf(slot);
        now.loading = false;
        // The page borders the bucket only while the row it was asked from is still the end it was.
        const UiMessage* end = older ? bucketOf(slot).first() : bucketOf(slot).last();
        if (!end || end->id != cursor) {
            setFlags(slot, now);
            co_return;
        }
        if (older) {
            now.hasMore = bucketOf(slot).prepend(page, conversationId);
        } else {
            loadedSerial_[conversationId] = *serial;
            now.hasMoreNewer = bucketOf(slot).appendNewer(page, conversationId);
        }
        setFlags(slot, now);
        applyEarlyPushes(slot, conversationId);
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        const QString key = slot == Slot::channel ? (older ? QStringLiteral("messages loadOlder.error: ")
                                                           : QStringLiteral("messages loadNewer.error: "))
                                                  : (older ? QStringLiteral("messages dm loadOlder.error: ")
                                                           : QStringLiteral("messages dm loadNewer.error: "));
        state::warnCaught(key, std::current_exception());
        if (!stillOpen(slot, conversationId, generation)) co_return;
        BucketFlags now = flagsOf(slot);
        now.loading = false;
        setFlags(slot, now);
    }
}

// ---- cache and repair

void MessagesController::stash(const QString& conversationId, Slot slot) {
    const BucketFlags& flags = flagsOf(slot);
    MessageBucket& bucket = bucketOf(slot);
    if (!flags.seq || bucket.empty() || flags.hasMoreNewer || flags.anchorId) return;
    auto entry = std::make_shared<CachedConversation>();
    entry->items = bucket.rows();
    entry->flags = flags;
    entry->flags.loading = false;
    entry->flags.syncing = false;
    // Only the newest pages are kept: a channel paged far back would keep all its history for a return
    // that shows its end; the older pages load again when the user scrolls up there.
    if (entry->items.size() > kStashedRows) {
        entry->items.erase(entry->items.begin(), entry->items.end() - kStashedRows);
        entry->flags.hasMore = true;
    }
    entry->pins = slot == Slot::channel ? state().channelPins : state().dmPins;
    entry->cachedAt = QDateTime::currentDateTime();
    MessagesState next = state();
    next.cache[conversationId] = std::move(entry);
    while (next.cache.size() > kStashedConversations) {
        auto oldest = next.cache.begin();
        for (auto it = next.cache.begin(); it != next.cache.end(); ++it)
            if (it->second->cachedAt <= oldest->second->cachedAt) oldest = it;
        next.cache.erase(oldest);
    }
    awayCards_.erase(conversationId);
    for (auto it = awayCards_.begin(); it != awayCards_.end();)
        it = next.cache.count(it->first) ? std::next(it) : awayCards_.erase(it);
    setState(std::move(next));
}

QCoro::Task<bool> MessagesController::restore(Slot slot, QString conversationId) {
    MessagesState taken = state();
    const auto found = taken.cache.find(conversationId);
    if (found == taken.cache.end()) co_return true;
    const std::shared_ptr<const CachedConversation> entry = found->second;
    taken.cache.erase(found);
    setState(std::move(taken));
    const std::uint64_t generation = openOf(slot).generation;
    const auto ops = ref().read(net::messageOpsProvider);
    auto join = state::owned(aliveToken(), ops.enterConversation(conversationId));
    {
        auto reader = ref().read(messageReadPortProvider);
        auto opening = state::owned(aliveToken(), reader->openConversation(conversationId));
        co_await opening;
    }
    if (!stillOpen(slot, conversationId, generation)) co_return true;
    bucketOf(slot).replaceAll(entry->items);
    MessagesState next = state();
    BucketFlags flags = entry->flags;
    flags.syncing = true;
    (slot == Slot::channel ? next.channel : next.dm) = flags;
    (slot == Slot::channel ? next.channelPins : next.dmPins) = entry->pins;
    setState(std::move(next));
    if (slot == Slot::channel) {
        const auto away = awayCards_.find(conversationId);
        if (away != awayCards_.end()) {
            std::vector<std::pair<QString, contracts::ControlCardPayload>> views(away->second.begin(),
                                                                                 away->second.end());
            awayCards_.erase(away);
            applyCardViews(conversationId, views);
        }
    }
    co_await join;
    if (!stillOpen(slot, conversationId, generation)) co_return true;
    auto reconciling = reconcile(slot, conversationId, *entry->flags.seq);
    const bool ok = co_await reconciling;
    co_return ok;
}

QCoro::Task<bool> MessagesController::reconcile(Slot slot, QString conversationId, std::int64_t sinceSeq) {
    const std::uint64_t generation = openOf(slot).generation;
    const auto ops = ref().read(net::messageOpsProvider);
    try {
        const std::int64_t serial = beginPage();
        auto request = state::owned(aliveToken(), ops.getChanges(conversationId, sinceSeq));
        const contracts::MessagesChangesPayload changes = co_await request;
        if (!stillOpen(slot, conversationId, generation)) co_return true;
        if (changes.full) {
            auto loading = loadHistory(slot, conversationId);
            const bool ok = co_await loading;
            co_return ok;
        }
        const std::vector<QString> deleted(changes.deleted.begin(), changes.deleted.end());
        const std::vector<MessagePayload> messages(changes.messages.begin(), changes.messages.end());
        BucketFlags flags = flagsOf(slot);
        bucketOf(slot).applyChanges(conversationId, deleted, messages, flags.hasMoreNewer, flags.hasMore);
        flags.seq = changes.seq;
        flags.syncing = false;
        flags.loading = false;
        setFlags(slot, flags);
        loadedSerial_[conversationId] = serial;
        for (const auto& id : deleted) dropPin(conversationId, id);
        if (slot == Slot::channel && !changes.cards.empty()) {
            std::vector<std::pair<QString, contracts::ControlCardPayload>> views;
            for (const auto& view : changes.cards) views.emplace_back(view.messageId, view.card);
            applyCardViews(conversationId, views);
        }
        applyEarlyPushes(slot, conversationId);
        if (const UiMessage* tail = bucketOf(slot).last()) ackRead(conversationId, tail->id);
        if (slot == Slot::channel && !messages.empty())
            state::spawnFor(aliveToken())(resolveMentionedMembers(messages),
                                          QStringLiteral("messages mentions"));
        if (changes.pinsChanged)
            state::spawnFor(aliveToken())(loadPinsFor(slot, conversationId), QStringLiteral("messages pins"));
        co_return true;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        state::warnCaught(slot == Slot::channel ? QStringLiteral("messages changes.error: ")
                                                : QStringLiteral("messages dm changes.error: "),
                          std::current_exception());
        if (!stillOpen(slot, conversationId, generation)) co_return true;
        BucketFlags flags = flagsOf(slot);
        flags.syncing = false;
        setFlags(slot, flags);
        co_return false;
    }
}

void MessagesController::runBootstrap() {
    bootstrap::runLoad(*gateway_, aliveToken(), [this] { return onConnected(); });
}

QCoro::Task<bool> MessagesController::onConnected() {
    auto channel = syncOnReconnect(Slot::channel);
    auto dm = syncOnReconnect(Slot::dm);
    const bool channelOk = co_await channel;
    const bool dmOk = co_await dm;
    if (channelOk && dmOk) ackVisibleTail();
    co_return channelOk&& dmOk;
}

QCoro::Task<bool> MessagesController::syncOnReconnect(Slot slot) {
    const std::optional<QString> open = openOf(slot).conversationId;
    if (!open) {
        if (slot == Slot::channel) syncActiveTarget();
        co_return true;
    }
    const QString conversationId = *open;
    const std::uint64_t generation = openOf(slot).generation;
    if (slot == Slot::dm && lockedVault(conversationId)) co_return true;
    if (bucketOf(slot).empty()) {
        auto loading = loadHistory(slot, conversationId);
        const bool ok = co_await loading;
        co_return ok;
    }
    const auto ops = ref().read(net::messageOpsProvider);
    auto join = state::owned(aliveToken(), ops.enterConversation(conversationId));
    co_await join;
    if (!stillOpen(slot, conversationId, generation)) co_return true;
    BucketFlags flags = flagsOf(slot);
    if (flags.seq) {
        flags.syncing = true;
        setFlags(slot, flags);
        auto reconciling = reconcile(slot, conversationId, *flags.seq);
        const bool ok = co_await reconciling;
        co_return ok;
    }
    try {
        const std::int64_t serial = beginPage();
        auto request = state::owned(
            aliveToken(), ops.syncMessages(conversationId, bucketOf(slot).last()->id, kHistoryPageSize));
        const std::vector<MessagePayload> page = co_await request;
        if (!stillOpen(slot, conversationId, generation)) co_return true;
        loadedSerial_[conversationId] = serial;
        BucketFlags now = flagsOf(slot);
        bucketOf(slot).mergeSynced(page, conversationId, now.hasMore);
        now.loading = false;
        setFlags(slot, now);
        applyEarlyPushes(slot, conversationId);
        co_return true;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        state::warnCaught(slot == Slot::channel ? QStringLiteral("messages sync.error: ")
                                                : QStringLiteral("messages dm sync.error: "),
                          std::current_exception());
        co_return false;
    }
}

// ---- jumps

QCoro::Task<bool> MessagesController::jumpToMessage(QString conversationId, QString messageId) {
    const auto slot = slotOf(conversationId);
    if (!slot) co_return false;
    if (bucketOf(*slot).find(messageId)) {
        BucketFlags flags = flagsOf(*slot);
        flags.anchorId = messageId;
        setFlags(*slot, flags);
        flashHighlight(messageId);
        co_return true;
    }
    if (!isDecimalId(messageId)) co_return false;
    const std::uint64_t generation = openOf(*slot).generation;
    const BucketFlags remembered = flagsOf(*slot);
    BucketFlags loading = remembered;
    loading.loading = true;
    setFlags(*slot, loading);
    const auto ops = ref().read(net::messageOpsProvider);
    try {
        const std::int64_t serial = beginPage();
        auto olderRequest =
            state::owned(aliveToken(), ops.getHistory(conversationId, kHistoryPageSize, idAfter(messageId)));
        const std::vector<MessagePayload> older = co_await olderRequest;
        if (!stillOpen(*slot, conversationId, generation)) co_return false;
        auto newerRequest =
            state::owned(aliveToken(), ops.syncMessages(conversationId, messageId, kHistoryPageSize));
        const std::vector<MessagePayload> newer = co_await newerRequest;
        if (!stillOpen(*slot, conversationId, generation)) co_return false;
        if (older.empty() || older.back().id != messageId) {
            BucketFlags back = flagsOf(*slot);
            back.loading = false;
            setFlags(*slot, back);
            co_return false;
        }
        loadedSerial_[conversationId] = serial;
        std::vector<MessagePayload> window = older;
        window.insert(window.end(), newer.begin(), newer.end());
        bucketOf(*slot).replaceAll(mapPage(window, conversationId));
        setFlags(*slot, BucketFlags{.hasMore = static_cast<int>(older.size()) == kHistoryPageSize,
                                    .hasMoreNewer = static_cast<int>(newer.size()) == kHistoryPageSize,
                                    .anchorId = messageId});
        applyEarlyPushes(*slot, conversationId);
        flashHighlight(messageId);
        co_return true;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        state::warnCaught(QStringLiteral("messages jump.error: "), std::current_exception());
        if (!stillOpen(*slot, conversationId, generation)) co_return false;
        BucketFlags back = flagsOf(*slot);
        back.loading = false;
        setFlags(*slot, back);
        co_return false;
    }
}

QCoro::Task<> MessagesController::requestJump(QString conversationId, QString messageId) {
    if (slotOf(conversationId)) {
        auto jump = jumpToMessage(conversationId, messageId);
        co_await jump;
        co_return;
    }
    pendingJump_ = PendingJump{conversationId, messageId};
}

QCoro::Task<> MessagesController::runPendingJump(QString conversationId) {
    if (!pendingJump_ || pendingJump_->conversationId != conversationId) co_return;
    const QString messageId = pendingJump_->messageId;
    pendingJump_.reset();
    auto jump = jumpToMessage(conversationId, messageId);
    co_await jump;
}

void MessagesController::flashHighlight(const QString& messageId) {
    if (highlightTimer_) highlightTimer_->stop();
    MessagesState cleared = state();
    cleared.highlightId.reset();
    setState(std::move(cleared));
    MessagesState next = state();
    next.highlightId = messageId;
    setState(std::move(next));
    auto alive = aliveToken();
    highlightTimer_ = ref().read(state::clockProvider)->createTimer([this, alive, messageId] {
        if (!alive || state().highlightId != messageId) return;
        MessagesState after = state();
        after.highlightId.reset();
        setState(std::move(after));
    });
    highlightTimer_->start(1600ms);
}

// ---- reading

bool MessagesController::activeChannelSeen() const {
    if (!activeChannelId_) return false;
    const servers::ServerChannelsState channels = ref().read(servers::serverChannelsProvider);
    return view::voiceChannelChatSeen(*activeChannelId_, channels.channels,
                                      ref().read(view::voiceChatOnScreenProvider));
}

bool MessagesController::seenNow(const QString& conversationId) const {
    const bool channel = channelOpen_.conversationId == conversationId;
    const bool dm = dmOpen_.conversationId == conversationId;
    if (!channel && !dm) return false;
    if (!ref().read(platform::windowFocusProvider)) return false;
    return dm || activeChannelSeen();
}

void MessagesController::ackRead(const std::optional<QString>& conversationId,
                                 const std::optional<QString>& messageId) {
    if (!conversationId || !messageId || !seenNow(*conversationId) || lockedVault(*conversationId)) return;
    ref().read(messageReadPortProvider)->ack(*conversationId, *messageId);
    if (dmOpen_.conversationId != conversationId) return;
    const auto& friends = ref().read(friends::friendsControllerProvider);
    for (const auto& dm : friends.dms) {
        if (dm.conversationId != *conversationId) continue;
        if (!dm.manualUnread) break;
        auto& controller = ref().read(friends::directChatsProvider.notifier());
        auto clearing = [](QCoro::Task<> task) -> QCoro::Task<> {
            try {
                co_await std::move(task);
            } catch (...) {
            }
        };
        state::spawnFor(aliveToken())(clearing(controller.setManualUnread(*conversationId, false)),
                                      QStringLiteral("messages unread mark"));
        break;
    }
}

std::optional<std::pair<QString, QString>> MessagesController::visibleTail() const {
    const view::ViewState& view = ref().read(view::viewControllerProvider);
    if (view.view == view::AppView::homeDm && dmOpen_.conversationId && !state().dm.hasMoreNewer &&
        !dm_.empty())
        return std::pair{*dmOpen_.conversationId, dm_.last()->id};
    if (view.view == view::AppView::server && view.channelId && channelOpen_.conversationId &&
        !state().channel.hasMoreNewer && !channel_.empty())
        return std::pair{*channelOpen_.conversationId, channel_.last()->id};
    return std::nullopt;
}

void MessagesController::ackVisibleTail() {
    if (auto tail = visibleTail()) ackRead(tail->first, tail->second);
}

QCoro::Task<> MessagesController::onFocusRegained() {
    auto tail = visibleTail();
    if (!tail || !seenNow(tail->first)) co_return;
    {
        auto reader = ref().read(messageReadPortProvider);
        auto resuming = state::owned(aliveToken(), reader->resumeConversation(tail->first));
        co_await resuming;
    }
    ackVisibleTail();
}

QCoro::Task<> MessagesController::onVoiceChatShown(QString channelId) {
    if (!channelOpen_.conversationId) co_return;
    const QString conversationId = *channelOpen_.conversationId;
    const std::uint64_t generation = channelOpen_.generation;
    {
        auto reader = ref().read(messageReadPortProvider);
        auto opening = state::owned(aliveToken(), reader->openConversation(conversationId));
        co_await opening;
    }
    if (activeChannelId_ != channelId || !stillOpen(Slot::channel, conversationId, generation)) co_return;
    if (!state().channel.hasMoreNewer && !channel_.empty()) ackRead(conversationId, channel_.last()->id);
}

// ---- composer targets

void MessagesController::clearReply() {
    if (!state().replyingTo) return;
    MessagesState next = state();
    next.replyingTo.reset();
    setState(std::move(next));
}

void MessagesController::clearEdit() {
    if (!state().editing) return;
    MessagesState next = state();
    next.editing.reset();
    setState(std::move(next));
}

}  // namespace talemo::conversations
