#include "features/control/control_scenarios/control_buttons.h"

#include <QApplication>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLineF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointingDevice>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <nlohmann/json.hpp>
#include <utility>

#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/platform/window_state.h"
#include "core/state/clock_provider.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/control/buttons/button_rules.h"
#include "features/control/buttons/quick_button.h"
#include "features/control/control_controller.h"
#include "features/control/control_scenarios/all_buttons.h"
#include "features/control/control_scenarios/control_confirm.h"
#include "features/control/control_scenarios/quick_button_form.h"
#include "features/control/control_scenarios/scenario_run_flow.h"
#include "features/control/control_scenarios_controller.h"
#include "features/control/pins/control_pins.h"
#include "features/control/scenario_graph.h"
#include "features/control/screens/control_widgets.h"
#include "features/servers/servers_controller.h"
#include "shared/error_texts/control_error_text.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/context_press.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/placement.h"
#include "shared/widgets/reorderable_list.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::control {

namespace {

constexpr int kPillHeight = 26;
constexpr int kPhonePillHeight = 36;
constexpr int kPillGap = 6;
constexpr int kPhonePillGap = 8;
constexpr qreal kFade = 44;
constexpr qreal kPhoneFade = 24;
constexpr std::chrono::milliseconds kEndMark{4000};

}  // namespace

// The mark at the start of a pill: the running dot (a pulse on the phone), the outcome, the hand or the
// plus of the add pill.
class PillMarker : public QWidget {
public:
    PillMarker() {
        setFixedSize(14, 14);
        icon_ = new ui::AppIcon(ui::AppIconName::handTap, 14, std::nullopt, this);
        icon_->setGeometry(0, 0, 14, 14);
        pulse_ = new ControlPulse(7, this);
        pulse_->hide();
    }
    void show(bool running, const std::optional<QString>& outcome, bool add, bool phone) {
        running_ = running && !phone;
        const int box = phone ? 15 : 14;
        setFixedSize(box, box);
        int size = box;
        icon_->setVisible(!running);
        pulse_->setVisible(running && phone);
        pulse_->move((box - pulse_->width()) / 2, (box - pulse_->height()) / 2);
        icon_->setColor(std::nullopt);
        if (add) {
            icon_->setIcon(ui::AppIconName::plus);
            icon_->setInk(ui::Ink::n300);
            if (phone) size = 13;
            setObjectName({});
        } else if (outcome && (phone || *outcome == u"done" || *outcome == u"failed")) {
            // The phone marks any ending but a failure with the check.
            const bool done = *outcome != u"failed";
            if (phone)
                icon_->setIcon(done ? ui::AppIconName::checkCircleFill : ui::AppIconName::xCircleFill);
            else
                icon_->setIcon(done ? ui::AppIconName::checkCircle : ui::AppIconName::xCircleFill);
            icon_->setInk(done ? ui::Ink::accent : (phone ? ui::Ink::dangerInk : ui::Ink::danger));
            if (done) icon_->setColor(ui::tokensOf(this).online);
            setObjectName(QStringLiteral("control-button-outcome:") + *outcome);
        } else {
            icon_->setIcon(ui::AppIconName::handTap);
            icon_->setInk(phone ? ui::Ink::accent200 : ui::Ink::n400);
            setObjectName({});
        }
        icon_->setSize(size);
        icon_->setGeometry((box - size) / 2, (box - size) / 2, size, size);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!running_) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::tokensOf(this).accent);
        p.drawEllipse(QRectF(3.5, 3.5, 7, 7));
    }

private:
    ui::AppIcon* icon_;
    ControlPulse* pulse_;
    bool running_ = false;
};

