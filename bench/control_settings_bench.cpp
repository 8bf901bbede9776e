// The control settings: a loaded control's settings opened to their first frame (goal under 100 ms), a
// section switch to its frame (goal under 16 ms) and a committed server host to its request (goal under
// 1 ms). At full size (three connection cards with ten headers, 20 quick commands, 50 webhooks, 250 roles):
// each section opened to its first frame (goal under 100 ms), an access pick to its frame, and a keystroke
// (goal under 1 ms, nothing sent). Figures only: nothing here asserts a time. Run from a Release build:
// build/rel/bench/control_settings_bench.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <nlohmann/json.hpp>

#include "control_bench_world.h"
#include "core/contracts/server.gen.h"
#include "core/i18n/i18n_data.h"
#include "core/state/application.h"
#include "core/state/clock.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "fake_gateway.h"
#include "fake_rest.h"
#include "features/control/control_controller.h"
#include "features/control/dialogs/control_settings_layer.h"
#include "run_task.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"

namespace {

using namespace talemo;
using talemo::Json;

void settle() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
    }
}

// How much the control holds.
struct Shape {
    bool full = false;  // three connections, ten headers, 20 quick commands, 50 webhooks, 250 roles
};

// A manager's control with an RCON and a WebSocket connection, three quick commands and rights rows, in a
// shown window of the open server; at full size, the largest control a manager keeps.
struct World {
    explicit World(Shape shape = {}) {
        fake->setConnected(true);
        const QSet<QString> features{"control",      "controlConnections", "controlSourceRcon",
                                     "controlCards", "controlJournal",     "controlRename",
                                     "webhooks"};
        fake->setFeatures(features);
        const Json rcon{{"kind", "rcon"},
                        {"port", 25575},
                        {"hasSecret", true},
                        {"state", "ok"},
                        {"config", {{"protocol", "source"}}}};
        Json headers = Json::array({"X-Key", "X-Team"});
        if (shape.full)
            for (int i = 2; i < 10; ++i) headers.push_back(QStringLiteral("X-H%1").arg(i).toStdString());
        const Json ws{{"kind", "ws"},
                      {"port", 8443},
                      {"hasSecret", true},
                      {"config", {{"tls", true}, {"path", "/relay"}, {"headerNames", headers}}}};
        Json connections = Json::array({rcon, ws});
        if (shape.full)
            connections.push_back(Json{{"kind", "http"},
                                       {"port", 443},
                                       {"hasSecret", true},
                                       {"config", {{"tls", true}, {"path", "/api"}}}});
        Json quick = Json::array();
        for (int i = 0; i < (shape.full ? 20 : 3); ++i)
            quick.push_back(Json{{"id", QStringLiteral("q%1").arg(i).toStdString()},
                                 {"label", QStringLiteral("Command %1").arg(i).toStdString()},
                                 {"command", QStringLiteral("status %1").arg(i).toStdString()}});
        fake->reply("control:get",
                    Json{{"channelId", "c1"},
                         {"serverId", "s1"},
                         {"level", "manage"},
                         {"host", "game.example.org"},
                         {"egressIps", {"192.0.2.10", "198.51.100.7"}},
                         {"connections", connections},
                         {"quickCommands", quick},
                         {shape.full ? "access" : "rightsRows", Json::array()}},
                    {.times = 0});
        fake->reply("control:connection:set", rcon, {.times = 0});
        Json hooks = Json::array();
        for (int i = 0; i < (shape.full ? 50 : 0); ++i)
            hooks.push_back(Json{{"id", QStringLiteral("w%1").arg(i).toStdString()},
                                 {"name", QStringLiteral("Webhook %1").arg(i + 1).toStdString()},
                                 {"controlId", "c1"}});
        fake->reply("webhooks:list", Json{{"webhooks", hooks}}, {.times = 0});
        fake->reply("control:access:set", Json::object(), {.times = 0});
        Json roles = Json::array({Json{
            {"id", "r0"}, {"name", "everyone"}, {"position", 0}, {"isDefault", true}, {"hoist", false}}});
        for (int i = 1; i < (shape.full ? 250 : 0); ++i)
            roles.push_back(Json{{"id", QStringLiteral("r%1").arg(i).toStdString()},
                                 {"name", QStringLiteral("Role %1").arg(i).toStdString()},
                                 {"position", i},
                                 {"isDefault", false},
                                 {"hoist", false}});
        fake->reply("control:journal:list", Json{{"rows", Json::array()}, {"more", false}}, {.times = 0});
        detail = std::make_shared<contracts::ServerDetailPayload>(contracts::ServerDetailPayload::fromJson(
            Json{{"id", "s1"},
                 {"name", "S"},
                 {"ownerId", "u1"},
                 {"roles", shape.full ? roles : Json::array()},
                 {"channels", Json::array({Json{{"id", "c1"},
                                                {"name", "Press line"},
                                                {"type", "control"},
                                                {"position", 1},
                                                {"isPrivate", false},
                                                {"categoryId", "k1"}}})}}));
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(fake)),
            net::restClientProvider.overrideWithValue(
                std::static_pointer_cast<net::TokenSource>(std::make_shared<test::FakeRest>())),
            net::gatewayConnectionProvider.overrideWith(
                [features] { return std::make_shared<bench::ReadyConnection>(features); }),
            control::controlHistoryStoreProvider.overrideWithValue(
                std::static_pointer_cast<control::ControlHistoryStore>(std::make_shared<bench::NoHistory>())),
            control::controlHistoryUserProvider.overrideWithValue(
                std::optional<QString>(QStringLiteral("u1"))),
            i18n::translatorProvider.overrideWithValue(tr),
            servers::activeServerDetailProvider.overrideWith([d = detail](state::Ref&) { return d; }),
            servers::selfRightsDetailProvider.overrideWith([d = detail](state::Ref&) { return d; }),
            accounts::selfUserIdProvider.overrideWithValue(std::optional<QString>(QStringLiteral("u1"))),
        });
        ui::setReducedMotion(true);
        window.resize(1400, 900);
        ui::Env& env = ui::installEnv(&window);
        env.setContainer(container.get());
        env.setTranslator(&tr);
        window.show();
        settle();
        test::runTask(container->read(control::controlControllerProvider.notifier()).load("c1"));
        settle();
    }
    ~World() { ui::setReducedMotion(false); }

    template <class W = QWidget>
    W* find(const QString& key) const {
        return window.findChild<W*>(key);
    }
    // Opens the settings at a section and returns once its body (keyed `body`) is laid out and painted.
    ui::Layer* open(const QString& section = QStringLiteral("connections"),
                    const QString& body = QStringLiteral("control-connections:c1")) {
        control::showControlSettings(&window, QStringLiteral("s1"), QStringLiteral("c1"), section);
        while (!find(body)) settle();
        window.repaint();
        return find<ui::Layer>(QStringLiteral("control-settings-screen"));
    }
    void close(ui::Layer* layer) {
        layer->close();
        while (find(QStringLiteral("control-settings-screen"))) settle();
    }

    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(state::systemClock());
    i18n::Translator tr{std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en"};
    std::shared_ptr<contracts::ServerDetailPayload> detail;
    std::unique_ptr<state::ProviderContainer> container;
    QWidget window;
};

