#pragma once

// A small node catalog and graph builders for the scenario editor's tests.

#include <QApplication>
#include <QFont>
#include <nlohmann/json.hpp>

#include "core/contracts/control/control_catalog.gen.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/spawn.h"
#include "fake_gateway.h"
#include "features/control/scenario_editor/model/node_layout.h"
#include "features/control/scenario_editor/model/scenario_editor_model.h"
#include "features/control/scenario_graph.h"
#include "manual_clock.h"

namespace talemo::control::test_world {

inline Json j(const char* text) {
    return Json::parse(text);
}

inline const char* kCatalogAnswer = R"({"nodes": {
  "compatible": {"number": ["number", "string", "any"], "string": ["string", "any"], "exec": ["exec"],
                 "any": ["any", "string", "number"]},
  "maxBytes": 0,
  "nodes": [
    {"type": "on_button", "title": "On Button", "group": "events", "dynamic": "scenario_inputs", "event": "button",
     "outputs": [{"name": "exec", "type": "exec"}, {"name": "player", "type": "string"}]},
    {"type": "log", "title": "Log", "group": "flow", "run": true,
     "inputs": [{"name": "exec", "type": "exec"}, {"name": "text", "type": "string"}],
     "outputs": [{"name": "exec", "type": "exec"}]},
    {"type": "rcon_command", "title": "RCON command", "group": "server", "requires": "rcon", "run": true,
     "inputs": [{"name": "exec", "type": "exec"}, {"name": "command", "type": "string"}],
     "outputs": [{"name": "exec", "type": "exec"}, {"name": "reply", "type": "string"}]},
    {"type": "note", "title": "Note", "group": "flow", "inputs": [{"name": "body", "type": "string", "box": true}]},
    {"type": "toggle", "title": "Toggle", "group": "flow", "inputs": [{"name": "on", "type": "boolean"}]},
    {"type": "format_text", "title": "Format", "dynamic": "format_args",
     "inputs": [{"name": "format", "type": "string"}], "outputs": [{"name": "result", "type": "string"}],
     "props": [{"name": "args", "kind": "number", "add": "Add argument", "max": 4}]},
    {"type": "get_variable", "title": "Get", "compact": true, "dynamic": "variable_get",
     "outputs": [{"name": "value", "type": "any"}]},
    {"type": "set_variable", "title": "Set", "dynamic": "variable_set",
     "inputs": [{"name": "exec", "type": "exec"}, {"name": "value", "type": "any"}],
     "outputs": [{"name": "exec", "type": "exec"}, {"name": "value", "type": "any"}],
     "props": [{"name": "variable", "kind": "variable"}]},
    {"type": "math", "title": "+", "compact": true,
     "inputs": [{"name": "a", "type": "number"}, {"name": "b", "type": "number"}, {"name": "c", "type": "number"}],
     "outputs": [{"name": "result", "type": "number"}]},
    {"type": "negate", "title": "-", "compact": true,
     "inputs": [{"name": "a", "type": "number"}], "outputs": [{"name": "result", "type": "number"}]},
    {"type": "reroute", "title": "Knot", "knot": true, "dynamic": "reroute",
     "inputs": [{"name": "in", "type": "any"}], "outputs": [{"name": "out", "type": "any"}]},
    {"type": "number", "title": "Number", "outputs": [{"name": "value", "type": "number"}]},
    {"type": "sink", "title": "Sink", "inputs": [{"name": "n", "type": "number"}, {"name": "s", "type": "string"}]}
  ]}})";

inline const contracts::ControlCatalog& catalog() {
    static const contracts::ControlCatalog c = contracts::ControlCatalog::fromAnswer(j(kCatalogAnswer));
    return c;
}

// A fixed font, so widths do not depend on what the machine has.
inline QFont testFont() {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPointSizeF(10);
    return f;
}

inline GraphNode node(const char* id, const char* type, double x = 0, double y = 0, const char* values = "{}",
                      const char* props = "{}") {
    return GraphNode{.id = id, .type = type, .x = x, .y = y, .props = j(props), .values = j(values)};
}

// The English tables of the program.
inline i18n::Translator englishTranslator() {
    static const auto data = std::make_shared<const i18n::I18nData>(i18n::I18nData::load());
    return i18n::Translator(data, QStringLiteral("en"));
}

inline QString lines(int n) {
    QStringList out;
    for (int i = 0; i < n; ++i) out << QStringLiteral("l%1").arg(i);
    return out.join(QLatin1Char('\n'));
}

// A gateway connection that is up and announces the scenarios feature.
class ConnectedGateway : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        return {.connected = true, .wanted = true, .ready = true, .features = {"controlScenarios"}};
    }
};

// An editor of control "c1" ("Lab", edit level) on the in-process gateway with the given catalog answer,
// loaded, its node layouts measured in testFont; its toasts are kept.
struct EditorWorld {
    test::ManualClock clock;
    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(clock);
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<ScenarioEditorModel> model;
    QStringList toasts;

    explicit EditorWorld(const char* catalogAnswer) {
        fake->setConnected(true);
        fake->setFeatures({"controlScenarios"});
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(fake)),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<ConnectedGateway>(); }),
            i18n::i18nDataProvider.overrideWithValue(
                std::make_shared<const i18n::I18nData>(i18n::I18nData::load())),
        });
        fake->reply("control:catalog", j(catalogAnswer), {.times = 0});
        fake->reply("control:scenario:refs", Json{{"scenarios", Json::array()}}, {.times = 0});
        fake->reply("control:scenario:validate", Json{{"issues", Json::array()}}, {.times = 0});
        model = std::make_unique<ScenarioEditorModel>(
            *container,
            EditorInputs{.channelId = "c1",
                         .controlName = "Lab",
                         .control = contracts::ControlPayload::fromJson(
                             Json{{"channelId", "c1"}, {"serverId", "s1"}, {"level", "edit"}})},
            ScenarioEditorModel::Hooks{.redraw = [] {}, .toast = [this](const QString& t) { toasts << t; }});
        model->useMeasure(testFont(), 1);
        state::spawn(model->load(), "editor-world.load");
        settle();
    }
    ~EditorWorld() {
        model.reset();
        container.reset();
        state::drainMicrotasks();
    }
    EditorWorld(const EditorWorld&) = delete;
    EditorWorld& operator=(const EditorWorld&) = delete;

    static void settle() {
        for (int i = 0; i < 8; ++i) {
            QCoreApplication::processEvents();
            state::drainMicrotasks();
        }
    }
};

}  // namespace talemo::control::test_world