ButtonPill::ButtonPill(QWidget* parent) : ChromeButton(parent) {
    setFixedHeight(kPillHeight);
    setRadius(6);
    auto* row = contentLayout();
    row->setSpacing(6);
    marker_ = new PillMarker;
    row->addWidget(marker_, 0, Qt::AlignVCenter);
    label_ = new ui::TextBox({}, ui::TextStyle::of(12.5, 500).ink(ui::Ink::n100).lines(1));
    row->addWidget(label_, 0, Qt::AlignVCenter);
    ui::TextStyle timeStyle = ui::TextStyle::of(12.5).ink(ui::Ink::n400).lines(1);
    timeStyle.tabular = true;
    elapsed_ = new ui::TextBox({}, timeStyle);
    elapsed_->setObjectName(QStringLiteral("control-button-elapsed"));
    row->addWidget(elapsed_, 0, Qt::AlignVCenter);
    divider_ = new QWidget;
    divider_->setFixedSize(1, 14);
    divider_->setAutoFillBackground(false);
    row->addWidget(divider_, 0, Qt::AlignVCenter);
    stop_ = new ui::ChromeButton;
    stop_->setFixedSize(18, 18);
    stop_->setRadius(4);
    auto* square = new QWidget;
    square->setFixedSize(8, 8);
    square->setAttribute(Qt::WA_TransparentForMouseEvents);
    square->setAutoFillBackground(true);
    stop_->contentLayout()->addWidget(square, 0, Qt::AlignCenter);
    // The stop square and the divider keep their colours in their palettes: they follow a scheme change.
    ui::followScheme(square, [](QWidget* w, const ui::Tokens& t) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, t.danger);
        w->setPalette(pal);
    });
    ui::followScheme(divider_, [](QWidget* w, const ui::Tokens& t) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, ui::tint(t.accent, 0.4));
        w->setPalette(pal);
        w->setAutoFillBackground(true);
    });
    stop_->setOnTap([this] {
        if (onStop_) onStop_();
    });
    row->addWidget(stop_, 0, Qt::AlignVCenter);
    setBorderColorOf([this](const ui::Tokens& t) -> std::optional<QColor> {
        if (look_.add) return std::nullopt;
        const bool failed = look_.outcome && look_.outcome->first == u"failed";
        if (look_.phone) {
            if (failed) return ui::tint(t.danger, 0.6);
            if (look_.busy) return t.accent;
            return t.accent700;
        }
        if (look_.runningSince) return ui::tint(t.accent, 0.7);
        if (look_.busy) return t.accent;
        if (failed) return ui::tint(t.danger, 0.55);
        return t.step(700);
    });
    setBackgroundOf([this](const ui::Tokens& t) -> std::optional<QColor> {
        if (look_.add) return std::nullopt;
        const bool failed = look_.outcome && look_.outcome->first == u"failed";
        if (look_.phone) {
            if (failed) return ui::tint(t.danger, 0.14);
            if (look_.busy) return ui::tint(t.accent, 0.16);
            return ui::tint(t.accent, 0.08);
        }
        if (look_.runningSince) return ui::tint(t.accent, 0.12);
        if (look_.busy) return ui::tint(t.accent, 0.08);
        if (failed) return ui::tint(t.danger, 0.12);
        return std::nullopt;
    });
    setLook({});
}

void ButtonPill::setLook(const Look& look) {
    const bool first = look_.label.isEmpty() && !look_.add;
    if (!first && look == look_) return;
    look_ = look;
    marker_->show(bool(look.runningSince),
                  look.outcome ? std::optional<QString>(look.outcome->first) : std::nullopt, look.add,
                  look.phone);
    setFixedHeight(look.phone ? kPhonePillHeight : kPillHeight);
    setRadius(look.phone ? kPhonePillHeight / 2 : 6);
    // The phone: 14 in the strong ink (the add pill's label in the secondary one); the desktop: 12.5.
    label_->setStyle(look.phone
                         ? ui::TextStyle::of(14, 500).ink(look.add ? ui::Ink::n300 : ui::Ink::text).lines(1)
                         : ui::TextStyle::of(12.5, 500).ink(ui::Ink::n100).lines(1));
    ui::TextStyle timeStyle = look.phone ? ui::TextStyle::of(14).ink(ui::Ink::text).lines(1)
                                         : ui::TextStyle::of(12.5).ink(ui::Ink::n400).lines(1);
    timeStyle.tabular = true;
    elapsed_->setStyle(timeStyle);
    label_->setVisible(!look.add || look.phone);
    label_->setText(look.label);
    elapsed_->setVisible(bool(look.runningSince));
    const bool stop = look.runningSince && look.stop && !look.phone;
    divider_->setVisible(stop);
    stop_->setVisible(stop);
    stop_->setObjectName(look.stopKey);
    stop_->setTooltip(look.stopTip);
    if (look.phone) {
        contentLayout()->setContentsMargins(14, 0, 16, 0);
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
    } else if (look.add) {
        contentLayout()->setContentsMargins(6, 0, 6, 0);
        setFixedWidth(kPillHeight);
    } else {
        contentLayout()->setContentsMargins(9, 0, stop ? 4 : 10, 0);
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
    }
    // A failed run's error is the tooltip, even when it has none; else the row's text.
    if (look.add) {
        setTooltip(look.label);
    } else if (look.outcome && look.outcome->first == u"failed") {
        setTooltip(look.outcome->second.value_or(QString()));
    } else {
        setTooltip(look.tip.value_or(QString()));
    }
    updateGeometry();
    update();
}

void ButtonPill::setOnStop(std::function<void()> onStop) {
    onStop_ = std::move(onStop);
}

void ButtonPill::tick(std::int64_t nowMs) {
    if (look_.runningSince) elapsed_->setText(elapsedText(*look_.runningSince, nowMs));
}

void ButtonPill::setOnLongPress(std::function<void(QPoint)> onLongPress) {
    onLongPress_ = std::move(onLongPress);
    if (onLongPress_ && !longPress_) {
        longPress_ = new ui::ContextPress(this, [this](QPointF global) {
            if (!onLongPress_) return;
            held_ = true;
            onLongPress_(global.toPoint());
        });
    }
    if (longPress_) longPress_->setEnabled(bool(onLongPress_));
}

bool ButtonPill::takeHeld() {
    return std::exchange(held_, false);
}

void ButtonPill::enterEvent(QEnterEvent* event) {
    ChromeButton::enterEvent(event);
    if (onHover_) onHover_();
}

