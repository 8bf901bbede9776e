// The settings frame under load: the gear's open to the route's first painted frame, a switch between the
// voice and controls sections, one repaint of the microphone meter after a new level, what the key
// dispatcher adds to each key event that reaches a focused widget, the account section built for a signed-in
// user, the readability check of a scheme, and one drag step of the scheme colour wheel to the repainted
// window (the preview applied to the live theme, the tokens and the repaint, the appearance section behind).
// Run from a Release build: build/rel/bench/settings_frame_bench (offscreen platform unless one is set).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>
#include <chrono>
#include <memory>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/json/codec.h"
#include "core/media/fetch/media_cache_provider.h"
#include "core/net/net_providers.h"
#include "core/net/rest/rest_port.h"
#include "core/platform/preferences.h"
#include "core/state/application.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "core/theme/scheme_readability.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/preferences/settings_controller.h"
#include "features/settings/kit/scheme_color_dialog.h"
#include "features/settings/screens/controls_section.h"
#include "features/settings/screens/mic_meter.h"
#include "features/settings/screens/settings_frame.h"
#include "features/settings/screens/voice_section.h"
#include "features/settings/sections/account_section.h"
#include "features/settings/sections/appearance_section.h"
#include "memory_media_cache.h"
#include "memory_prefs_store.h"
#include "no_tokens.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/hardware_keyboard.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"

namespace {

using namespace talemo;
using shell_slots::SettingsSection;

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
    std::shared_ptr<test::MemoryPrefsStore> store = std::make_shared<test::MemoryPrefsStore>();
    platform::Preferences prefs{store};
    std::unique_ptr<state::ProviderContainer> graph;
    QWidget window;
    World() {
        ui::setReducedMotion(true);
        preferences::SettingsState boot;
        boot.hydrated = true;
        boot.schemeId = QStringLiteral("custom");
        graph = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            preferences::settingsBootProvider.overrideWithValue(
                std::optional<preferences::SettingsState>(boot)),
            preferences::settingsPreferencesProvider.overrideWithValue(&prefs),
            media::mediaCacheProvider.overrideWithValue(
                std::shared_ptr<media::MediaCache>(std::make_shared<test::MemoryMediaCache>())),
            i18n::i18nDataProvider.overrideWithValue(
                std::make_shared<const i18n::I18nData>(i18n::I18nData::load())),
            i18n::localeControllerProvider.overrideWith([] { return std::make_shared<English>(); }),
            // No REST here: the account section shows no avatar picture.
            net::restPortProvider.overrideWithValue(std::shared_ptr<net::RestPort>()),
            net::restClientProvider.overrideWithValue(
                std::shared_ptr<net::TokenSource>(std::make_shared<test::NoTokens>())),
        });
        settings::settingsSectionMakers.set(SettingsSection::voice,
                                            [](QWidget* p) { return settings::makeVoiceSection(p); });
        settings::settingsSectionMakers.set(SettingsSection::controls,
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

void signIn(World& world) {
    accounts::AuthState signedIn;
    signedIn.user = accounts::AuthUser::fromJson(Json{{"id", "me"},
                                                      {"username", "anna"},
                                                      {"displayName", "anna"},
                                                      {"discriminator", "1111"},
                                                      {"email", "anna@demo.talemo.test"}});
    signedIn.resolved = true;
    world.graph->read(accounts::authControllerProvider.notifier()).setState(signedIn);
}

// The account section made, bound and laid out for a signed-in user (no profile served).
void BM_AccountSectionBuild(benchmark::State& st) {
    World world;
    signIn(world);
    for (auto _ : st) {
        auto* section = new settings::AccountSection(&world.window);
        section->setGeometry(0, 0, 760, 1400);
        section->show();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        benchmark::DoNotOptimize(section->sizeHint());
        st.PauseTiming();
        if (!section->findChild<QWidget*>(QStringLiteral("account-identity"))) {
            st.SkipWithError("the section built no identity card");
            delete section;
            break;
        }
        delete section;
        flush();
        st.ResumeTiming();
    }
}
BENCHMARK(BM_AccountSectionBuild)->Unit(benchmark::kMillisecond);

// The six readability checks of a custom scheme.
void BM_SchemeReadability(benchmark::State& st) {
    const theme::SchemeSpec scheme = theme::CustomSchemeSpec{}.toSpec();
    for (auto _ : st) benchmark::DoNotOptimize(theme::schemeReadability(scheme));
}
BENCHMARK(BM_SchemeReadability)->Unit(benchmark::kMicrosecond);

// One drag step across the wheel's square while the dialog is open over the appearance section: the
// candidate previewed in the live scheme, every view's tokens, and the window repainted. Reports the 95th
// percentile of the steps as "p95_ms".
void BM_SchemeWheelDragStep(benchmark::State& st) {
    World world;
    auto* section = new settings::AppearanceSection(&world.window);
    section->setGeometry(0, 0, 1000, 900);
    section->show();
    flush();
    auto* row = section->findChild<QWidget*>(QStringLiteral("scheme-color-accent"));
    if (!row) {
        st.SkipWithError("no editor");
        return;
    }
    const QPoint at = row->mapTo(&world.window, row->rect().center());
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, QPointF(row->rect().center()), QPointF(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, {});
        QCoreApplication::sendEvent(row, &e);
    }
    flush();
    auto* wheel = world.window.findChild<settings::SchemeColorWheel*>(QStringLiteral("scheme-color-picker"));
    if (!wheel) {
        st.SkipWithError("no colour dialog");
        return;
    }
    const QRectF square = wheel->square();
    {
        QMouseEvent press(QEvent::MouseButtonPress, square.center(), wheel->mapToGlobal(square.center()),
                          Qt::LeftButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(wheel, &press);
    }
    std::vector<double> steps;
    int i = 0;
    for (auto _ : st) {
        const auto start = std::chrono::steady_clock::now();
        const double share = (i++ % 40) / 40.0;
        const QPointF point(square.left() + square.width() * share,
                            square.top() + square.height() * (1 - share));
        QMouseEvent move(QEvent::MouseMove, point, wheel->mapToGlobal(point), Qt::NoButton, Qt::LeftButton,
                         {});
        // The posted work (the rebuild, the shows) done without painting, then the window painted once.
        world.window.setUpdatesEnabled(false);
        QCoreApplication::sendEvent(wheel, &move);
        flush();
        world.window.setUpdatesEnabled(true);
        world.window.repaint();
        steps.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    if (!steps.empty()) {
        std::sort(steps.begin(), steps.end());
        st.counters["p95_ms"] = steps[std::min(steps.size() - 1, steps.size() * 95 / 100)];
    }
    for (ui::Layer* l : ui::envOf(&world.window).layers().layers()) l->close();
    flush();
    delete section;
    flush();
}
BENCHMARK(BM_SchemeWheelDragStep)->Unit(benchmark::kMillisecond);

}  // namespace
