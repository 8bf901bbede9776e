#include "features/control/screens/running_strip.h"

#include <QCoroTask>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>

#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/clock.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/control/console/run_texts.h"
#include "features/control/control_controller.h"
#include "features/control/control_scenarios_controller.h"
#include "features/control/screens/control_widgets.h"
#include "features/control/screens/feed_rows.h"
#include "shared/error_texts/control_error_text.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::control {

const contracts::ControlScenarioSummary* runningScenario(
    const std::vector<contracts::ControlScenarioSummary>& scenarios) {
    const contracts::ControlScenarioSummary* best = nullptr;
    std::int64_t bestAt = 0;
    for (const auto& s : scenarios) {
        if (!s.lastRun || s.lastRun->status != u"running") continue;
        const std::int64_t at =
            instantMs(s.lastRun->startedAt).value_or(std::numeric_limits<std::int64_t>::min());
        if (!best || at > bestAt) {
            best = &s;
            bestAt = at;
        }
    }
    return best;
}

bool runStopAllowed(const contracts::ControlScenarioSummary& scenario,
                    const contracts::ControlPayload& control, bool serverStopsRuns) {
    if (!serverStopsRuns) return false;
    if (scenario.button) return scenario.pressableIn(control);
    return control.readsScenarios();
}

ControlRunningStrip::ControlRunningStrip(QString channelId, QWidget* parent)
    : Screen(parent), channelId_(std::move(channelId)) {
    setObjectName(QStringLiteral("control-running"));
    setMinimumHeight(46);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 8, 0);
    row->setSpacing(10);
    pulse_ = new ControlPulse(8);
    row->addWidget(pulse_, 0, Qt::AlignVCenter);
    line_ = new ui::TextBox({}, ui::TextStyle::of(13).lines(1).ink(ui::Ink::n100));
    line_->setObjectName(QStringLiteral("control-running-line"));
    line_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(line_, 1, Qt::AlignVCenter);
    stop_ = new ui::ChromeButton;
    stop_->setObjectName(QStringLiteral("control-running-stop"));
    stop_->setRadius(8);
    stop_->setFixedHeight(32);
    stop_->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.step(700)); });
    stop_->contentLayout()->setContentsMargins(9, 0, 11, 0);
    stop_->contentLayout()->setSpacing(6);
    auto* icon = new ui::AppIcon(ui::AppIconName::stop, 13);
    icon->setFixedSize(13, 13);
    icon->setInk(ui::Ink::n200);
    stop_->contentLayout()->addWidget(icon, 0, Qt::AlignVCenter);
    stopLabel_ = new ui::TextBox({}, ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n100));
    stop_->contentLayout()->addWidget(stopLabel_, 0, Qt::AlignVCenter);
    row->addWidget(stop_, 0, Qt::AlignVCenter);
    const QString id = channelId_;
    watch(state::select(controlScenariosControllerProvider,
                        [id](const ControlScenariosState& s) { return s.of(id); }));
    watch(state::select(controlControllerProvider, [id](const ControlState& s) {
        const auto* c = s.of(id);
        return c ? std::optional<contracts::ControlPayload>(*c) : std::nullopt;
    }));
    watch(state::select(net::gatewayConnectionProvider, [](const net::GatewayConnectionState& s) {
        return s.features.contains(QStringLiteral("controlRunStop"));
    }));
    watch(i18n::translatorProvider);
    refresh();
}

ControlRunningStrip::~ControlRunningStrip() {
    *alive_ = false;
}

bool ControlRunningStrip::ticking() const {
    return ticker_ && ticker_->isActive();
}

void ControlRunningStrip::refresh() {
    // The state is a copy: a reference into the read's temporary would dangle.
    const ControlScenariosState held = read(controlScenariosControllerProvider);
    const auto& scenarios = held.of(channelId_);
    const auto* running = runningScenario(scenarios);
    const ControlState cs = read(controlControllerProvider);
    const contracts::ControlPayload* control = cs.of(channelId_);
    if (!running || !control) {
        ticker_.reset();
        hide();
        return;
    }
    if (!ticker_) {
        ticker_ = ui::kitClock().createTimer([this] { markDirty(); });
        ticker_->start(std::chrono::seconds(1), true);
    }
    const i18n::Translator tr = read(i18n::translatorProvider);
    const auto start = instantMs(running->lastRun->startedAt);
    const std::int64_t seconds = start ? runClockSeconds(*start, ui::kitClock().wallNowMs()) : 0;
    QString text = tr.t("control.running.title", {{QStringLiteral("name"), running->name},
                                                  {QStringLiteral("time"), runClockText(seconds)}});
    if (running->lastRun->current && !running->lastRun->current->isEmpty())
        text += QStringLiteral(" ") +
                tr.t("control.running.at", {{QStringLiteral("node"), *running->lastRun->current}});
    line_->setText(feedDisplayText(text));
    const bool stops = runStopAllowed(
        *running, *control,
        read(net::gatewayConnectionProvider).features.contains(QStringLiteral("controlRunStop")));
    stop_->setVisible(stops);
    stopLabel_->setText(tr.t("control.running.stop"));
    const contracts::ControlScenarioSummary shown = *running;
    stop_->setOnTap(stopping_ ? std::function<void()>{}
                              : std::function<void()>([this, shown] { stop(shown); }));
    show();
}

void ControlRunningStrip::paintEvent(QPaintEvent*) {
    const ui::Tokens& t = ui::tokensOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(t.step(800), 1));
    p.setBrush(t.surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

namespace {
QCoro::Task<> runStop(QPointer<ControlRunningStrip> strip, std::shared_ptr<bool> alive,
                      ControlScenariosController* controller, QString channelId, std::optional<QString> runId,
                      QString scenarioId, i18n::Translator tr, std::function<void()> done) {
    try {
        auto task = controller->stopRun(channelId, runId, scenarioId);
        co_await std::move(task);
    } catch (...) {
        if (*alive && strip)
            ui::showStatusToast(strip, error_texts::controlErrorText(tr, std::current_exception()));
    }
    if (*alive && strip) done();
}
}  // namespace

void ControlRunningStrip::stop(const contracts::ControlScenarioSummary& scenario) {
    if (stopping_) return;
    stopping_ = true;
    markDirty();
    QPointer<ControlRunningStrip> self(this);
    auto task = runStop(self, alive_, &container().read(controlScenariosControllerProvider.notifier()),
                        channelId_, scenario.lastRun ? scenario.lastRun->runId : std::nullopt, scenario.id,
                        read(i18n::translatorProvider), [self] {
                            if (!self) return;
                            self->stopping_ = false;
                            self->markDirty();
                        });
    state::spawnFor(this)(std::move(task), QStringLiteral("control.run.stop"));
}

}  // namespace talemo::control
