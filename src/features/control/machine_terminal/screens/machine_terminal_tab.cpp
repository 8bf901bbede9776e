#include "features/control/machine_terminal/screens/machine_terminal_tab.h"

#include <QClipboard>
#include <QDateTime>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/state/clock.h"
#include "features/control/control_grounds.h"
#include "features/control/machine_terminal/machine_terminal_session.h"
#include "features/control/machine_terminal/screens/terminal_lead.h"
#include "features/control/machine_terminal/screens/terminal_view.h"
#include "features/control/machine_terminal/terminal_rules.h"
#include "features/control/machines/machine_format.h"
#include "features/control/machines/screens/machine_kit.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::control {

namespace {

const ControlGrounds& groundsOf(const QWidget* w) {
    return ControlGrounds::of(ui::tokensOf(w).steps());
}

QColor withAlpha(QColor c, qreal a) {
    c.setAlphaF(c.alphaF() * a);
    return c;
}

// The 36 px strip above an ended shell: neutral, or the away colour when the end warns.
class TerminalEndStrip : public QWidget {
public:
    explicit TerminalEndStrip(QWidget* parent) : QWidget(parent) { setFixedHeight(36); }
    void setAlarming(bool on) {
        if (alarming_ == on) return;
        alarming_ = on;
        update();
    }
    bool alarming() const { return alarming_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const ui::Tokens& t = ui::tokensOf(this);
        if (alarming_) {
            p.fillRect(rect(), withAlpha(t.afk, 0.10));
            p.setPen(withAlpha(t.afk, 0.40));
            p.drawLine(0, height() - 1, width(), height() - 1);
            p.drawLine(0, 0, width(), 0);
        } else {
            p.fillRect(rect(), QColor::fromRgba(groundsOf(this).card));
            p.setPen(t.divider);
            p.drawLine(0, height() - 1, width(), height() - 1);
        }
    }

private:
    bool alarming_ = false;
};

// The intro's icon in a rounded square.
class TerminalIconSquare : public QWidget {
public:
    explicit TerminalIconSquare(QWidget* parent) : QWidget(parent) {
        setFixedSize(48, 48);
        auto* icon = new ui::AppIcon(ui::AppIconName::terminalWindow, 24, std::nullopt, this);
        icon->setInk(ui::Ink::n200);
        icon->setGeometry(12, 12, 24, 24);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(groundsOf(this).card));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};

// Centred words of a tab that has no machine to show.
ui::TextBox* centredWords(QWidget* parent) {
    auto* w = new ui::TextBox({}, ui::TextStyle::of(13).ink(ui::Ink::n400).aligned(Qt::AlignCenter), parent);
    w->setObjectName(QStringLiteral("control-term-none"));
    return w;
}

QString clockOf(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(QStringLiteral("HH:mm"));
}

}  // namespace

MachineTerminalTab::MachineTerminalTab(Inputs inputs, QWidget* parent)
    : Screen(parent), in_(std::move(inputs)) {
    setObjectName(QStringLiteral("control-term"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    watch(i18n::translatorProvider);
    watch(serverMachinesProvider(in_.machines));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    words_ = centredWords(this);
    column_->addWidget(words_, 1);
    buildIntro();
    buildLive();
    if (in_.session) {
        QPointer<MachineTerminalTab> self(this);
        listener_ = in_.session->listen([self] {
            if (self) self->sessionChanged();
        });
    }
    refresh();
}

MachineTerminalTab::~MachineTerminalTab() {
    if (in_.session) in_.session->unlisten(listener_);
}

TerminalView* MachineTerminalTab::view() const {
    return view_;
}

void MachineTerminalTab::setPreferred(std::optional<QString> preferred) {
    if (preferred == in_.preferred) return;
    in_.preferred = std::move(preferred);
    markDirty();
}

void MachineTerminalTab::focusTerminal() {
    if (view_ && in_.session && in_.session->phase() == TerminalPhase::live && isVisible())
        view_->setFocus(Qt::OtherFocusReason);
}

void MachineTerminalTab::sessionChanged() {
    markDirty();
    if (in_.session && in_.session->phase() == TerminalPhase::live && isVisible()) {
        refresh();
        if (view_) view_->setFocus(Qt::OtherFocusReason);
    }
}

void MachineTerminalTab::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(groundsOf(this).console));
}

std::vector<contracts::MachinePayload> MachineTerminalTab::visibleMachines() const {
    const MachinesState s = read(serverMachinesProvider(in_.machines));
    std::vector<contracts::MachinePayload> out = machinesOfControl(s.machines, in_.channelId);
    std::erase_if(out, [](const contracts::MachinePayload& m) { return m.removedOnMachineAt.has_value(); });
    return out;
}

