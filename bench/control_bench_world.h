#pragma once

// The account container of the control benchmarks: a gateway port (the in-process one or a real client),
// a connection that is ready with the given server features, no console history, the English texts and
// the signed-in user "u1".

#include <QSet>
#include <memory>

#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/provider_container.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/control/control_history_store.h"
#include "features/servers/servers_controller.h"

namespace talemo::bench {

class ReadyConnection : public net::GatewayConnection {
public:
    explicit ReadyConnection(QSet<QString> features) : features_(std::move(features)) {}
    net::GatewayConnectionState build() override {
        return {.connected = true, .wanted = true, .ready = true, .features = features_};
    }

private:
    QSet<QString> features_;
};

class NoHistory : public control::ControlHistoryStore {
public:
    QCoro::Task<control::ControlHistoryMap> read(QString) override { co_return control::ControlHistoryMap{}; }
    QCoro::Task<> write(QString, control::ControlHistoryMap) override { co_return; }
    QCoro::Task<> remove(QString) override { co_return; }
};

inline std::unique_ptr<state::ProviderContainer> controlBenchContainer(std::shared_ptr<net::GatewayPort> port,
                                                                       const i18n::Translator& translator,
                                                                       QSet<QString> features) {
    return std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
        net::gatewayPortProvider.overrideWithValue(std::move(port)),
        net::gatewayConnectionProvider.overrideWith(
            [features] { return std::make_shared<ReadyConnection>(features); }),
        control::controlHistoryStoreProvider.overrideWithValue(
            std::static_pointer_cast<control::ControlHistoryStore>(std::make_shared<NoHistory>())),
        control::controlHistoryUserProvider.overrideWithValue(std::optional<QString>(QStringLiteral("u1"))),
        i18n::translatorProvider.overrideWithValue(translator),
        servers::selfRightsDetailProvider.overrideWith([](state::Ref&) { return servers::DetailPtr{}; }),
        accounts::selfUserIdProvider.overrideWithValue(std::optional<QString>(QStringLiteral("u1"))),
    });
}

}  // namespace talemo::bench
