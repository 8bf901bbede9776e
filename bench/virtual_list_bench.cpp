// The virtual list over 10,000 items of mixed heights (text layouts of 1 to 20 lines): a scrolling frame
// (layout and paint of the visible items) with its median and worst time, and the first show of the list.
// Run from a Release build: build/rel/bench/virtual_list_bench (offscreen platform unless one is set).
#include <benchmark/benchmark.h>

#include <time.h>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/state/application.h"
#include "core/state/keyed_store.h"
#include "core/state/microtask.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/virtual_list.h"

namespace {

using namespace talemo;

constexpr int kItems = 10000;
long long gPainted = 0;  // items painted

struct Note {
    QString author;
    QString text;
    qint64 at = 0;
    bool operator==(const Note&) const = default;
};
using Store = state::KeyedStore<QString, Note>;

// A message-like row: author line and a wrapped body.
class NoteItem final : public ui::ListItem {
public:
    explicit NoteItem(const Note& note) : note_(note) {}
    int layout(int width) override {
        width_ = width - 72;
        body_ = static_cast<int>(ui::measureText(note_.text, bodyStyle(), width_).height());
        return 10 + 20 + body_ + 10;
    }
    void paint(QPainter& p, const QRect& r, const ui::ItemState& s, const ui::Tokens& t) override {
        ++gPainted;
        if (s.hovered) p.fillRect(r, t.step(900));
        p.setPen(Qt::NoPen);
        p.setBrush(t.accent);
        p.drawEllipse(QRect(16, 10, 40, 40));
        ui::paintText(p, QRectF(72, 10, width_, 20), note_.author, authorStyle(), t.text);
        ui::paintText(p, QRectF(72, 30, width_, body_), note_.text, bodyStyle(), t.step(200));
    }
    QString accessibleName() const override { return note_.author + QStringLiteral(": ") + note_.text; }

private:
    static ui::TextStyle authorStyle() { return ui::TextStyle::of(15, 600).lines(1); }
    static ui::TextStyle bodyStyle() { return ui::TextStyle::of(15, 400, 1.375); }
    Note note_;
    int width_ = 0;
    int body_ = 0;
};

// About 60 characters a line at this width: 1 to 20 lines of words.
QString bodyOf(std::mt19937& rng, int salt) {
    static const char* words[] = {"message", "list",     "the",    "a",       "scroll", "window", "item",
                                  "height",  "text",     "layout", "virtual", "keyed",  "store",  "change",
                                  "reading", "position", "anchor", "bottom",  "paint",  "frame"};
    const int lines = 1 + static_cast<int>(rng() % 20);
    QString out = QString::number(salt) + QLatin1Char(' ');
    for (int i = 0; i < lines * 9; ++i) {
        out += QLatin1String(words[rng() % 20]);
        out += QLatin1Char(' ');
    }
    return out;
}

struct World {
    Store store;
    const state::KeyedOrder<QString>& order = store.makeOrder([](const Note& n) { return n.at; });
    QWidget window;
    ui::VirtualList* list = nullptr;
    std::unique_ptr<ui::KeyedListSource<Note>> source;

    explicit World(int salt) {
        std::mt19937 rng(static_cast<unsigned>(salt));
        std::vector<std::pair<QString, Note>> items;
        items.reserve(kItems);
        for (int i = 0; i < kItems; ++i)
            items.emplace_back(
                QStringLiteral("n%1").arg(i, 6, 10, QLatin1Char('0')),
                Note{QStringLiteral("Author %1").arg(i % 37), bodyOf(rng, salt * kItems + i), i});
        store.insertRange(std::move(items));
        ui::installEnv(&window);
        window.resize(720, 900);
        list = new ui::VirtualList(&window);
        list->setGeometry(0, 0, 720, 900);
    }
    void show() {
        source = std::make_unique<ui::KeyedListSource<Note>>(
            list, store, order, [](const QString&, const Note& n) { return std::make_unique<NoteItem>(n); });
        window.show();
        state::drainMicrotasks();
        paint();
    }
    // One frame of the viewport, painted now into an image of its size (the work a repaint does, without
    // waiting for the window system to expose the window).
    void paint() {
        if (frame.size() != list->viewport()->size() * list->devicePixelRatio()) {
            frame = QImage(list->viewport()->size() * list->devicePixelRatio(),
                           QImage::Format_ARGB32_Premultiplied);
            frame.setDevicePixelRatio(list->devicePixelRatio());
        }
        list->viewport()->render(&frame);
    }
    QImage frame;
};

// This thread's CPU time in milliseconds: a frame's own work, without the time the machine gave to others.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void report(benchmark::State& st, std::vector<double>& ms, const char* prefix = "") {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    const std::string p(prefix);
    st.counters[p + "median_ms"] = ms[ms.size() / 2];
    st.counters[p + "p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    st.counters[p + "worst_ms"] = ms.back();
}

// Scrolling through the list, 97 px a frame: each frame lays out what became visible and paints the
// viewport; between frames the event loop runs (the list lays out the items ahead there). Also counts how
// many items a frame painted.
void BM_VirtualListScrollFrame(benchmark::State& st) {
    World world(1);
    world.show();
    std::vector<double> ms;
    std::vector<double> cpu;
    int direction = 1;
    long long painted = 0;  // in the timed frames
    for (auto _ : st) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuMs();
        const long long paintedAtStart = gPainted;
        world.list->scrollBy(97 * direction);
        world.paint();
        painted += gPainted - paintedAtStart;
        cpu.push_back(threadCpuMs() - cpuStart);
        const auto end = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        // The time between frames: what the list does when idle (laying out the items ahead) runs here.
        st.PauseTiming();
        QCoreApplication::processEvents();
        st.ResumeTiming();
        if (world.list->atBottom()) direction = -1;
        if (direction < 0 && world.list->position().anchor == world.order.at(0) &&
            world.list->position().offset == 0)
            direction = 1;
    }
    st.counters["items_per_frame"] =
        static_cast<double>(painted) / static_cast<double>(std::max<std::size_t>(1, ms.size()));
    report(st, ms);
    report(st, cpu, "cpu_");
}
BENCHMARK(BM_VirtualListScrollFrame)->Unit(benchmark::kMillisecond)->Iterations(6000);

// Jumping to the bottom of a fresh list (stuck to the bottom, as a conversation opens) and painting it: the
// source attached, the visible items laid out for the first time, the first frame painted.
void BM_VirtualListFirstShow(benchmark::State& st) {
    std::vector<double> ms;
    std::vector<double> cpu;
    int salt = 100;
    for (auto _ : st) {
        st.PauseTiming();
        auto world = std::make_unique<World>(salt++);
        world->list->setStickToBottom(true);
        st.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuMs();
        world->show();
        cpu.push_back(threadCpuMs() - cpuStart);
        if (world->list->visibleKeys().empty()) st.SkipWithError("nothing shown");
        const auto end = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        st.PauseTiming();
        world.reset();
        st.ResumeTiming();
    }
    report(st, ms);
    report(st, cpu, "cpu_");
}
BENCHMARK(BM_VirtualListFirstShow)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