void ButtonPill::paintEvent(QPaintEvent* event) {
    if (!look_.add) {
        ChromeButton::paintEvent(event);
        return;
    }
    // The dashed square of the add pill (the dashed capsule on the phone).
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(this);
    const bool hot = state().hovered || state().pressed;
    QPen pen(hot ? t.step(300) : t.step(600), 1);
    pen.setDashPattern({4, 3.5});
    p.setPen(pen);
    p.setBrush(hot ? ui::tint(t.text, 0.06) : Qt::transparent);
    const qreal radius = look_.phone ? kPhonePillHeight / 2.0 - 0.5 : 6;
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// ---- the pull onto the rail

// Follows one press on a pill of a row without reordering: a mouse moved past the pull threshold starts the
// rail's carry at once, asked once per press. (A row that reorders tears its pills off through its list.)
class RowPull : public QObject {
public:
    RowPull(ControlButtonsRow* row, QString scenarioId, QPoint pressGlobal)
        : QObject(row), row_(row), id_(std::move(scenarioId)), press_(pressGlobal) {
        qApp->installEventFilter(this);
    }
    ~RowPull() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease) {
            deleteLater();
            return false;
        }
        if (event->type() != QEvent::MouseMove || done_ || !row_) return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!(mouse->buttons() & Qt::LeftButton)) return false;
        const QPoint at = mouse->globalPosition().toPoint();
        if (QLineF(press_, at).length() <= pullThreshold(true)) return false;
        // Asked once: a rail that declines starts no drag at all.
        done_ = true;
        row_->toRail(id_, at);
        deleteLater();
        return false;
    }

private:
    QPointer<ControlButtonsRow> row_;
    QString id_;
    QPoint press_;
    bool done_ = false;
};

void ControlButtonsRow::watchPull(const QString& scenarioId, QPoint pressGlobal, bool mouse) {
    if (!pinsOn_ || platform::isMobileShell(this)) return;
    // A row that reorders tears its pills off through its list; here only the mouse pulls.
    if ((list_->canDrag && list_->canDrag(0)) || !mouse) return;
    QPointer<ControlButtonsRow> self(this);
    QTimer::singleShot(0, this, [self, scenarioId, pressGlobal] {
        if (self && (QApplication::mouseButtons() & Qt::LeftButton))
            new RowPull(self, scenarioId, pressGlobal);
    });
}

bool ControlButtonsRow::toRail(const QString& scenarioId, QPoint global) {
    const ControlState controls = read(controlControllerProvider);
    const contracts::ControlPayload* control = controls.of(channelId_);
    if (!control) return false;
    const contracts::ControlScenarioSummary* scenario = nullptr;
    for (const auto& b : buttons_)
        if (b.id == scenarioId) scenario = &b;
    if (!scenario) return false;
    std::optional<contracts::ServerPayload> server;
    const servers::ServersState joined = read(servers::serversControllerProvider);
    for (const auto& s : joined.servers)
        if (s.id == control->serverId) server = s;
    if (!server) return false;
    contracts::ControlPinPayload pin;
    pin.scenarioId = scenarioId;
    pin.channelId = channelId_;
    pin.serverId = control->serverId;
    pin.controlName = controlName_;
    const PinTile tile{pin, *scenario, *control, *server};
    // While the rail carries the button, its pill stands faint in the row; the carry's end, however it
    // ends (dropped, Escape, cancelled, the rail gone), gives it back its full opacity.
    QPointer<ControlButtonsRow> self(this);
    const auto done = [self, scenarioId] {
        if (self && self->carrying_ == scenarioId) {
            self->carrying_.reset();
            self->markDirty();
        }
    };
    if (!read(pinRailDockProvider)->carry(pin, tile, global, done)) return false;
    list_->cancelReorder();
    carrying_ = scenarioId;
    markDirty();
    return true;
}

// ---- the row

