#include "core/net/net_providers.h"

#include <stdexcept>

#include "core/net/gateway/gateway_client.h"
#include "core/net/network_watch.h"
#include "core/net/rest/rest_port.h"
#include "core/net/rest/token_source.h"
#include "core/state/provider_container.h"

namespace talemo::net {

const state::Provider<std::shared_ptr<TokenSource>> restClientProvider(
    "restClientProvider", [](state::Ref&) -> std::shared_ptr<TokenSource> {
        throw std::logic_error("restClientProvider must be overridden in main()");
    });

const state::Provider<std::shared_ptr<RestPort>> restPortProvider(
    "restPortProvider", [](state::Ref& ref) -> std::shared_ptr<RestPort> {
        auto port = std::dynamic_pointer_cast<RestPort>(ref.watch(restClientProvider));
        if (!port) throw std::logic_error("net: restClientProvider holds no REST client");
        return port;
    });

QString mediaObjectUrlIn(state::ProviderContainer& graph, const std::optional<QString>& key) {
    if (!key || key->isEmpty()) return {};
    try {
        if (const auto rest = graph.read(restPortProvider))
            return rest->mediaObjectUrl(key).value_or(QString());
    } catch (const std::exception&) {
        // a graph without a REST client (screen tests that build none)
    }
    return {};
}

const state::Provider<std::shared_ptr<GatewayClient>> gatewayClientProvider(
    "gatewayClientProvider", [](state::Ref& ref) {
        auto client = std::make_shared<GatewayClient>(ref.watch(restClientProvider));
        ref.onDispose([client] { client->dispose(); });
        return client;
    });

const state::Provider<std::shared_ptr<GatewayPort>> gatewayPortProvider(
    "gatewayPortProvider",
    [](state::Ref& ref) -> std::shared_ptr<GatewayPort> { return ref.watch(gatewayClientProvider); });

const state::NotifierProvider<GatewayConnection> gatewayConnectionProvider("gatewayConnectionProvider");

bool NetworkOffline::build() {
    NetworkWatch& watch = NetworkWatch::instance();
    const auto alive = aliveToken();
    const auto id = watch.addOfflineListener([this, alive](bool offline) {
        if (alive) setState(offline);
    });
    ref().onDispose([&watch, id] { watch.removeOfflineListener(id); });
    return watch.offline();
}

const state::NotifierProvider<NetworkOffline> networkOfflineProvider("networkOfflineProvider");

}  // namespace talemo::net
