#pragma once

// The social lists of the signed-in account as one view, for the readers that need several of them. Each
// list has its own notifier, which owns the list, its pushed events and its operations:
//   friendListProvider      (friend_list_controller.h)      the friends
//   friendRequestsProvider  (friend_requests_controller.h)  the friend requests in either direction
//   directChatsProvider     (direct_chats_controller.h)     the direct chats and notes-to-self chats
//   safesProvider           (safes/safes_controller.h)      the safes
// A reader of one list watches that list's notifier. This view follows the four at once (it changes in the
// same turn as they do), and runs their first load: the ready snapshot, or the loads of the lists retried
// until they succeed. A listener of one list reads the other lists from their notifiers too, not from this
// view: it may be told before the view has followed.

#include <QCoroTask>
#include <QString>

#include "core/state/notifier.h"
#include "features/friends/direct_chats_controller.h"
#include "features/friends/friend_list_controller.h"
#include "features/friends/friend_requests_controller.h"
#include "features/safes/safes_controller.h"

namespace talemo::contracts {
struct ReadySnapshot;
}  // namespace talemo::contracts

namespace talemo::friends {

enum class FriendRelation { none, friend_, outgoing, incoming };
QString friendRelationName(FriendRelation relation);

struct FriendsState {
    json::List<contracts::UserPayload> friends = {};
    json::List<contracts::PendingRequestPayload> pending = {};  // requests in either direction
    json::List<contracts::DmPayload> dms = {};    // direct chats, notes-to-self chats included; never a safe
    json::List<contracts::DmPayload> safes = {};  // the conversations of kind "safe"
    int dmsLoads = 0;                             // direct-chat lists taken so far (snapshot or "dms:list")
    bool loading = false;                         // a full load is running

    // Lists compare by value; the blocks a changed list shares with the one it came from are not looked
    // into, so a state after one replaced row of 5,000 compares in a few steps.
    bool operator==(const FriendsState&) const = default;

    bool hasDm(const QString& id) const;
    FriendRelation relationTo(const QString& otherId, const QString& ownId) const;
};

class FriendsController : public state::Notifier<FriendsState> {
public:
    FriendsController();
    ~FriendsController() override;

    FriendsState build() override;

    // Hands each list to its notifier (the view follows); `loading` is the view's own. For tests and
    // benchmarks that start from a given state.
    void setState(FriendsState next);

private:
    FriendsState composed() const;
    void follow();
    void hydrate(const contracts::ReadySnapshot& snapshot);
    QCoro::Task<bool> loadAll();
    void setLoading(bool loading);

    std::unique_ptr<net::GatewayFeature> gateway_;
    bool loading_ = false;
    bool holding_ = false;
};

extern const state::NotifierProvider<FriendsController> friendsControllerProvider;

}  // namespace talemo::friends
