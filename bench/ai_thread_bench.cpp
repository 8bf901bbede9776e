// The AI chat's thread on the UI thread: an answer streamed to 20 KB at 2,000 deltas a second in frames of
// 16 ms (each delta applied to its row as the screen does, each frame painted; the frame's work at the 95th
// percentile and the share of the time the thread was busy), the first frame of a chat of 500 messages
// (100 KB of markdown) and a scrolling frame over it, and the chats grouped by day over 1,000 chats.
// Run from a Release build: build/rel/bench/ai_thread_bench (offscreen platform unless one is set).
#include <benchmark/benchmark.h>

#include <time.h>
#include <QCoreApplication>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/state/application.h"
#include "core/state/microtask.h"
#include "features/ai/chat/ai_chat_logic.h"
#include "features/ai/chat/ai_thread.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace {

using namespace talemo;
using namespace talemo::ai;

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double percentile(std::vector<double> ms, int p) {
    if (ms.empty()) return 0;
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1, ms.size() * std::size_t(p) / 100)];
}

// A markdown answer of about `size` characters: headings, paragraphs with marks, lists and code.
QString answerText(int size, int salt) {
    QString out;
    for (int i = 0; out.size() < size; ++i)
        out += QStringLiteral(
                   "## Step %1\n\nThe keeper climbs the **stairs** and lights the `lamp` (%2), "
                   "then writes in the log.\n\n- one\n- two\n\n")
                   .arg(i)
                   .arg(salt);
    return out.left(size);
}

contracts::AiMessagePayload messageOf(QString id, bool question, QString content) {
    contracts::AiMessagePayload m;
    m.id = std::move(id);
    m.chatId = QStringLiteral("c1");
    m.role = question ? QStringLiteral("user") : QStringLiteral("assistant");
    m.content = std::move(content);
    m.createdAt = QStringLiteral("2026-12-01T10:00:00.000Z");
    if (!question) m.tokensOut = 120;
    return m;
}

// The thread in a window: the rows made from `messages` as the screen makes them.
struct Thread {
    QWidget window;
    std::map<QString, contracts::AiMessagePayload> messages;
    std::vector<QString> order;
    std::optional<QString> streaming;
    AiThreadList* list = nullptr;
    std::unique_ptr<AiThreadSource> source;
    QImage frame;