ControlButtonsRow::ControlButtonsRow(QString channelId, QString controlName, QWidget* parent)
    : Screen(parent), channelId_(std::move(channelId)), controlName_(std::move(controlName)) {
    setObjectName(QStringLiteral("control-buttons"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("control-buttons-scroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    scroll_->setFixedHeight(kPillHeight);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    strip_ = new QWidget;
    strip_->setAutoFillBackground(false);
    auto* inner = new QHBoxLayout(strip_);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);  // each pill's slot holds the gap after it
    list_ = new ui::ReorderableList(reorder::Axis::horizontal);
    list_->setObjectName(QStringLiteral("control-buttons-list"));
    list_->onReorder = [this](int from, int to) { reorder(from, to); };
    inner->addWidget(list_);
    addPill_ = new ButtonPill;
    addPill_->setObjectName(QStringLiteral("control-button-add"));
    addPill_->setOnTap([this] { add(); });
    inner->addWidget(addPill_);
    inner->addStretch(1);
    scroll_->setWidget(strip_);
    // setWidget fills the strip's ground: the console's dock shows through instead.
    strip_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->viewport()->installEventFilter(this);
    strip_->installEventFilter(this);
    row->addWidget(scroll_, 1);
    connect(scroll_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { syncEdges(); });
    connect(scroll_->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { syncEdges(); });
    all_ = new ui::ChromeButton;
    all_->setObjectName(QStringLiteral("control-buttons-all"));
    allIcon_ = new ui::AppIcon(ui::AppIconName::squaresFour, 14);
    allIcon_->setInk(ui::Ink::n300);
    all_->contentLayout()->addWidget(allIcon_, 0, Qt::AlignCenter);
    all_->setOnTap([this] { allMenu(); });
    row->addWidget(all_);
    inner_ = inner;
    rowLayout_ = row;
    applyShell(platform::isMobileShell(this));

    auto* clock = read(state::clockProvider);
    QPointer<ControlButtonsRow> self(this);
    tick_ = clock->createTimer([self] {
        if (self) self->tickRunning();
    });
    watch(i18n::translatorProvider);
    watch(controlScenariosControllerProvider);
    watch(controlControllerProvider);
    watch(net::gatewayConnectionProvider);
    watch(state::select(controlPinsControllerProvider, [](const ControlPinsState& s) { return s.loaded; }));
    refresh();
}

ControlButtonsRow::~ControlButtonsRow() {
    *alive_ = false;
}

void ControlButtonsRow::refresh() {
    auto& c = container();
    const i18n::Translator tr = c.read(i18n::translatorProvider);
    const ControlScenariosState& scenarios = c.read(controlScenariosControllerProvider);
    const ControlState controls = c.read(controlControllerProvider);
    const contracts::ControlPayload* control = controls.of(channelId_);
    const bool phone = platform::isMobileShell(this);
    const QSet<QString> features = c.read(net::gatewayConnectionProvider).features;
    const bool pinsLoaded = c.read(controlPinsControllerProvider).loaded;
    if (!scenarios.served || !control) {
        buttons_.clear();
        setVisible(false);
        return;
    }
    applyShell(phone);
    const RowGates gates = rowGates(*control, features, phone, pinsLoaded);
    pinsOn_ = gates.pins;
    buttons_ = rowButtons(scenarios.of(channelId_), *control);
    setVisible(!buttons_.empty() || gates.addShown);
    watchEnds(buttons_);

    std::vector<QWidget*> rows;
    std::map<QString, QPointer<ButtonPill>> kept;
    std::map<QString, QPointer<QWidget>> keptSlots;
    bool anyRunning = false;
    const std::int64_t now = read(state::clockProvider)->wallNowMs();
    for (const auto& s : buttons_) {
        ButtonPill* pill = nullptr;
        if (auto it = pills_.find(s.id); it != pills_.end() && it->second) pill = it->second;
        if (!pill) {
            pill = new ButtonPill;
            pill->setObjectName(QStringLiteral("control-button:") + s.id);
        }
        const QString id = s.id;
        const bool running = s.lastRun && s.lastRun->status == u"running";
        anyRunning = anyRunning || running;
        ButtonPill::Look look;
        look.label = s.button->label;
        look.runningSince = running ? std::optional<QString>(s.lastRun->startedAt) : std::nullopt;
        look.busy = busyId_ == id || running;
        if (s.lastRun && (s.lastRun->status == u"done" || s.lastRun->status == u"failed") &&
            (!phone || endTimers_.count(id)))
            look.outcome = std::make_pair(s.lastRun->status, s.lastRun->error);
        look.stop = running && gates.stop && !phone;
        look.stopTip = tr.t("control.running.stop");
        look.stopKey = QStringLiteral("control-button-stop:") + id;
        if (!phone) look.tip = buttonTipOf(tr, s, gates.stop, commands_);
        look.phone = phone;
        pill->setLook(look);
        pill->tick(now);
        QPointer<ControlButtonsRow> self(this);
        pill->setOnTap([self, id] {
            if (!self) return;
            if (QPointer<ButtonPill> held = self->pills_[id]; held && held->takeHeld()) return;
            for (const auto& b : self->buttons_)
                if (b.id == id) {
                    QPointer<ButtonPill> p = self->pills_[id];
                    self->press(b, p ? std::optional<QRect>(ui::globalRectOf(p).toRect()) : std::nullopt);
                    return;
                }
        });
        pill->setOnSecondaryTap([self, id](QPoint at) {
            if (!self) return;
            for (const auto& b : self->buttons_)
                if (b.id == id) return self->pillMenu(b, at);
        });
        if (phone) {
            pill->setOnLongPress([self, id](QPoint at) {
                if (!self) return;
                for (const auto& b : self->buttons_)
                    if (b.id == id) return self->pillMenu(b, at);
            });
        } else {
            pill->setOnLongPress(nullptr);
        }
        pill->setOnStop([self, id] {
            if (!self) return;
            for (const auto& b : self->buttons_)
                if (b.id == id) return self->askStop(b);
        });
        if (gates.lookup) {
            pill->setOnHover([self, id] {
                if (!self) return;
                for (const auto& b : self->buttons_)
                    if (b.id == id) return self->readCommand(b);
            });
        } else {
            pill->setOnHover(nullptr);
        }
        if (carrying_ == id) {
            auto* faint = new QGraphicsOpacityEffect(pill);
            faint->setOpacity(0.35);
            pill->setGraphicsEffect(faint);
        } else if (pill->graphicsEffect()) {
            pill->setGraphicsEffect(nullptr);
        }
        if (!pill->property("pullWatched").toBool()) {
            pill->setProperty("pullWatched", true);
            pill->installEventFilter(this);
        }
        kept[id] = pill;
        // Each pill stands in its slot, followed by the row's gap; the slot is what the list moves.
        QWidget* slot = slots_[id];
        if (!slot) {
            slot = new QWidget;
            slot->setObjectName(QStringLiteral("control-button-slot:") + id);
            auto* box = new QHBoxLayout(slot);
            box->setContentsMargins(0, 0, 0, 0);
            box->setSpacing(0);
            box->addWidget(pill);
            new ui::ReorderPressRelay(pill, slot);
        }
        if (auto* box = qobject_cast<QHBoxLayout*>(slot->layout()))
            box->setContentsMargins(0, 0, phone ? kPhonePillGap : kPillGap, 0);
        keptSlots[id] = slot;
        rows.push_back(slot);
    }
    pills_ = std::move(kept);
    slots_ = std::move(keptSlots);
    reorderGate_ = gates.reorder;
    // An open all-buttons menu follows the row: its own order for the buttons it knows, new ones last.
    if (allList_) allList_->setButtons(buttons_);
    // The same pills in the same order stay as they are: setting them again would cancel a drag.
    bool same = list_->count() == static_cast<int>(rows.size());
    for (int i = 0; same && i < list_->count(); ++i)
        same = list_->row(i) == rows[static_cast<std::size_t>(i)];
    if (!same) list_->setRows(rows);
    // The strip keeps the pills' whole width, so that a row longer than its view scrolls instead of
    // squeezing.
    list_->setMinimumWidth(list_->sizeHint().width());
    const bool reorderable = gates.reorder && !phone;
    list_->canDrag = [reorderable](int) { return reorderable; };
    // In a row that reorders, a pill pulled out of the row's band tears off to the rail's pins.
    if (reorderable && pinsOn_) {
        QPointer<ControlButtonsRow> self(this);
        list_->tearOff = [self](int index, QPoint global) {
            if (!self || index < 0 || index >= self->list_->count()) return false;
            const QString slot = self->list_->row(index)->objectName();
            const QString prefix = QStringLiteral("control-button-slot:");
            return slot.startsWith(prefix) && self->toRail(slot.mid(prefix.size()), global);
        };
    } else {
        list_->tearOff = nullptr;
    }
    addPill_->setVisible(gates.addShown);
    ButtonPill::Look addLook;
    addLook.add = true;
    addLook.label = phone ? tr.t("control.buttons.add") : tr.t("control.buttons.addHint");
    addLook.phone = phone;
    addPill_->setLook(addLook);
    all_->setTooltip(tr.t("control.buttons.all"));
    all_->setVisible(buttons_.size() > 1 || canLeft_ || canRight_);
    if (anyRunning && !tick_->isActive()) tick_->start(std::chrono::milliseconds(1000), true);
    if (!anyRunning && tick_->isActive()) tick_->stop();
    QPointer<ControlButtonsRow> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) self->syncEdges();
    });
}

