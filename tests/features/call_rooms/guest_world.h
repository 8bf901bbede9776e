#pragma once
// A guest of the call room "AbCd2345" ("Planning", hosted by Anna), signed in on a container whose gateway
// is a FakeGateway; the connection state is set by hand.
#include <nlohmann/json.hpp>

#include "core/net/gateway/gateway_connection.h"
#include "core/state/provider_container.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"

namespace talemo::test {

class GuestHandConnection : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override { return {}; }
};

inline void signInGuest(state::ProviderContainer& graph, FakeGateway& gateway) {
    accounts::AuthState s;
    accounts::AuthUser user{QStringLiteral("guest-1")};
    user.guestAccount = true;
    s.user = user;
    graph.read(accounts::authControllerProvider.notifier()).setState(s);
    gateway.reply(QStringLiteral("call-room:resolve"),
                  Json{{"code", "AbCd2345"},
                       {"name", "Planning"},
                       {"creatorName", "Anna"},
                       {"open", true},
                       {"createdAt", "2027-01-02T07:00:00Z"}},
                  {.times = 0});
}

}  // namespace talemo::test
