// The chat's control card: the layout of a 12-field card, its paint, binding its live widget, one clock
// tick (layout and paint with the next second's texts), a pushed card painted (the standalone view given
// the new card, then rendered) and scrolling frames of a list of 10,000 messages with 200 cards. Figures
// only: nothing here asserts a time. Run from a Release build: build/rel/bench/control_card_bench.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

#include "card_test_world.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/alive_token.h"
#include "core/state/application.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/chat/list/message_list_view.h"
#include "features/control/cards/view/card_layout.h"
#include "features/control/cards/view/control_card_view.h"
#include "features/servers/servers_controller.h"
#include "manual_clock.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace {

using namespace talemo;
using talemo::Json;

// Twelve fields of every kind, with values, three buttons and a table row button.
Json twelveFieldCard(int tick) {
    Json rows = Json::array();
    for (int i = 0; i < 8; ++i)
        rows.push_back({"player" + std::to_string(i), std::to_string(20 + i), i % 2 ? "Red" : "Blue"});
    return Json{{"id", "c1"},
                {"controlId", "k1"},
                {"controlName", "Press line"},
                {"name", "Players"},
                {"state", "ok"},
                {"valuesAt", "2027-01-01T00:00:00Z"},
                {"fields",
                 {{{"id", "f1"}, {"path", "p"}, {"label", "Online"}, {"kind", "bar"}, {"header", true}},
                  {{"id", "f2"}, {"path", "p"}, {"label", "Map"}, {"kind", "text"}},
                  {{"id", "f3"}, {"path", "p"}, {"label", "Up"}, {"kind", "time"}},
                  {{"id", "f4"}, {"path", "p"}, {"label", "Tick"}, {"kind", "number"}, {"of", "Hz"}},
                  {{"id", "f5"}, {"path", "p"}, {"label", "Lamp"}, {"kind", "lamp"}},
                  {{"id", "f6"}, {"path", "p"}, {"label", "PvP"}, {"kind", "switch"}},
                  {{"id", "f7"},
                   {"path", "p"},
                   {"label", "Players"},
                   {"kind", "table"},
                   {"width", "full"},
                   {"columns",
                    {{{"path", "name"}, {"label", "Name"}},
                     {{"path", "ping"}, {"label", "Ping"}},
                     {{"path", "team"}, {"label", "Team"}}}}},
                  {{"id", "f8"}, {"path", "p"}, {"label", "Teams"}, {"kind", "balance"}, {"width", "half"}},
                  {{"id", "f9"}, {"path", "p"}, {"label", "Names"}, {"kind", "list"}, {"width", "half"}},
                  {{"id", "f10"}, {"path", "p"}, {"label", "Mode"}, {"kind", "select"}},
                  {{"id", "f11"}, {"path", "p"}, {"label", "Load"}, {"kind", "number"}},
                  {{"id", "f12"}, {"path", "p"}, {"label", "Note"}, {"kind", "text"}}}},
                {"values",
                 {{"f1", {{"v", 10 + tick % 10}, {"max", 24}}},
                  {"f2", {{"v", "de_press"}}},
                  {"f3", {{"v", 1}, {"at", "2026-12-31T23:00:00Z"}}},
                  {"f4", {{"v", 64}}},
                  {"f5", {{"v", true}}},
                  {"f6", {{"v", false}}},
                  {"f7", {{"v", 8}, {"rows", rows}, {"total", 8}}},
                  {"f8", {{"v", 8}, {"groups", {{{"name", "Blue"}, {"v", 4}}, {{"name", "Red"}, {"v", 4}}}}}},
                  {"f9", {{"v", 8}, {"items", {"a", "b", "c", "d", "e", "f", "g", "h"}}}},
                  {"f10", {{"v", "easy"}}},
                  {"f11", {{"v", 0.42}}},
                  {"f12", {{"v", "all good"}}}}},
                {"buttons",
                 {{{"id", "b1"}, {"scenarioId", "s"}, {"label", "Kick"}, {"dangerous", true}, {"row", "f7"}},
                  {{"id", "b2"}, {"scenarioId", "s"}, {"label", "Greet"}, {"audience", "channel"}},
                  {{"id", "b3"}, {"scenarioId", "s"}, {"label", "Status"}},
                  {{"id", "b4"}, {"scenarioId", "s"}, {"label", "Restart"}, {"dangerous", true}}}}};
}

const i18n::Translator& translator() {
    static const i18n::Translator tr(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()),
                                     QStringLiteral("en"));
    return tr;
}

control::CardLayoutInput inputOf(const contracts::ControlCardPayload& card, std::int64_t now) {
    static const control::CardViewState view;
    control::CardLayoutInput in;
    in.card = &card;
    in.level = QStringLiteral("edit");
    in.view = &view;
    in.tr = &translator();
    in.nowMs = now;
    return in;
}

constexpr std::int64_t kNow = 1'798'761'600'000;

void BM_CardLayout12Fields(benchmark::State& state) {
    const auto card = contracts::ControlCardPayload::fromJson(twelveFieldCard(0));
    for (auto _ : state) {
        control::CardLayout l = control::layoutCard(inputOf(card, kNow), 640);
        benchmark::DoNotOptimize(l.size);
    }
}
BENCHMARK(BM_CardLayout12Fields)->Unit(benchmark::kMillisecond);

void BM_CardPaint12Fields(benchmark::State& state) {
    const auto card = contracts::ControlCardPayload::fromJson(twelveFieldCard(0));
    const control::CardLayout l = control::layoutCard(inputOf(card, kNow), 640);
    QImage image(680, int(l.size.height()) + 4, QImage::Format_ARGB32_Premultiplied);
    const ui::Tokens tokens = ui::Tokens::dark();
    for (auto _ : state) {
        QPainter p(&image);
        control::paintCard(p, l, tokens, QPointF(0, 0));
    }
}
BENCHMARK(BM_CardPaint12Fields)->Unit(benchmark::kMillisecond);

