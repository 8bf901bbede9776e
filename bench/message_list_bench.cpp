// The message list over a conversation: opening at the newest 50, building the render rows of 10,000
// loaded messages (the list's input put together and the rows built), a scrolling frame through 10,000
// loaded messages (median, p95 and worst), a resize with 10,000 loaded, and one "message:new" taken in,
// laid out and painted (as the screen hands it over, painted on screen or whole into a picture, and as a
// whole new input), one edited message, and the
// heap the list holds with 10,000 loaded.
// Run from a Release build: build/rel/bench/message_list_bench (offscreen platform unless one is set).
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/state/application.h"
#include "core/state/microtask.h"
#include "features/chat/list/message_list_view.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/virtual_list.h"

namespace {

using namespace talemo;
using namespace talemo::chat;
using namespace talemo::conversations;

const QDateTime kNow(QDate(2024, 3, 12), QTime(15, 0));

std::vector<UiMessage> conversation(int count, qint64 firstId = 1'000'000) {
    static const char* lines[] = {"Morning, everyone!",
                                  "I pushed the fix, please have a look.",
                                  "The meeting moved to Thursday.",
                                  "Works on my machine",
                                  "See https://example.org/docs for the details.",
                                  "Is anyone around to review a small change in the list code?"};
    std::vector<UiMessage> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        UiMessage m;
        m.id = QString::number(firstId + i);
        m.conversationId = QStringLiteral("conv");
        m.authorId = QStringLiteral("u%1").arg(i % 7 < 3 ? 1 : i % 5);
        m.authorDisplayName = QStringLiteral("Author %1").arg(m.authorId);
        m.content = QString::fromLatin1(lines[i % 6]);
        m.createdAt = kNow.addSecs(-60LL * (count - i)).toUTC().toString(Qt::ISODateWithMs);
        out.push_back(std::move(m));
    }
    return out;
}

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void report(benchmark::State& st, std::vector<double>& ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    st.counters["median_ms"] = ms[ms.size() / 2];
    st.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    st.counters["worst_ms"] = ms.back();
}

// The median of the part before the frame is painted (the input taken in and the change set applied).
void reportInput(benchmark::State& st, std::vector<double>& ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    st.counters["input_median_ms"] = ms[ms.size() / 2];
}

struct World {
    QWidget window;
    MessageListView* view = nullptr;
    QImage frame;

    explicit World(MessageListActions actions = {}) {
        ui::installEnv(&window);
        window.resize(900, 900);
        view = new MessageListView(BubbleFeed::serverChannel(), std::move(actions), &window);
        view->setGeometry(0, 0, 900, 900);
        window.show();
    }
    void open(std::vector<UiMessage> messages) {
        MessageListInput input;
        input.messages = std::move(messages);
        input.hasMore = true;
        input.myUserId = QStringLiteral("u1");
        view->setInput(std::move(input));
        state::drainMicrotasks();
    }
    void paint() {
        QWidget* viewport = view->scroll()->viewport();
        if (frame.size() != viewport->size())
            frame = QImage(viewport->size(), QImage::Format_ARGB32_Premultiplied);
        viewport->render(&frame);
    }
    // The window's pending updates painted into its backing store, as the event loop paints a frame: only
    // what was marked for repainting is painted (and what a scroll moved stays as it is).
    void paintOnScreen() {
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(&window, &request);
    }
};

// A conversation opened at its newest page of 50: the rows built, the visible ones laid out, a frame painted.
void BM_MessageListOpenNewest50(benchmark::State& st) {
    const auto page = conversation(50);
    std::vector<double> ms;
    for (auto _ : st) {
        st.PauseTiming();
        auto world = std::make_unique<World>();
        st.ResumeTiming();
        const double start = threadCpuMs();
        world->open(page);
        world->paint();
        ms.push_back(threadCpuMs() - start);
        st.PauseTiming();
        world.reset();
        st.ResumeTiming();
    }
    report(st, ms);
}
BENCHMARK(BM_MessageListOpenNewest50)->Unit(benchmark::kMillisecond)->Iterations(50);

