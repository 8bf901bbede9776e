// The servers state at scale: 50 servers, one of them with 500 channels and 5,000 members. One pushed
// "channel:updated" applied to the open detail (per event), one detail read and applied (per load), and the
// heap the state holds.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QCoreApplication>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/alive_token.h"
#include "core/state/provider_container.h"
#include "features/auth/auth_controller.h"
#include "features/servers/servers_controller.h"

namespace {

using namespace talemo;

// A port that keeps the event subscriptions and answers nothing: the benchmark pushes events itself.
class BenchPort final : public net::GatewayPort {
public:
    void startCall(QString, const Json&, net::GatewayCallFlags,
                   std::shared_ptr<net::GatewayAck> ack) override {
        ack->fail(std::make_exception_ptr(std::runtime_error("bench: no calls")));
    }
    void emit(const QString&, const Json&) override {}
    std::function<void()> on(const QString& event, EventHandler handler, const void*) override {
        handlers_[event] = std::move(handler);
        return [] {};
    }
    bool connected() const override { return true; }
    bool hasFeature(const QString&) const override { return false; }
    state::AliveToken aliveToken() const override { return alive_.token(); }
    const QString& logTag() const override { return tag_; }
    void push(const QString& event, const Json& payload) { handlers_.at(event)(payload); }

private:
    std::map<QString, EventHandler> handlers_;
    state::Lifetime alive_;
    QString tag_ = QStringLiteral("bench");
};

class LiveConnection : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        return {.connected = true, .wanted = true, .ready = true, .features = {}};
    }
};

Json channelJson(int i) {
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

Json detailJson() {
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

std::vector<contracts::ServerPayload> serverList() {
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
    World() {
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(std::shared_ptr<net::GatewayPort>(port)),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<LiveConnection>(); }),
        });
        container->read(auth::authControllerProvider.notifier())
            .setState({.user = auth::AuthUser{.id = "100005"}});
        container->read(servers::serversControllerProvider);
    }
    servers::ServersController& controller() {
        return container->read(servers::serversControllerProvider.notifier());
    }
};

std::size_t heapInUse() {
    return mallinfo2().uordblks;
}

void BM_ChannelUpdatedEvent(benchmark::State& st) {
    World world;
    world.controller().applyServers(serverList());
    world.controller().applyDetail(contracts::ServerDetailPayload::fromJson(detailJson()));
    std::vector<Json> events;
    for (int i = 0; i < 64; ++i) {
        Json c = channelJson(250 + i);
        c["serverId"] = "s0";
        c["topic"] = "topic " + std::to_string(i);
        events.push_back(std::move(c));
    }
    std::size_t n = 0;
    for (auto _ : st) {
        world.port->push(QStringLiteral("channel:updated"), events[n++ % events.size()]);
        QCoreApplication::processEvents();
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_ChannelUpdatedEvent)->Unit(benchmark::kMicrosecond);

void BM_DetailLoad(benchmark::State& st) {
    World world;
    world.controller().applyServers(serverList());
    const std::string text = detailJson().dump();
    for (auto _ : st) {
        const Json parsed = Json::parse(text);
        world.controller().applyDetail(contracts::ServerDetailPayload::fromJson(parsed));
        QCoreApplication::processEvents();
    }
    st.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_DetailLoad)->Unit(benchmark::kMillisecond);

void BM_MemoryHeld(benchmark::State& st) {
    for (auto _ : st) {
        const std::size_t before = heapInUse();
        auto world = std::make_unique<World>();
        world->controller().applyServers(serverList());
        world->controller().applyDetail(contracts::ServerDetailPayload::fromJson(detailJson()));
        QCoreApplication::processEvents();
        const std::size_t held = heapInUse() - before;
        st.counters["held_MiB"] = static_cast<double>(held) / (1024.0 * 1024.0);
        world.reset();
    }
}
BENCHMARK(BM_MemoryHeld)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