// One tick of the card's clock: the texts of the next second laid out and painted.
void BM_CardTick(benchmark::State& state) {
    const auto card = contracts::ControlCardPayload::fromJson(twelveFieldCard(0));
    QImage image(680, 900, QImage::Format_ARGB32_Premultiplied);
    const ui::Tokens tokens = ui::Tokens::dark();
    std::int64_t now = kNow;
    for (auto _ : state) {
        now += 1000;
        const control::CardLayout l = control::layoutCard(inputOf(card, now), 640);
        QPainter p(&image);
        control::paintCard(p, l, tokens, QPointF(0, 0));
    }
}
BENCHMARK(BM_CardTick)->Unit(benchmark::kMillisecond);

struct Graph {
    test::ManualClock clock;
    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(clock);
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<QWidget> window;
    state::Lifetime owner;
    Graph() {
        container = test::cardsContainer(fake, &clock, servers::DetailPtr{});
        window = std::make_unique<QWidget>();
        ui::installEnv(window.get()).setContainer(container.get());
        window->resize(700, 1000);
    }
};

// Binding the live widget of a card that comes on screen: its spots, inputs and timers.
void BM_CardBind(benchmark::State& state) {
    Graph g;
    auto card = std::make_shared<const contracts::ControlCardPayload>(
        contracts::ControlCardPayload::fromJson(twelveFieldCard(0)));
    auto* view =
        new control::ControlCardView(g.container.get(), "m1", "conv", card, false, false, g.window.get());
    view->resize(640, 900);
    int i = 0;
    for (auto _ : state) {
        // A new card object each time: the view binds its live widget again.
        view->setCard(std::make_shared<const contracts::ControlCardPayload>(
            contracts::ControlCardPayload::fromJson(twelveFieldCard(++i))));
    }
    state::drainMicrotasks();
}
BENCHMARK(BM_CardBind)->Unit(benchmark::kMillisecond);

// A pushed card painted: the view given the new card, then rendered.
void BM_CardPushPainted(benchmark::State& state) {
    Graph g;
    auto* view =
        new control::ControlCardView(g.container.get(), "m1", "conv",
                                     std::make_shared<const contracts::ControlCardPayload>(
                                         contracts::ControlCardPayload::fromJson(twelveFieldCard(0))),
                                     false, false, g.window.get());
    view->resize(640, 900);
    QImage image(640, 900, QImage::Format_ARGB32_Premultiplied);
    int i = 0;
    for (auto _ : state) {
        view->setCard(std::make_shared<const contracts::ControlCardPayload>(
            contracts::ControlCardPayload::fromJson(twelveFieldCard(++i))));
        view->render(&image);
    }
    state::drainMicrotasks();
}
BENCHMARK(BM_CardPushPainted)->Unit(benchmark::kMillisecond);

// Scrolling through 10,000 loaded messages of which 200 are cards, 97 px a frame, each frame painted: the
// frame times and the most live card widgets and visible card rows seen at once.
void BM_CardListScrollFrame10k200Cards(benchmark::State& state) {
    Graph g;
    control::installControlCardViews({g.container.get(), g.owner.token()});
    auto* view = new chat::MessageListView(chat::BubbleFeed::serverChannel(), {}, g.window.get());
    view->setGeometry(0, 0, 900, 900);
    g.window->resize(900, 900);
    g.window->show();
    std::vector<conversations::UiMessage> list;
    for (int i = 0; i < 10000; ++i) {
        conversations::UiMessage m;
        m.id = QString::number(1'000'000 + i);
        m.conversationId = QStringLiteral("conv");
        m.authorId = QStringLiteral("u%1").arg(i % 5);
        m.authorDisplayName = QStringLiteral("Author %1").arg(i % 5);
        m.createdAt =
            QDateTime::fromMSecsSinceEpoch(kNow - 60000LL * (10000 - i), Qt::UTC).toString(Qt::ISODateWithMs);
        if (i % 50 == 0) {
            Json card = twelveFieldCard(i);
            card["id"] = QStringLiteral("c%1").arg(i).toStdString();
            m.kind = 3;
            m.editRare().card = std::make_shared<const contracts::ControlCardPayload>(
                contracts::ControlCardPayload::fromJson(card));
        } else {
            m.content = QStringLiteral("A line of the conversation, number %1").arg(i);
        }
        list.push_back(std::move(m));
    }
    chat::MessageListInput input;
    input.messages = std::move(list);
    input.hasMore = true;
    input.myUserId = QStringLiteral("u1");
    view->setInput(std::move(input));
    state::drainMicrotasks();
    QImage frame(900, 900, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> ms;
    int liveMax = 0, visibleMax = 0, direction = -1;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        view->scrollBy(97 * direction);
        view->scroll()->viewport()->render(&frame);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        QCoreApplication::processEvents();
        int cards = 0;
        for (const QString& key : view->scroll()->visibleKeys())
            if (key.toLongLong() % 50 == 0 && key.toLongLong() >= 1'000'000) ++cards;
        visibleMax = std::max(visibleMax, cards);
        liveMax = std::max(liveMax, view->scroll()->liveWidgetCount());
        if (view->distanceFromTop(300) <= 300) direction = 1;
        if (direction > 0 && view->atNewestEnd()) direction = -1;
        state.ResumeTiming();
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    state.counters["live_max"] = liveMax;
    state.counters["visible_cards_max"] = visibleMax;
    delete view;
    state::drainMicrotasks();
}
BENCHMARK(BM_CardListScrollFrame10k200Cards)->Unit(benchmark::kMillisecond)->Iterations(1500);

}  // namespace
