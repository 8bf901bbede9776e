// The remote terminal at its sizes: the scroll-back of 10,000 rows of 200 columns with a colour change
// every 10 cells (bytes kept), 10 MiB of coloured output through the session, the libvterm model and the
// shown view (wall time and the cost of each turn of the event loop), a full repaint of 200 × 60 cells
// and of one row, and a keystroke from the key event to the input message sent.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/application.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "core/theme/color_schemes.h"
#include "core/theme/scheme_steps.h"
#include "fake_gateway.h"
#include "features/control/control_grounds.h"
#include "features/control/machine_terminal/machine_terminal_session.h"
#include "features/control/machine_terminal/screens/terminal_view.h"
#include "features/control/machine_terminal/vterm_model.h"
#include "manual_clock.h"
#include "shared/widgets/kit/text.h"

using namespace talemo;
using namespace talemo::control;

namespace {

// One row of 200 cells, a new colour every 10 cells.
QByteArray colouredRow(int n) {
    QByteArray row;
    for (int c = 0; c < 20; ++c) {
        row += "\x1b[" + QByteArray::number(31 + (n + c) % 7) + "m";
        row += QByteArray("abcdefghij").left(9) + QByteArray::number(c % 10);
    }
    return row + "\x1b[0m\r\n";
}

TerminalTheme darkTheme() {
    const auto& s = theme::schemePresets().front();
    return terminalThemeOf(
        controlSteps(theme::SchemeSteps::derive(s.accent, s.bg, s.danger, s.afk, s.light, s.text, s.voice)));
}

void BM_TerminalScrollbackBytes(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto model = makeVtermModel(MachineTerminalSession::kScrollback, 200, 60);
        for (int i = 0; i < MachineTerminalSession::kScrollback + 60; ++i) model->write(colouredRow(i));
        bytes = terminalScrollbackBytes(*model);
        benchmark::DoNotOptimize(bytes);
        state.counters["rows"] = model->scrollbackSize();
    }
    state.counters["MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_TerminalScrollbackBytes)->Unit(benchmark::kMillisecond)->Iterations(1);

class Connected : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        return {.connected = true, .wanted = true, .ready = true, .features = {}};
    }
};

// A live session on the in-process gateway with its view shown at 200 × 60 cells.
struct LiveTerminal {
    test::ManualClock clock;
    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(clock);
    std::unique_ptr<state::ProviderContainer> container;
    std::shared_ptr<MachineTerminalSession> session;
    std::unique_ptr<TerminalView> view;

    LiveTerminal() {
        fake->setConnected(true);
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(fake)),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<Connected>(); }),
        });
        fake->reply("control:term:open", Json{{"sessionId", "t1"}, {"name", "box"}, {"shell", "bash"}});
        session = MachineTerminalSession::create(*container);
        session->open(contracts::MachinePayload::fromJson(
            Json{{"id", "m1"}, {"serverId", "s1"}, {"name", "box"}, {"online", true}, {"pairedAt", "x"}}));
        for (int i = 0; i < 20 && session->phase() != TerminalPhase::live; ++i) {
            QCoreApplication::processEvents();
            state::drainMicrotasks();
        }
        view = std::make_unique<TerminalView>(session->terminal());
        view->setTheme(darkTheme());
        view->setReadOnly(false);
        view->resize(static_cast<int>(2 * TerminalView::kPadX + 200 * view->cellWidth()) + 1,
                     static_cast<int>(2 * TerminalView::kPadY + 60 * view->lineHeight()) + 1);
        view->show();
        QCoreApplication::processEvents();
    }
    ~LiveTerminal() {
        view.reset();
        session.reset();
        container.reset();
    }
    void output(const QByteArray& bytes) {
        fake->push("control:term:output",
                   Json{{"sessionId", "t1"}, {"data", bytes.toBase64().toStdString()}});
    }
};

