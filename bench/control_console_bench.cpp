// The control screen's console at 100,000 lines (the product keeps 300; the cap is raised here):
// scrolling frames (median, p95 and worst), one live line from the gateway event to its row in the list,
// and the resident memory with the feed loaded, all on the in-process gateway; and a flood of 1,000 lines a
// second for 10 s from the development backend on loopback with the console following, as the client's CPU
// time in percent of one core (at the product's cap). Working in the console: a key press in the input with
// its hints and ghost, a search keystroke (over 300 lines of 256 KB and over 100,000 short lines), the frames
// of a selection drag over 100,000 lines, copying 100,000 rows, and the pinned row's sync on each frame of a
// scroll through an opened answer. Figures only: nothing here asserts a time. Run from a Release build:
// build/rel/bench/control_console_bench.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QShortcut>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "control_bench_world.h"
#include "core/config/app_config.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_client.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/net/rest/token_source.h"
#include "core/state/application.h"
#include "core/state/clock.h"
#include "core/state/microtask.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/control/console/console_input.h"
#include "features/control/control_controller.h"
#include "features/control/control_history_store.h"
#include "features/control/feed_merge.h"
#include "features/control/screens/control_screen.h"
#include "features/servers/servers_controller.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/virtual_list.h"

namespace {

using namespace talemo;
using talemo::Json;

constexpr int kLines = 100000;
constexpr int kProductCap = 300;

class FixedToken final : public net::TokenSource {
public:
    QString accessToken() const override { return QStringLiteral("dev-token"); }
    bool accessTokenExpiresWithin(std::chrono::seconds) const override { return false; }
    QCoro::Task<bool> refreshAccessToken() override { co_return false; }
    std::optional<int> lastRefreshStatus() const override { return std::nullopt; }
};

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double processCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The process's resident memory, in MB.
double residentMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& row : status.readAll().split('\n'))
        if (row.startsWith("VmRSS:")) return row.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// The heap the allocator counts in use (small blocks and mapped ones), in MB.
double heapMb() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

void report(benchmark::State& st, std::vector<double>& ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    st.counters["median_ms"] = ms[ms.size() / 2];
    st.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    st.counters["worst_ms"] = ms.back();
}

template <typename Pred>
bool spinUntil(Pred done, int timeoutMs = 60000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        // Blocks until something arrives (the wake timer of main() ends each wait within 20 ms), so the
        // waiting itself does not count as the client's CPU time.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        state::drainMicrotasks();
    }
    return true;
}

void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        state::drainMicrotasks();
    }
}

QString timeOf(qint64 n) {
    // Ten lines a second, ending about now, so that the newest lines are today's.
    const qint64 s = QDateTime::currentSecsSinceEpoch() - 3600 - kLines / 10 + n / 10;
    return QDateTime::fromSecsSinceEpoch(s, Qt::UTC).toString(Qt::ISODate).chopped(1) + u'.' +
           QString::number(n % 10 * 100).rightJustified(3, u'0') + u'Z';
}

// The lines of a world's feed history, by number ("l<n>" as id).
using LineMaker = std::function<Json(qint64 n)>;

Json lineJson(qint64 n) {
    static const char* texts[] = {
        "players online: 4 (Anna, Boris, Vera, Gleb)", "status: ok, map de_dust2, 27 ms",
        "[chat] Boris: is anyone around for a round at eight?",
        "L 12/31/2026 - 21:00:00: \"Vera<3>\" connected, address \"127.0.0.1:27005\""};
    // Built with QString: GCC 12's -Wrestrict misreads the std::string concatenation at -O3.
    const std::string id = QStringLiteral("l%1").arg(n).toStdString();
    const std::string text = QStringLiteral("%1 #%2").arg(QLatin1String(texts[n % 4])).arg(n).toStdString();
    return Json{{"id", id},       {"at", timeOf(n).toStdString()},
                {"kind", "rcon"}, {"dir", "in"},
                {"text", text},   {"author", {{"kind", "system"}, {"name", "system"}}}};
}