    Thread() {
        ui::installEnv(&window);
        window.resize(900, 860);
        list = new AiThreadList(AiRowActions{}, &window);
        list->setGeometry(0, 0, 900, 860);
        source = std::make_unique<AiThreadSource>(
            [this](const QString& id) {
                AiRowModel row;
                row.message = messages.at(id);
                row.streaming = streaming == id;
                row.modelLabel = QStringLiteral("Dev chat");
                return row;
            },
            [] { return i18n::Translator(); });
    }
    void add(const contracts::AiMessagePayload& m) {
        messages[m.id] = m;
        order.push_back(m.id);
    }
    void show() {
        source->setIds(order);
        list->setSource(source.get());
        window.show();
        list->scrollToBottom();
        state::drainMicrotasks();
        paint();
    }
    void paint() {
        if (frame.size() != list->viewport()->size()) {
            frame = QImage(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        }
        list->viewport()->render(&frame);
    }
    void changed(const QString& id) {
        state::KeyedChanges<QString> c;
        c.updated.push_back({AiThreadSource::keyOf(id), state::kAllChanges});
        list->apply(c, true);
    }
};

// 10,000 deltas of 2 characters (a 20 KB answer) in 312 frames of 16 ms: each delta remakes the answer's
// row, which grows its laid-out markdown; each frame paints the viewport.
void BM_StreamTo20KBAt2000PerSecond(benchmark::State& st) {
    std::vector<double> frames;
    double busy = 0;
    double span = 0;
    for (auto _ : st) {
        st.PauseTiming();
        Thread thread;
        for (int i = 0; i < 20; ++i) {
            thread.add(
                messageOf(QStringLiteral("q%1").arg(i), true, QStringLiteral("A question %1?").arg(i)));
            thread.add(messageOf(QStringLiteral("a%1").arg(i), false, answerText(600, i)));
        }
        thread.add(messageOf(QStringLiteral("qs"), true, QStringLiteral("Write a long story")));
        thread.add(messageOf(QStringLiteral("as"), false, QString()));
        thread.streaming = QStringLiteral("as");
        thread.show();
        const QString full = answerText(20 * 1024, 99);
        st.ResumeTiming();
        int at = 0;
        for (int f = 0; f < 312 && at < full.size(); ++f) {
            const double start = threadCpuMs();
            for (int d = 0; d < 32 && at < full.size(); ++d, at += 2) {
                thread.messages[QStringLiteral("as")].content += full.mid(at, 2);
                thread.changed(QStringLiteral("as"));
            }
            thread.paint();
            const double work = threadCpuMs() - start;
            frames.push_back(work);
            busy += work;
            span += 16;
        }
    }
    st.counters["frame_p95_ms"] = percentile(frames, 95);
    st.counters["frame_worst_ms"] = percentile(frames, 100);
    st.counters["busy_pct"] = span > 0 ? 100 * busy / span : 0;
}
BENCHMARK(BM_StreamTo20KBAt2000PerSecond)->Unit(benchmark::kMillisecond)->Iterations(3);

// A chat of 500 messages (250 questions and answers, 100 KB of markdown) opened at its newest end.
std::unique_ptr<Thread> chatOf500() {
    auto thread = std::make_unique<Thread>();
    for (int i = 0; i < 250; ++i) {
        thread->add(
            messageOf(QStringLiteral("q%1").arg(i), true, QStringLiteral("Question number %1?").arg(i)));
        thread->add(messageOf(QStringLiteral("a%1").arg(i), false, answerText(380, i)));
    }
    return thread;
}

void BM_ChatOf500FirstFrame(benchmark::State& st) {
    std::vector<double> ms;
    for (auto _ : st) {
        st.PauseTiming();
        auto thread = chatOf500();
        st.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        thread->show();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        st.PauseTiming();
        thread.reset();
        st.ResumeTiming();
    }
    st.counters["median_ms"] = percentile(ms, 50);
    st.counters["worst_ms"] = percentile(ms, 100);
}
BENCHMARK(BM_ChatOf500FirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

// Scrolling through the chat, 97 px a frame, with the event loop between frames.
void BM_ChatOf500ScrollFrame(benchmark::State& st) {
    auto thread = chatOf500();
    thread->show();
    std::vector<double> ms;
    int direction = -1;
    for (auto _ : st) {
        const double start = threadCpuMs();
        thread->list->scrollBy(97 * direction);
        thread->paint();
        ms.push_back(threadCpuMs() - start);
        st.PauseTiming();
        QCoreApplication::processEvents();
        if (thread->list->atBottom()) direction = -1;
        if (thread->list->position().anchor == AiThreadSource::keyOf(QStringLiteral("q0")) &&
            thread->list->position().offset == 0)
            direction = 1;
        st.ResumeTiming();
    }
    st.counters["p95_ms"] = percentile(ms, 95);
    st.counters["worst_ms"] = percentile(ms, 100);
}
BENCHMARK(BM_ChatOf500ScrollFrame)->Unit(benchmark::kMillisecond)->Iterations(3000);

// The chats column's grouping of 1,000 chats over 90 days, without a search and with one.
void BM_ChatsByDay1000(benchmark::State& st) {
    std::vector<contracts::AiChatPayload> chats;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 1000; ++i) {
        contracts::AiChatPayload c;
        c.id = QStringLiteral("c%1").arg(i);
        c.title = i % 7 == 0 ? QString() : QStringLiteral("Chat about topic %1").arg(i);
        c.updatedAt = now.addSecs(-i * 7777).toString(Qt::ISODateWithMs);
        chats.push_back(std::move(c));
    }
    const QString query = st.range(0) ? QStringLiteral("abc") : QString();
    for (auto _ : st) benchmark::DoNotOptimize(aiChatsByDay(chats, query, QStringLiteral("Untitled")));
}
BENCHMARK(BM_ChatsByDay1000)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
