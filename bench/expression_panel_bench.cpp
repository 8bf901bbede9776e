// The emoji page of the expression panel and the stand-alone emoji picker with the whole catalog: opening
// one (build, lay out and paint the first screen of cells) and one keystroke of its search (filter, lay out
// and paint the results).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/platform/preferences.h"
#include "core/state/clock.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/expressions/emoji/emoji_catalog.h"
#include "features/expressions/panel/emoji_panel.h"
#include "features/expressions/panel/painted_grid.h"
#include "features/expressions/panel/panel_search_field.h"
#include "features/preferences/settings_controller.h"
#include "shared/widgets/kit/env.h"

namespace {

using namespace talemo;

// A signed-in account without a server behind it.
class SignedIn final : public accounts::AuthController {
public:
    accounts::AuthState build() override {
        accounts::AuthState s;
        s.user = accounts::AuthUser::fromJson(
            Json{{"id", "me-1"}, {"username", "anna"}, {"displayName", "Anna"}, {"email", "a@x.test"}});
        s.resolved = true;
        return s;
    }
};

struct World {
    World() {
        prefs = std::make_unique<platform::Preferences>(
            std::make_shared<platform::PrefsFileStore>(folder.filePath(QStringLiteral("prefs.json"))));
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            preferences::settingsPreferencesProvider.overrideWithValue(prefs.get()),
            i18n::i18nDataProvider.overrideWithValue(
                std::make_shared<const i18n::I18nData>(i18n::I18nData::load())),
            accounts::authControllerProvider.overrideWith([] { return std::make_shared<SignedIn>(); }),
        });
        window = std::make_unique<QWidget>();
        window->resize(600, 600);
        ui::installEnv(window.get()).setContainer(container.get());
        window->show();
        while (!expressions::loadedCatalog(container->read(expressions::emojiCatalogProvider))) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
    void settle() {
        QCoreApplication::processEvents();
        state::drainMicrotasks();
    }
    QTemporaryDir folder;
    std::unique_ptr<platform::Preferences> prefs;
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<QWidget> window;
};

std::unique_ptr<World>& worldSlot() {
    static std::unique_ptr<World> w;
    return w;
}

World& world() {
    auto& w = worldSlot();
    if (!w) w = std::make_unique<World>();
    return *w;
}

// Argument 0: the composer's emoji page; 1: the stand-alone emoji picker (the channel name's popup).
expressions::EmojiPanelOptions optionsOf(const benchmark::State& state) {
    return {.onPick = [](const QString&) {}, .autofocus = false, .picker = state.range(0) == 1};
}

void BM_EmojiPanelOpens(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        auto* panel = new expressions::EmojiPanel(optionsOf(state), w.window.get());
        panel->resize(420, 400);
        panel->show();
        panel->grid()->viewport()->repaint();
        benchmark::DoNotOptimize(panel->grid()->visibleCells().size());
        state.PauseTiming();
        delete panel;
        w.settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EmojiPanelOpens)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_EmojiFilterKeystroke(benchmark::State& state) {
    World& w = world();
    auto* panel = new expressions::EmojiPanel(optionsOf(state), w.window.get());
    panel->resize(420, 400);
    panel->show();
    w.settle();
    const QStringList typed = {QStringLiteral("s"),    QStringLiteral("sm"),  QStringLiteral("smi"),
                               QStringLiteral("smil"), QStringLiteral("сер"), QStringLiteral("he")};
    int i = 0;
    for (auto _ : state) {
        panel->search()->line()->setText(typed[i++ % typed.size()]);
        panel->grid()->viewport()->repaint();
    }
    delete panel;
}
BENCHMARK(BM_EmojiFilterKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    worldSlot().reset();
    return 0;
}
