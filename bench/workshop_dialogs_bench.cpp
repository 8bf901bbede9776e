// The workshop's dialogs on a server of 50 controls: one rebuild of the install dialog (goal under 1 ms), the
// publish dialog of a set over 50 × 30 scenarios to its first painted frame (goal under 100 ms) and one
// keystroke in it (goal under 1 ms), and the longest frame while an update-all runs over 30 scenarios (goal
// under 16 ms). Figures only: nothing here asserts a time. Run from a Release build:
// build/rel/bench/workshop_dialogs_bench.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/clock.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/control/control_controller.h"
#include "features/control/control_scenarios_controller.h"
#include "features/control/workshop/screens/workshop_install_dialog.h"
#include "features/control/workshop/screens/workshop_publish_dialog.h"
#include "features/control/workshop/screens/workshop_updates.h"
#include "features/servers/server_channels.h"
#include "features/servers/servers_controller.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"

namespace {

using namespace talemo;
using talemo::Json;

constexpr int kControls = 50;
constexpr int kScenarios = 30;

void settle() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
    }
}

class Served : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        return {.connected = true,
                .wanted = true,
                .ready = true,
                .features = {"controlWorkshop", "control", "controlScenarios"}};
    }
};

class OpenServer : public servers::ServersController {
public:
    servers::ServersState build() override {
        servers::ServersState s;
        auto open = std::make_shared<servers::OpenServer>();
        open->id = QStringLiteral("s1");
        s.openServer = open;
        return s;
    }
};

class SignedIn final : public accounts::AuthController {
public:
    accounts::AuthState build() override {
        accounts::AuthState s;
        s.user = accounts::AuthUser::fromJson(
            Json{{"id", "u1"}, {"username", "anna"}, {"displayName", "Anna"}, {"email", "a@x.test"}});
        s.resolved = true;
        return s;
    }
};

std::string controlId(int i) {
    return "c" + std::to_string(i);
}

Json scenarioList(const std::string& channel) {
    Json list = Json::array();
    for (int i = 0; i < kScenarios; ++i) {
        const std::string id = channel + "-s" + std::to_string(i);
        list.push_back({{"id", id},
                        {"name", "Scenario " + std::to_string(i)},
                        {"savedAt", "2026-01-01T00:00:00Z"},
                        {"source",
                         {{"itemId", "i1"},
                          {"itemName", "Pack"},
                          {"version", "1.0"},
                          {"update", {{"id", "i1-2"}, {"version", "1.1"}}}}}});
    }
    return Json{{"scenarios", list}};
}

// A server of 50 managed controls (RCON, WebSocket or both), each with 30 scenarios from one package.
struct World {
    World() {
        fake->setConnected(true);
        fake->setFeatures({"controlWorkshop", "control", "controlScenarios"});
        fake->replyBy(
            "control:get",
            [](const Json& p) {
                const std::string id = p.at("channelId");
                const int n = std::stoi(id.substr(1));
                Json connections = Json::array();
                if (n % 3 != 1)
                    connections.push_back({{"kind", "rcon"}, {"config", {{"protocol", "source"}}}});
                if (n % 3 != 0) connections.push_back({{"kind", "ws"}});
                return Json{
                    {"channelId", id}, {"serverId", "s1"}, {"level", "edit"}, {"connections", connections}};
            },
            {.times = 0});
        fake->replyBy("control:scenario:list",
                      [](const Json& p) { return scenarioList(p.at("channelId").get<std::string>()); },
                      {.times = 0});
        fake->reply("workshop:list", Json{{"items", Json::array()}}, {.times = 0});
        fake->reply("workshop:update", Json{{"saved", true}},
                    {.delay = std::chrono::milliseconds(5), .times = 0});
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(fake)),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<Served>(); }),
            i18n::translatorProvider.overrideWithValue(tr),
            servers::serversControllerProvider.overrideWith([] { return std::make_shared<OpenServer>(); }),
            accounts::authControllerProvider.overrideWith([] { return std::make_shared<SignedIn>(); }),
        });
        Json channels = Json::array();
        for (int i = 0; i < kControls; ++i)
            channels.push_back({{"id", controlId(i)},
                                {"name", "Control " + std::to_string(i)},
                                {"type", "control"},
                                {"isPrivate", false},
                                {"position", i}});
        container->read(servers::serverChannelsProvider.notifier())
            .start(contracts::ServerDetailPayload::fromJson(Json{{"id", "s1"},
                                                                 {"name", "S"},
                                                                 {"ownerId", "u1"},
                                                                 {"members", Json::array()},
                                                                 {"roles", Json::array()},
                                                                 {"channels", channels}}));
        ui::setReducedMotion(true);
        window.resize(1400, 900);
        ui::Env& env = ui::installEnv(&window);
        env.setContainer(container.get());
        env.setTranslator(&tr);
        window.show();
        settle();
    }
    ~World() { ui::setReducedMotion(false); }

    // Closes every open dialog.
    void closeAll() {
        for (ui::Layer* layer : window.findChildren<ui::Layer*>())
            if (!layer->isClosed()) layer->close();
        for (int i = 0; i < 20; ++i) settle();
    }

    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(state::systemClock());
    i18n::Translator tr{std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), QStringLiteral("en")};
    std::unique_ptr<state::ProviderContainer> container;
    QWidget window;
};

