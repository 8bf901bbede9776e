#include "features/friends/dm_list_model.h"

#include <QSet>
#include <algorithm>
#include <limits>
#include <map>
#include <tuple>

#include "features/accounts/auth/auth_controller.h"
#include "features/conversations/data/conversation_data.h"
#include "features/friends/dm_order.h"
#include "features/friends/friends_controller.h"

namespace talemo::friends {

using contracts::DmPayload;

namespace {

// Places in the controller's list are spaced out, so that a chat put between two others takes a place
// between theirs and nobody else moves.
constexpr std::int64_t kPlaceStep = std::int64_t{1} << 20;

}  // namespace

DmSortKey dmSortKey(const DmEntry& e, bool excluded, bool selfRule) {
    DmSortKey key;
    key.excluded = excluded;
    key.notSystem = !e.dm.user.system;
    key.notSelf = !(selfRule && e.self);
    key.unpinned = !e.dm.pinPosition.has_value();
    key.pin = e.dm.pinPosition.value_or(0);
    key.notUnread = !(e.unread || e.dm.manualUnread);
    key.staleness = -std::max(e.lastMillis, e.pendingMillis);
    key.name = e.name;
    key.position = e.position;
    return key;
}

bool DmSortKey::operator<(const DmSortKey& o) const {
    const auto head = [](const DmSortKey& k) {
        return std::tie(k.excluded, k.notSystem, k.notSelf, k.unpinned, k.pin, k.notUnread, k.staleness);
    };
    if (head(*this) != head(o)) return head(*this) < head(o);
    const int names = name.compare(o.name);
    if (names != 0) return names < 0;
    return position < o.position;
}

// ---- the included part of an order

const QString& DmOrderPart::at(std::size_t index) const {
    if (index >= count_) throw std::out_of_range("direct-chat order: index out of range");
    return all_.at(index);
}

std::optional<std::size_t> DmOrderPart::indexOf(const QString& key) const {
    const auto at = all_.indexOf(key);
    if (!at || *at >= count_) return std::nullopt;
    return at;
}

void DmOrderPart::forRange(std::size_t from, std::size_t count,
                           const std::function<void(const QString&)>& f) const {
    if (from >= count_) return;
    all_.forRange(from, std::min(count, count_ - from), f);
}

// ---- the model

namespace {
const state::KeyedOrder<QString>& activeOrderOf(DmStore& store) {
    return store.makeOrder([](const DmEntry& e) { return dmSortKey(e, e.dm.archived, true); });
}
const state::KeyedOrder<QString>& archivedOrderOf(DmStore& store) {
    return store.makeOrder([](const DmEntry& e) { return dmSortKey(e, !e.dm.archived, false); });
}
}  // namespace

DmListModel::DmListModel()
    : active_(activeOrderOf(store_), activeCount_), archived_(archivedOrderOf(store_), archivedCount_) {}

DmEntry DmListModel::entryOf(const DmPayload& dm, std::int64_t position) const {
    DmEntry e;
    e.dm = dm;
    e.position = position;
    e.unread = unread_ && unread_(dm.conversationId);
    e.lastMillis = millisOf(dm.lastMessageAt);
    if (pending_) e.pendingMillis = millisOf(pending_(dm.conversationId));
    e.self = selfId_ && dm.user.id == *selfId_;
    e.name = dm.user.username.toLower();
    return e;
}

namespace {
// What the folders pick a chat by, apart from the facts around the list (friends, mutes, the open chat).
bool samePick(const DmEntry& a, const DmEntry& b) {
    return a.dm.user.id == b.dm.user.id && a.dm.archived == b.dm.archived &&
           a.dm.manualUnread == b.dm.manualUnread && a.unread == b.unread;
}
}  // namespace

void DmListModel::put(const QString& key, DmEntry entry, state::ChangeFlags flags) {
    const DmEntry* held = store_.find(key);
    if (!held || !samePick(*held, entry)) ++shape_;
    if (held) {
        if (*held == entry) return;
        if (held->dm.archived != entry.dm.archived) {
            if (entry.dm.archived) {
                --activeCount_;
                ++archivedCount_;
            } else {
                ++activeCount_;
                --archivedCount_;
            }
        }
    } else {
        ++(entry.dm.archived ? archivedCount_ : activeCount_);
    }
    store_.upsert(key, std::move(entry), flags);
}

void DmListModel::drop(const QString& key) {
    const DmEntry* held = store_.find(key);
    if (!held) return;
    ++shape_;
    --(held->dm.archived ? archivedCount_ : activeCount_);
    store_.erase(key);
}

void DmListModel::syncList(const json::List<DmPayload>* before, const json::List<DmPayload>& now) {
    if (before) {
        // Rows replaced in place: only they are looked at, and each keeps its place in the list.
        bool sameKeys = true;
        std::vector<std::size_t> changed;
        const bool shaped = now.forEachChange(*before, [&](std::size_t i) { changed.push_back(i); });
        if (shaped) {
            for (std::size_t i : changed)
                sameKeys = sameKeys && (*before)[i].conversationId == now[i].conversationId;
        }
        if (shaped && sameKeys) {
            for (std::size_t i : changed) {
                const DmPayload& dm = now[i];
                const DmEntry* held = store_.find(dm.conversationId);
                if (!held) continue;
                DmEntry next = *held;
                if (next.dm.lastMessageAt != dm.lastMessageAt) next.lastMillis = millisOf(dm.lastMessageAt);
                if (next.dm.user.username != dm.user.username) next.name = dm.user.username.toLower();
                next.self = selfId_ && dm.user.id == *selfId_;
                next.dm = dm;
                put(dm.conversationId, std::move(next), kDmRecordChanged);
            }
            return;
        }
    }
    reconcile(now);
}

// Chats came or went (or the list was loaded again): every chat is looked at once. Chats that keep their
// order relative to each other keep their places; the others take a place between their neighbours.
void DmListModel::reconcile(const json::List<DmPayload>& now) {
    ++walks_;
    const std::size_t n = now.size();
    QSet<QString> ids;
    ids.reserve(static_cast<qsizetype>(n));
    for (const DmPayload& dm : now) ids.insert(dm.conversationId);
    std::vector<QString> gone;
    store_.forEach([&](const QString& key, const DmEntry&) {
        if (!ids.contains(key)) gone.push_back(key);
    });
    for (const QString& key : gone) drop(key);

    // What is held of each chat, looked at before anything goes in (that may move the records).
    constexpr std::int64_t kLow = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kHigh = std::numeric_limits<std::int64_t>::max();
    std::vector<std::int64_t> heldAt(n, kLow);
    std::vector<bool> same(n, false);
    std::vector<bool> kept(n, false);
    std::int64_t last = kLow;
    std::size_t i = 0;
    for (const DmPayload& dm : now) {
        if (const DmEntry* held = store_.find(dm.conversationId)) {
            heldAt[i] = held->position;
            same[i] = held->dm == dm;
            if (held->position > last) {
                kept[i] = true;
                last = held->position;
            }
        }
        ++i;
    }
    // The place of each chat: its own when kept, else between the places around it.
    std::vector<std::int64_t> places(n, 0);
    std::vector<std::int64_t> nextKept(n + 1, kHigh);
    for (std::size_t k = n; k-- > 0;) nextKept[k] = kept[k] ? heldAt[k] : nextKept[k + 1];
    bool room = true;
    std::int64_t previous = kLow;
    for (std::size_t k = 0; k < n && room; ++k) {
        if (kept[k]) {
            places[k] = heldAt[k];
        } else {
            const std::int64_t upper = nextKept[k + 1];
            if (previous == kLow) {
                places[k] = upper == kHigh ? 0 : upper - kPlaceStep;
            } else if (upper == kHigh) {
                places[k] = previous + kPlaceStep;
            } else if (upper - previous >= 2) {
                places[k] = previous + (upper - previous) / 2;
            } else {
                room = false;
            }
        }
        previous = places[k];
    }
    if (!room) {
        for (std::size_t k = 0; k < n; ++k) places[k] = static_cast<std::int64_t>(k) * kPlaceStep;
    }
    i = 0;
    for (const DmPayload& dm : now) {
        const DmEntry* held = same[i] ? store_.find(dm.conversationId) : nullptr;
        DmEntry next = held ? *held : entryOf(dm, places[i]);
        next.position = places[i];
        put(dm.conversationId, std::move(next), held ? kDmFactsChanged : kDmRecordChanged | kDmFactsChanged);
        ++i;
    }
}

void DmListModel::setUnread(const QString& conversationId, bool unread) {
    const DmEntry* held = store_.find(conversationId);
    if (!held || held->unread == unread) return;
    DmEntry next = *held;
    next.unread = unread;
    put(conversationId, std::move(next), kDmFactsChanged);
}

void DmListModel::setPending(const QString& conversationId, const std::optional<QString>& createdAt) {
    const DmEntry* held = store_.find(conversationId);
    if (!held) return;
    const std::int64_t millis = millisOf(createdAt);
    if (held->pendingMillis == millis) return;
    DmEntry next = *held;
    next.pendingMillis = millis;
    put(conversationId, std::move(next), kDmFactsChanged);
}

void DmListModel::setSelfId(const std::optional<QString>& selfId) {
    if (selfId_ == selfId) return;
    selfId_ = selfId;
    std::vector<std::pair<QString, DmEntry>> changed;
    store_.forEach([&](const QString& key, const DmEntry& e) {
        const bool self = selfId_ && e.dm.user.id == *selfId_;
        if (self == e.self) return;
        DmEntry next = e;
        next.self = self;
        changed.emplace_back(key, std::move(next));
    });
    for (auto& [key, entry] : changed) put(key, std::move(entry), kDmFactsChanged);
}

void DmListModel::setFacts(std::function<bool(const QString&)> unread,
                           std::function<std::optional<QString>(const QString&)> pending) {
    unread_ = std::move(unread);
    pending_ = std::move(pending);
}

// ---- the provider

namespace {

// Calls f(key, before, now) for every key whose value differs between two sorted maps.
template <class V, class F>
void forEachMapChange(const std::map<QString, V>& before, const std::map<QString, V>& now, F f) {
    auto a = before.begin();
    auto b = now.begin();
    while (a != before.end() || b != now.end()) {
        if (b == now.end() || (a != before.end() && a->first < b->first)) {
            f(a->first, &a->second, nullptr);
            ++a;
        } else if (a == before.end() || b->first < a->first) {
            f(b->first, nullptr, &b->second);
            ++b;
        } else {
            if (!(a->second == b->second)) f(a->first, &a->second, &b->second);
            ++a;
            ++b;
        }
    }
}

std::optional<QString> selfIdOf(const accounts::AuthState& s) {
    if (!s.user) return std::nullopt;
    return s.user->id;
}

}  // namespace

const state::NotifierProvider<DmListRevision> dmListRevisionProvider("dmListRevisionProvider");
const state::NotifierProvider<DmListRevision> dmListShapeProvider("dmListShapeProvider");

const state::Provider<std::shared_ptr<DmListModel>> dmListModelProvider(
    "dmListModelProvider", [](state::Ref& ref) {
        auto model = std::make_shared<DmListModel>();
        state::ProviderContainer* container = &ref.container();
        model->setFacts(
            [container](const QString& id) {
                return container->read(conversations::readStateControllerProvider).unreadCount(id) >= 1;
            },
            [container](const QString& id) {
                return container->read(conversations::outboxSurfacesProvider).pendingAt(id);
            });
        model->setSelfId(selfIdOf(ref.read(accounts::authControllerProvider)));
        auto last = std::make_shared<json::List<DmPayload>>(ref.read(directChatsProvider).dms);
        model->syncList(nullptr, *last);
        std::weak_ptr<DmListModel> weak = model;
        const state::AliveToken alive = ref.aliveToken();
        auto note = [container, alive](const std::shared_ptr<DmListModel>& m) {
            if (!alive) return;
            container->read(dmListRevisionProvider.notifier()).note(m->store().revision());
            container->read(dmListShapeProvider.notifier()).note(m->shape());
        };
        ref.listen(friendsControllerProvider,
                   [weak, note, last](const FriendsState*, const FriendsState& now) {
                       auto m = weak.lock();
                       if (!m || now.dms == *last) return;
                       m->syncList(last.get(), now.dms);
                       *last = now.dms;
                       note(m);
                   });
        ref.listen(conversations::readStateControllerProvider,
                   [weak, note](const conversations::ReadStateState* before,
                                const conversations::ReadStateState& now) {
                       auto m = weak.lock();
                       if (!m) return;
                       static const std::map<QString, contracts::ReadStatePayload> none;
                       forEachMapChange(before ? before->byConversation : none, now.byConversation,
                                        [&](const QString& id, const contracts::ReadStatePayload* was,
                                            const contracts::ReadStatePayload* is) {
                                            const bool wasUnread = was && was->unreadCount >= 1;
                                            const bool isUnread = is && is->unreadCount >= 1;
                                            if (wasUnread != isUnread) m->setUnread(id, isUnread);
                                        });
                       note(m);
                   });
        ref.listen(
            conversations::outboxSurfacesProvider, [weak, note](const conversations::OutboxSurfaces* before,
                                                                const conversations::OutboxSurfaces& now) {
                auto m = weak.lock();
                if (!m) return;
                static const std::map<QString, conversations::OutboxSurface> none;
                forEachMapChange(
                    before ? before->byConversation : none, now.byConversation,
                    [&](const QString& id, const conversations::OutboxSurface*,
                        const conversations::OutboxSurface*) { m->setPending(id, now.pendingAt(id)); });
                note(m);
            });
        ref.listen(accounts::authControllerProvider,
                   [weak, note](const accounts::AuthState*, const accounts::AuthState& now) {
                       if (auto m = weak.lock()) {
                           m->setSelfId(selfIdOf(now));
                           note(m);
                       }
                   });
        return model;
    });

}  // namespace talemo::friends
