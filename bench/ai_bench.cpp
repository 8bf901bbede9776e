// The assistant on the UI thread: one streamed delta into a 20 KB answer of a 500-message chat (the patch
// of its one message and the change set delivered), a burst of 2,000 deltas a second for five seconds in
// frames of 16 ms (change sets per frame, and the share of the five seconds the thread was busy), and the
// confirmation names over 50 servers of 500 channels each (the first time, alone and with the making of
// the providers they watch, and again after one detail changed).
#include <benchmark/benchmark.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "core/net/net_providers.h"
#include "core/net/rest/token_source.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/ai/agent/agent_ask.h"
#include "features/ai/agent/agent_tools.h"
#include "features/ai/ai_controller.h"
#include "features/friends/friends_controller.h"
#include "features/servers/servers_controller.h"
#include "features/voice/presence/voice_directory.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "push_only_gateway.h"

using namespace talemo;
using namespace talemo::ai;
using talemo::bench::NoTokens;
using talemo::bench::PushOnlyPort;

namespace {

struct World {
    std::shared_ptr<PushOnlyPort> port = std::make_shared<PushOnlyPort>();
    std::unique_ptr<state::ProviderContainer> container;
    state::ProviderSubscription keep;
    int changeSets = 0;
    state::KeyedSubscription sets;

    World() {
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(port))});
        keep = container->listen(aiControllerProvider, [](auto*, auto&) {});
        auto& ai = container->read(aiControllerProvider.notifier());
        // Opens the chat; its history is never answered here, the messages come as events.
        auto opening = ai.selectChat(QStringLiteral("c1"));
        static_cast<void>(opening);
        state::drainMicrotasks();
        for (int i = 0; i < 500; ++i)
            port->push(QStringLiteral("ai:message"), Json{{"id", QStringLiteral("m%1").arg(i).toStdString()},
                                                          {"chatId", "c1"},
                                                          {"role", i % 2 ? "assistant" : "user"},
                                                          {"content", std::string(200, 'x')},
                                                          {"model", "dev-chat"},
                                                          {"createdAt", "2026-12-01T10:00:00.000Z"}});
        port->push(QStringLiteral("ai:delta"),
                   Json{{"chatId", "c1"}, {"messageId", "a1"}, {"delta", std::string(20 * 1024, 'y')}});
        state::drainMicrotasks();
        sets =
            const_cast<AiMessageStore&>(ai.messageStore()).subscribe([this](const auto&) { ++changeSets; });
    }
    ~World() {
        keep.close();
        container->dispose();
    }
    void delta() {
        port->push(QStringLiteral("ai:delta"),
                   Json{{"chatId", "c1"}, {"messageId", "a1"}, {"delta", "abcd"}});
    }
};

void BM_OneDeltaInto20KBAnswer(benchmark::State& state) {
    World world;
    for (auto _ : state) {
        world.delta();
        state::drainMicrotasks();
    }
    state.counters["change_sets_per_delta"] = double(world.changeSets) / double(state.iterations());
}
BENCHMARK(BM_OneDeltaInto20KBAnswer)->Unit(benchmark::kMicrosecond);

// 10,000 deltas in 312 frames of 16 ms (2,000 a second for five seconds): the work of the thread, and how
// many change sets each frame delivered.
void BM_DeltaBurstFiveSeconds(benchmark::State& state) {
    World world;
    double busySeconds = 0;
    for (auto _ : state) {
        world.changeSets = 0;
        const auto started = std::chrono::steady_clock::now();
        for (int frame = 0; frame < 312; ++frame) {
            for (int i = 0; i < 32; ++i) world.delta();
            state::drainMicrotasks();
        }
        busySeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    state.counters["change_sets_per_frame"] = double(world.changeSets) / 312.0;
    state.counters["busy_share_of_5s_pct"] = busySeconds / 5.0 * 100.0;
}
BENCHMARK(BM_DeltaBurstFiveSeconds)->Unit(benchmark::kMillisecond)->Iterations(3);

// A container whose fetched details are 50 servers of 500 text channels each.
std::unique_ptr<state::ProviderContainer> namesWorld() {
    auto container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
        net::gatewayPortProvider.overrideWithValue(
            std::static_pointer_cast<net::GatewayPort>(std::make_shared<PushOnlyPort>())),
        net::restClientProvider.overrideWithValue(
            std::shared_ptr<net::TokenSource>(std::make_shared<NoTokens>()))});
    auto& details = container->read(agentServerDetailsProvider.notifier());
    for (int s = 0; s < 50; ++s) {
        contracts::ServerDetailPayload d;
        d.id = QStringLiteral("s%1").arg(s);
        d.name = QStringLiteral("Server %1").arg(s);
        std::vector<contracts::ChannelPayload> channels;
        for (int c = 0; c < 500; ++c) {
            contracts::ChannelPayload ch;
            ch.id = QStringLiteral("s%1c%2").arg(s).arg(c);
            ch.name = QStringLiteral("channel-%1").arg(c);
            ch.type = QStringLiteral("text");
            ch.conversationId = QStringLiteral("conv-s%1c%2").arg(s).arg(c);
            channels.push_back(std::move(ch));
        }
        d.channels = json::List<contracts::ChannelPayload>(channels);
        details.put(std::move(d));
    }
    return container;
}

