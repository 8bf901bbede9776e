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
#include "features/accounts/auth/auth_controller.h"
#include "features/servers/servers_controller.h"
#include "servers_bench_world.h"

namespace {

using namespace talemo;
using namespace talemo::bench;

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
