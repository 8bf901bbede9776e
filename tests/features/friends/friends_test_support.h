#pragma once

// A provider container on the fake gateway for the friends, folder and rail controllers, with the gateway
// connection state offline so the bootstrap stays idle and each test drives the loads itself.

#include <QStringList>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "core/net/gateway/gateway_connection.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/net_providers.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/conversations/data/conversation_data.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "run_task.h"

namespace talemo::test {

// The conversations the client was told to forget, with their gone flag.
class RecordingConversationData : public conversations::ConversationData {
public:
    void forgetConversation(const QString& id, bool gone) override { forgotten.emplace_back(id, gone); }
    std::vector<std::pair<QString, bool>> forgotten;
};

class OfflineConnection : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override { return {}; }
};

inline Json userJson(const QString& id, const QString& name = {}) {
    const QString n = name.isEmpty() ? id : name;
    return Json{{"id", id.toStdString()}, {"username", n.toStdString()}, {"displayName", n.toStdString()}};
}

inline Json dmJson(const QString& id, const QString& peer, Json extra = Json::object()) {
    Json dm{{"conversationId", id.toStdString()}, {"user", userJson(peer)}};
    for (auto it = extra.begin(); it != extra.end(); ++it) dm[it.key()] = it.value();
    return dm;
}

class ContainerFixture {
public:
    explicit ContainerFixture(std::vector<state::Override> more = {}) {
        fake->setConnected(true);
        std::vector<state::Override> overrides{
            net::gatewayPortProvider.overrideWithValue(fake),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<OfflineConnection>(); }),
            conversations::conversationDataProvider.overrideWithValue(data),
        };
        for (auto& o : more) overrides.push_back(std::move(o));
        container = std::make_unique<state::ProviderContainer>(std::move(overrides));
        container->read(accounts::authControllerProvider.notifier())
            .setState({.user = accounts::AuthUser{QStringLiteral("me")}});
    }
    ~ContainerFixture() {
        subscriptions.clear();
        container->dispose();
    }
    std::size_t calls(const char* event) const { return fake->payloads(QString::fromLatin1(event)).size(); }

    LogCapture log;
    ManualClock clock;
    std::shared_ptr<FakeGateway> fake = std::make_shared<FakeGateway>(clock);
    std::shared_ptr<RecordingConversationData> data = std::make_shared<RecordingConversationData>();
    std::unique_ptr<state::ProviderContainer> container;
    std::vector<state::ProviderSubscription> subscriptions;
};

}  // namespace talemo::test