void BM_TerminalTenMiBThrough(benchmark::State& state) {
    LiveTerminal t;
    // 16 KiB pieces, as the backend sends them.
    QByteArray piece;
    for (int i = 0; piece.size() < 16 * 1024 - 400; ++i) piece += colouredRow(i);
    const qint64 total = 10LL * 1024 * 1024;
    std::vector<double> turns;
    for (auto _ : state) {
        turns.clear();
        const int paintsBefore = t.view->paints();
        QElapsedTimer wall;
        wall.start();
        for (qint64 sent = 0; sent < total; sent += piece.size()) {
            QElapsedTimer turn;
            turn.start();
            t.output(piece);
            QCoreApplication::processEvents();
            turns.push_back(static_cast<double>(turn.nsecsElapsed()) / 1e6);
        }
        // The last frame.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 40) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.counters["wall_s"] = static_cast<double>(wall.nsecsElapsed()) / 1e9;
        state.counters["frames"] = t.view->paints() - paintsBefore;
    }
    std::sort(turns.begin(), turns.end());
    state.counters["turn_p95_ms"] = turns.empty() ? 0 : turns[turns.size() * 95 / 100];
    state.counters["turn_max_ms"] = turns.empty() ? 0 : turns.back();
}
BENCHMARK(BM_TerminalTenMiBThrough)->Unit(benchmark::kMillisecond)->Iterations(1);

// `seq`-like short lines, 4 MiB that reach the client in one go (the socket's reads come faster than the
// screen takes them): how long the longest turn of the event loop lasts until all of it is on the screen.
void BM_TerminalShortLineFloodTurns(benchmark::State& state) {
    LiveTerminal t;
    QByteArray all;
    for (int i = 1; all.size() < 4 * 1024 * 1024; ++i) all += QByteArray::number(i) + "\r\n";
    std::vector<double> turns;
    for (auto _ : state) {
        turns.clear();
        QElapsedTimer wall;
        wall.start();
        QElapsedTimer turn;
        turn.start();
        for (qsizetype at = 0; at < all.size(); at += 16 * 1024) t.output(all.mid(at, 16 * 1024));
        QCoreApplication::processEvents();
        turns.push_back(static_cast<double>(turn.nsecsElapsed()) / 1e6);
        while (t.session->unfedBytes() > 0) {
            turn.restart();
            QCoreApplication::processEvents();
            turns.push_back(static_cast<double>(turn.nsecsElapsed()) / 1e6);
        }
        state.counters["wall_s"] = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    }
    std::sort(turns.begin(), turns.end());
    state.counters["turns"] = static_cast<double>(turns.size());
    state.counters["turn_p95_ms"] = turns.empty() ? 0 : turns[turns.size() * 95 / 100];
    state.counters["turn_max_ms"] = turns.empty() ? 0 : turns.back();
}
BENCHMARK(BM_TerminalShortLineFloodTurns)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TerminalRepaintFull(benchmark::State& state) {
    LiveTerminal t;
    QByteArray screen;
    for (int i = 0; i < 60; ++i) screen += colouredRow(i);
    t.output(screen);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        t.view->invalidateAll();
        t.view->repaint();
    }
}
BENCHMARK(BM_TerminalRepaintFull)->Unit(benchmark::kMillisecond);

// The same frame with every row's glyph runs kept.
void BM_TerminalRepaintCached(benchmark::State& state) {
    LiveTerminal t;
    QByteArray screen;
    for (int i = 0; i < 60; ++i) screen += colouredRow(i);
    t.output(screen);
    QCoreApplication::processEvents();
    t.view->repaint();
    for (auto _ : state) t.view->repaint();
}
BENCHMARK(BM_TerminalRepaintCached)->Unit(benchmark::kMillisecond);

void BM_TerminalRepaintRow(benchmark::State& state) {
    LiveTerminal t;
    QByteArray screen;
    for (int i = 0; i < 60; ++i) screen += colouredRow(i);
    t.output(screen);
    QCoreApplication::processEvents();
    int n = 0;
    for (auto _ : state) {
        // One row changes: the model reports it and only its band is painted.
        t.output("\x1b[30;1H" + colouredRow(++n).chopped(2));
        const QRectF row(0, TerminalView::kPadY + 29 * t.view->lineHeight(), t.view->width(),
                         t.view->lineHeight());
        t.view->repaint(row.toAlignedRect());
    }
}
BENCHMARK(BM_TerminalRepaintRow)->Unit(benchmark::kMicrosecond);

void BM_TerminalKeystrokeToSent(benchmark::State& state) {
    LiveTerminal t;
    std::size_t before = t.fake->payloads("control:term:input").size();
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(t.view.get(), &press);
        const std::size_t now = t.fake->received().size();
        benchmark::DoNotOptimize(now);
    }
    state.counters["sent"] = static_cast<double>(t.fake->payloads("control:term:input").size() - before);
}
BENCHMARK(BM_TerminalKeystrokeToSent)->Unit(benchmark::kMicrosecond);

}  // namespace
