#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "core/net/gateway/gateway_connection.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"

namespace talemo::state {
class ProviderContainer;
}  // namespace talemo::state

namespace talemo::net {

class GatewayClient;
class GatewayPort;
class RestPort;
class TokenSource;

// The account's REST client, as far as the gateway needs it (its token source). Must be overridden by
// the start-up code and the account hub; reading it without an override fails with a state error.
extern const state::Provider<std::shared_ptr<TokenSource>> restClientProvider;

// The REST endpoint as the features reach it: the container's REST client. Tests override it with the
// in-process fake (tests/support/fake_rest.h). Fails like restClientProvider when the graph has no client.
extern const state::Provider<std::shared_ptr<RestPort>> restPortProvider;

// The address of a media object (an avatar, an icon) through the graph's REST port; empty for no key, and
// in a graph without a REST client (letters or a plate stand in for the picture).
QString mediaObjectUrlIn(state::ProviderContainer& graph, const std::optional<QString>& key);

// The account's gateway client, made on the REST client; disposed with its container. It does not connect.
extern const state::Provider<std::shared_ptr<GatewayClient>> gatewayClientProvider;

// The gateway as the operation areas reach it: the container's gateway client. Tests override it with the
// in-process fake (tests/support/fake_gateway.h); every area provider (core/net/ops) watches it.
extern const state::Provider<std::shared_ptr<GatewayPort>> gatewayPortProvider;

// The connection status of the container's gateway client.
extern const state::NotifierProvider<GatewayConnection> gatewayConnectionProvider;

// Whether the network watch reports the machine offline.
class NetworkOffline : public state::Notifier<bool> {
public:
    bool build() override;
};
extern const state::NotifierProvider<NetworkOffline> networkOfflineProvider;

}  // namespace talemo::net
