#pragma once

// The direct-chat list as a keyed collection: every chat of the friends controller (notes-to-self chats
// among them, never a safe) by conversation id, with the facts its place depends on (unread, the newest
// queued message, the own id), in two orders: the chats outside the archive and the archived chats, each in
// display order. Changes reach it key by key: a pushed message that changes one preview patches that one
// chat, moves it in its order and names it in the turn's change set.
//
// The display order: system peers first, then the own notes-to-self chats (not in the archive), then pins by
// position, unread chats, freshness (last message or a message still queued, newest first), the peer's user
// name and the chat's place in the controller's list.

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/contracts/social.gen.h"
#include "core/json/list.h"
#include "core/state/keyed_store.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"

namespace talemo::friends {

// What changed in a chat.
inline constexpr state::ChangeFlags kDmRecordChanged = 1u << 0;  // its record (preview, peer, settings)
inline constexpr state::ChangeFlags kDmFactsChanged = 1u << 1;   // unread, queued messages, own id

struct DmEntry {
    contracts::DmPayload dm;
    std::int64_t position = 0;  // grows down the controller's list
    bool unread = false;        // unread messages, or the manual mark
    std::int64_t lastMillis = 0;
    std::int64_t pendingMillis = 0;  // the newest queued message; 0 without one
    bool self = false;               // a notes-to-self chat of the signed-in user
    QString name;                    // the peer's user name, lower-cased
    bool operator==(const DmEntry&) const = default;
};

// The place of a chat in one order; the included chats sort before the others.
struct DmSortKey {
    bool excluded = false;
    bool notSystem = true;
    bool notSelf = true;
    bool unpinned = true;
    std::int64_t pin = 0;
    bool notUnread = true;
    std::int64_t staleness = 0;  // minus the freshness
    QString name;
    std::int64_t position = 0;
    bool operator==(const DmSortKey&) const = default;
    bool operator<(const DmSortKey& other) const;
};

// A chat's place among the chats outside the archive (`selfRule`) or among the archived ones.
DmSortKey dmSortKey(const DmEntry& entry, bool excluded, bool selfRule);

using DmStore = state::KeyedStore<QString, DmEntry>;

// The leading part of an order that holds the included chats.
class DmOrderPart final : public state::KeyedOrder<QString> {
public:
    DmOrderPart(const state::KeyedOrder<QString>& all, const std::size_t& count) : all_(all), count_(count) {}
    std::size_t size() const override { return count_; }
    const QString& at(std::size_t index) const override;
    std::optional<std::size_t> indexOf(const QString& key) const override;
    void forRange(std::size_t from, std::size_t count,
                  const std::function<void(const QString&)>& f) const override;
    std::size_t bytes() const override { return all_.bytes(); }

private:
    const state::KeyedOrder<QString>& all_;
    const std::size_t& count_;
};

class DmListModel {
public:
    DmListModel();
    DmListModel(const DmListModel&) = delete;
    DmListModel& operator=(const DmListModel&) = delete;

    DmStore& store() { return store_; }
    const DmStore& store() const { return store_; }
    // The chats outside the archive, and the archived chats, in display order.
    const state::KeyedOrder<QString>& active() const { return active_; }
    const state::KeyedOrder<QString>& archived() const { return archived_; }

    // ---- fed by its provider (and by tests)
    // The controller's list changed from `before` (none: the first look) to `now`. A list made from the
    // other by replacing rows costs a look at the replaced rows only.
    void syncList(const json::List<contracts::DmPayload>* before,
                  const json::List<contracts::DmPayload>& now);
    // Whether a conversation has unread messages changed (the manual mark apart).
    void setUnread(const QString& conversationId, bool unread);
    // The creation time of a conversation's newest queued message changed.
    void setPending(const QString& conversationId, const std::optional<QString>& createdAt);
    void setSelfId(const std::optional<QString>& selfId);
    void setFacts(std::function<bool(const QString&)> unread,
                  std::function<std::optional<QString>(const QString&)> pending);

    // How many times the whole list was looked at (tests, the benchmark).
    int walks() const { return walks_; }
    // Grows when a chat comes or goes or changes what the folders pick chats by (the peer, the archive, the
    // manual and the counted unread marks); a new preview leaves it as it is.
    std::uint64_t shape() const { return shape_; }

private:
    DmEntry entryOf(const contracts::DmPayload& dm, std::int64_t position) const;
    void put(const QString& key, DmEntry entry, state::ChangeFlags flags);
    void drop(const QString& key);
    void reconcile(const json::List<contracts::DmPayload>& now);

    DmStore store_;
    std::size_t activeCount_ = 0;
    std::size_t archivedCount_ = 0;
    DmOrderPart active_;
    DmOrderPart archived_;
    std::optional<QString> selfId_;
    std::function<bool(const QString&)> unread_;
    std::function<std::optional<QString>(const QString&)> pending_;
    int walks_ = 0;
    std::uint64_t shape_ = 0;
};

// The revision of the model's store after its last change: what providers that read the model watch.
class DmListRevision : public state::Notifier<std::uint64_t> {
public:
    std::uint64_t build() override { return 0; }
    void note(std::uint64_t revision) {
        if (revision != state()) setState(revision);
    }
};
extern const state::NotifierProvider<DmListRevision> dmListRevisionProvider;
// The model's shape() after its last change: what providers that follow the folders' picks watch.
extern const state::NotifierProvider<DmListRevision> dmListShapeProvider;

// The model of the signed-in account's chats, kept current from the friends controller, the read state,
// the outbox and the own id.
extern const state::Provider<std::shared_ptr<DmListModel>> dmListModelProvider;

}  // namespace talemo::friends
