// The invite-link scan that every message row runs while it is laid out (`inviteCodesIn`), over a long
// message with links of every kind, and over one without links.
#include <benchmark/benchmark.h>

#include "core/config/app_config.h"
#include "features/invites/invite_links.h"

namespace {

void useOwnHosts() {
    talemo::config::AppConfig c = talemo::config::AppConfig::current();
    c.site = QStringLiteral("https://talemo.example");
    talemo::config::AppConfig::setCurrent(c);
}

// About 4,000 characters: prose with outside links, code spans, and invite links late in the text.
QString longMessage() {
    QString text;
    const QString prose = QStringLiteral(
        "We meet at the garden on Saturday, see https://example.org/map?x=1 and `talemo://invite/code` for "
        "the plan; bring gloves, seeds and a flask of tea. ");
    while (text.size() < 3800) text += prose;
    text += QStringLiteral(
        "Join: https://talemo.example/invite/GardenGate (or talemo://invite/garden-temp). "
        "Also https://www.talemo.example/invite/GARDENGATE and talemo://invite/late.");
    return text;
}

void BM_InviteCodesLongMessage(benchmark::State& state) {
    useOwnHosts();
    const QString text = longMessage();
    for (auto _ : state) benchmark::DoNotOptimize(talemo::invites::inviteCodesIn(text));
    state.counters["chars"] = static_cast<double>(text.size());
}
BENCHMARK(BM_InviteCodesLongMessage)->Unit(benchmark::kMicrosecond);

void BM_InviteCodesPlainText(benchmark::State& state) {
    QString text;
    while (text.size() < 4000) text += QStringLiteral("Plain words without any address in them at all. ");
    for (auto _ : state) benchmark::DoNotOptimize(talemo::invites::inviteCodesIn(text));
}
BENCHMARK(BM_InviteCodesPlainText)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
