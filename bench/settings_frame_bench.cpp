// The settings frame under load: the gear's open to the route's first painted frame, a switch between the
// voice and controls sections, one repaint of the microphone meter after a new level, and what the key
// dispatcher adds to each key event that reaches a focused widget. Run from a Release build:
// build/rel/bench/settings_frame_bench (offscreen platform unless one is set).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <memory>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/net_providers.h"
#include "core/state/application.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/settings/screens/controls_section.h"
#include "features/settings/screens/mic_meter.h"
#include "features/settings/screens/settings_frame.h"
#include "features/settings/screens/voice_section.h"
#include "no_tokens.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/hardware_keyboard.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"

namespace {

using namespace talemo;
using settings::SettingsSection;

void flush() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    state::drainMicrotasks();
}

class English : public i18n::LocaleController {
public:
    QString build() override { return QStringLiteral("en"); }
};

// A shown window with an account container in English, and the voice and controls bodies registered.
struct World {
    std::unique_ptr<state::ProviderContainer> graph;
    QWidget window;
    World() {
        ui::setReducedMotion(true);
        graph = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            i18n::i18nDataProvider.overrideWithValue(
                std::make_shared<const i18n::I18nData>(i18n::I18nData::load())),
            i18n::localeControllerProvider.overrideWith([] { return std::make_shared<English>(); }),
            net::restClientProvider.overrideWithValue(
                std::shared_ptr<net::TokenSource>(std::make_shared<test::NoTokens>())),
        });
        settings::setSettingsSectionMaker(SettingsSection::voice,
                                          [](QWidget* p) { return settings::makeVoiceSection(p); });
        settings::setSettingsSectionMaker(SettingsSection::controls,
                                          [](QWidget* p) { return settings::makeControlsSection(p); });
        window.resize(1400, 900);
        ui::installEnv(&window).setContainer(graph.get());
        window.show();
        flush();
    }
    ~World() {
        if (auto* route = graph->read(settings::settingsRouteProvider.notifier()).route()) route->close();
        flush();
        ui::installEnv(&window).setContainer(nullptr);
        graph->dispose();
    }
    QWidget* open(SettingsSection section) {
        state::spawn(settings::showSettingsModal(&window, section), QStringLiteral("bench.settings"));
        return graph->read(settings::settingsRouteProvider.notifier()).route();
    }
};

// The gear: the route pushed, the screen built at the voice section and its first frame painted.
void BM_GearToFirstFrame(benchmark::State& st) {
    World world;
    for (auto _ : st) {
        QWidget* route = world.open(SettingsSection::voice);
        if (!route) {
            st.SkipWithError("the settings did not open");
            break;
        }
        flush();
        route->repaint();
        st.PauseTiming();
        world.graph->read(settings::settingsRouteProvider.notifier()).close();
        flush();
        st.ResumeTiming();
    }
}
BENCHMARK(BM_GearToFirstFrame)->Unit(benchmark::kMillisecond);

// A tap on another section's row: the body replaced and the screen painted again.
void BM_SectionSwitchVoiceControls(benchmark::State& st) {
    World world;
    QWidget* route = world.open(SettingsSection::voice);
    flush();
    auto* screen =
        route ? route->findChild<settings::SettingsScreen*>(QStringLiteral("settings-screen")) : nullptr;
    if (!screen) {
        st.SkipWithError("the settings did not open");
        return;
    }
    bool voice = true;
    for (auto _ : st) {
        voice = !voice;
        screen->selectCategory(voice ? SettingsSection::voice : SettingsSection::controls);
        flush();
        route->repaint();
    }
}
BENCHMARK(BM_SectionSwitchVoiceControls)->Unit(benchmark::kMillisecond);

// One accepted level and the strip painted with it (the throttle lets at most one through per 33 ms).
void BM_MicMeterRepaint(benchmark::State& st) {
    World world;
    settings::MicMeterParams params;
    params.deviceId = QStringLiteral("bench-meter");
    params.showThreshold = true;
    params.silentReadout = QStringLiteral("Silence");
    auto* meter = new settings::MicMeter(params, nullptr, &world.window);
    meter->setGeometry(20, 20, 452, meter->sizeHint().height());
    meter->show();
    flush();
    auto levels = platform::MicLevelSource::instance().levels(params.deviceId);
    double level = 0.1;
    for (auto _ : st) {
        level = level > 0.8 ? 0.1 : level + 0.05;
        levels->add(level);
        meter->repaint();
    }
    delete meter;
}
BENCHMARK(BM_MicMeterRepaint)->Unit(benchmark::kMicrosecond);

// A key press sent to a focused widget, with the dispatcher's filter and three handlers that pass it on
// (the settings' capture watch, a key field, the header link), against the same press without them.
void BM_KeyPressThroughDispatcher(benchmark::State& st) {
    const bool dispatcher = st.range(0) != 0;
    QWidget window;
    window.resize(200, 100);
    window.show();
    window.setFocus();
    flush();
    std::vector<int> ids;
    if (dispatcher)
        for (int i = 0; i < 3; ++i)
            ids.push_back(ui::HardwareKeyboard::add([](const QKeyEvent&) { return false; }));
    for (auto _ : st) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_M, Qt::ControlModifier, 50 + 8, 0, 0);
        QApplication::sendEvent(&window, &press);
        benchmark::DoNotOptimize(press.isAccepted());
    }
    for (int id : ids) ui::HardwareKeyboard::remove(id);
}
BENCHMARK(BM_KeyPressThroughDispatcher)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    talemo::state::Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
