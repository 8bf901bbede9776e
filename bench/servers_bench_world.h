#pragma once

// The servers world of the benchmarks: a port that keeps the event subscriptions and answers nothing, a live
// connection, and one big server (500 channels in 20 categories, 5,000 members) in a container.

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/alive_token.h"
#include "core/state/provider_container.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/servers/servers_controller.h"

namespace talemo::bench {

// A port that keeps the event subscriptions and answers nothing: the benchmark pushes events itself.
class BenchPort final : public net::GatewayPort {
public:
    void startCall(QString, const Json&, net::GatewayCallFlags,
                   std::shared_ptr<net::GatewayAck> ack) override {
        ack->fail(std::make_exception_ptr(std::runtime_error("bench: no calls")));
    }
    void emit(const QString&, const Json&) override {}
    // Every subscriber of an event hears it (the servers controller, the read state, the voice directory).
    std::function<void()> on(const QString& event, EventHandler handler, const void*) override {
        handlers_[event].push_back(std::move(handler));
        return [] {};
    }
    bool connected() const override { return true; }
    bool hasFeature(const QString&) const override { return false; }
    state::AliveToken aliveToken() const override { return alive_.token(); }
    const QString& logTag() const override { return tag_; }
    void push(const QString& event, const Json& payload) {
        for (const EventHandler& handler : handlers_.at(event)) handler(payload);
    }

private:
    std::map<QString, std::vector<EventHandler>> handlers_;
    state::Lifetime alive_;
    QString tag_ = QStringLiteral("bench");
};

class LiveConnection : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        return {.connected = true, .wanted = true, .ready = true, .features = {}};
    }
};

inline Json channelJson(int i) {
    const std::string id = std::to_string(700000 + i);
    return Json{{"id", id},
                {"name", "channel-" + std::to_string(i)},
                {"type", i % 5 == 0 ? "voice" : "text"},
                {"conversationId", "conv-" + id},
                {"isPrivate", false},
                {"position", i},
                {"categoryId", std::to_string(600000 + i / 25)},
                {"canSendMessages", true}};
}

inline Json detailJson() {
    Json channels = Json::array();
    for (int i = 0; i < 500; ++i) channels.push_back(channelJson(i));
    Json categories = Json::array();
    for (int i = 0; i < 20; ++i) {
        categories.push_back(
            {{"id", std::to_string(600000 + i)}, {"name", "Category " + std::to_string(i)}, {"position", i}});
    }
    Json members = Json::array();
    for (int i = 0; i < 5000; ++i) {
        members.push_back({{"id", std::to_string(100000 + i)},
                           {"username", "user" + std::to_string(i)},
                           {"discriminator", "0042"},
                           {"displayName", "User " + std::to_string(i)},
                           {"status", i % 3 == 0 ? "online" : "offline"},
                           {"roleIds", i % 7 == 0 ? Json::array({"r1"}) : Json::array()}});
    }
    Json roles = Json::array({{{"id", "r0"},
                               {"name", "@everyone"},
                               {"position", 0},
                               {"isDefault", true},
                               {"hoist", false},
                               {"permissions", {"view_channel"}}},
                              {{"id", "r1"},
                               {"name", "Mods"},
                               {"position", 1},
                               {"isDefault", false},
                               {"hoist", true},
                               {"permissions", {"view_channel", "manage_channels"}}}});
    return Json{{"id", "s0"},
                {"name", "Big"},
                {"ownerId", "100001"},
                {"channels", channels},
                {"categories", categories},
                {"members", members},
                {"roles", roles},
                {"memberCount", 5000}};
}

inline std::vector<contracts::ServerPayload> serverList() {
    std::vector<contracts::ServerPayload> list;
    for (int i = 0; i < 50; ++i) {
        list.push_back(contracts::ServerPayload{.id = "s" + QString::number(i),
                                                .name = "Server " + QString::number(i),
                                                .ownerId = "100001",
                                                .memberCount = 100 + i});
    }
    return list;
}

struct World {
    std::shared_ptr<BenchPort> port = std::make_shared<BenchPort>();
    std::unique_ptr<state::ProviderContainer> container;
    explicit World(std::vector<state::Override> extra = {}) {
        std::vector<state::Override> overrides{
            net::gatewayPortProvider.overrideWithValue(std::shared_ptr<net::GatewayPort>(port)),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<LiveConnection>(); }),
        };
        for (auto& o : extra) overrides.push_back(std::move(o));
        container = std::make_unique<state::ProviderContainer>(std::move(overrides));
        container->read(accounts::authControllerProvider.notifier())
            .setState({.user = accounts::AuthUser{.id = "100005"}});
        container->read(servers::serversControllerProvider);
    }
    servers::ServersController& controller() {
        return container->read(servers::serversControllerProvider.notifier());
    }
};

}  // namespace talemo::bench
