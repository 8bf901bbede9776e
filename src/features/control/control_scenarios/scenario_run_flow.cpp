#include "features/control/control_scenarios/scenario_run_flow.h"

#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/gateway/gateway_port.h"
#include "core/net/net_providers.h"
#include "core/net/ops/scenario_ops.h"
#include "core/platform/window_state.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "features/control/control_scenarios/control_confirm.h"
#include "features/control/control_scenarios_controller.h"
#include "features/control/run_form/run_form.h"
#include "shared/error_texts/control_error_text.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/relative_time.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::control {

namespace {

// The starts under way, by channel id "/" scenario id.
QSet<QString>& starting() {
    static QSet<QString> keys;
    return keys;
}

// How long a scenario stays busy after its start's answer was lost, unless a run of it is reported first.
constexpr std::chrono::milliseconds kLostStartHold{20000};

}  // namespace

QCoro::Task<std::optional<QString>> runScenarioFlow(QWidget* context, QString channelId, QString controlName,
                                                    contracts::ControlScenarioSummary scenario,
                                                    std::optional<QRect> anchor, bool beside) {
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
    const state::OwnerToken account = container->ownerToken();
    Json inputs = Json::object();
    std::optional<Json> eventOutputs;
    switch (runRoadOf(scenario)) {
        case RunRoad::eventTest: {
            contracts::ControlScenarioInput message;
            message.name = QStringLiteral("Message");
            message.type = QStringLiteral("string");
            RunFormAsk ask{.controlName = controlName, .scenarioName = scenario.name, .inputs = {message}};
            ask.asEvent = eventTestName(scenario);
            ask.beside = beside;
            auto asked = showRunForm(context, tr, anchor, ask);
            const std::optional<Json> answer = co_await std::move(asked);
            if (!answer || !alive) co_return std::nullopt;
            const auto m = answer->find("Message");
            eventOutputs = Json{{"message", m != answer->end() && m->is_string() ? *m : Json("")}};
            break;
        }
        case RunRoad::form: {
            RunFormAsk ask{.controlName = controlName,
                           .scenarioName = scenario.name,
                           .inputs = std::vector<contracts::ControlScenarioInput>(scenario.inputs.begin(),
                                                                                  scenario.inputs.end()),
                           .confirm = scenario.button && scenario.button->confirm};
            ask.beside = beside;
            auto asked = showRunForm(context, tr, anchor, ask);
            std::optional<Json> answer = co_await std::move(asked);
            if (!answer || !alive) co_return std::nullopt;
            inputs = std::move(*answer);
            break;
        }
        case RunRoad::confirm: {
            auto asked = showControlConfirm(context, tr, tr.t("control.run.go"),
                                            tr.t("control.run.confirm.title"), scenario.name);
            const std::optional<bool> answer = co_await std::move(asked);
            if (answer != true) co_return std::nullopt;
            break;
        }
        case RunRoad::direct:
            break;
    }
    // A question may have stood while the account went or was switched: the run starts in the screen's own.
    state::ProviderContainer* current = ui::containerStillOf(alive, account);
    if (!current) co_return std::nullopt;
    auto& scenarios = current->read(controlScenariosControllerProvider.notifier());
    // The screen and the account's controller own the start: when either goes, the flow ends at its await.
    const state::Owner owner(context, scenarios.aliveToken());
    std::exception_ptr failure;
    try {
        auto running = state::owned(
            owner, scenarios.run(channelId, scenario.id, std::move(inputs), std::move(eventOutputs)));
        const QString runId = co_await running;
        co_return runId;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!state::caughtAs<net::GatewayAckLost>(failure)) {
        ui::showStatusToast(context, error_texts::controlErrorText(tr, failure));
        co_return std::nullopt;
    }
    // The request went out and its answer was lost: the run may be going. A second press now could run it
    // twice, so the scenario stays busy until a run of it is reported.
    ui::showStatusToast(context, tr.t("control.run.outcomeUnknown"));
    auto waiting = state::owned(owner, scenarios.awaitRunReport(channelId, scenario.id, kLostStartHold));
    co_await waiting;
    co_return std::nullopt;
}

// ---- the output