// The render rows of 10,000 loaded messages from the list's input (no widget).
void BM_MessageListBuildRows10k(benchmark::State& st) {
    const auto messages = conversation(10000);
    for (auto _ : st) {
        auto rows = buildMessageRenderRows(messages, QStringLiteral("en"), kNow, QStringLiteral("u1"), true,
                                           QStringLiteral("1009000"));
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_MessageListBuildRows10k)->Unit(benchmark::kMillisecond);

// Scrolling through 10,000 loaded messages, 97 px a frame, each frame painted.
void BM_MessageListScrollFrame10k(benchmark::State& st) {
    World world;
    world.open(conversation(10000));
    world.paint();
    std::vector<double> ms;
    int direction = -1;
    for (auto _ : st) {
        const double start = threadCpuMs();
        world.view->scrollBy(97 * direction);
        world.paint();
        ms.push_back(threadCpuMs() - start);
        st.PauseTiming();
        QCoreApplication::processEvents();
        if (world.view->distanceFromTop(300) <= 300) direction = 1;
        if (direction > 0 && world.view->atNewestEnd()) direction = -1;
        st.ResumeTiming();
    }
    report(st, ms);
}
BENCHMARK(BM_MessageListScrollFrame10k)->Unit(benchmark::kMillisecond)->Iterations(3000);

// A resize with 10,000 loaded: everything visible laid out again for the new width.
void BM_MessageListResize10k(benchmark::State& st) {
    World world;
    world.open(conversation(10000));
    world.paint();
    std::vector<double> ms;
    int width = 900;
    for (auto _ : st) {
        width = width == 900 ? 700 : 900;
        const double start = threadCpuMs();
        world.view->resize(width, 900);
        world.paint();
        ms.push_back(threadCpuMs() - start);
    }
    report(st, ms);
}
BENCHMARK(BM_MessageListResize10k)->Unit(benchmark::kMillisecond)->Iterations(40);

// One new message arriving in an open conversation of 10,000 at its newest end, as the list's screen hands it
// over (the bucket's change set as a delta): the input taken in, the change set applied, the new row laid
// out and the frame painted. `onScreen`: painted as the window paints it (the list follows the newest end,
// so the rows above move up and only the new row and the one above it are painted); otherwise the whole
// viewport is painted into a picture.
void oneNewMessage(benchmark::State& st, bool onScreen) {
    World world;
    auto messages = conversation(10000);
    world.open(messages);
    if (onScreen) {
        world.paintOnScreen();
        // The reader rests at the newest end: the day pill the opening showed has faded.
        QElapsedTimer rest;
        rest.start();
        while (rest.elapsed() < 1600) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        world.paintOnScreen();
    } else {
        world.paint();
    }
    std::vector<double> ms, inputMs;
    qint64 next = 2'000'000;
    for (auto _ : st) {
        st.PauseTiming();
        UiMessage m = messages.back();
        m.id = QString::number(next++);
        MessageListInput input;
        input.hasMore = true;
        input.myUserId = QStringLiteral("u1");
        MessageListDelta delta;
        delta.appended.push_back(std::move(m));
        st.ResumeTiming();
        const double start = threadCpuMs();
        world.view->updateInput(std::move(input), std::move(delta));
        inputMs.push_back(threadCpuMs() - start);
        if (onScreen) {
            world.paintOnScreen();
        } else {
            world.paint();
        }
        ms.push_back(threadCpuMs() - start);
        if (onScreen) {
            st.PauseTiming();
            QCoreApplication::processEvents();
            st.ResumeTiming();
        }
    }
    report(st, ms);
    reportInput(st, inputMs);
}
void BM_MessageListOneNewMessage10k(benchmark::State& st) {
    oneNewMessage(st, false);
}
BENCHMARK(BM_MessageListOneNewMessage10k)->Unit(benchmark::kMillisecond)->Iterations(100);
void BM_MessageListOneNewMessageOnScreen10k(benchmark::State& st) {
    oneNewMessage(st, true);
}
BENCHMARK(BM_MessageListOneNewMessageOnScreen10k)->Unit(benchmark::kMillisecond)->Iterations(100);

// One message of the 10,000 edited (its text changes), near the newest end, as the screen hands it over.
void BM_MessageListOneEditedMessage10k(benchmark::State& st) {
    World world;
    auto messages = conversation(10000);
    world.open(messages);
    world.paint();
    std::vector<double> ms, inputMs;
    int round = 0;
    for (auto _ : st) {
        st.PauseTiming();
        const std::size_t at = world.view->input().messages.size() - 3;
        UiMessage m = world.view->input().messages[at];
        m.content = QStringLiteral("Edited %1 times").arg(++round);
        m.editedAt = m.createdAt;
        MessageListInput input;
        input.hasMore = true;
        input.myUserId = QStringLiteral("u1");
        MessageListDelta delta;
        delta.replaced.emplace_back(at, std::move(m));
        st.ResumeTiming();
        const double start = threadCpuMs();
        world.view->updateInput(std::move(input), std::move(delta));
        inputMs.push_back(threadCpuMs() - start);
        world.paint();
        ms.push_back(threadCpuMs() - start);
    }
    report(st, ms);
    reportInput(st, inputMs);
}
BENCHMARK(BM_MessageListOneEditedMessage10k)->Unit(benchmark::kMillisecond)->Iterations(100);

// The same arrival handed over as a whole new input (every message compared and every row built again):
// what a host without the change set pays.
void BM_MessageListOneNewMessageWholeInput10k(benchmark::State& st) {
    World world;
    auto messages = conversation(10000);
    world.open(messages);
    world.paint();
    std::vector<double> ms, inputMs;
    qint64 next = 2'000'000;
    for (auto _ : st) {
        st.PauseTiming();
        UiMessage m = messages.back();
        m.id = QString::number(next++);
        MessageListInput input = world.view->input();
        input.messages.push_back(std::move(m));
        st.ResumeTiming();
        const double start = threadCpuMs();
        world.view->setInput(std::move(input));
        inputMs.push_back(threadCpuMs() - start);
        world.paint();
        ms.push_back(threadCpuMs() - start);
    }
    report(st, ms);
    reportInput(st, inputMs);
}
BENCHMARK(BM_MessageListOneNewMessageWholeInput10k)->Unit(benchmark::kMillisecond)->Iterations(100);

// The heap the list holds with 10,000 loaded, above the records it is given: the records are made first,
// then the list opens over a copy of them and is scrolled from the newest end to the oldest and back, so
// every row has been laid out and painted once. Counted with the allocator's own figures (bytes in use).
void BM_MessageListMemory10k(benchmark::State& st) {
    for (auto _ : st) {
        auto messages = conversation(10000);
        auto input = messages;  // the list's own copy of the records is the records, not the list
        malloc_trim(0);
        const double before = double(mallinfo2().uordblks);
        auto world = std::make_unique<World>();
        world->open(std::move(input));
        world->paint();
        const double opened = double(mallinfo2().uordblks);
        for (int guard = 0; guard < 100000 && world->view->distanceFromTop(300) > 300; ++guard) {
            world->view->scrollBy(-900);
            world->paint();
            QCoreApplication::processEvents();
        }
        for (int guard = 0; guard < 100000 && !world->view->atNewestEnd(); ++guard) {
            world->view->scrollBy(900);
            world->paint();
            QCoreApplication::processEvents();
        }
        const double after = double(mallinfo2().uordblks);
        const double records = double(sizeof(UiMessage)) * 10000;
        st.counters["opened_mb"] = (opened - before) / 1e6;
        st.counters["scrolled_mb"] = (after - before) / 1e6;
        st.counters["records_struct_mb"] = records / 1e6;
        benchmark::DoNotOptimize(messages.data());
        world.reset();
    }
}
BENCHMARK(BM_MessageListMemory10k)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

// The pointer moving from one message to the next: the left message's bar hidden, the entered one's bar
// filled for its message, placed beside its block and shown (median of 200 moves).
void BM_MessageListHoverRowToRow(benchmark::State& st) {
    MessageListActions actions;
    actions.hoverOffer = [](const UiMessage&) { return RowHoverOffer{true, true, false, false}; };
    actions.quickReactions = [] {
        return QStringList{QString::fromUtf8("\U0001F44D"), QString::fromUtf8("\U0001F525"),
                           QString::fromUtf8("\u2764\uFE0F")};
    };
    World world(std::move(actions));
    world.open(conversation(200));
    world.paint();
    // The list's scrolling flag comes down 120 ms after the opening's moves; no bar shows before.
    QElapsedTimer rest;
    rest.start();
    while (rest.elapsed() < 250) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const auto keys = world.view->visibleRowKeys();
    std::vector<QPoint> points;
    for (const QString& key : keys) {
        const QRect r = world.view->elementRect(QStringLiteral("bubble:") + key);
        if (!r.isEmpty()) points.push_back(r.center());
    }
    if (points.size() < 2) {
        st.SkipWithError("no bubbles on screen");
        return;
    }
    world.view->hoverAt(points.front());
    if (world.view->rowsWithBar().empty()) {
        st.SkipWithError("no bar shows");
        return;
    }
    std::vector<double> ms;
    std::size_t i = 1;
    for (auto _ : st) {
        const QPoint at = points[i++ % points.size()];
        const double start = threadCpuMs();
        world.view->hoverAt(at);
        ms.push_back(threadCpuMs() - start);
        benchmark::DoNotOptimize(world.view->rowsWithBar().size());
    }
    report(st, ms);
}
BENCHMARK(BM_MessageListHoverRowToRow)->Unit(benchmark::kMillisecond)->Iterations(200);
