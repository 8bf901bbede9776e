#include "features/control/control_scenarios/scenario_run_flow.h"

#include <QLineEdit>
#include <QPointer>
#include <QSet>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "core/i18n/i18n_providers.h"
#include "core/json/codec.h"
#include "features/control/control_grounds.h"
#include "features/control/control_scenarios/control_confirm.h"
#include "features/control/control_scenarios_controller.h"
#include "features/control/errors/control_error_text.h"
#include "features/control/scenario/scenario_words.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::control {

namespace {

// The starts under way, by channel id "/" scenario id.
QSet<QString>& starting() {
    static QSet<QString> keys;
    return keys;
}

Json typedInput(const QString& type, const QString& text) {
    if (type == u"number") {
        if (const auto n = typedNumber(text)) {
            if (std::holds_alternative<std::int64_t>(*n)) return Json(std::get<std::int64_t>(*n));
            return Json(std::get<double>(*n));
        }
        return Json(text.toStdString());
    }
    if (type == u"boolean")
        return Json(text.trimmed().compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0);
    if (type == u"json" || type == u"array") {
        Json out;
        if (json::tryParseJson(text.toStdString(), out)) return out;
    }
    return Json(text.toStdString());
}

QString defaultText(const json::Value& value) {
    const Json& v = value.json();
    if (v.is_null()) return QString();
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    return QString::fromStdString(v.dump());
}

struct Field {
    QString name;
    QString type;
    QString value;
};

// A form of one field per value; none when declined.
QCoro::Task<std::optional<std::vector<Field>>> askFields(QWidget* context, i18n::Translator tr, QString title,
                                                         QString subtitle, std::vector<Field> fields) {
    auto asked = ui::showAppModal<std::vector<Field>>(
        context,
        [tr, title, subtitle, fields](ui::Layer& modal) {
            auto* box = new QWidget;
            box->setObjectName(QStringLiteral("control-run-form"));
            auto* column = new QVBoxLayout(box);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(8);
            column->addWidget(new ui::ModalHeader(title, subtitle));
            std::vector<QPointer<QLineEdit>> edits;
            for (const Field& f : fields) {
                auto* label = new ui::TextBox(
                    f.type.isEmpty() ? f.name : f.name + QStringLiteral(" · ") + inputTypeLabel(tr, f.type),
                    ui::TextStyle::of(12.5, 600).ink(ui::Ink::n300).lines(1));
                column->addWidget(label);
                auto* edit = new QLineEdit(f.value);
                edit->setObjectName(QStringLiteral("control-run-input:") + f.name);
                column->addWidget(edit);
                edits.emplace_back(edit);
            }
            ui::Layer* layer = &modal;
            auto* cancel = ui::makeSecondaryButton(tr.t("common.cancel"), [layer] { layer->close(); });
            cancel->setObjectName(QStringLiteral("control-run-cancel"));
            auto* go = ui::makePrimaryButton(tr.t("control.scenarios.menu.run"), [layer, fields, edits] {
                std::vector<Field> out = fields;
                for (std::size_t i = 0; i < out.size(); ++i)
                    if (edits[i]) out[i].value = edits[i]->text();
                layer->close(out);
            });
            go->setObjectName(QStringLiteral("control-run-go"));
            column->addWidget(new ui::ModalFooter({cancel, go}));
            return box;
        },
        ui::ModalOptions{.width = 480});
    std::optional<std::vector<Field>> answer = co_await std::move(asked);
    co_return answer;
}

}  // namespace

QString inputTypeLabel(const i18n::Translator& tr, const QString& type) {
    static const char* const kKeys[][2] = {
        {"string", "control.type.string"},   {"number", "control.type.number"},
        {"boolean", "control.type.boolean"}, {"json", "control.type.json"},
        {"array", "control.type.array"},     {"channel", "control.type.channel"},
        {"any", "control.type.any"},
    };
    for (const auto& k : kKeys)
        if (type == QLatin1String(k[0])) return tr.t(i18n::trKey(k[1]));
    return type;
}