void ControlButtonsRow::applyShell(bool phone) {
    if (shellApplied_ && phone_ == phone) return;
    shellApplied_ = true;
    phone_ = phone;
    const int height = phone ? kPhonePillHeight : kPillHeight;
    scroll_->setFixedHeight(height);
    // The gaps between the pills are in their slots; the add pill follows the last gap.
    rowLayout_->setSpacing(phone ? kPhonePillGap : 8);
    // The desktop: a square with four squares; the phone: a round button 32 across with three dots.
    if (phone) {
        all_->setFixedSize(32, 32);
        all_->setRadius(16);
        all_->setBorderColorOf([](const ui::Tokens& t) -> std::optional<QColor> { return t.divider; });
        all_->setBackgroundOf([this](const ui::Tokens& t) -> std::optional<QColor> {
            return all_->state().hovered ? t.step(700) : t.surface;
        });
        allIcon_->setIcon(ui::AppIconName::dotsThree);
    } else {
        all_->setFixedSize(kPillHeight, kPillHeight);
        all_->setRadius(6);
        all_->setBorderColorOf([](const ui::Tokens& t) -> std::optional<QColor> { return t.step(700); });
        all_->setBackgroundOf([](const ui::Tokens&) -> std::optional<QColor> { return std::nullopt; });
        allIcon_->setIcon(ui::AppIconName::squaresFour);
    }
    // On the phone the list fills the space left of the all-buttons control.
    if (auto* stretch = inner_->itemAt(inner_->count() - 1); stretch && stretch->spacerItem())
        inner_->setStretch(inner_->count() - 1, phone ? 0 : 1);
}

void ControlButtonsRow::tickRunning() {
    const std::int64_t now = read(state::clockProvider)->wallNowMs();
    for (auto& [id, pill] : pills_)
        if (pill && pill->look().runningSince) pill->tick(now);
}