World& world() {
    static auto* w = new World;
    return *w;
}

void report(benchmark::State& state, std::vector<double>& ms) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) return;
    state.counters["p95_ms"] = ms[std::size_t(double(ms.size()) * 0.95)];
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["worst_ms"] = ms.back();
}

template <class Done>
void settleUntil(Done done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 10000) settle();
}

// Types one character into the focused field: the time to the dialog's rebuild and laid-out widgets
// (`ms`), then the paint of the whole window (`paint`).
void keystroke(World& w, QWidget* field, QChar c, std::vector<double>& ms, std::vector<double>& paint) {
    QElapsedTimer t;
    t.start();
    QTest::keyClick(field, c.toLatin1());
    state::drainMicrotasks();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    ms.push_back(double(t.nsecsElapsed()) / 1e6);
    t.restart();
    w.window.repaint();
    paint.push_back(double(t.nsecsElapsed()) / 1e6);
}

void reportPaint(benchmark::State& state, std::vector<double>& paint) {
    std::sort(paint.begin(), paint.end());
    if (!paint.empty()) state.counters["paint_median_ms"] = paint[paint.size() / 2];
}

// The install dialog of a two-slot package with a text setting over 50 loaded controls; each keystroke in
// the setting rebuilds it (candidates, automatic choice, slot sections, reason line).
void BM_WorkshopInstallRebuild(benchmark::State& state) {
    World& w = world();
    Json page{{"id", "w1"},
              {"name", "Pack"},
              {"current",
               {{"id", "w1-v1"},
                {"version", "1.0"},
                {"whatItDoes",
                 {{"settings", Json::array({{{"scenario", "a"}, {"name", "prefix"}, {"type", "string"}}})}}},
                {"payload",
                 {{"slots", Json::array({{{"key", "a"}, {"name", "Game"}, {"connections", {"rcon"}}},
                                         {{"key", "b"}, {"name", "Relay"}, {"connections", {"ws"}}}})},
                  {"scenarios", Json::array({{{"key", "a"}, {"slot", "a"}, {"name", "A"}},
                                             {{"key", "b"}, {"slot", "b"}, {"name", "B"}}})}}}}}};
    state::spawn(control::showWorkshopInstallDialog(&w.window, QStringLiteral("c0"),
                                                    std::make_shared<const contracts::WorkshopItemPage>(
                                                        contracts::WorkshopItemPage::fromJson(page))),
                 QStringLiteral("bench"));
    settleUntil(
        [&] { return w.window.findChild<QWidget*>(QStringLiteral("control-workshop-install-slot:b")); });
    for (int i = 0; i < 50; ++i) settle();
    QWidget* field =
        w.window.findChild<QWidget*>(QStringLiteral("control-workshop-install-setting:a:prefix"));
    if (!field) {
        for (QWidget* f : w.window.findChildren<QWidget*>())
            if (f->objectName().startsWith(QStringLiteral("control-workshop-install-setting")) &&
                f->focusPolicy() != Qt::NoFocus)
                field = f;
    }
    if (!field) {
        state.SkipWithError("no setting field");
        return;
    }
    field->setFocus();
    std::vector<double> ms, paint;
    int step = 0;
    for (auto _ : state) keystroke(w, field, QChar(u'a' + step++ % 26), ms, paint);
    report(state, ms);
    reportPaint(state, paint);
    w.closeAll();
}
BENCHMARK(BM_WorkshopInstallRebuild)->Iterations(200)->Unit(benchmark::kMillisecond);