std::optional<contracts::MachinePayload> MachineTerminalTab::shownMachine(
    const std::vector<contracts::MachinePayload>& visible) const {
    auto byId = [&](const std::optional<QString>& id) -> std::optional<contracts::MachinePayload> {
        if (!id) return std::nullopt;
        for (const auto& m : visible)
            if (m.id == *id) return m;
        return std::nullopt;
    };
    const MachineTerminalSession* s = in_.session.get();
    if (s && s->terminal() && !(s->end() && s->end()->reason == u"refused")) return byId(s->agentId());
    if (auto m = byId(in_.preferred ? in_.preferred : (s ? s->agentId() : std::nullopt))) return m;
    for (const auto& m : visible)
        if (m.online) return m;
    if (!visible.empty()) return visible.front();
    return std::nullopt;
}

void MachineTerminalTab::openShown() {
    if (!in_.session) return;
    const auto machine = shownMachine(visibleMachines());
    if (!machine || !machine->online) return;
    in_.session->open(*machine);
}

void MachineTerminalTab::buildIntro() {
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("control-term-intro"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);
    auto* box = new QWidget(page);
    box->setFixedWidth(470);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    col->addWidget(new TerminalIconSquare(box), 0, Qt::AlignHCenter);
    auto* title = new ui::TextBox({}, ui::TextStyle::of(18, 600).aligned(Qt::AlignHCenter), box);
    title->setObjectName(QStringLiteral("control-term-title"));
    col->addWidget(title);
    auto* about = new ui::TextBox(
        {}, ui::TextStyle::of(13.5, 400, 1.45).ink(ui::Ink::n300).aligned(Qt::AlignHCenter), box);
    about->setObjectName(QStringLiteral("control-term-about"));
    col->addWidget(about);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addStretch(1);
    pick_ = new TerminalMachineButton({36, 12, 10, 8, 8, 15, 13.5, 500, 220, true},
                                      QStringLiteral("control-term-pick"),
                                      QStringLiteral("control-term-pick-name"), box);
    pick_->button()->setOnTap([this] {
        const auto visible = visibleMachines();
        const auto shown = shownMachine(visible);
        TerminalPickerOptions options;
        options.machines = visible;
        options.onAllMachines = in_.onOpenMachines;
        options.onPick = in_.onPick;
        if (shown) options.current = shown->id;
        ui::ChromeButton* b = pick_->button();
        showTerminalMachines(this, QRectF(QRect(b->mapToGlobal(QPoint(0, 0)), b->size())), std::move(options),
                             read(i18n::translatorProvider));
    });
    row->addWidget(pick_);
    open_ = new ui::AppButton(read(i18n::translatorProvider).t("control.term.open"), {},
                              machineButton(ui::AppButtonKind::primary, ui::AppButtonSize::medium), box);
    open_->setObjectName(QStringLiteral("control-term-open"));
    row->addWidget(open_);
    row->addStretch(1);
    col->addLayout(row);
    away_ = new QWidget(box);
    away_->setObjectName(QStringLiteral("control-term-away"));
    auto* awayRow = new QHBoxLayout(away_);
    awayRow->setContentsMargins(0, 0, 0, 0);
    awayRow->setSpacing(6);
    awayRow->addStretch(1);
    auto* plugs = new ui::AppIcon(ui::AppIconName::plugs, 14, std::nullopt, away_);
    plugs->setFixedSize(14, 14);
    plugs->setInk(ui::Ink::n400);
    awayRow->addWidget(plugs, 0, Qt::AlignVCenter);
    awayText_ = new ui::TextBox({}, ui::TextStyle::of(12.5).ink(ui::Ink::n400).lines(1), away_);
    awayRow->addWidget(awayText_, 0, Qt::AlignVCenter);
    awayRow->addStretch(1);
    col->addWidget(away_);
    account_ = new ui::TextBox({}, ui::TextStyle::of(12.5).ink(ui::Ink::n400).aligned(Qt::AlignHCenter), box);
    account_->setObjectName(QStringLiteral("control-term-account"));
    col->addWidget(account_);
    failure_ = new ui::TextBox({}, ui::TextStyle::of(13).lines(1).aligned(Qt::AlignHCenter), box);
    failure_->setObjectName(QStringLiteral("control-term-failure"));
    col->addWidget(failure_);
    // Centred by stretches, not by an alignment, so the wrapped texts get their height for the width.
    auto* centre = new QHBoxLayout;
    centre->addStretch(1);
    centre->addWidget(box);
    centre->addStretch(1);
    outer->addLayout(centre);
    outer->addStretch(1);
    scroll->setWidget(page);
    intro_ = scroll;
    column_->addWidget(intro_, 1);
}