namespace {

struct OutputData {
    bool failed = false;
    QString error;
    std::optional<contracts::ControlRunPayload> run;
    std::optional<std::vector<contracts::ControlRunSummary>> history;
};

QString statusWords(const i18n::Translator& tr, const QString& status) {
    static const char* const kKeys[][2] = {
        {"done", "control.runOutput.status.done"},
        {"failed", "control.runOutput.status.failed"},
        {"running", "control.runOutput.status.running"},
        {"stopped", "control.runOutput.status.stopped"},
        {"interrupted", "control.runOutput.status.interrupted"},
    };
    for (const auto& k : kKeys)
        if (status == QLatin1String(k[0])) return tr.t(i18n::trKey(k[1]));
    return status;
}

QWidget* outputBody(const i18n::Translator& tr, const ui::Tokens& tokens, const OutputData& data,
                    std::function<void()> editor) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (data.failed) {
        auto* error = new ui::TextBox(data.error, ui::TextStyle::of(13).ink(ui::Ink::danger));
        error->setObjectName(QStringLiteral("control-run-output-error"));
        column->addWidget(error);
        return box;
    }
    if (!data.run) {
        auto* none =
            new ui::TextBox(tr.t("control.runOutput.none"), ui::TextStyle::of(13).ink(ui::Ink::n400));
        none->setObjectName(QStringLiteral("control-run-output-none"));
        column->addWidget(none);
        return box;
    }
    const contracts::ControlRunPayload& run = *data.run;
    const bool failed = run.status == u"failed";
    auto* status = new ui::TextBox(statusWords(tr, run.status),
                                   ui::TextStyle::of(14, 600).ink(failed ? ui::Ink::danger : ui::Ink::text));
    status->setObjectName(QStringLiteral("control-run-output-status"));
    column->addWidget(status);
    if (run.error) {
        auto* error = new ui::TextBox(*run.error, ui::TextStyle::of(12.5).ink(ui::Ink::n300));
        error->setObjectName(QStringLiteral("control-run-output-error"));
        column->addWidget(error);
    }
    // The trace: server text, plain, selectable, at most 320 high.
    auto* lines = new QWidget;
    auto* linesColumn = new QVBoxLayout(lines);
    linesColumn->setContentsMargins(0, 0, 0, 0);
    linesColumn->setSpacing(2);
    int count = 0;
    for (const auto& line : run.trace ? *run.trace : json::List<contracts::ControlTraceLine>{}) {
        // Errors in the danger colour, steps that went well in the success colour, the rest muted.
        ui::TextStyle style =
            line.level == u"ok"
                ? ui::TextStyle::of(12.5).ink(tokens.online)
                : ui::TextStyle::of(12.5).ink(line.level == u"error" ? ui::Ink::danger : ui::Ink::n300);
        style.mono = true;
        auto* row = new ui::TextBox(line.text, style);
        row->setObjectName(QStringLiteral("control-run-output-line"));
        linesColumn->addWidget(row);
        ++count;
    }
    linesColumn->addStretch(1);
    if (count > 0) {
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("control-run-output-trace"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setWidget(lines);
        // setWidget fills the lines' ground: the modal's surface shows through instead.
        lines->setAutoFillBackground(false);
        scroll->viewport()->setAutoFillBackground(false);
        scroll->setMaximumHeight(320);
        scroll->setMinimumHeight(std::min(320, count * 19 + 4));
        scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
        column->addWidget(scroll);
    } else {
        delete lines;
    }
    if (editor) {
        auto* open = ui::makeSecondaryButton(tr.t("control.runOutput.editor"), editor, true,
                                             ui::AppIconName::pencilSimple);
        open->setObjectName(QStringLiteral("control-run-output-editor"));
        column->addWidget(open, 0, Qt::AlignLeft);
    }
    if (data.history && data.history->size() >= 2) {
        auto* block = new QWidget;
        block->setObjectName(QStringLiteral("control-run-output-history"));
        auto* rows = new QVBoxLayout(block);
        rows->setContentsMargins(0, 4, 0, 0);
        rows->setSpacing(4);
        rows->addWidget(new ui::TextBox(tr.t("control.runOutput.history"),
                                        ui::TextStyle::of(12.5, 600).ink(ui::Ink::n200).lines(1)));
        for (const auto& past : *data.history) {
            auto* row = new QHBoxLayout;
            row->setSpacing(6);
            const bool done = past.status == u"done";
            auto* mark =
                new ui::AppIcon(done ? ui::AppIconName::checkCircle : ui::AppIconName::xCircleFill, 14);
            mark->setInk(done ? ui::Ink::accent : ui::Ink::danger);
            if (done) mark->setColor(tokens.online);
            row->addWidget(mark);
            QString text = runSummaryWhen(past.startedAt) + QStringLiteral(" · ") + past.actor.name;
            if (past.error && !past.error->isEmpty()) text += QStringLiteral(" · ") + *past.error;
            row->addWidget(new ui::TextBox(text, ui::TextStyle::of(12.5).ink(ui::Ink::n300).lines(1)), 1);
            rows->addLayout(row);
        }
        column->addWidget(block);
    }
    return box;
}

}  // namespace