QCoro::Task<std::optional<QString>> runScenarioFlow(QWidget* context, QString channelId, QString controlName,
                                                    contracts::ControlScenarioSummary scenario) {
    Q_UNUSED(controlName);
    const QString key = channelId + u'/' + scenario.id;
    if (starting().contains(key)) co_return std::nullopt;
    starting().insert(key);
    struct Release {
        QString key;
        ~Release() { starting().remove(key); }
    } release{key};
    QPointer<QWidget> alive(context);
    ui::Env* env = ui::findEnv(context);
    if (!env || !env->container()) co_return std::nullopt;
    state::ProviderContainer* container = env->container();
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    const auto has = [&](const char* e) {
        return std::find(scenario.events.begin(), scenario.events.end(), QString::fromLatin1(e)) !=
               scenario.events.end();
    };
    Json inputs = Json::object();
    std::optional<Json> eventOutputs;
    if (!scenario.button && !scenario.hasCall && (has("on_server_message") || has("on_ws_message")) &&
        !has("on_schedule")) {
        auto asked =
            askFields(context, tr, scenario.name, QString(), {Field{QStringLiteral("Message"), {}, {}}});
        const auto answer = co_await std::move(asked);
        if (!answer || !alive) co_return std::nullopt;
        eventOutputs = Json{{"message", answer->front().value.toStdString()}};
    } else if (!scenario.inputs.empty()) {
        std::vector<Field> fields;
        for (const auto& in : scenario.inputs)
            fields.push_back({in.name, in.type, defaultText(in.defaultValue)});
        const bool confirm = scenario.button && scenario.button->confirm;
        auto asked = askFields(context, tr, confirm ? tr.t("control.run.confirm.title") : scenario.name,
                               confirm ? scenario.name : QString(), fields);
        const auto answer = co_await std::move(asked);
        if (!answer || !alive) co_return std::nullopt;
        for (const Field& f : *answer) inputs[f.name.toStdString()] = typedInput(f.type, f.value);
    } else if (scenario.button && scenario.button->confirm) {
        auto asked = showControlConfirm(context, tr, tr.t("control.scenarios.menu.run"),
                                        tr.t("control.run.confirm.title"), scenario.name);
        const std::optional<bool> answer = co_await std::move(asked);
        if (answer != true || !alive) co_return std::nullopt;
    }
    try {
        auto running = container->read(controlScenariosControllerProvider.notifier())
                           .run(channelId, scenario.id, std::move(inputs), std::move(eventOutputs));
        const QString runId = co_await std::move(running);
        co_return runId;
    } catch (...) {
        const QString text = controlErrorText(tr, std::current_exception());
        if (alive) ui::showStatusToast(alive, text);
    }
    co_return std::nullopt;
}

QCoro::Task<> showRunOutput(QWidget* context, QString channelId, contracts::ControlScenarioSummary scenario) {
    QPointer<QWidget> alive(context);
    ui::Env* env = ui::findEnv(context);
    if (!env || !env->container()) co_return;
    state::ProviderContainer* container = env->container();
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    std::optional<contracts::ControlRunPayload> run = scenario.lastRun;
    const ControlScenariosState held = container->read(controlScenariosControllerProvider);
    if (const auto* latest = held.runOf(channelId, scenario.id)) run = *latest;
    if (!run || !run->trace) {
        try {
            auto got = container->read(controlScenariosControllerProvider.notifier())
                           .lastRun(channelId, scenario.id);
            auto fetched = co_await std::move(got);
            if (fetched) run = fetched;
        } catch (...) {
            if (alive) ui::showStatusToast(alive, controlErrorText(tr, std::current_exception()));
            co_return;
        }
    }
    if (!alive || !run) co_return;
    const contracts::ControlRunPayload shown = *run;
    const QString words = lastRunWords(tr, shown, QDateTime::currentDateTime());
    auto closed = ui::showAppModal<bool>(
        alive,
        [tr, shown, words, name = scenario.name](ui::Layer& modal) {
            auto* box = new QWidget;
            box->setObjectName(QStringLiteral("control-run-output"));
            auto* column = new QVBoxLayout(box);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(4);
            column->addWidget(new ui::ModalHeader(name, words));
            if (shown.error) {
                auto* error = new ui::TextBox(*shown.error, ui::TextStyle::of(13).ink(ui::Ink::danger));
                error->setObjectName(QStringLiteral("control-run-output-error"));
                column->addWidget(error);
            }
            for (const auto& line : shown.trace ? *shown.trace : json::List<contracts::ControlTraceLine>{}) {
                const ui::Ink ink = line.level == u"error" ? ui::Ink::danger
                                    : line.level == u"ok"  ? ui::Ink::accent
                                                           : ui::Ink::n300;
                ui::TextStyle style = ui::TextStyle::of(12).ink(ink);
                style.mono = true;
                auto* row = new ui::TextBox(
                    line.node ? *line.node + QStringLiteral("  ") + line.text : line.text, style);
                row->setObjectName(QStringLiteral("control-run-output-line"));
                column->addWidget(row);
            }
            ui::Layer* layer = &modal;
            auto* ok = ui::makePrimaryButton(tr.t("common.close"), [layer] { layer->close(true); });
            ok->setObjectName(QStringLiteral("control-run-output-close"));
            column->addWidget(new ui::ModalFooter({ok}));
            return box;
        },
        ui::ModalOptions{.width = 560});
    co_await std::move(closed);
}

}  // namespace talemo::control
