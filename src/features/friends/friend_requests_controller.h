#pragma once

// The friend requests of the signed-in account, in either direction: filled by the first load of the
// social lists, kept current from the request events, and changed by sending, cancelling and accepting.

#include <QCoroTask>
#include <QString>
#include <memory>

#include "core/contracts/social.gen.h"
#include "core/json/json_fwd.h"
#include "core/json/list.h"
#include "core/state/notifier.h"

namespace talemo::net {
class GatewayFeature;
}  // namespace talemo::net

namespace talemo::friends {

struct FriendRequestsState {
    json::List<contracts::PendingRequestPayload> pending = {};
    bool operator==(const FriendRequestsState&) const = default;
};

class FriendRequestsController : public state::Notifier<FriendRequestsState> {
public:
    FriendRequestsController();
    ~FriendRequestsController() override;

    FriendRequestsState build() override;

    QCoro::Task<> sendFriendRequest(QString tag);
    QCoro::Task<> cancelFriendRequest(QString userId);
    // The reloads of the friends and the direct chats that follow log their own failures; the accept still
    // counts as done.
    QCoro::Task<> acceptFriend(QString userId);

    // Loads the requests; a failure is logged and answered false.
    QCoro::Task<bool> load();
    void replace(json::List<contracts::PendingRequestPayload> pending);

private:
    void removeWith(const QString& userId);
    void onAccepted(const Json& payload);
    void onUserUpdated(const Json& payload);
    void startLoad();

    std::unique_ptr<net::GatewayFeature> gateway_;
};

extern const state::NotifierProvider<FriendRequestsController> friendRequestsProvider;

}  // namespace talemo::friends