QCoro::Task<> showRunOutput(QWidget* context, QString channelId, contracts::ControlScenarioSummary scenario,
                            std::optional<contracts::ControlPayload> control, QString controlName) {
    QPointer<QWidget> alive(context);
    ui::Env* env = ui::findEnv(context);
    if (!env || !env->container()) co_return;
    state::ProviderContainer* container = env->container();
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    const auto port = container->read(net::gatewayPortProvider);
    const bool withHistory = port && port->hasFeature(QStringLiteral("controlRunHistory"));
    const bool phone = platform::isMobileShell(context);
    const bool editor = control && !phone && control->readsScenarios();

    auto body = std::make_shared<QPointer<QVBoxLayout>>();
    auto layer = std::make_shared<QPointer<ui::Layer>>();
    ui::ModalOptions options;
    options.width = 520;
    ui::Layer* modal = ui::openAppModal(
        context,
        [tr, name = scenario.name, body, layer](ui::Layer& self) -> QWidget* {
            *layer = &self;
            auto* box = new QWidget;
            box->setObjectName(QStringLiteral("control-run-output"));
            auto* column = new QVBoxLayout(box);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(10);
            column->addWidget(
                new ui::ModalHeader(tr.t("control.runOutput.title", {{QStringLiteral("name"), name}})));
            auto* waiting = new ui::UploadRing(nullptr, 2);
            waiting->setFixedSize(20, 20);
            waiting->setObjectName(QStringLiteral("control-run-output-waiting"));
            column->addWidget(waiting, 0, Qt::AlignLeft);
            *body = column;
            ui::Layer* l = &self;
            auto* close = ui::makePrimaryButton(tr.t("common.close"), [l] { l->close(true); });
            close->setObjectName(QStringLiteral("control-run-output-close"));
            column->addWidget(new ui::ModalFooter({close}));
            return box;
        },
        options);
    auto closed = modal->result<bool>();

    OutputData data;
    net::ScenarioOps ops = container->read(net::scenarioOpsProvider);
    // The output is read for the account: when it goes, the output is not filled in.
    const state::OwnerToken account = container->ownerToken();
    try {
        auto got = state::owned(account, ops.controlRun(channelId, scenario.id));
        data.run = co_await got;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        data.failed = true;
        data.error = error_texts::controlErrorText(tr, std::current_exception());
    }
    if (!data.failed && data.run && withHistory) {
        try {
            auto listed = state::owned(account, ops.controlRuns(channelId, scenario.id));
            data.history = co_await listed;
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            // The history block is left out.
        }
    }
    if (*layer && *body && !(*layer)->isClosed()) {
        QVBoxLayout* column = *body;
        if (QLayoutItem* item = column->itemAt(1); item && item->widget()) item->widget()->hide();
        std::function<void()> open;
        if (editor && data.run) {
            const QString serverId = control->serverId;
            const QString id = scenario.id;
            // A run that did not end well opens the editor at the node where it stopped.
            const std::optional<QString> focus = outputFocusNode(*data.run);
            const QString section = focus ? QStringLiteral("node:") + *focus : QString();
            auto closeIt = layer;
            QPointer<QWidget> opener(alive);
            open = [container, account, closeIt, opener, serverId, channelId, id, controlName, section] {
                // Opened from the window: the output's own opener may be gone by then, and so may the
                // account.
                QPointer<QWidget> from = opener ? opener->window() : nullptr;
                if (*closeIt) (*closeIt)->close(true);
                if (!from || !account.alive()) return;
                shell_slots::openShell(shell_slots::ShellOpener::scenarioEditor, *container, from,
                                       {.serverId = serverId,
                                        .channelId = channelId,
                                        .id = id,
                                        .name = controlName,
                                        .section = section});
            };
        }
        column->insertWidget(2, outputBody(tr, ui::tokensOf(column->parentWidget()), data, open));
    }
    co_await std::move(closed);
}

}  // namespace talemo::control