// A window with the control screen of "c1" on the in-process gateway; `lines` in its feed history.
struct World {
    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(state::systemClock());
    i18n::Translator translator;
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<QWidget> window;
    control::ControlConsole* console = nullptr;
    QImage frame;

    explicit World(int lines, const LineMaker& make = lineJson) {
        fake->setConnected(true);
        fake->setFeatures({"control", "controlFeedLeave"});
        translator = i18n::Translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
        container =
            bench::controlBenchContainer(std::static_pointer_cast<net::GatewayPort>(fake), translator,
                                         {QStringLiteral("control"), QStringLiteral("controlFeedLeave")});
        Json history = Json::array();
        for (int i = 0; i < lines; ++i) history.push_back(make(i));
        fake->reply("control:get", Json{{"channelId", "c1"},
                                        {"serverId", "s1"},
                                        {"level", "edit"},
                                        {"rights", {"control_view", "control_feed", "control_console"}},
                                        {"connections", {{{"kind", "rcon"}, {"state", "connected"}}}}});
        fake->reply("control:feed:history", Json{{"lines", std::move(history)}});
        ui::setReducedMotion(true);
        window = std::make_unique<QWidget>();
        window->resize(1100, 900);
        ui::Env& env = ui::installEnv(window.get());
        env.setContainer(container.get());
        env.setTranslator(&translator);
        auto* screen = new control::ControlScreen(QStringLiteral("s1"), QStringLiteral("c1"),
                                                  QStringLiteral("Press line"), window.get());
        screen->setGeometry(0, 0, 1100, 900);
        window->show();
        spinUntil([&] {
            console = window->findChild<control::ControlConsole*>(QStringLiteral("control-console"));
            return console && console->list()->source() &&
                   console->list()->source()->indexOf(QStringLiteral("control-feed-head:l") +
                                                      QString::number(lines - 1));
        });
        settle();
        paint();
    }
    ~World() {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
        container.reset();
    }
    void paint() {
        // The window's frame (the rows' pixels move there), then the whole viewport painted anew.
        QEvent frameRequest(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(window.get(), &frameRequest);
        QWidget* viewport = console->list()->viewport();
        if (frame.size() != viewport->size())
            frame = QImage(viewport->size(), QImage::Format_ARGB32_Premultiplied);
        viewport->render(&frame);
    }
};

// Scrolling through 100,000 lines, 97 px a frame (1,500 frames up from the newest end, then back down),
// each frame painted.
void BM_ConsoleScrollFrame100k(benchmark::State& st) {
    control::setControlFeedCap(kLines);
    World world(kLines);
    std::vector<double> ms;
    int n = 0;
    for (auto _ : st) {
        const int dy = (n++ / 1500) % 2 == 0 ? -97 : 97;
        const double start = threadCpuMs();
        world.console->list()->scrollBy(dy);
        world.paint();
        ms.push_back(threadCpuMs() - start);
        st.PauseTiming();
        QCoreApplication::processEvents();
        st.ResumeTiming();
    }
    report(st, ms);
    control::setControlFeedCap(kProductCap);
}
BENCHMARK(BM_ConsoleScrollFrame100k)->Unit(benchmark::kMillisecond)->Iterations(3000);

// One live line into 100,000, following at the newest end: from the "control:feed" event to its row in
// the list and the frame painted. Each line comes a frame after the one before (lines closer together are
// a flood, which applies once a frame).
void BM_ConsoleLiveLineInto100k(benchmark::State& st) {
    control::setControlFeedCap(kLines);
    World world(kLines);
    std::vector<double> ms, painted;
    qint64 next = kLines;
    for (auto _ : st) {
        st.PauseTiming();
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < 20) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            state::drainMicrotasks();
        }
        st.ResumeTiming();
        const QString key = QStringLiteral("control-feed-head:l") + QString::number(next);
        QElapsedTimer wall;
        wall.start();
        world.fake->push("control:feed", Json{{"channelId", "c1"}, {"line", lineJson(next++)}});
        while (!world.console->list()->source()->indexOf(key)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            state::drainMicrotasks();
        }
        ms.push_back(static_cast<double>(wall.nsecsElapsed()) / 1e6);
        world.paint();
        painted.push_back(static_cast<double>(wall.nsecsElapsed()) / 1e6);
    }
    // Store to list, and with the frame painted.
    report(st, painted);
    st.counters["painted_median_ms"] = st.counters["median_ms"];
    st.counters["painted_p95_ms"] = st.counters["p95_ms"];
    st.counters["painted_worst_ms"] = st.counters["worst_ms"];
    report(st, ms);
    control::setControlFeedCap(kProductCap);
}
BENCHMARK(BM_ConsoleLiveLineInto100k)->Unit(benchmark::kMillisecond)->Iterations(50);