void MachineTerminalTab::buildLive() {
    live_ = new QWidget(this);
    auto* col = new QVBoxLayout(live_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* strip = new TerminalEndStrip(live_);
    strip->setObjectName(QStringLiteral("control-term-end"));
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(16, 0, 12, 0);
    stripRow->setSpacing(8);
    stripIcon_ = new ui::AppIcon(ui::AppIconName::terminalWindow, 15, std::nullopt, strip);
    stripIcon_->setFixedSize(15, 15);
    stripRow->addWidget(stripIcon_, 0, Qt::AlignVCenter);
    stripWords_ = new ui::TextBox({}, ui::TextStyle::of(13).lines(1), strip);
    stripWords_->setObjectName(QStringLiteral("control-term-end-words"));
    stripRow->addWidget(stripWords_, 1, Qt::AlignVCenter);
    again_ = new ui::AppButton(read(i18n::translatorProvider).t("control.term.again"), {},
                               machineButton(ui::AppButtonKind::outline, ui::AppButtonSize::compact,
                                             ui::AppIconName::arrowClockwise),
                               strip);
    again_->setObjectName(QStringLiteral("control-term-again"));
    stripRow->addWidget(again_, 0, Qt::AlignVCenter);
    strip_ = strip;
    col->addWidget(strip_);
    stack_ = new QWidget(live_);
    auto* grid = new QGridLayout(stack_);
    grid->setContentsMargins(0, 0, 0, 0);
    cover_ = new QWidget(stack_);
    cover_->setObjectName(QStringLiteral("control-term-opening"));
    cover_->setAutoFillBackground(true);
    auto* coverCol = new QVBoxLayout(cover_);
    coverCol->addStretch(1);
    auto* ring = new ui::SpinningIcon(ui::AppIconName::circleNotch, 22, ui::tokensOf(this).accent);
    ring->setFixedSize(22, 22);
    coverCol->addWidget(ring, 0, Qt::AlignHCenter);
    coverText_ =
        new ui::TextBox({}, ui::TextStyle::of(13).ink(ui::Ink::n300).aligned(Qt::AlignHCenter), cover_);
    coverCol->addWidget(coverText_);
    coverCol->addStretch(1);
    grid->addWidget(cover_, 0, 0);
    col->addWidget(stack_, 1);
    column_->addWidget(live_, 1);
}

void MachineTerminalTab::refresh() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const MachinesState s = read(serverMachinesProvider(in_.machines));
    const auto visible = visibleMachines();
    const auto machine = shownMachine(visible);
    const MachineTerminalSession* session = in_.session.get();
    QWidget* show = nullptr;
    if (s.failure && s.machines.empty()) {
        words_->setText(*s.failure == MachinesFailure::forbidden ? tr.t("control.term.end.access")
                                                                 : tr.t("control.term.listFailed"));
        show = words_;
    } else if (!visible.empty()) {
        const bool intro =
            !session || !session->terminal() || (session->end() && session->end()->reason == u"refused");
        if (intro) {
            refreshIntro(machine, visible);
            show = intro_;
        } else {
            refreshLive(machine);
            show = live_;
        }
    } else {
        words_->setText(s.loaded ? tr.t("control.term.noMachines") : tr.t("control.term.loading"));
        show = words_;
    }
    for (QWidget* w : {static_cast<QWidget*>(words_), intro_, live_}) w->setVisible(w == show);
}

void MachineTerminalTab::refreshIntro(const std::optional<contracts::MachinePayload>& machine,
                                      const std::vector<contracts::MachinePayload>&) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const MachineTerminalSession* session = in_.session.get();
    intro_->findChild<ui::TextBox*>(QStringLiteral("control-term-title"))
        ->setText(tr.t("control.term.title"));
    intro_->findChild<ui::TextBox*>(QStringLiteral("control-term-about"))
        ->setText(tr.t("control.term.about"));
    pick_->setMachine(machine ? machine->name : QString(), machine);
    open_->setLabel(tr.t("control.term.open"));
    const bool canOpen =
        machine && machine->online && !(session && session->phase() == TerminalPhase::opening);
    open_->setOnTap(canOpen ? std::function<void()>([this] { openShown(); }) : std::function<void()>());
    const bool offline = machine && !machine->online;
    away_->setVisible(offline);
    account_->setVisible(!offline);
    if (offline) {
        const auto seen = machineTimeMs(machine->lastSeenAt);
        const std::int64_t now = ui::kitClock().wallNowMs();
        awayText_->setText(
            seen ? tr.t("control.term.away", {{"span", machineAwaySpan((now - *seen) / 1000, tr)}})
                 : tr.t("control.term.awayPlain"));
    } else {
        const QString account =
            machine && machine->facts ? machine->facts->account.value_or(QString()).trimmed() : QString();
        account_->setText(account.isEmpty() ? tr.t("control.term.accountPlain")
                                            : tr.t("control.term.account", {{"account", account}}));
    }
    const bool ended = session && session->end();
    failure_->setVisible(ended);
    if (ended) {
        failure_->setText(terminalEndWords(tr, *session->end()));
        failure_->setStyle(
            ui::TextStyle::of(13)
                .lines(1)
                .aligned(Qt::AlignHCenter)
                .ink(QColor::fromRgba(groundsOf(this).signal(ui::tokensOf(this).danger.rgba()))));
    }
}