// From the call that opens the settings to their connections section laid out and painted.
void BM_ControlSettingsFirstFrame(benchmark::State& state) {
    World w;
    for (auto _ : state) {
        ui::Layer* layer = w.open();
        state.PauseTiming();
        w.close(layer);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ControlSettingsFirstFrame)->Unit(benchmark::kMillisecond);

// A press on another section's item to that section painted; connections and access in turn.
void BM_ControlSettingsSectionSwitch(benchmark::State& state) {
    World w;
    w.open();
    bool access = false;
    for (auto _ : state) {
        access = !access;
        const QString key = access ? QStringLiteral("control-settings-tab:access")
                                   : QStringLiteral("control-settings-tab:connections");
        const QString body =
            access ? QStringLiteral("control-rights:c1") : QStringLiteral("control-connections:c1");
        w.find<ui::ChromeButton>(key)->activate();
        while (!w.find(body)) settle();
        w.window.repaint();
        state.PauseTiming();
        settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ControlSettingsSectionSwitch)->Unit(benchmark::kMillisecond);

// Enter in the server host field to the save leaving for the server; two hosts in turn.
void BM_ControlSettingsHostCommitToRequest(benchmark::State& state) {
    World w;
    w.open();
    auto* line = w.find<QLineEdit>(QStringLiteral("control-host:input"));
    bool first = false;
    for (auto _ : state) {
        state.PauseTiming();
        first = !first;
        line->setText(first ? QStringLiteral("a.example.org") : QStringLiteral("b.example.org"));
        const std::size_t before = w.fake->payloads("control:connection:set").size();
        state.ResumeTiming();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(line, &press);
        while (w.fake->payloads("control:connection:set").size() == before) state::drainMicrotasks();
        state.PauseTiming();
        settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ControlSettingsHostCommitToRequest)->Unit(benchmark::kMicrosecond);

// From the call that opens the settings at a section of a full control to that section painted.
void BM_ControlSettingsFullSectionFirstFrame(benchmark::State& state) {
    static const std::pair<const char*, const char*> sections[] = {
        {"connections", "control-connections:c1"},
        {"quick", "control-quick:c1"},
        {"webhooks", "webhook:w49"},
        {"access", "control-access-row:r249"},
    };
    const auto& [section, body] = sections[state.range(0)];
    state.SetLabel(section);
    World w(Shape{.full = true});
    for (auto _ : state) {
        ui::Layer* layer = w.open(QString::fromLatin1(section), QString::fromLatin1(body));
        state.PauseTiming();
        w.close(layer);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ControlSettingsFullSectionFirstFrame)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// A level picked for one of 250 roles (no confirmation asked) to the access grid painted again.
void BM_ControlSettingsAccessPickToFrame(benchmark::State& state) {
    World w(Shape{.full = true});
    w.open(QStringLiteral("access"), QStringLiteral("control-access-row:r249"));
    bool view = false;
    for (auto _ : state) {
        view = !view;
        const QString key = QStringLiteral("control-access-level:r200:") +
                            (view ? QStringLiteral("view") : QStringLiteral("buttons"));
        auto* button = w.find<ui::ChromeButton>(key);
        if (!button) {
            state.SkipWithError("no level mark");
            break;
        }
        button->activate();
        settle();
        w.window.repaint();
        state.PauseTiming();
        for (int i = 0; i < 20; ++i) settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ControlSettingsAccessPickToFrame)->Unit(benchmark::kMillisecond);

// One character typed into a field of a full control's connection card, to the field painted; the
// counter "sent" is what left for the server meanwhile (expected 0).
void BM_ControlSettingsKeystroke(benchmark::State& state) {
    World w(Shape{.full = true});
    w.open();
    auto* line = w.find<QLineEdit>(QStringLiteral("control-host:input"));
    line->setFocus();
    settle();
    const std::size_t before = w.fake->payloads("control:connection:set").size();
    int n = 0;
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(line, &press);
        state::drainMicrotasks();
        line->repaint();
        if (++n % 200 == 0) {
            state.PauseTiming();
            line->setText(QStringLiteral("game.example.org"));
            settle();
            state.ResumeTiming();
        }
    }
    state.counters["sent"] = double(w.fake->payloads("control:connection:set").size() - before);
}
BENCHMARK(BM_ControlSettingsKeystroke)->Unit(benchmark::kMicrosecond);

}  // namespace