// The resident memory of the process with 100,000 lines in the console (rows laid out as they were shown),
// what the feed added to it, and the heap the allocator counts in use with the bytes that makes a line.
void BM_ConsoleResident100k(benchmark::State& st) {
    control::setControlFeedCap(kLines);
    for (auto _ : st) {
        const double before = residentMb();
        const double heapBefore = heapMb();
        World world(kLines);
        for (int i = 0; i < 200; ++i) {
            world.console->list()->scrollBy(-97);
            world.paint();
        }
        settle();
        st.counters["resident_mb"] = residentMb();
        st.counters["added_mb"] = residentMb() - before;
        st.counters["heap_mb"] = heapMb();
        st.counters["bytes_per_line"] = (heapMb() - heapBefore) * 1024.0 * 1024.0 / kLines;
        // What stays resident once the allocator gives back the pages freed since the load (the history of
        // 100,000 lines arrives as one page here, and its decoding leaves free pages behind).
        malloc_trim(0);
        st.counters["resident_trimmed_mb"] = residentMb();
    }
    control::setControlFeedCap(kProductCap);
}
BENCHMARK(BM_ConsoleResident100k)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- working in the console

void sendMouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

// A key press in the console's input with 100 history lines, 20 quick commands and 200 catalog commands of
// the game: the key through the field with its hints and ghost worked out and set, and with the frame the
// window paints for it (the field, the hint list and the feed under the list).
// The typed text runs "s", "st", "sta", "stat", then starts again (the clearing is not counted).
void BM_ConsoleKeyPressWithHintsAndGhost(benchmark::State& st) {
    World world(10);
    auto catalog = std::make_shared<contracts::ControlCatalog>();
    contracts::CatalogGame game;
    game.id = QStringLiteral("source");
    game.title = QStringLiteral("Source");
    game.protocol = QStringLiteral("source");
    static const char* stems[] = {"status", "sv_", "say", "stats", "kick", "map", "changelevel", "mp_"};
    std::vector<contracts::CatalogCommand> commands;
    for (int i = 0; i < 200; ++i) {
        contracts::CatalogCommand c;
        c.command = QStringLiteral("%1%2").arg(QLatin1String(stems[i % 8])).arg(i);
        c.description = QStringLiteral("Command %1 of the game").arg(i);
        if (i % 3 == 0) c.args = QStringLiteral("<value>");
        commands.push_back(c);
    }
    game.commands = commands;
    catalog->games = std::vector<contracts::CatalogGame>{game};
    control::ConsoleInput::Inputs in;
    in.tr = world.translator;
    in.kinds = {QStringLiteral("rcon")};
    in.takes = true;
    contracts::ControlConnectionPayload rcon;
    rcon.kind = QStringLiteral("rcon");
    in.connections = {rcon};
    for (int i = 0; i < 100; ++i)
        in.sources.history << QStringLiteral("%1 %2").arg(QLatin1String(stems[i % 8])).arg(i);
    for (int i = 0; i < 20; ++i) {
        contracts::ControlQuickCommand q;
        q.label = QStringLiteral("Quick %1").arg(i);
        q.command = QStringLiteral("%1 quick %2").arg(QLatin1String(stems[i % 8])).arg(i);
        in.sources.quick.push_back(q);
    }
    in.sources.catalog = catalog;
    in.sources.game = &catalog->games.front();
    in.sources.tr = world.translator;
    in.gameTitle = game.title;
    auto* overlay = new QWidget(world.window.get());
    overlay->setGeometry(0, 0, 1100, 900);
    auto* input = new control::ConsoleInput(overlay, *world.container, overlay);
    input->setGeometry(0, 840, 1100, 60);
    input->setInputs(in);
    overlay->show();
    overlay->raise();
    world.window->activateWindow();
    input->focusInput();
    settle();
    static const Qt::Key keys[] = {Qt::Key_S, Qt::Key_T, Qt::Key_A, Qt::Key_T};
    std::vector<double> ms, worked;
    std::size_t shown = 0, ghosts = 0;
    int n = 0;
    for (auto _ : st) {
        st.PauseTiming();
        if (n % 4 == 0) {
            input->field()->clear();
            settle();
        }
        st.ResumeTiming();
        const double start = threadCpuMs();
        QTest::keyClick(input->field(), keys[n % 4], Qt::NoModifier);
        state::drainMicrotasks();
        worked.push_back(threadCpuMs() - start);
        // The frame: the window paints what changed (the field, the hint list and the feed under it).
        QCoreApplication::sendPostedEvents();
        ms.push_back(threadCpuMs() - start);
        shown += input->hintList()->hints().size();
        if (!input->field()->ghost().isEmpty()) ++ghosts;
        ++n;
    }
    // Without the frame: the key through the field, the hints and the ghost worked out and set.
    report(st, worked);
    st.counters["unpainted_median_ms"] = st.counters["median_ms"];
    st.counters["unpainted_p95_ms"] = st.counters["p95_ms"];
    report(st, ms);
    st.counters["hints_per_press"] = static_cast<double>(shown) / std::max(1, n);
    st.counters["presses_with_ghost"] = static_cast<double>(ghosts) / std::max(1, n);
}
BENCHMARK(BM_ConsoleKeyPressWithHintsAndGhost)->Unit(benchmark::kMillisecond)->Iterations(400);

