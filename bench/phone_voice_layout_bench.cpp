// The phone voice page's geometry, run on every layout pass: the landscape tile block of 25 people in an
// 804 × 364 body, the rail's fold at heights from 300 to 460, and the stage choice over 25 participants
// with 2 live streams.
// Run from a Release build: build/rel/bench/phone_voice_layout_bench.
#include <benchmark/benchmark.h>

#include <vector>

#include "features/calls/phone_voice_layout.h"

namespace {

using namespace talemo::calls;

void BM_TileBlock(benchmark::State& state) {
    double height = 364;
    for (auto _ : state) {
        benchmark::DoNotOptimize(phoneTileBlock(804, height, 25));
        height = height == 364 ? 363 : 364;
    }
}
BENCHMARK(BM_TileBlock);

void BM_RailFold(benchmark::State& state) {
    double height = 300;
    for (auto _ : state) {
        benchmark::DoNotOptimize(phoneRailLayout(false, height));
        height = height >= 460 ? 300 : height + 1;
    }
}
BENCHMARK(BM_RailFold);

void BM_StageChoice(benchmark::State& state) {
    std::vector<talemo::contracts::VoiceParticipant> people;
    for (int i = 0; i < 25; ++i) {
        talemo::contracts::VoiceParticipant p;
        p.userId = QStringLiteral("u%1").arg(i);
        p.streaming = i == 3 || i == 17;
        p.videoOn = i % 5 == 0;
        people.push_back(p);
    }
    const PhoneStageFacts facts{.focused = QStringLiteral("u17"),
                                .selfId = QStringLiteral("u0"),
                                .watched = {QStringLiteral("u3"), QStringLiteral("u17")},
                                .ended = {},
                                .ownStreamShown = false,
                                .ownCameraOn = true};
    for (auto _ : state) benchmark::DoNotOptimize(phoneStageOf(people, facts));
}
BENCHMARK(BM_StageChoice);

}  // namespace

BENCHMARK_MAIN();
