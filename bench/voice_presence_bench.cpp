// The voice presence of a large account: 50 servers with 20 voice channels of 10 seats each. Measures the
// snapshots of all 50 servers reduced at once (into an empty store, as at start, and into a full one, as
// after a reconnect), the same one after another for comparison, one server's snapshot reduced into a store
// that already holds the other 49, and one "voice:joined" applied to that store.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/contracts/voice.gen.h"
#include "features/voice/presence/voice_presence_store.h"

using namespace talemo;
using namespace talemo::voice;

namespace {

constexpr int kServers = 50;
constexpr int kChannels = 20;
constexpr int kSeats = 10;

contracts::VoiceParticipant seatOf(int server, int channel, int seat) {
    contracts::VoiceParticipant p;
    p.userId = QString::number(1'000'000 + server * 1000 + channel * kSeats + seat);
    p.username = QStringLiteral("user") + p.userId;
    p.displayName = p.username;
    p.joinedAt = QStringLiteral("2026-12-17T08:00:00.000Z");
    return p;
}

QString channelOf(int server, int channel) {
    return QStringLiteral("ch-%1-%2").arg(server).arg(channel);
}

// The visible rosters of one server's snapshot.
std::vector<std::pair<QString, Roster>> snapshotOf(int server) {
    std::vector<std::pair<QString, Roster>> out;
    for (int c = 0; c < kChannels; ++c) {
        std::vector<contracts::VoiceParticipant> seats;
        for (int s = 0; s < kSeats; ++s) seats.push_back(seatOf(server, c, s));
        out.emplace_back(channelOf(server, c), Roster(std::move(seats)));
    }
    return out;
}

void fill(VoicePresenceStore& store) {
    for (int s = 0; s < kServers; ++s)
        store.applySnapshot(snapshotOf(s), {}, std::nullopt, QString::number(s));
}

void BM_PresenceSnapshot(benchmark::State& st) {
    VoicePresenceStore store([] { return std::int64_t{0}; });
    fill(store);
    int notified = 0;
    auto off = store.subscribe([&](const VoicePresenceState&) { ++notified; });
    const auto snapshot = snapshotOf(kServers / 2);
    for (auto _ : st) {
        store.applySnapshot(snapshot, {}, std::nullopt, QString::number(kServers / 2));
        benchmark::DoNotOptimize(store.statePtr());
    }
    st.counters["channels"] = static_cast<double>(store.state().byChannel.size());
    off();
}
BENCHMARK(BM_PresenceSnapshot)->Unit(benchmark::kMicrosecond);

std::vector<ServerVoiceSnapshot> allSnapshots() {
    std::vector<ServerVoiceSnapshot> out;
    for (int s = 0; s < kServers; ++s) out.push_back({QString::number(s), snapshotOf(s), {}});
    return out;
}

// All 50 servers' snapshots into an empty store in one batch: the reduction of the whole presence.
void BM_PresenceAllSnapshots(benchmark::State& st) {
    const auto snapshots = allSnapshots();
    for (auto _ : st) {
        st.PauseTiming();
        auto store = std::make_unique<VoicePresenceStore>([] { return std::int64_t{0}; });
        st.ResumeTiming();
        store->applySnapshots(snapshots, std::nullopt);
        benchmark::DoNotOptimize(store->statePtr());
        st.PauseTiming();
        store.reset();
        st.ResumeTiming();
    }
}
BENCHMARK(BM_PresenceAllSnapshots)->Unit(benchmark::kMillisecond);

// The same batch over a store that holds every server already: every seat changed (its mute flips each
// time), so every roster is replaced and the previous ones are freed.
void BM_PresenceAllSnapshotsRefresh(benchmark::State& st) {
    VoicePresenceStore store([] { return std::int64_t{0}; });
    store.applySnapshots(allSnapshots(), std::nullopt);
    int notified = 0;
    auto off = store.subscribe([&](const VoicePresenceState&) { ++notified; });
    bool muted = false;
    for (auto _ : st) {
        st.PauseTiming();
        auto snapshots = allSnapshots();
        muted = !muted;
        for (auto& server : snapshots)
            for (auto& [channel, roster] : server.visible) {
                std::vector<contracts::VoiceParticipant> seats(roster.begin(), roster.end());
                for (auto& p : seats) p.muted = muted;
                roster = Roster(std::move(seats));
            }
        st.ResumeTiming();
        store.applySnapshots(snapshots, std::nullopt);
        benchmark::DoNotOptimize(store.statePtr());
        st.PauseTiming();
        snapshots.clear();
        st.ResumeTiming();
    }
    st.counters["published"] = static_cast<double>(notified);
    off();
}
BENCHMARK(BM_PresenceAllSnapshotsRefresh)->Unit(benchmark::kMillisecond);

// The 50 snapshots applied one by one, each publishing a state of its own.
void BM_PresenceSnapshotsOneByOne(benchmark::State& st) {
    const auto snapshots = allSnapshots();
    for (auto _ : st) {
        st.PauseTiming();
        auto store = std::make_unique<VoicePresenceStore>([] { return std::int64_t{0}; });
        st.ResumeTiming();
        for (const auto& s : snapshots) store->applySnapshot(s.visible, s.counts, std::nullopt, s.serverId);
        benchmark::DoNotOptimize(store->statePtr());
        st.PauseTiming();
        store.reset();
        st.ResumeTiming();
    }
}
BENCHMARK(BM_PresenceSnapshotsOneByOne)->Unit(benchmark::kMillisecond);

void BM_PresenceJoined(benchmark::State& st) {
    VoicePresenceStore store([] { return std::int64_t{0}; });
    fill(store);
    const QString channel = channelOf(7, 3);
    const QString server = QString::number(7);
    int i = 0;
    for (auto _ : st) {
        auto p = seatOf(99, 0, 0);
        p.userId = QString::number(9'000'000 + (i++ % 64));
        store.applyJoined(channel, p, server);
        st.PauseTiming();
        store.applyLeft(channel, p.userId);
        st.ResumeTiming();
    }
}
BENCHMARK(BM_PresenceJoined)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
