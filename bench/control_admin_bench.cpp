// The control administration: the blocks of a category among 500 channels (goal under 0.5 ms), a journal
// page of 30 rows from its answer to its rows shown (goal under 16 ms), and the seven starters read from the
// application's resources (goal under 20 ms). Figures only: nothing here asserts a time. Run from a Release
// build: build/rel/bench/control_admin_bench.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/contracts/server.gen.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/net_providers.h"
#include "core/state/application.h"
#include "core/state/clock.h"
#include "core/state/microtask.h"
#include "fake_gateway.h"
#include "fake_rest.h"
#include "features/control/control_blocks.h"
#include "features/control/dialogs/control_settings_panes.h"
#include "features/control/starters/control_starter.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"

namespace {

using namespace talemo;
using talemo::Json;

contracts::ServerDetailPayload fiveHundredChannels() {
    Json channels = Json::array();
    for (int i = 0; i < 500; ++i) {
        Json c{{"id", QStringLiteral("c%1").arg(i).toStdString()},
               {"name", QStringLiteral("channel %1").arg(i).toStdString()},
               {"type", i % 3 == 0 ? "text" : "control"},
               {"position", 500 - i},
               {"isPrivate", false},
               {"categoryId", QStringLiteral("k%1").arg(i % 20).toStdString()}};
        if (i % 3 != 0) c["controlBlock"] = QStringLiteral("block %1").arg(i % 25).toStdString();
        channels.push_back(std::move(c));
    }
    return contracts::ServerDetailPayload::fromJson(
        Json{{"id", "s1"}, {"name", "S"}, {"ownerId", "u1"}, {"channels", std::move(channels)}});
}

void BM_ControlBlocksIn500Channels(benchmark::State& state) {
    const contracts::ServerDetailPayload detail = fiveHundredChannels();
    const std::optional<QString> category = QStringLiteral("k7");
    for (auto _ : state) {
        QStringList blocks = control::controlBlocksIn(&detail, category);
        benchmark::DoNotOptimize(blocks);
    }
}
BENCHMARK(BM_ControlBlocksIn500Channels)->Unit(benchmark::kMicrosecond);

void BM_SevenStartersRead(benchmark::State& state) {
    for (auto _ : state) {
        auto starters = control::loadControlStarters();
        benchmark::DoNotOptimize(starters);
    }
}
BENCHMARK(BM_SevenStartersRead)->Unit(benchmark::kMillisecond);

void settle() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
    }
}

// From the pane's making to its 30 rows laid out and painted in a shown window.
void BM_JournalPageOf30Shown(benchmark::State& state) {
    state::Clock& clock = state::systemClock();
    auto fake = std::make_shared<test::FakeGateway>(clock);
    fake->setConnected(true);
    Json rows = Json::array();
    for (int i = 0; i < 30; ++i)
        rows.push_back(Json{{"id", QStringLiteral("j%1").arg(i).toStdString()},
                            {"at", "2026-05-01T10:00:00Z"},
                            {"kind", i % 2 ? "run" : "console"},
                            {"what", i % 2 ? "schedule" : "status"},
                            {"actorId", QStringLiteral("u%1").arg(i % 3).toStdString()},
                            {"actorName", QStringLiteral("Person %1").arg(i % 3).toStdString()},
                            {"scenarioId", QStringLiteral("s%1").arg(i % 5).toStdString()},
                            {"scenarioName", QStringLiteral("Scenario %1").arg(i % 5).toStdString()},
                            {"outcome", "done"}});
    fake->reply("control:journal:list", Json{{"rows", rows}, {"more", true}}, {.times = 0});
    const i18n::Translator tr(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
    state::ProviderContainer container({
        net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(fake)),
        net::restClientProvider.overrideWithValue(
            std::static_pointer_cast<net::TokenSource>(std::make_shared<test::FakeRest>())),
        i18n::translatorProvider.overrideWithValue(tr),
    });
    QWidget window;
    window.resize(1100, 900);
    ui::Env& env = ui::installEnv(&window);
    env.setContainer(&container);
    env.setTranslator(&tr);
    window.show();
    settle();
    for (auto _ : state) {
        auto* pane = new control::ControlJournalPane(&window, QStringLiteral("c1"), true, &window);
        pane->setGeometry(0, 0, 1000, 880);
        pane->show();
        while (!pane->findChild<QWidget*>(QStringLiteral("control-journal-row:j29"))) settle();
        pane->repaint();
        state.PauseTiming();
        delete pane;
        settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_JournalPageOf30Shown)->Unit(benchmark::kMillisecond);

}  // namespace
