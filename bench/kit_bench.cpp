// The screen kit under load: a screen of 200 keyed rows refreshed after one state change (time per refresh,
// allocations, rows repainted), and a full repaint of a 1400 × 900 window of kit components (time per
// frame). Run from a Release build: build/rel/bench/kit_bench (offscreen platform unless one is set).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QVBoxLayout>
#include <atomic>
#include <cstdlib>
#include <new>

#include "core/state/application.h"
#include "core/state/microtask.h"
#include "example_screen.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/chrome_elements.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/status_toasts.h"

// Counts calls of the global operator new (allocations of our code and of Qt's C++ code).
#include "heap_counting.h"

namespace {

using namespace talemo;

// Counts paint events of the channel rows.
class PaintCounter : public QObject {
public:
    int rows = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && dynamic_cast<example::ChannelRow*>(watched)) ++rows;
        return false;
    }
};

void flush() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    state::drainMicrotasks();
}

void BM_KeyedScreenRefresh(benchmark::State& st) {
    state::ProviderContainer container;
    QWidget window;
    window.resize(320, 200 * 38 + 60);
    ui::installEnv(&window).setContainer(&container);
    auto* screen = new example::ChannelsScreen(&window);
    screen->setGeometry(window.rect());
    std::vector<example::Channel> channels;
    for (int i = 0; i < 200; ++i) {
        channels.push_back({QString::number(i), QStringLiteral("channel %1").arg(i), i % 7});
    }
    auto& controller = container.read(example::channelsProvider.notifier());
    controller.setChannels(channels);
    window.show();
    flush();
    // The first frame paints every row; measured from the second change on.
    controller.rename(QStringLiteral("0"), QStringLiteral("warm-up"));
    flush();
    PaintCounter counter;
    qApp->installEventFilter(&counter);
    long news = 0;
    int repainted = 0;
    int n = 0;
    for (auto _ : st) {
        const auto before = static_cast<long>(operatorNewCalls.load());
        counter.rows = 0;
        controller.rename(QString::number(n % 200), QStringLiteral("renamed %1").arg(n));
        flush();
        news += static_cast<long>(operatorNewCalls.load()) - before;
        repainted += counter.rows;
        ++n;
    }
    qApp->removeEventFilter(&counter);
    st.counters["allocs_per_refresh"] = static_cast<double>(news) / n;
    st.counters["rows_repainted_per_change"] = static_cast<double>(repainted) / n;
    st.counters["refreshes"] = screen->refreshCount();
}
BENCHMARK(BM_KeyedScreenRefresh)->Unit(benchmark::kMicrosecond);

// A window of kit components: the example screen as a sidebar, a grid of buttons and controls, an input
// form and a toast.
void BM_FullRepaint(benchmark::State& st) {
    ui::loadAppFonts();
    state::ProviderContainer container;
    QWidget window;
    window.resize(1400, 900);
    ui::installEnv(&window).setContainer(&container);
    auto* row = new QHBoxLayout(&window);
    auto* sidebar = new QWidget(&window);
    sidebar->setFixedWidth(280);
    auto* side = new QVBoxLayout(sidebar);
    side->addWidget(new ui::SidebarHeader("Talemo HQ", "128 members", 8,
                                          {new ui::SidebarIconButton(
                                              ui::AppIconName::bell, "Inbox", [] {}, 18, 4)}));
    side->addWidget(new example::ChannelsScreen(sidebar), 1);
    row->addWidget(sidebar);
    auto* main = new QWidget(&window);
    auto* grid = new QGridLayout(main);
    for (int i = 0; i < 60; ++i) {
        ui::AppButton::Options o;
        o.kind = static_cast<ui::AppButtonKind>(i % 7);
        o.icon = i % 2 ? std::optional<ui::AppIconName>(ui::AppIconName::plus) : std::nullopt;
        grid->addWidget(new ui::AppButton(
                            QStringLiteral("Button %1").arg(i), [] {}, o),
                        i / 6, i % 6);
    }
    for (int i = 0; i < 6; ++i) {
        grid->addWidget(new ui::ClassicSwitch(i % 2, [](bool) {}), 10, i);
        grid->addWidget(new ui::ClassicChip(ui::ClassicChipKind::chosen, "current"), 11, i);
        ui::InputGroup::Options options;
        options.hint = "Type here";
        grid->addWidget(new ui::InputGroup(QStringLiteral("Field %1").arg(i), options), 12, i);
    }
    row->addWidget(main, 1);
    std::vector<example::Channel> channels;
    for (int i = 0; i < 30; ++i)
        channels.push_back({QString::number(i), QStringLiteral("channel %1").arg(i), i % 5});
    container.read(example::channelsProvider.notifier()).setChannels(channels);
    new ui::StatusToastHost(&window, container, 52);
    container.read(ui::statusToastsProvider.notifier()).show("Saved.");
    window.show();
    flush();
    for (auto _ : st) {
        window.repaint();
    }
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);

// The floor of BM_FullRepaint: the same window with nothing in it.
void BM_EmptyWindowRepaint(benchmark::State& st) {
    QWidget window;
    window.resize(1400, 900);
    window.show();
    flush();
    for (auto _ : st) window.repaint();
}
BENCHMARK(BM_EmptyWindowRepaint)->Unit(benchmark::kMillisecond);

}  // namespace