void loadEverything(World& w) {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    for (int i = 0; i < kControls; ++i) {
        const QString id = QString::fromStdString(controlId(i));
        state::spawn(w.container->read(control::controlControllerProvider.notifier()).load(id),
                     QStringLiteral("bench"));
        state::spawn(w.container->read(control::controlScenariosControllerProvider.notifier()).load(id),
                     QStringLiteral("bench"));
    }
    for (int i = 0; i < 200; ++i) settle();
}

// The pick list holds all 1500 rows (the list is as tall as they are; those in view are made).
bool pickListFull(World& w) {
    QWidget* list = w.window.findChild<QWidget*>(QStringLiteral("control-workshop-publish-picks"));
    return list && w.window.findChild<QWidget*>(QStringLiteral("control-workshop-publish-pick:c0-s0")) &&
           list->height() >= kControls * kScenarios * 30;
}

// The publish dialog of a set: 50 controls × 30 scenarios in its pick list, to its first painted frame.
void BM_WorkshopPublishPickListShow(benchmark::State& state) {
    World& w = world();
    loadEverything(w);
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        state::spawn(control::showWorkshopPublishDialog(&w.window, QStringLiteral("c0"), {}, true),
                     QStringLiteral("bench"));
        settleUntil([&] { return pickListFull(w); });
        w.window.repaint();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        w.closeAll();
        state.ResumeTiming();
    }
    report(state, ms);
}
BENCHMARK(BM_WorkshopPublishPickListShow)->Iterations(10)->Unit(benchmark::kMillisecond);

// One keystroke in the set's name field with the 1500 rows listed.
void BM_WorkshopPublishKeystroke(benchmark::State& state) {
    World& w = world();
    loadEverything(w);
    state::spawn(control::showWorkshopPublishDialog(&w.window, QStringLiteral("c0"), {}, true),
                 QStringLiteral("bench"));
    settleUntil([&] { return pickListFull(w); });
    for (int i = 0; i < 20; ++i) settle();
    QWidget* field = w.window.findChild<QWidget*>(QStringLiteral("control-workshop-publish-field:name"));
    if (!field) {
        state.SkipWithError("no name field");
        return;
    }
    field->setFocus();
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : field;
    std::vector<double> ms, paint;
    int step = 0;
    for (auto _ : state) keystroke(w, focus, QChar(u'a' + step++ % 26), ms, paint);
    report(state, ms);
    reportPaint(state, paint);
    w.closeAll();
}
BENCHMARK(BM_WorkshopPublishKeystroke)->Iterations(200)->Unit(benchmark::kMillisecond);

// An update-all over one control's 30 scenarios, the dialog open: the longest turn of the event loop (a
// frame) from the press to the summary.
void BM_WorkshopUpdateAllFrames(benchmark::State& state) {
    World& w = world();
    loadEverything(w);
    std::vector<double> worst;
    double frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        state::spawn(control::showWorkshopUpdatesDialog(&w.window, QStringLiteral("c0")),
                     QStringLiteral("bench"));
        settleUntil(
            [&] { return w.window.findChild<QWidget*>(QStringLiteral("control-workshop-updates-all:i1")); });
        for (int i = 0; i < 20; ++i) settle();
        const std::size_t before = w.fake->payloads("workshop:update").size();
        QWidget* all = w.window.findChild<QWidget*>(QStringLiteral("control-workshop-updates-all:i1"));
        if (!all) {
            state.SkipWithError("no update-all button");
            return;
        }
        state.ResumeTiming();
        QTest::mouseClick(all, Qt::LeftButton, {}, all->rect().center());
        double longest = 0;
        int n = 0;
        QElapsedTimer total;
        total.start();
        while (w.fake->payloads("workshop:update").size() < before + kScenarios && total.elapsed() < 20000) {
            QElapsedTimer t;
            t.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            state::drainMicrotasks();
            w.window.repaint();
            longest = std::max(longest, double(t.nsecsElapsed()) / 1e6);
            ++n;
        }
        for (int i = 0; i < 50; ++i) {
            QElapsedTimer t;
            t.start();
            settle();
            w.window.repaint();
            longest = std::max(longest, double(t.nsecsElapsed()) / 1e6);
        }
        worst.push_back(longest);
        frames += n;
        state.PauseTiming();
        w.closeAll();
        state.ResumeTiming();
    }
    state.counters["updates"] = double(w.fake->payloads("workshop:update").size());
    state.counters["turns"] = frames / double(std::max<std::size_t>(1, worst.size()));
    report(state, worst);
}
BENCHMARK(BM_WorkshopUpdateAllFrames)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