void ControlButtonsRow::watchEnds(const std::vector<contracts::ControlScenarioSummary>& buttons) {
    for (const auto& s : buttons) {
        if (!s.lastRun) continue;
        const QString signature = s.lastRun->startedAt + u'|' + s.lastRun->status;
        const auto before = seen_.find(s.id);
        const bool firstSight = before == seen_.end();
        const bool same = !firstSight && before->second == signature;
        seen_[s.id] = signature;
        if (firstSight || same || !s.lastRun->finishedAt) continue;
        const QString id = s.id;
        QPointer<ControlButtonsRow> self(this);
        auto timer = read(state::clockProvider)->createTimer([self, id] {
            if (!self) return;
            self->endTimers_.erase(id);
            self->markDirty();
        });
        timer->start(kEndMark);
        endTimers_[id] = std::move(timer);
        const auto mine = myRuns_.find(id);
        if (mine == myRuns_.end()) continue;
        if (s.lastRun->runId && *s.lastRun->runId != mine->second) continue;
        myRuns_.erase(mine);
        if (s.lastRun->status != u"failed") continue;
        const contracts::ControlScenarioSummary scenario = s;
        const QString channelId = channelId_;
        QTimer::singleShot(0, this, [self, scenario, channelId] {
            if (!self) return;
            const i18n::Translator tr = self->read(i18n::translatorProvider);
            ui::ToastOptions options;
            options.action =
                ui::StatusToastAction{tr.t("control.runOutput.open"), [self, scenario, channelId] {
                                          if (!self) return;
                                          {
                                              const state::Owner owner(self);
                                              state::spawnFor(owner)(showRunOutput(self, channelId, scenario),
                                                                     QStringLiteral("control.runOutput"));
                                          }
                                      }};
            ui::showStatusToast(self,
                                tr.t("control.buttons.failed",
                                     {{QStringLiteral("name"), scenario.name},
                                      {QStringLiteral("why"), scenario.lastRun->error.value_or(QString())}}),
                                options);
        });
    }
}

namespace {

QCoro::Task<> pressFlow(QPointer<ControlButtonsRow> row, std::shared_ptr<bool> alive, QString channelId,
                        QString controlName, contracts::ControlScenarioSummary scenario,
                        std::optional<QRect> anchor, std::function<void(std::optional<QString>)> done) {
    auto flow = runScenarioFlow(row, channelId, controlName, scenario, anchor);
    std::optional<QString> runId;
    try {
        runId = co_await std::move(flow);
    } catch (...) {
    }
    if (*alive && row) done(runId);
}

}  // namespace

void ControlButtonsRow::press(const contracts::ControlScenarioSummary& scenario,
                              std::optional<QRect> anchor) {
    const QSet<QString> features = read(net::gatewayConnectionProvider).features;
    if (scenario.lastRun && scenario.lastRun->status == u"running" &&
        features.contains(QStringLiteral("controlRunStop"))) {
        askStop(scenario);
        return;
    }
    busyId_ = scenario.id;
    markDirty();
    QPointer<ControlButtonsRow> self(this);
    const QString id = scenario.id;
    state::spawnFor(this)(pressFlow(self, alive_, channelId_, controlName_, scenario, anchor,
                                    [self, id](std::optional<QString> runId) {
                                        if (runId) self->myRuns_[id] = *runId;
                                        if (self->busyId_ == id) self->busyId_.reset();
                                        self->markDirty();
                                    }),
                          QStringLiteral("control.buttons.press"));
}

void ControlButtonsRow::askStop(const contracts::ControlScenarioSummary& scenario) {
    state::spawnFor(this)(
        confirmStopRun(this, &container(), channelId_,
                       scenario.lastRun ? scenario.lastRun->runId : std::nullopt, scenario.id, scenario.name),
        QStringLiteral("control.buttons.stop"));
}

void ControlButtonsRow::pillMenu(const contracts::ControlScenarioSummary& scenario, QPoint at) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const ControlPinsState pins = read(controlPinsControllerProvider);
    const bool pinned = pins.isPinned(scenario.id);
    const bool phone = platform::isMobileShell(this);
    QPointer<ControlButtonsRow> self(this);
    const QString channelId = channelId_;
    ui::MenuOptions options;
    options.globalPosition = QPointF(at);
    options.width = 240;
    options.sheetTitle = scenario.name;
    ui::openAdaptiveMenu(
        this,
        [self, tr, scenario, channelId, pinned, phone, loaded = pins.loaded](ui::Layer& menu) {
            std::vector<QWidget*> rows;
            ui::Layer* layer = &menu;
            rows.push_back(ui::contextMenuItem({.label = tr.t("control.runOutput.open"),
                                                .onTap =
                                                    [layer, self, scenario, channelId] {
                                                        layer->close();
                                                        if (self) {
                                                            const state::Owner owner(self);
                                                            state::spawnFor(owner)(
                                                                showRunOutput(self, channelId, scenario),
                                                                QStringLiteral("control.runOutput"));
                                                        }
                                                    },
                                                .icon = ui::AppIconName::terminalWindow,
                                                .key = QStringLiteral("control-button-menu:output")}));
            if (loaded) {
                const QString label =
                    pinned ? (phone ? tr.t("control.pins.unpinPhone") : tr.t("control.pins.unpin"))
                           : (phone ? tr.t("control.pins.pinPhone") : tr.t("control.pins.pin"));
                rows.push_back(ui::contextMenuItem(
                    {.label = label,
                     .onTap =
                         [layer, self, scenario, pinned] {
                             layer->close();
                             if (self) self->pin(scenario, !pinned);
                         },
                     .icon = pinned ? ui::AppIconName::pushPinSlash : ui::AppIconName::pin,
                     .key = pinned ? QStringLiteral("control-button-menu:unpin")
                                   : QStringLiteral("control-button-menu:pin")}));
            }
            return rows;
        },
        options);
}

