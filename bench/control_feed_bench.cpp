// A control's feed at 100,000 lines (the product keeps 300; the cap is raised here): one live line into
// the full feed and its change set delivered, and a fetched page merged. The same line on to its row in the
// console's list, scrolling and the memory held are control_console_bench's. Run from a Release build:
// build/rel/bench/control_feed_bench.
#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QString>
#include <vector>

#include "core/state/microtask.h"
#include "features/control/control_feed.h"
#include "features/control/feed_merge.h"

namespace {

using namespace talemo;
using contracts::ControlFeedLine;

constexpr int kLines = 100000;

QString timeOf(qint64 n) {
    const qint64 s = 1767225600 + n / 10;  // ten lines a second
    return QDateTime::fromSecsSinceEpoch(s, Qt::UTC).toString(Qt::ISODate).chopped(1) + u'.' +
           QString::number(n % 10 * 100).rightJustified(3, u'0') + u'Z';
}

ControlFeedLine lineAt(qint64 n) {
    return ControlFeedLine{.id = QStringLiteral("l") + QString::number(n),
                           .at = timeOf(n),
                           .kind = "rcon",
                           .dir = "in",
                           .text = QStringLiteral("answer line number ") + QString::number(n),
                           .author = contracts::ControlFeedAuthor{.kind = "system", .name = "system"}};
}

std::vector<ControlFeedLine> lines(qint64 from, qint64 count) {
    std::vector<ControlFeedLine> out;
    out.reserve(static_cast<std::size_t>(count));
    for (qint64 i = from; i < from + count; ++i) out.push_back(lineAt(i));
    return out;
}

void BM_FeedLiveLineInto100k(benchmark::State& state) {
    control::setControlFeedCap(kLines);
    control::ControlFeed feed;
    feed.replace(lines(0, kLines));
    state::drainMicrotasks();
    std::size_t seen = 0;
    auto sub = feed.store().subscribe(
        [&](const control::ControlFeed::Store::Changes& c) { seen += c.inserted.size(); });
    qint64 next = kLines;
    for (auto _ : state) {
        feed.append(lineAt(next++));
        state::drainMicrotasks();
    }
    benchmark::DoNotOptimize(seen);
    state.counters["lines"] = static_cast<double>(feed.size());
    control::setControlFeedCap(300);
}
BENCHMARK(BM_FeedLiveLineInto100k)->Unit(benchmark::kMicrosecond);

void BM_FeedMergePageOf300Into100k(benchmark::State& state) {
    control::setControlFeedCap(kLines);
    const std::vector<ControlFeedLine> current = lines(0, kLines);
    const std::vector<ControlFeedLine> page = lines(kLines - 200, 300);
    for (auto _ : state) benchmark::DoNotOptimize(control::mergeFeed(page, current));
    control::setControlFeedCap(300);
}
BENCHMARK(BM_FeedMergePageOf300Into100k)->Unit(benchmark::kMillisecond);

}  // namespace