// A line of 256 KB: 4,096 lines of 64 characters, some naming Boris.
Json bigLineJson(qint64 n) {
    static const QString body = [] {
        QString text;
        text.reserve(4096 * 64);
        for (int i = 0; i < 4096; ++i) {
            QString row = QStringLiteral("entity %1 state=%2 owner=%3 ")
                              .arg(i, 4, 10, QLatin1Char('0'))
                              .arg(i % 7 == 0 ? QStringLiteral("idle") : QStringLiteral("busy"))
                              .arg(i % 97 == 0 ? QStringLiteral("boris") : QStringLiteral("anna"));
            text += row.leftJustified(63, u'.', true) + u'\n';
        }
        return text;
    }();
    Json line = lineJson(n);
    line["text"] = (QStringLiteral("dump %1\n").arg(n) + body).toStdString();
    return line;
}

// One keystroke into the open search, its matches worked out over the feed and the rows and frame made
// again (the query grows "b", "bo", "bor", "bori", "boris", then starts again; the clearing is not
// counted). Argument 0: 300 lines of 256 KB; 1: 100,000 short lines.
void BM_ConsoleSearchKeystroke(benchmark::State& st) {
    const bool big = st.range(0) == 0;
    const int lines = big ? kProductCap : kLines;
    control::setControlFeedCap(lines);
    World world(lines, big ? LineMaker(bigLineJson) : LineMaker(lineJson));
    QShortcut* find = nullptr;
    for (QShortcut* s : world.console->findChildren<QShortcut*>())
        if (s->key() == QKeySequence(Qt::CTRL | Qt::Key_F)) find = s;
    if (!find) {
        st.SkipWithError("no search shortcut");
        return;
    }
    find->activated();
    settle();
    auto* field = world.console->findChild<QLineEdit*>(QStringLiteral("control-feed-search-field"));
    if (!field) {
        st.SkipWithError("no search field");
        return;
    }
    static const char* letters = "boris";
    std::vector<double> ms;
    int n = 0;
    for (auto _ : st) {
        st.PauseTiming();
        if (n % 5 == 0) {
            field->clear();
            settle();
            world.paint();
        }
        st.ResumeTiming();
        const double start = threadCpuMs();
        field->insert(QString(QLatin1Char(letters[n % 5])));
        settle();
        world.paint();
        ms.push_back(threadCpuMs() - start);
        ++n;
    }
    report(st, ms);
    auto* found = world.console->findChild<QWidget*>(QStringLiteral("control-feed-search-found"));
    st.counters["found_shown"] = found && found->isVisible() ? 1 : 0;
    control::setControlFeedCap(kProductCap);
}
BENCHMARK(BM_ConsoleSearchKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(50);

// A text selection dragged upwards from the newest row over 100,000 lines: each frame the list scrolls
// 97 px, the pointer moves and the frame is painted with the band over every row on screen.
void BM_ConsoleSelectionDragFrame100k(benchmark::State& st) {
    control::setControlFeedCap(kLines);
    World world(kLines);
    QWidget* viewport = world.console->list()->viewport();
    const int h = viewport->height();
    sendMouse(viewport, QEvent::MouseButtonPress, QPoint(400, h - 12), Qt::LeftButton, Qt::LeftButton);
    sendMouse(viewport, QEvent::MouseMove, QPoint(390, h - 40), Qt::NoButton, Qt::LeftButton);
    std::vector<double> ms;
    int n = 0;
    for (auto _ : st) {
        const double start = threadCpuMs();
        world.console->list()->scrollBy(-97);
        sendMouse(viewport, QEvent::MouseMove, QPoint(300 + n % 50, 60 + n % 20), Qt::NoButton,
                  Qt::LeftButton);
        world.paint();
        ms.push_back(threadCpuMs() - start);
        st.PauseTiming();
        QCoreApplication::processEvents();
        st.ResumeTiming();
        ++n;
    }
    report(st, ms);
    sendMouse(viewport, QEvent::MouseButtonRelease, QPoint(300, 60), Qt::LeftButton, Qt::NoButton);
    st.counters["selected"] = world.console->list()->hasTextSelection() ? 1 : 0;
    control::setControlFeedCap(kProductCap);
}
BENCHMARK(BM_ConsoleSelectionDragFrame100k)->Unit(benchmark::kMillisecond)->Iterations(1500);

// Every row of 100,000 lines selected (Ctrl+A) and copied: the selected text worked out in order, rows off
// screen through the console's source.
void BM_ConsoleCopy100kRows(benchmark::State& st) {
    control::setControlFeedCap(kLines);
    World world(kLines);
    world.console->list()->selectAllText();
    std::vector<double> ms;
    qsizetype chars = 0;
    for (auto _ : st) {
        const double start = threadCpuMs();
        const QString text = world.console->list()->selectedText();
        ms.push_back(threadCpuMs() - start);
        chars = text.size();
        benchmark::DoNotOptimize(text.constData());
    }
    report(st, ms);
    // The same rows' texts through items made for them (what a source without texts of its own gives).
    ui::VirtualListSource* source = world.console->list()->source();
    const double start = threadCpuMs();
    qsizetype made = 0;
    for (std::size_t i = 0; i < source->count(); ++i)
        if (const auto item = source->makeItem(source->keyAt(i))) made += item->selectionText().size();
    st.counters["through_made_items_ms"] = threadCpuMs() - start;
    st.counters["through_made_items_chars"] = static_cast<double>(made);
    st.counters["rows"] = static_cast<double>(world.console->list()->source()->count());
    st.counters["chars"] = static_cast<double>(chars);
    control::setControlFeedCap(kProductCap);
}
BENCHMARK(BM_ConsoleCopy100kRows)->Unit(benchmark::kMillisecond)->Iterations(10);

// Ends a feed of `total` lines with Anna's "dump" and its answer of 100 text lines (argument 0) or a JSON
// object of 100 keys (1).
LineMaker dumpAtEnd(int total, bool json) {
    return [total, json](qint64 n) {
        Json line = lineJson(n);
        if (n == total - 2) {
            line["dir"] = "out";
            line["text"] = "dump";
            line["author"] = Json{{"kind", "user"}, {"id", "u1"}, {"name", "Anna"}};
        } else if (n == total - 1) {
            line["re"] = QStringLiteral("l%1").arg(total - 2).toStdString();
            QString text;
            if (json) {
                Json object = Json::object();
                for (int i = 0; i < 100; ++i)
                    object[QStringLiteral("entity%1").arg(i, 3, 10, QLatin1Char('0')).toStdString()] =
                        Json{{"state", i % 2 ? "idle" : "busy"}, {"hp", i}};
                text = QString::fromStdString(object.dump());
            } else {
                for (int i = 0; i < 100; ++i)
                    text += QStringLiteral("entity %1 state=idle\n").arg(i, 3, 10, QLatin1Char('0'));
                text.chop(1);
            }
            line["text"] = text.toStdString();
        }
        return line;
    };
}

// The pinned row's sync on each frame of a scroll through an opened answer at the end of 100,000 lines: the
// frame is painted first (not counted), then the sync the scroll queued. Argument 0: an answer of 100 text
// lines; 1: a JSON answer of 100 keys as tree rows.
void BM_ConsolePinSyncFrame100k(benchmark::State& st) {
    const bool json = st.range(0) == 1;
    control::setControlFeedCap(kLines);
    World world(kLines, dumpAtEnd(kLines, json));
    ui::VirtualList* list = world.console->list();
    const QString head = QStringLiteral("control-feed-head:l%1").arg(kLines - 1);
    // Open the answer by its fold button.
    list->ensureVisible(head);
    settle();
    bool opened = false;
    if (ui::ListItem* item = list->visibleItem(head)) {
        for (const auto& part : item->parts())
            if (part.key == u"control-feed-more" || part.key == u"control-feed-json") {
                const QPoint at = list->itemRect(head).topLeft() + part.rect.center();
                sendMouse(list->viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
                sendMouse(list->viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
                opened = true;
                break;
            }
    }
    settle();
    if (!opened || list->source()->count() < static_cast<std::size_t>(kLines) + 3) {
        st.SkipWithError("the answer did not open");
        return;
    }
    list->scrollToBottom();
    settle();
    std::vector<double> ms;
    int n = 0, pinned = 0;
    for (auto _ : st) {
        st.PauseTiming();
        list->scrollBy((n++ / 20) % 2 == 0 ? -60 : 60);
        QCoreApplication::sendPostedEvents();
        world.paint();
        st.ResumeTiming();
        const double start = threadCpuMs();
        QCoreApplication::processEvents();
        ms.push_back(threadCpuMs() - start);
        auto* pin = world.console->findChild<QWidget*>(QStringLiteral("control-feed-pinned"));
        if (pin && pin->isVisible()) ++pinned;
    }
    report(st, ms);
    st.counters["frames_pinned"] = static_cast<double>(pinned) / std::max(1, n);
    control::setControlFeedCap(kProductCap);
}
BENCHMARK(BM_ConsolePinSyncFrame100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(400);

// ---- over the development backend

class Backend {
public:
    bool start() {
        process_.setProgram(QStringLiteral("node"));
        process_.setArguments({QStringLiteral(TALEMO_SOURCE_DIR "/devserver/server.js"),
                               QStringLiteral("--port"), qEnvironmentVariable("TALEMO_BENCH_PORT", "0"),
                               QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                               QStringLiteral("--watch-stdin")});
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        if (!process_.waitForStarted(10000)) return false;
        QDeadlineTimer deadline(20000);
        while (!process_.canReadLine()) {
            if (deadline.hasExpired()) return false;
            process_.waitForReadyRead(100);
        }
        port_ = QString::fromUtf8(process_.readLine()).trimmed().toInt();
        return port_ > 0;
    }
    ~Backend() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(3000)) process_.kill();
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    Json post(const QString& path, const Json& body) {
        QNetworkRequest req(QUrl(base() + path));
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply* reply = nam_.post(req, QByteArray::fromStdString(body.dump()));
        spinUntil([&] { return reply->isFinished(); });
        const QByteArray text = reply->readAll();
        reply->deleteLater();
        return Json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    }

private:
    QProcess process_;
    QNetworkAccessManager nam_;
    int port_ = 0;
};

// 1,000 lines a second for 10 s pushed by the backend to the press line's console, which follows them at
// its newest end (the product's cap of 300 lines): the client's CPU time in percent of one core over the
// flood, and its wall time.
void BM_ConsoleFlood1000PerSecondOverTheGateway(benchmark::State& st) {
    Backend backend;
    if (!backend.start()) {
        st.SkipWithError("the development backend did not start");
        return;
    }
    config::AppConfig::setCurrent(config::AppConfig::forBackend(backend.base()));
    backend.post(QStringLiteral("/__test/features"), Json{{"features", {"control", "controlFeedLeave"}}});
    auto client = std::make_shared<net::GatewayClient>(std::make_shared<FixedToken>(),
                                                       net::GatewayClientOptions{.active = false});
    client->connect(QStringLiteral("dev-token"));
    if (!spinUntil([&] { return client->connected(); })) {
        st.SkipWithError("no gateway connection");
        return;
    }
    i18n::Translator translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
    auto container =
        bench::controlBenchContainer(std::static_pointer_cast<net::GatewayPort>(client), translator,
                                     {QStringLiteral("control"), QStringLiteral("controlFeedLeave")});
    ui::setReducedMotion(true);
    auto window = std::make_unique<QWidget>();
    window->resize(1100, 900);
    ui::Env& env = ui::installEnv(window.get());
    env.setContainer(container.get());
    env.setTranslator(&translator);
    auto* screen = new control::ControlScreen(QStringLiteral("s1"), QStringLiteral("239"),
                                              QStringLiteral("Press line"), window.get());
    screen->setGeometry(0, 0, 1100, 900);
    window->show();
    control::ControlConsole* console = nullptr;
    spinUntil([&] {
        console = window->findChild<control::ControlConsole*>(QStringLiteral("control-console"));
        return console && console->list()->source() && console->list()->source()->count() > 0;
    });
    settle();
    auto& controller = container->read(control::controlControllerProvider.notifier());
    // Looked at five times a second: the copy of the feed it takes is not the console's cost.
    QElapsedTimer looked;
    looked.start();
    const auto lastSeen = [&](int n) {
        if (looked.elapsed() < 200) return false;
        looked.restart();
        const auto lines = controller.feedOf(QStringLiteral("239"));
        return !lines.empty() && lines.back().text == QStringLiteral("flood line %1").arg(n - 1);
    };
    constexpr int kPerSecond = 1000, kSeconds = 10;
    for (auto _ : st) {
        const double cpu = processCpuMs();
        QElapsedTimer wall;
        wall.start();
        backend.post(QStringLiteral("/__test/control/flood"),
                     Json{{"channelId", "239"}, {"perSecond", kPerSecond}, {"seconds", kSeconds}});
        if (!spinUntil([&] { return lastSeen(kPerSecond * kSeconds); }, 120000)) {
            st.SkipWithError("the flood did not arrive");
            break;
        }
        settle();
        const double spent = processCpuMs() - cpu;
        const double elapsed = static_cast<double>(wall.elapsed());
        st.counters["cpu_pct_of_core"] = 100.0 * spent / elapsed;
        st.counters["wall_s"] = elapsed / 1000.0;
        st.counters["following"] = console->atEnd() ? 1 : 0;
    }
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state::drainMicrotasks();
    container.reset();
    client->disconnect();
}
BENCHMARK(BM_ConsoleFlood1000PerSecondOverTheGateway)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