namespace {

QCoro::Task<> pinFlow(QPointer<QWidget> from, state::ProviderContainer* container,
                      contracts::ControlScenarioSummary s, QString channelId, QString controlName, bool on) {
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    auto& pins = container->read(controlPinsControllerProvider.notifier());
    const state::Owner owner(pins.aliveToken());
    try {
        if (on) {
            const ControlState controls = container->read(controlControllerProvider);
            const contracts::ControlPayload* control = controls.of(channelId);
            contracts::ControlPinPayload record;
            record.scenarioId = s.id;
            record.channelId = channelId;
            record.serverId = control ? control->serverId : QString();
            record.controlName = controlName;
            auto step = state::owned(owner, pins.pin(record));
            co_await step;
        } else {
            auto step = state::owned(owner, pins.unpin(s.id));
            co_await step;
        }
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        if (from) ui::showStatusToast(from, tr.t("control.pins.saveFailed"));
    }
}

QCoro::Task<> orderFlow(QPointer<QWidget> from, state::ProviderContainer* container, QString channelId,
                        QStringList ids) {
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    try {
        auto step =
            container->read(controlScenariosControllerProvider.notifier()).orderButtons(channelId, ids);
        co_await std::move(step);
    } catch (...) {
        if (from) ui::showStatusToast(from, error_texts::controlErrorText(tr, std::current_exception()));
    }
}

QCoro::Task<> commandFlow(QPointer<ControlButtonsRow> row, state::ProviderContainer* container,
                          QString channelId, QString scenarioId, std::function<void(QString)> found) {
    try {
        auto got = container->read(controlScenariosControllerProvider.notifier()).get(channelId, scenarioId);
        const contracts::ControlScenarioDetail detail = co_await std::move(got);
        const std::optional<QString> command = firstRconCommand(ScenarioGraph::fromJson(detail.graph.json()));
        if (command && row) found(*command);
    } catch (...) {
        // No command: the tooltip names the connection.
    }
}

}  // namespace

void ControlButtonsRow::pin(const contracts::ControlScenarioSummary& scenario, bool on) {
    state::spawnFor(this)(pinFlow(this, &container(), scenario, channelId_, controlName_, on),
                          QStringLiteral("control.pins"));
}

void ControlButtonsRow::reorder(int from, int to) {
    if (from == to) return;
    QStringList ids;
    for (const auto& b : buttons_) ids << b.id;
    if (from < 0 || from >= ids.size() || to < 0 || to >= ids.size()) return;
    ids.move(from, to);
    state::spawnFor(this)(orderFlow(this, &container(), channelId_, ids),
                          QStringLiteral("control.buttons.order"));
}

void ControlButtonsRow::readCommand(const contracts::ControlScenarioSummary& scenario) {
    const QString key = commandKey(scenario);
    if (commands_.count(key)) return;
    if (std::find(scenario.connections.begin(), scenario.connections.end(), QStringLiteral("rcon")) ==
        scenario.connections.end())
        return;
    commands_[key] = std::nullopt;
    QPointer<ControlButtonsRow> self(this);
    state::spawnFor(this)(commandFlow(self, &container(), channelId_, scenario.id,
                                      [self, key](QString command) {
                                          self->commands_[key] = cutCommand(command);
                                          self->markDirty();
                                      }),
                          QStringLiteral("control.buttons.command"));
}

namespace {

// With an RCON connection the add pill asks for a quick button; the editor opens when asked for, or when
// the control has no console to send a command to.
QCoro::Task<> addFlow(QPointer<ControlButtonsRow> from, state::ProviderContainer* container,
                      QString channelId, QString controlName) {
    const ControlState controls = container->read(controlControllerProvider);
    const contracts::ControlPayload* control = controls.of(channelId);
    const QString serverId = control ? control->serverId : QString();
    bool rcon = false;
    if (control)
        for (const auto& c : control->connections)
            if (c.kind == u"rcon") rcon = true;
    const auto openEditor = [&](state::ProviderContainer& in, const std::optional<QString>& scenarioId) {
        shell_slots::openShell(shell_slots::ShellOpener::scenarioEditor, in, from,
                               {.serverId = serverId,
                                .channelId = channelId,
                                .id = scenarioId.value_or(QString()),
                                .name = controlName,
                                .section = scenarioId ? QString() : QStringLiteral("button")});
    };
    if (!rcon) {
        openEditor(*container, std::nullopt);
        co_return;
    }
    const state::OwnerToken account = container->ownerToken();
    auto asked = showQuickButtonForm(from, container, channelId, controlName);
    const std::optional<QuickButtonFormResult> got = co_await std::move(asked);
    if (!got || !got->editor || !from) co_return;
    // The form may have stood while the account went or was switched: the editor opens in the row's own.
    state::ProviderContainer* current = ui::containerStillOf(from, account);
    if (!current) co_return;
    openEditor(*current, got->scenarioId);
}

}  // namespace

