#pragma once

// The friends of the signed-in account: filled by the first load of the social lists, kept current from
// the friend, user and presence events, and changed by removing a friend.

#include <QCoroTask>
#include <QString>
#include <memory>

#include "core/contracts/user.gen.h"
#include "core/json/json_fwd.h"
#include "core/json/list.h"
#include "core/state/notifier.h"

namespace talemo::net {
class GatewayFeature;
}  // namespace talemo::net

namespace talemo::friends {

struct FriendListState {
    json::List<contracts::UserPayload> friends = {};
    bool operator==(const FriendListState&) const = default;
};

class FriendListController : public state::Notifier<FriendListState> {
public:
    FriendListController();
    ~FriendListController() override;

    FriendListState build() override;

    QCoro::Task<> removeFriend(QString userId);

    // Loads the list; a failure is logged and answered false.
    QCoro::Task<bool> load();
    // The list as the ready snapshot or a test holds it.
    void replace(json::List<contracts::UserPayload> friends);

private:
    void drop(const QString& userId);
    void onUserUpdated(const Json& payload);
    void onPresence(const Json& payload);

    std::unique_ptr<net::GatewayFeature> gateway_;
};

extern const state::NotifierProvider<FriendListController> friendListProvider;

}  // namespace talemo::friends