void MachineTerminalTab::refreshLive(const std::optional<contracts::MachinePayload>& machine) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    MachineTerminalSession* session = in_.session.get();
    TerminalModel* model = session->terminal();
    if (!view_ || viewModel_ != model->identity()) {
        if (view_) view_->deleteLater();
        view_ = new TerminalView(model, stack_);
        view_->setObjectName(QStringLiteral("control-term-view:") + QString::number(model->identity()));
        viewModel_ = model->identity();
        fade_ = new QGraphicsOpacityEffect(view_);
        view_->setGraphicsEffect(fade_);
        std::weak_ptr<MachineTerminalSession> weak = in_.session;
        view_->onPaste = [weak](const QString& text) {
            if (auto s = weak.lock()) s->paste(text);
        };
        view_->onSecondary = [this](QPoint global) { secondary(global); };
        static_cast<QGridLayout*>(stack_->layout())->addWidget(view_, 0, 0);
        // At the stack's size from the start: output that comes before the layout pass must not be laid
        // out at a new widget's small default size (the screen does not reflow).
        view_->setGeometry(stack_->rect());
        cover_->raise();
        view_->show();
        view_->setFocus(Qt::OtherFocusReason);
    }
    view_->setTheme(terminalThemeOf(groundsOf(this).steps()));
    const TerminalPhase phase = session->phase();
    view_->setReadOnly(phase != TerminalPhase::live);
    const bool ended = session->end().has_value();
    fade_->setOpacity(ended ? 0.5 : 1.0);
    fade_->setEnabled(ended);
    cover_->setVisible(phase == TerminalPhase::opening);
    QPalette pal = cover_->palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(groundsOf(this).console));
    cover_->setPalette(pal);
    if (phase == TerminalPhase::opening) {
        QString shell = session->shell();
        if (shell.isEmpty()) {
            const QString os = machine && machine->facts ? machine->facts->os.toLower() : QString();
            shell =
                os.contains(QLatin1String("windows")) ? QStringLiteral("PowerShell") : QStringLiteral("bash");
        }
        coverText_->setText(
            tr.t("control.term.starting", {{"shell", shell}, {"machine", session->machineName()}}));
    }
    strip_->setVisible(ended);
    if (ended) {
        const TerminalEnd& end = *session->end();
        const bool alarming = terminalEndAlarming(end);
        static_cast<TerminalEndStrip*>(strip_)->setAlarming(alarming);
        stripIcon_->setIcon(alarming ? ui::AppIconName::plugs : ui::AppIconName::terminalWindow);
        if (alarming)
            stripIcon_->setColor(QColor::fromRgba(groundsOf(this).signal(ui::tokensOf(this).afk.rgba())));
        else
            stripIcon_->setInk(ui::Ink::n300);
        const QString what = terminalEndWords(tr, end);
        stripWords_->setText(
            session->endedAtMs()
                ? tr.t("control.term.end.strip", {{"what", what}, {"time", clockOf(*session->endedAtMs())}})
                : tr.t("control.term.end.stripPlain", {{"what", what}}));
        again_->setLabel(tr.t("control.term.again"));
        const bool canOpen = machine && machine->online;
        again_->setOnTap(canOpen ? std::function<void()>([this] { openShown(); }) : std::function<void()>());
    }
}

void MachineTerminalTab::secondary(QPoint) {
    if (!in_.session || !in_.session->terminal() || !view_) return;
    if (view_->hasSelection()) {
        const QString text = view_->selectedText();
        view_->clearSelection();
        if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
        return;
    }
    const QString text = QGuiApplication::clipboard()->text();
    if (!text.isEmpty()) in_.session->paste(text);
}

}  // namespace talemo::control