void ControlButtonsRow::add() {
    state::spawnFor(this)(addFlow(QPointer<ControlButtonsRow>(this), &container(), channelId_, controlName_),
                          QStringLiteral("control.buttons.add"));
}

void ControlButtonsRow::allMenu() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    QPointer<ControlButtonsRow> self(this);
    ui::MenuOptions options;
    options.anchorRect = ui::globalRectOf(all_);
    options.grow = ui::MenuGrow::above;
    options.width = 260;
    options.sheetTitle = tr.t("control.buttons.all");
    // The rows drag into a new order only on the phone, for those who may order the buttons.
    const bool reorder = phone_ && reorderGate_;
    ui::openAdaptiveMenu(
        this,
        [self, reorder](ui::Layer& menu) -> std::vector<QWidget*> {
            if (!self) return {};
            ui::Layer* layer = &menu;
            AllButtonsList::Hooks hooks;
            hooks.pick = [layer, self](const contracts::ControlScenarioSummary& b) {
                layer->close();
                // A modal form: the menu is no place to stand beside.
                if (self) self->press(b, QRect());
            };
            hooks.menu = [layer, self](const contracts::ControlScenarioSummary& b, QPoint at) {
                layer->close();
                if (self) self->pillMenu(b, at);
            };
            hooks.order = [self](const QStringList& ids) {
                if (self) {
                    const state::Owner owner(self);
                    state::spawnFor(owner)(
                        orderFlow(QPointer<QWidget>(self.data()), &self->container(), self->channelId_, ids),
                        QStringLiteral("control.buttons.order"));
                }
            };
            auto* list = new AllButtonsList(self->buttons_, reorder, std::move(hooks));
            self->allList_ = list;
            return {list};
        },
        options);
}

void ControlButtonsRow::syncEdges() {
    QScrollBar* bar = scroll_->horizontalScrollBar();
    const bool left = bar->value() > bar->minimum() + 0.5;
    const bool right = bar->value() < bar->maximum() - 0.5;
    // The fade's mask spans the view's width: a view that changed its width needs a new one, or the part past
    // the old width stays transparent.
    const int width = scroll_->width();
    if (left == canLeft_ && right == canRight_ && width == fadeWidth_) return;
    canLeft_ = left;
    canRight_ = right;
    fadeWidth_ = width;
    if (!left && !right) {
        scroll_->setGraphicsEffect(nullptr);
    } else {
        const qreal w = std::max<qreal>(1, scroll_->width());
        const qreal f = std::clamp((phone_ ? kPhoneFade : kFade) / w, 0.0, 0.5);
        QLinearGradient mask(0, 0, w, 0);
        mask.setColorAt(0, left ? Qt::transparent : Qt::black);
        mask.setColorAt(f, Qt::black);
        mask.setColorAt(1 - f, Qt::black);
        mask.setColorAt(1, right ? Qt::transparent : Qt::black);
        auto* effect = new QGraphicsOpacityEffect(scroll_);
        effect->setOpacity(1);
        effect->setOpacityMask(QBrush(mask));
        scroll_->setGraphicsEffect(effect);
    }
    all_->setVisible(buttons_.size() > 1 || canLeft_ || canRight_);
}

bool ControlButtonsRow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (auto* pill = qobject_cast<QWidget*>(watched); pill && mouse->button() == Qt::LeftButton) {
            const QString name = pill->objectName();
            const bool byMouse = !mouse->pointingDevice() ||
                                 mouse->pointingDevice()->type() == QInputDevice::DeviceType::Mouse;
            if (name.startsWith(QStringLiteral("control-button:")))
                watchPull(name.mid(15), mouse->globalPosition().toPoint(), byMouse);
        }
    }
    if (event->type() == QEvent::Wheel && (watched == scroll_->viewport() || watched == strip_)) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        QScrollBar* bar = scroll_->horizontalScrollBar();
        // Taken only when the row is longer than its view; otherwise the page scrolls on.
        if (bar->maximum() <= bar->minimum()) return false;
        const int delta = wheel->angleDelta().x() != 0 ? wheel->angleDelta().x() : wheel->angleDelta().y();
        if (delta == 0) return false;
        bar->setValue(std::clamp(bar->value() - delta, bar->minimum(), bar->maximum()));
        return true;
    }
    if (event->type() == QEvent::Resize) syncEdges();
    return Screen::eventFilter(watched, event);
}

}  // namespace talemo::control