// The providers the names watch (the servers, friends, voice, the signed-in user), made and kept alive. In
// the client they exist long before the first names are asked for.
std::vector<state::ProviderSubscription> namesDependencies(state::ProviderContainer& container) {
    std::vector<state::ProviderSubscription> keep;
    keep.push_back(container.listen(servers::serversControllerProvider, [](auto*, auto&) {}));
    keep.push_back(container.listen(agentServerDetailsProvider, [](auto*, auto&) {}));
    keep.push_back(container.listen(voice::voiceDirectoryProvider, [](auto*, auto&) {}));
    keep.push_back(container.listen(friends::friendsControllerProvider, [](auto*, auto&) {}));
    keep.push_back(container.listen(voice::voiceControllerProvider, [](auto*, auto&) {}));
    keep.push_back(container.listen(accounts::selfUserIdProvider, [](auto*, auto&) {}));
    keep.push_back(container.listen(servers::activeServerDetailProvider, [](auto*, auto&) {}));
    return keep;
}

// The first names over all 50 details, every block made (a new container each time, made untimed). With
// `withDependencies` the timed part also makes every provider the names watch; without, those are made
// untimed first and only the names are timed.
void agentNamesFirst(benchmark::State& state, bool withDependencies) {
    std::size_t known = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto container = namesWorld();
        std::vector<state::ProviderSubscription> deps;
        if (!withDependencies) deps = namesDependencies(*container);
        state.ResumeTiming();
        auto keep = container->listen(agentNamesProvider, [](auto*, auto&) {});
        AgentNamesPtr names = container->read(agentNamesProvider);
        state.PauseTiming();
        known = 0;
        for (const auto& block : names->blocks) known += static_cast<std::size_t>(block->channels.size());
        // The names hold the last of the world's lists once the container is gone: let them go untimed.
        names.reset();
        keep.close();
        for (auto& dep : deps) dep.close();
        container->dispose();
        container.reset();
        state.ResumeTiming();
    }
    state.counters["channels"] = double(known);
}

void BM_AgentNamesFirst50x500(benchmark::State& state) {
    agentNamesFirst(state, false);
}
BENCHMARK(BM_AgentNamesFirst50x500)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_AgentNamesFirst50x500WithDependencies(benchmark::State& state) {
    agentNamesFirst(state, true);
}
BENCHMARK(BM_AgentNamesFirst50x500WithDependencies)->Unit(benchmark::kMillisecond)->Iterations(40);

// The names again after one detail changed: the other 49 blocks are reused.
void BM_AgentNames50x500(benchmark::State& state) {
    auto container = namesWorld();
    auto& details = container->read(agentServerDetailsProvider.notifier());
    auto keep = container->listen(agentNamesProvider, [](auto*, auto&) {});
    static_cast<void>(container->read(agentNamesProvider));
    int flip = 0;
    std::size_t known = 0;
    for (auto _ : state) {
        contracts::ServerDetailPayload d =
            container->read(agentServerDetailsProvider).at(QStringLiteral("s0"));
        d.name = QStringLiteral("Server 0 %1").arg(++flip);
        details.put(std::move(d));
        const AgentNamesPtr names = container->read(agentNamesProvider);
        known = 0;
        for (const auto& block : names->blocks) known += static_cast<std::size_t>(block->channels.size());
    }
    state.counters["channels"] = double(known);
    keep.close();
    container->dispose();
}
BENCHMARK(BM_AgentNames50x500)->Unit(benchmark::kMillisecond);

}  // namespace
