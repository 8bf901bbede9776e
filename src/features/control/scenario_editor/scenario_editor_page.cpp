#include "features/control/scenario_editor/scenario_editor_page.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/platform/preferences.h"
#include "core/platform/window_state.h"
#include "core/state/clock_provider.h"
#include "core/state/leave_guards.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/control/buttons/button_rules.h"
#include "features/control/control_controller.h"
#include "features/control/control_scenarios/control_confirm.h"
#include "features/control/control_scenarios/scenario_card_chip.h"
#include "features/control/control_scenarios/scenario_icons.h"
#include "features/control/control_scenarios/scenario_run_flow.h"
#include "features/control/control_scenarios/workshop_entry.h"
#include "features/control/control_scenarios_controller.h"
#include "features/control/dialogs/control_settings_layer.h"
#include "features/control/editor/editor_choosers.h"
#include "features/control/editor/editor_chrome.h"
#include "features/control/editor/editor_chrome_views.h"
#include "features/control/editor/output_panel.h"
#include "features/control/scenario/scenario_edits.h"
#include "features/control/scenario/scenario_pins.h"
#include "features/control/scenario_editor/editor_left_panel.h"
#include "features/control/scenario_editor/editor_output_panel.h"
#include "features/control/scenario_editor/editor_properties_panel.h"
#include "features/control/scenario_editor/graph_canvas.h"
#include "features/control/scenario_editor/left_panel.h"
#include "features/control/scenario_editor/model/value_rules.h"
#include "features/control/scenario_editor/node_run_form.h"
#include "features/control/scenario_editor/node_search.h"
#include "features/control/workshop/workshop_controller.h"
#include "features/servers/servers_controller.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/drag_session.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::control {

namespace {

constexpr int kHead = 48;

// The grip of a value row: six dots; a press on it begins dragging the value.
class ValueGrip : public QWidget {
public:
    explicit ValueGrip(std::function<void(QWidget*, QPoint)> onPress) : onPress_(std::move(onPress)) {
        setFixedSize(12, 20);
        setCursor(Qt::OpenHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::tokensOf(this).step(500));
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 2; ++col) p.drawEllipse(QPointF(3.5 + col * 5, 5 + row * 5), 1.3, 1.3);
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
        e->accept();
        if (onPress_) onPress_(this, e->position().toPoint());
    }

private:
    std::function<void(QWidget*, QPoint)> onPress_;
};

Modifiers modifiersNow() {
    const auto mods = QGuiApplication::keyboardModifiers();
    if (mods & (Qt::ControlModifier | Qt::MetaModifier)) return Modifiers::ctrl;
    if (mods & Qt::ShiftModifier) return Modifiers::shift;
    return Modifiers::none;
}

ui::TextBox* text(const QString& value, ui::TextStyle style, const QString& key = {}) {
    auto* box = new ui::TextBox(value, style);
    if (!key.isEmpty()) box->setObjectName(key);
    return box;
}

// A menu of one action, a separator and a dangerous delete, 200 wide at a global point, titled on the phone
// sheet; rows keyed `prefix` + ":" + `action` and `prefix` + ":delete". 0 for the action, 1 for delete, none
// when dismissed.
QCoro::Task<std::optional<int>> actionOrDelete(QWidget* context, QPointF at, QString title, QString prefix,
                                               QString action, QString actionLabel,
                                               ui::AppIconName actionIcon, QString deleteLabel) {
    ui::MenuRows rows = [prefix, action, actionLabel, actionIcon, deleteLabel](ui::Layer& menu) {
        std::vector<QWidget*> out;
        ui::MenuItem first;
        first.key = prefix + u':' + action;
        first.label = actionLabel;
        first.icon = actionIcon;
        first.onTap = [&menu] { menu.close(0); };
        out.push_back(ui::contextMenuItem(std::move(first)));
        out.push_back(ui::contextMenuSeparator());
        ui::MenuItem remove;
        remove.key = prefix + QStringLiteral(":delete");
        remove.label = deleteLabel;
        remove.icon = ui::AppIconName::trash;
        remove.danger = true;
        remove.onTap = [&menu] { menu.close(1); };
        out.push_back(ui::contextMenuItem(std::move(remove)));
        return out;
    };
    ui::MenuOptions options;
    options.globalPosition = at;
    options.align = ui::AnchoredAlign::start;
    options.width = 200;
    options.sheetTitle = title;
    co_return co_await ui::showAdaptiveMenu<int>(context, std::move(rows), options);
}

TopButtonOptions topButton(const QString& label, std::optional<ui::AppIconName> icon = std::nullopt) {
    TopButtonOptions o;
    o.label = label;
    o.icon = icon;
    return o;
}

}  // namespace

struct ScenarioEditorPage::Parts {
    QWidget* head = nullptr;
    ui::ChromeButton* backButton = nullptr;
    QWidget* way = nullptr;
    ui::TextBox* controlName = nullptr;
    ui::TextBox* scenarios = nullptr;
    ui::ChromeButton* titleButton = nullptr;
    ui::TextBox* title = nullptr;
    ui::AppIcon* pencil = nullptr;
    QLineEdit* nameField = nullptr;
    QWidget* cardSlot = nullptr;
    StatePill* pill = nullptr;
    TopButton* stop = nullptr;
    QWidget* stopGap = nullptr;
    TopButton* run = nullptr;
    QWidget* publishGap = nullptr;
    TopButton* publish = nullptr;
    ScenarioCardChip* cardChip = nullptr;
    QWidget* divider = nullptr;
    ui::ClassicSwitch* enabled = nullptr;
    ui::TextBox* enabledLabel = nullptr;
    TopButton* save = nullptr;

    QWidget* body = nullptr;
    ui::TextBox* status = nullptr;
    EditorLeftPanel* left = nullptr;
    EditorPropertiesPanel* right = nullptr;
    GraphCanvas* canvas = nullptr;
    EditorOutputPanel* bottom = nullptr;
    SidePanelGrip* leftGrip = nullptr;
    SidePanelGrip* rightGrip = nullptr;

    // Side grip drags.
    std::optional<double> leftDrag, rightDrag;
    std::optional<std::pair<double, double>> sideStart;
    QHash<QString, QString> labels;
    std::uint64_t labelsRevision = 0;
    PropChoices choices;
};

ScenarioEditorPage* openEditorPage(QWidget* inWindow) {
    if (!inWindow) return nullptr;
    ui::Layer* layer = ui::envOf(inWindow).layers().find(QStringLiteral("control-editor"));
    return dynamic_cast<ScenarioEditorPage*>(layer);
}

ScenarioEditorPage::ScenarioEditorPage(state::ProviderContainer& graph, EditorInputs inputs)
    : ui::PageLayer(QStringLiteral("control-editor")), graph_(graph), ui_(std::make_unique<Parts>()) {
    setObjectName(QStringLiteral("control-editor"));
    setFocusPolicy(Qt::StrongFocus);
    const QPointer<ScenarioEditorPage> self(this);
    model_ = std::make_unique<ScenarioEditorModel>(
        graph, std::move(inputs),
        ScenarioEditorModel::Hooks{.redraw =
                                       [self] {
                                           if (!self || self->refreshQueued_) return;
                                           self->refreshQueued_ = true;
                                           QTimer::singleShot(0, self.data(), [self] {
                                               if (!self) return;
                                               self->refreshQueued_ = false;
                                               self->refresh();
                                           });
                                       },
                                   .toast =
                                       [self](const QString& t) {
                                           if (self) self->toast(t);
                                       }});
    model_->memory = EditorMemory::load(&platform::Preferences::instance());
    const ui::TextStyle base = ui::TextStyle::of(14);
    model_->useMeasure(ui::fontFor(base), 1.0);
    const i18n::Translator tr = graph.read(i18n::translatorProvider);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    makeHead(tr);
    column->addWidget(ui_->head);
    makeBody(tr);
    column->addWidget(ui_->body, 1);

    leaveGuard_ = state::addLeaveGuard([self]() -> QCoro::Task<bool> {
        if (!self) co_return true;
        const bool went = co_await self->leave();
        co_return went;
    });
    state::spawnFor(this)(model_->load(), QStringLiteral("control.editor.load"));
    qApp->installEventFilter(this);
    refresh();
}

void ScenarioEditorPage::makeHead(const i18n::Translator& tr) {
    Parts& u = *ui_;
    const QPointer<ScenarioEditorPage> self(this);
    u.head = new QWidget(this);
    u.head->setObjectName(QStringLiteral("control-editor-head"));
    u.head->setFixedHeight(kHead);
    auto* row = new QHBoxLayout(u.head);
    row->setContentsMargins(8, 0, 12, 0);
    row->setSpacing(0);
    u.backButton = new ui::ChromeButton(u.head);
    u.backButton->setObjectName(QStringLiteral("control-editor-back"));
    u.backButton->setFixedSize(32, 32);
    u.backButton->setRadius(7);
    auto* caret = new ui::AppIcon(ui::AppIconName::caretLeft, 16);
    caret->setFixedSize(16, 16);
    caret->setInk(ui::Ink::n200);
    u.backButton->contentLayout()->addWidget(caret, 0, Qt::AlignCenter);
    u.backButton->setTooltip(tr.t("control.editor.back"));
    u.backButton->setOnTap([self] {
        if (self) self->back();
    });
    row->addWidget(u.backButton);
    row->addSpacing(8);
    makeHeadWay(row, tr);
    u.titleButton = new ui::ChromeButton(u.head);
    u.titleButton->setObjectName(QStringLiteral("control-editor-title-button"));
    u.titleButton->setRadius(6);
    u.title = text(QString(), ui::TextStyle::of(15, 600).lines(1).ink(ui::Ink::n100),
                   QStringLiteral("control-editor-title"));
    u.titleButton->contentLayout()->setContentsMargins(2, 0, 2, 0);
    u.titleButton->contentLayout()->setSpacing(8);
    u.titleButton->contentLayout()->addWidget(u.title, 1, Qt::AlignVCenter);
    u.pencil = new ui::AppIcon(ui::AppIconName::pencilSimple, 13);
    u.pencil->setFixedSize(13, 13);
    u.pencil->setInk(ui::Ink::n400);
    u.titleButton->contentLayout()->addWidget(u.pencil);
    u.titleButton->setFixedHeight(32);
    row->addWidget(u.titleButton);
    u.nameField = new QLineEdit(u.head);
    u.nameField->setObjectName(QStringLiteral("control-editor-name"));
    u.nameField->setFrame(false);
    u.nameField->setFont(ui::fontFor(ui::TextStyle::of(15, 600)));
    u.nameField->setFixedWidth(220);
    u.nameField->hide();
    connect(u.nameField, &QLineEdit::returnPressed, this, [self] {
        if (!self) return;
        self->model_->rename(self->ui_->nameField->text());
        self->setFocus();
    });
    row->addWidget(u.nameField);
    u.cardSlot = new QWidget(u.head);
    u.cardSlot->setObjectName(QStringLiteral("control-editor-card-slot"));
    u.cardSlot->hide();
    (new QHBoxLayout(u.cardSlot))->setContentsMargins(10, 0, 0, 0);
    row->addWidget(u.cardSlot, 0, Qt::AlignVCenter);
    row->addSpacing(20);
    u.pill = new StatePill(PillLook::unsaved, QString(), u.head);
    row->addWidget(u.pill, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addSpacing(12);
    makeHeadActions(row, tr);
    u.titleButton->setOnTap([self] {
        if (!self || self->model_->readOnly() || !self->model_->graph) return;
        self->model_->editingName = true;
        self->ui_->nameField->setText(self->model_->name);
        self->refresh();
        self->ui_->nameField->setFocus();
        self->ui_->nameField->selectAll();
    });
}

void ScenarioEditorPage::makeHeadWay(QHBoxLayout* row, const i18n::Translator& tr) {
    Parts& u = *ui_;
    u.way = new QWidget(u.head);
    auto* wayRow = new QHBoxLayout(u.way);
    wayRow->setContentsMargins(0, 0, 0, 0);
    wayRow->setSpacing(8);
    u.controlName = text(model_->inputs().controlName, ui::TextStyle::of(13).lines(1).ink(ui::Ink::n400),
                         QStringLiteral("control-editor-way"));
    wayRow->addWidget(u.controlName, 0, Qt::AlignVCenter);
    const auto wayCaret = [&] {
        auto* c = new ui::AppIcon(ui::AppIconName::caretRight, 11);
        c->setFixedSize(11, 11);
        c->setInk(ui::Ink::n500);
        return c;
    };
    wayRow->addWidget(wayCaret(), 0, Qt::AlignVCenter);
    u.scenarios = text(tr.t("control.tab.scenarios"), ui::TextStyle::of(13).lines(1).ink(ui::Ink::n400));
    wayRow->addWidget(u.scenarios, 0, Qt::AlignVCenter);
    wayRow->addWidget(wayCaret(), 0, Qt::AlignVCenter);
    wayRow->addSpacing(2);
    row->addWidget(u.way, 0, Qt::AlignVCenter);
}

void ScenarioEditorPage::makeHeadActions(QHBoxLayout* row, const i18n::Translator& tr) {
    Parts& u = *ui_;
    const QPointer<ScenarioEditorPage> self(this);
    u.stop = new TopButton(topButton(tr.t("control.editor.stop"), ui::AppIconName::stop), u.head);
    u.stop->setObjectName(QStringLiteral("control-editor-stop"));
    u.stop->hide();
    row->addWidget(u.stop);
    u.stopGap = new QWidget(u.head);
    u.stopGap->setFixedSize(8, 1);
    u.stopGap->hide();
    row->addWidget(u.stopGap);
    u.run = new TopButton(topButton(tr.t("control.editor.run"), ui::AppIconName::playFill), u.head);
    u.run->setObjectName(QStringLiteral("control-editor-run"));
    row->addWidget(u.run);
    u.publishGap = new QWidget(u.head);
    u.publishGap->setFixedSize(8, 1);
    u.publishGap->hide();
    row->addWidget(u.publishGap);
    u.publish =
        new TopButton(topButton(tr.t("control.workshop.publishOne"), ui::AppIconName::shareFat), u.head);
    u.publish->setObjectName(QStringLiteral("control-editor-publish"));
    u.publish->hide();
    row->addWidget(u.publish);
    u.divider = new QWidget(u.head);
    u.divider->setFixedSize(29, 20);
    row->addWidget(u.divider);
    u.enabled = new ui::ClassicSwitch(
        true,
        [self](bool on) {
            if (self) {
                const state::Owner owner(self);
                state::spawnFor(owner)(self->model_->toggleEnabled(on),
                                       QStringLiteral("control.editor.enable"));
            }
        },
        u.head);
    u.enabled->setObjectName(QStringLiteral("control-editor-enabled"));
    row->addWidget(u.enabled);
    row->addSpacing(8);
    u.enabledLabel = text(tr.t("control.editor.enabled"), ui::TextStyle::of(13).lines(1).ink(ui::Ink::n200));
    row->addWidget(u.enabledLabel, 0, Qt::AlignVCenter);
    row->addSpacing(22);
    u.save = new TopButton(topButton(tr.t("control.editor.save")), u.head);
    u.save->setObjectName(QStringLiteral("control-editor-save"));
    row->addWidget(u.save);
}

void ScenarioEditorPage::makeBody(const i18n::Translator& tr) {
    Parts& u = *ui_;
    u.body = new QWidget(this);
    u.body->setObjectName(QStringLiteral("control-editor-body"));
    u.status = text(QString(), ui::TextStyle::of(14).aligned(Qt::AlignCenter).ink(ui::Ink::n400),
                    QStringLiteral("control-editor-status"));
    u.status->setParent(u.body);
    u.left = new EditorLeftPanel(this, tr, u.body);
    u.right = new EditorPropertiesPanel(this, u.body);
    u.canvas = new GraphCanvas(u.body);
    u.bottom = new EditorOutputPanel(this, u.body);
    u.leftGrip = makeSideGrip(true);
    u.rightGrip = makeSideGrip(false);
    u.bottom->makeGrip(u.body);
}

int ScenarioEditorPage::sideWidth(bool left) const {
    const Parts& p = *ui_;
    const EditorMemory& mem = model_->memory;
    const double l = p.leftDrag.value_or(mem.leftWidth.value_or(sidePanelDefault(true)));
    const double r = p.rightDrag.value_or(mem.rightWidth.value_or(sidePanelDefault(false)));
    return sidePanelWidth(left, left ? l : r, p.body->width(), left ? r : l);
}

SidePanelGrip* ScenarioEditorPage::makeSideGrip(bool left) {
    const QPointer<ScenarioEditorPage> self(this);
    auto* grip = new SidePanelGrip(
        [self, left](qreal x) {
            if (self) self->ui_->sideStart = std::make_pair(double(self->sideWidth(left)), double(x));
        },
        [self, left](qreal x) {
            if (!self || !self->ui_->sideStart) return;
            Parts& p = *self->ui_;
            const auto [w, x0] = *p.sideStart;
            (left ? p.leftDrag : p.rightDrag) = left ? w + (x - x0) : w + (x0 - x);
            self->layoutBody();
        },
        [self, left] {
            if (!self) return;
            Parts& p = *self->ui_;
            p.sideStart.reset();
            if (!(left ? p.leftDrag : p.rightDrag)) return;
            const int w = self->sideWidth(left);
            p.leftDrag.reset();
            p.rightDrag.reset();
            self->model_->memory.keepSide(left, w);
            self->layoutBody();
        },
        [self, left] {
            if (!self) return;
            self->model_->memory.keepSide(left, sidePanelDefault(left));
            self->layoutBody();
        },
        ui_->body);
    grip->setObjectName(left ? QStringLiteral("control-editor-left-grip")
                             : QStringLiteral("control-editor-right-grip"));
    return grip;
}

ScenarioEditorPage::~ScenarioEditorPage() {
    qApp->removeEventFilter(this);
}

const QHash<QString, QString>& ScenarioEditorPage::labels() const {
    return ui_->labels;
}

const PropChoices& ScenarioEditorPage::choices() const {
    return ui_->choices;
}

void ScenarioEditorPage::toast(const QString& text) {
    ui::showStatusToast(this, text);
}

void ScenarioEditorPage::back() {
    state::spawnFor(this)(leave(), QStringLiteral("control.editor.back"));
}

QCoro::Task<bool> ScenarioEditorPage::leave() {
    const QPointer<ScenarioEditorPage> self(this);
    if (isClosed()) co_return true;
    if (model_->leaveAsks()) {
        if (asking_) co_return false;
        asking_ = true;
        const i18n::Translator tr = graph_.read(i18n::translatorProvider);
        auto asking =
            showControlConfirm(this, tr, tr.t("control.editor.leave.action"),
                               tr.t("control.editor.leave.title"), tr.t("control.editor.leave.body"), true);
        const std::optional<bool> answer = co_await std::move(asking);
        if (!self) co_return true;
        asking_ = false;
        if (!answer || !*answer) co_return false;
    }
    leaveGuard_.reset();
    close();
    co_return true;
}

void ScenarioEditorPage::showEvent(QShowEvent* event) {
    ui::PageLayer::showEvent(event);
    setFocus();
    layoutBody();
}

void ScenarioEditorPage::resizeEvent(QResizeEvent* event) {
    ui::PageLayer::resizeEvent(event);
    QTimer::singleShot(0, this, [self = QPointer<ScenarioEditorPage>(this)] {
        if (self) self->layoutBody();
    });
}

void ScenarioEditorPage::paintEvent(QPaintEvent* event) {
    ui::PageLayer::paintEvent(event);
    QPainter p(this);
    const ui::Tokens& t = ui::tokensOf(this);
    p.setPen(t.divider);
    p.drawLine(0, kHead - 1, width(), kHead - 1);
    // The side panels on the panels' ground, each with its border line towards the canvas.
    if (!ui_ || !ui_->left || !ui_->left->isVisible()) return;
    const QRect left(ui_->left->mapTo(this, QPoint(0, 0)), ui_->left->size());
    const QRect right(ui_->right->mapTo(this, QPoint(0, 0)), ui_->right->size());
    const QColor ground = editorPanelGround(t);
    p.fillRect(left, ground);
    p.fillRect(right, ground);
    p.fillRect(QRect(left.right(), left.top(), 1, left.height()), t.divider);
    p.fillRect(QRect(right.left(), right.top(), 1, right.height()), t.divider);
}

void ScenarioEditorPage::keyPressEvent(QKeyEvent* e) {
    if (onKey(e, true)) return;
    e->ignore();
}

bool ScenarioEditorPage::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || isClosed() || !isVisible()) return false;
    // Only keys meant for this page while it is the top layer; a menu or the palette above it keeps its own.
    if (w != this && !isAncestorOf(w)) return false;
    if (QWidget* focus = QApplication::focusWidget(); focus && focus != this && !isAncestorOf(focus))
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (type == QEvent::ShortcutOverride) {
        // Taken here, so that no shortcut fires; the key press that follows does the work.
        if (onKey(key, false)) {
            event->accept();
            return true;
        }
        return false;
    }
    return onKey(key, true);
}

bool ScenarioEditorPage::onKey(QKeyEvent* e, bool apply) {
    ScenarioEditorModel& m = *model_;
    Parts& u = *ui_;
    QWidget* focus = QApplication::focusWidget();
    const auto editable = [](QWidget* w) {
        for (; w; w = w->parentWidget()) {
            if (auto* line = qobject_cast<QLineEdit*>(w)) return !line->isReadOnly();
            if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) return !plain->isReadOnly();
            if (auto* rich = qobject_cast<QTextEdit*>(w)) return !rich->isReadOnly();
        }
        return false;
    };
    const bool editing = focus && editable(focus);
    // The editor itself holds the focus: the page or the canvas, not a field or a control inside.
    const bool mine = !focus || focus == this || focus == u.canvas;
    const bool ctrl = e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const int k = e->key();
    const auto arrow = [&]() -> std::optional<QPointF> {
        switch (k) {
            case Qt::Key_Left:
                return QPointF(-16, 0);
            case Qt::Key_Right:
                return QPointF(16, 0);
            case Qt::Key_Up:
                return QPointF(0, -16);
            case Qt::Key_Down:
                return QPointF(0, 16);
            default:
                return std::nullopt;
        }
    }();
    const auto take = [&](const std::function<void()>& run) {
        if (apply) run();
        return true;
    };
    // 1, 2: only arrows repeat.
    if (e->isAutoRepeat()) {
        if (arrow && mine) return take([&] { m.nudge(*arrow); });
        return false;
    }
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride) return false;
    // 3: save from anywhere.
    if (ctrl && k == Qt::Key_S)
        return take([&] {
            {
                const state::Owner owner(this);
                state::spawnFor(owner)(m.save(), QStringLiteral("control.editor.save"));
            }
        });
    // 4: the find field.
    if (ctrl && k == Qt::Key_F) {
        if (editing) return false;
        return take([&] {
            u.left->find()->setFocus(Qt::ShortcutFocusReason);
            u.left->find()->selectAll();
        });
    }
    // 5: Escape leaves a field, else the editor. A value chip on the canvas answers Escape itself.
    if (k == Qt::Key_Escape) {
        if (editing && focus && u.canvas->isAncestorOf(focus)) return false;
        if (editing)
            return take([&] {
                if (focus == u.nameField) m.editingName = false;
                setFocus(Qt::OtherFocusReason);
                refresh();
            });
        return take([&] { back(); });
    }
    // 6: the rest only while the editor has the focus.
    if (!mine || editing) return false;
    if (k == Qt::Key_Delete || k == Qt::Key_Backspace) return take([&] { m.deleteSelected(); });
    if (ctrl && k == Qt::Key_D) return take([&] { m.duplicateSelected(); });
    if (ctrl && k == Qt::Key_C) return take([&] { copySelected(); });
    if (ctrl && k == Qt::Key_X) return take([&] { cutSelected(); });
    if (ctrl && k == Qt::Key_V) return take([&] { pasteClipboard(); });
    if (ctrl && k == Qt::Key_A) return take([&] { m.selectAll(); });
    if (ctrl && shift && k == Qt::Key_Z) return take([&] { m.travel(false); });
    if (ctrl && k == Qt::Key_Z) return take([&] { m.travel(true); });
    if (ctrl && k == Qt::Key_Y) return take([&] { m.travel(false); });
    if (k == Qt::Key_Home) return take([&] { m.fit(); });
    if (arrow) return take([&] { m.nudge(*arrow); });
    if (k == Qt::Key_Space)
        return take([&] {
            QPointF at = m.pointerWindow.value_or(mapTo(window(), QPointF(width() / 2.0, height() / 2.0)));
            {
                const state::Owner owner(this);
                state::spawnFor(owner)(palette(at, m.pointer), QStringLiteral("control.editor.palette"));
            }
        });
    return false;
}

std::optional<GraphValue> ScenarioEditorPage::valueNamed(const QString& kind, const QString& name) const {
    const ScenarioEditorModel& m = *model_;
    if (!m.graph) return std::nullopt;
    const std::vector<GraphValue>& list = kind == u"input"    ? m.graph->inputs
                                          : kind == u"output" ? m.graph->outputs
                                                              : m.graph->variables;
    for (const GraphValue& v : list)
        if (v.name == name) return v;
    return std::nullopt;
}

QCoro::Task<> ScenarioEditorPage::deleteValue(QString kind, QString name) {
    const QPointer<ScenarioEditorPage> self(this);
    ScenarioEditorModel& m = *model_;
    if (!m.graph || m.readOnly()) co_return;
    const ValueUses uses = usesOfValue(*m.graph, kind, name);
    if (!uses.nodes.isEmpty() || !uses.bound.isEmpty() || uses.wires > 0) {
        // Asked first while something uses it; the lines say what goes with it.
        const i18n::Translator tr = graph_.read(i18n::translatorProvider);
        QStringList lines;
        if (!uses.nodes.isEmpty())
            lines << tr.t(
                kind == u"input" ? "control.editor.value.drop.nodesInput" : "control.editor.value.drop.nodes",
                {{"count", QString::number(uses.nodes.size())}});
        if (!uses.bound.isEmpty())
            lines << tr.t("control.editor.value.drop.bound", {{"count", QString::number(uses.bound.size())}});
        if (uses.wires > 0)
            lines << tr.t("control.editor.value.drop.wires", {{"count", QString::number(uses.wires)}});
        lines << tr.t("control.editor.value.drop.undo");
        const int epoch = m.graphEpoch();
        auto asking =
            showControlConfirm(this, tr, tr.t("control.editor.value.delete"),
                               tr.t(QStringLiteral("control.editor.value.drop.") + kind, {{"name", name}}),
                               lines.join(u'\n'), true);
        const std::optional<bool> answer = co_await std::move(asking);
        if (!self) co_return;
        setFocus(Qt::OtherFocusReason);
        if (!answer || !*answer || self->model_->graphEpoch() != epoch || !valueNamed(kind, name)) co_return;
    }
    self->model_->removeValue(kind, name);
}

void ScenarioEditorPage::dragValue(QWidget* source, QPoint at, QString kind, QString name) {
    if (model_->readOnly() || !source) return;
    const QPointer<ScenarioEditorPage> self(this);
    const QPointer<QWidget> win(window());
    const auto value = valueNamed(kind, name);
    if (!value) return;
    ui::DragSession::Options options;
    // The pill of the value flies, 10 right of and 8 below the pointer.
    options.flightView = [v = *value] { return valueDragPill(v); };
    options.flightAt = QPoint(10, 8);
    ui::DragSession::Handlers handlers;
    // The session, so that a drop ends it and its pill goes.
    auto session = std::make_shared<QPointer<ui::DragSession>>();
    handlers.dropped = [self, win, kind, name, session](QPoint windowPoint) {
        if (*session) (*session)->abort();
        if (!self || !win || !self->ui_->canvas) return;
        GraphCanvas* canvas = self->ui_->canvas;
        if (!canvas->rect().contains(canvas->mapFrom(win.data(), windowPoint))) return;
        {
            const state::Owner owner(self);
            state::spawnFor(owner)(self->dropValue(kind, name, QPointF(win->mapToGlobal(windowPoint)),
                                                   QGuiApplication::queryKeyboardModifiers()),
                                   QStringLiteral("control.editor.dropValue"));
        }
    };
    *session = ui::DragSession::begin(source, at, std::move(options), std::move(handlers));
}

QCoro::Task<> ScenarioEditorPage::valueMenu(QString kind, QString name, QPoint global) {
    const QPointer<ScenarioEditorPage> self(this);
    if (model_->readOnly() || !valueNamed(kind, name)) co_return;
    const i18n::Translator tr = graph_.read(i18n::translatorProvider);
    const int epoch = model_->graphEpoch();
    auto shown = actionOrDelete(this, QPointF(global), name, QStringLiteral("control-value-menu"),
                                QStringLiteral("edit"), tr.t("control.editor.value.edit"),
                                ui::AppIconName::pencilSimple, tr.t("control.editor.value.delete"));
    const std::optional<int> picked = co_await std::move(shown);
    if (!self || !picked || self->model_->readOnly() || self->model_->graphEpoch() != epoch ||
        !self->valueNamed(kind, name))
        co_return;
    if (*picked == 0)
        // Opens the value's form; an open one stays open.
        self->model_->selectValue(kind + u':' + name);
    else
        co_await self->deleteValue(kind, name);
}

QCoro::Task<std::optional<QString>> ScenarioEditorPage::dropValue(QString kind, QString name, QPointF global,
                                                                  Qt::KeyboardModifiers mods) {
    const QPointer<ScenarioEditorPage> self(this);
    ScenarioEditorModel& m = *model_;
    GraphCanvas* canvas = ui_->canvas;
    if (m.readOnly() || !m.graph || !canvas || canvas->width() <= 0 || canvas->height() <= 0)
        co_return std::nullopt;
    if (kind == u"output" || !valueNamed(kind, name)) co_return std::nullopt;
    const QPointF at = m.view.toField(QPointF(canvas->mapFromGlobal(global.toPoint())));
    QString type;
    if (kind == u"input" || (mods & (Qt::ControlModifier | Qt::MetaModifier)))
        type = QStringLiteral("get_variable");
    else if (mods & Qt::AltModifier)
        type = QStringLiteral("set_variable");
    if (type.isEmpty()) {
        // Neither key held: a menu of the two, each with its key.
        const i18n::Translator tr = graph_.read(i18n::translatorProvider);
        ui::MenuOptions options;
        options.globalPosition = global;
        options.align = ui::AnchoredAlign::start;
        options.width = 300;
        const int epoch = m.graphEpoch();
        ui::MenuRows rows = [tr, name](ui::Layer& menu) {
            std::vector<QWidget*> out;
            const auto entry = [&](int index, const char* nodeType, const char* label, const char* cap) {
                ui::MenuItem i;
                i.key = QStringLiteral("control-value-drop:") + QLatin1String(nodeType);
                i.label = tr.t(label, {{"name", name}});
                i.trailing = new ControlKeyCap(QLatin1String(cap), nullptr, true);
                i.onTap = [&menu, index] { menu.close(index); };
                out.push_back(ui::contextMenuItem(std::move(i)));
            };
            entry(0, "get_variable", "control.editor.drop.get", "Ctrl");
            entry(1, "set_variable", "control.editor.drop.set", "Alt");
            return out;
        };
        auto shown = ui::showAdaptiveMenu<int>(this, std::move(rows), options);
        const std::optional<int> picked = co_await std::move(shown);
        if (!self) co_return std::nullopt;
        setFocus(Qt::OtherFocusReason);
        if (!picked || self->model_->graphEpoch() != epoch) co_return std::nullopt;
        type = *picked == 0 ? QStringLiteral("get_variable") : QStringLiteral("set_variable");
    }
    co_return self->model_->addNode(type, at, std::nullopt, Json{{"variable", name.toStdString()}});
}

QCoro::Task<> ScenarioEditorPage::pickValueType(QString kind, QString name, QRectF anchor) {
    const QPointer<ScenarioEditorPage> self(this);
    if (model_->readOnly() || !valueNamed(kind, name)) co_return;
    const i18n::Translator tr = graph_.read(i18n::translatorProvider);
    PropList list;
    QStringList types{"string", "number", "boolean", "json", "array"};
    if (kind == u"variable") types << QStringLiteral("channel");
    for (const QString& t : types) list.items.push_back({t, inputTypeLabel(tr, t)});
    list.onPick = [self, kind, name](const QString& type) {
        if (!self) return;
        const auto now = self->valueNamed(kind, name);
        if (!now || now->type == type) return;
        GraphValue changed = *now;
        changed.type = type;
        // The default is read again for the new type (none for a channel, which is picked from a list).
        if (kind == u"output" || type == u"channel")
            changed.defaultValue = std::nullopt;
        else
            changed.defaultValue = parseDefault(defaultText(*now), type);
        if (type != u"string") changed.choices = std::nullopt;
        self->model_->updateValue(kind, name, changed);
    };
    auto shown = showPropList(this, anchor, std::move(list), 160);
    co_await std::move(shown);
    // The keys are the editor's again (Space, Delete, Ctrl+Z), not the button's that opened the list.
    if (self) self->setFocus(Qt::OtherFocusReason);
}

void ScenarioEditorPage::copySelected() {
    const QString text = model_->copyText();
    if (text.isEmpty()) return;
    QGuiApplication::clipboard()->setText(text);
}

void ScenarioEditorPage::cutSelected() {
    if (model_->readOnly() || model_->selected.isEmpty()) return;
    copySelected();
    model_->deleteSelected();
}

void ScenarioEditorPage::pasteClipboard() {
    ScenarioEditorModel& m = *model_;
    if (!m.graph || !m.catalog || m.readOnly()) return;
    const QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty()) return;
    m.paste(text);
}

QCoro::Task<std::optional<QString>> ScenarioEditorPage::search(QPointF window, NodeSearchOptions options) {
    // The channel's connection kinds name the nodes that would need one more.
    QStringList kinds;
    for (const auto& c : model_->control().connections) kinds << c.kind;
    const i18n::Translator tr = graph_.read(i18n::translatorProvider);
    auto shown = showNodeSearch(this, model_->catalog, kinds, this->window()->mapToGlobal(window),
                                model_->memory.recent(), tr, std::move(options));
    co_return co_await std::move(shown);
}

QCoro::Task<> ScenarioEditorPage::palette(QPointF window, QPointF at,
                                          std::function<bool(const contracts::CatalogNode&)> only) {
    const QPointer<ScenarioEditorPage> self(this);
    ScenarioEditorModel& m = *model_;
    if (!m.catalog || m.readOnly() || !m.graph) co_return;
    const int epoch = m.graphEpoch();
    NodeSearchOptions options;
    options.only = std::move(only);
    auto shown = search(window, std::move(options));
    const std::optional<QString> type = co_await std::move(shown);
    if (!self) co_return;
    setFocus(Qt::OtherFocusReason);
    // A pick made for a graph that an undo, a redo or a reload replaced meanwhile is dropped.
    if (!type || self->model_->graphEpoch() != epoch) co_return;
    self->model_->memory.keepRecent(*type);
    self->model_->addNode(*type, at);
}

QCoro::Task<> ScenarioEditorPage::nodeMenu(QString id, QPointF window, std::optional<PinRef> pin) {
    const QPointer<ScenarioEditorPage> self(this);
    ScenarioEditorModel& m = *model_;
    if (!m.graph || !m.graph->node(id)) co_return;
    if (!m.selected.contains(id)) {
        m.selected = {id};
        refresh();
    }
    const bool readOnly = m.readOnly();
    const GraphNode* node = m.graph->node(id);
    std::optional<PinRef> removable;
    QString pinLabel;
    if (pin && !readOnly && m.catalog &&
        isAddedPin(*node, m.catalog->node(node->type), pin->name, pin->output)) {
        removable = pin;
        pinLabel = pin->name;
        const auto& ls = m.layouts();
        if (const auto l = ls.constFind(id); l != ls.constEnd())
            for (const auto& p : pin->output ? (*l)->outs : (*l)->ins)
                if (p.name == pin->name) {
                    pinLabel = p.title;
                    break;
                }
    }
    // Window managers often take Alt+drag, so a wired pin can also be freed from here.
    bool wired = false;
    if (pin && !readOnly)
        for (const GraphWire& w : m.graph->wires)
            if (pin->output ? (w.fromNode == id && w.fromPin == pin->name)
                            : (w.toNode == id && w.toPin == pin->name))
                wired = true;
    const i18n::Translator tr = graph_.read(i18n::translatorProvider);
    enum Pick { removePin, disconnect, copy, cut, duplicate, remove };
    ui::MenuRows rows = [=](ui::Layer& menu) {
        std::vector<QWidget*> out;
        const auto item = [&](const char* itemId, const QString& label, const QString& shortcut,
                              std::optional<ui::AppIconName> icon, Pick pick, bool danger = false) {
            ui::MenuItem i;
            i.key = QStringLiteral("control-node-menu:") + QLatin1String(itemId);
            i.label = label;
            i.icon = icon;
            i.danger = danger;
            if (!shortcut.isEmpty()) {
                auto* t = new ui::TextBox(shortcut, ui::TextStyle::of(12).lines(1).ink(ui::Ink::n400));
                i.trailing = t;
            }
            i.onTap = [&menu, pick] { menu.close(static_cast<int>(pick)); };
            out.push_back(ui::contextMenuItem(std::move(i)));
        };
        if (removable)
            item("remove-pin", tr.t("control.editor.menu.removePin", {{"pin", pinLabel}}), QString(),
                 ui::AppIconName::x, removePin, true);
        if (wired)
            item("disconnect", tr.t("control.editor.menu.disconnect"), QString(), std::nullopt, disconnect);
        if (removable || wired) out.push_back(ui::contextMenuSeparator());
        item("copy", tr.t("control.editor.menu.copy"), QStringLiteral("Ctrl+C"), ui::AppIconName::copy, copy);
        if (!readOnly) {
            item("cut", tr.t("control.editor.menu.cut"), QStringLiteral("Ctrl+X"), std::nullopt, cut);
            item("duplicate", tr.t("control.editor.menu.duplicate"), QStringLiteral("Ctrl+D"), std::nullopt,
                 duplicate);
            out.push_back(ui::contextMenuSeparator());
            item("delete", tr.t("control.editor.menu.delete"), QStringLiteral("Delete"),
                 ui::AppIconName::trash, remove, true);
        }
        return out;
    };
    auto shown = pickAt(window, std::move(rows));
    const std::optional<int> picked = co_await std::move(shown);
    if (!self) co_return;
    setFocus(Qt::OtherFocusReason);
    if (!picked) co_return;
    ScenarioEditorModel& mm = *self->model_;
    switch (static_cast<Pick>(*picked)) {
        case removePin:
            if (removable) mm.removePin(id, removable->name, removable->output);
            break;
        case disconnect:
            if (pin) mm.disconnect(id, pin->name, pin->output);
            break;
        case copy:
            copySelected();
            break;
        case cut:
            cutSelected();
            break;
        case duplicate:
            mm.duplicateSelected();
            break;
        case remove:
            mm.deleteSelected();
            break;
    }
}

void ScenarioEditorPage::layoutBody() {
    Parts& u = *ui_;
    ScenarioEditorModel& m = *model_;
    const int W = u.body->width(), H = u.body->height();
    const bool open = m.graph && m.catalog && !m.error;
    u.status->setVisible(!open);
    u.status->setGeometry(0, H / 2 - 40, W, 80);
    for (QWidget* w :
         {static_cast<QWidget*>(u.left), static_cast<QWidget*>(u.right), static_cast<QWidget*>(u.canvas),
          static_cast<QWidget*>(u.bottom), static_cast<QWidget*>(u.leftGrip),
          static_cast<QWidget*>(u.rightGrip), u.bottom->grip()})
        w->setVisible(open);
    if (!open) return;
    const EditorMemory& mem = m.memory;
    const double lw0 = u.leftDrag.value_or(mem.leftWidth.value_or(sidePanelDefault(true)));
    const double rw0 = u.rightDrag.value_or(mem.rightWidth.value_or(sidePanelDefault(false)));
    const int lw = sidePanelWidth(true, lw0, W, rw0);
    const int rw = sidePanelWidth(false, rw0, W, lw0);
    const int mid = std::max(0, W - lw - rw);
    const int bh = u.bottom->heightIn(H);
    u.left->setGeometry(0, 0, lw, H);
    u.right->setGeometry(W - rw, 0, rw, H);
    u.canvas->setGeometry(lw, 0, mid, std::max(0, H - bh));
    u.bottom->setGeometry(lw, H - bh, mid, bh);
    u.leftGrip->setGeometry(lw - 4, 0, 8, H);
    u.rightGrip->setGeometry(W - rw - 4, 0, 8, H);
    u.bottom->grip()->setGeometry(lw, H - bh - 4, mid, 8);
    u.leftGrip->raise();
    u.rightGrip->raise();
    u.bottom->grip()->raise();
    update();
    m.setViewSize(u.canvas->size());
}

void ScenarioEditorPage::refreshLabels() {
    Parts& u = *ui_;
    const ScenarioEditorModel& m = *model_;
    const servers::DetailPtr server = graph_.read(servers::activeServerDetailProvider);
    ChoiceSources from;
    from.server = server.get();
    from.refs = &m.refs;
    from.cards = m.cards;
    from.controlId = m.inputs().channelId;
    from.controlName = m.inputs().controlName;
    from.webhooks = u.right->webhooks();
    // The names are replaced only when they differ, so the node pictures stay.
    QHash<QString, QString> labels = propLabels(from);
    if (labels != u.labels) {
        u.labels = std::move(labels);
        ++u.labelsRevision;
    }
    u.choices = propChoices(from);
}

void ScenarioEditorPage::refresh() {
    refreshLabels();
    refreshHead();
    refreshPanels();
    layoutBody();
    ScenarioEditorModel& m = *model_;
    Parts& u = *ui_;
    const i18n::Translator tr = graph_.read(i18n::translatorProvider);
    if (m.error) {
        u.status->setText(*m.error);
        u.status->setStyle(ui::TextStyle::of(14).aligned(Qt::AlignCenter).ink(ui::tokensOf(this).danger));
    } else if (!m.graph || !m.catalog) {
        u.status->setText(QStringLiteral("…"));
    }
    if (!m.graph || !m.catalog) return;
    CanvasInputs in;
    in.graph = &*m.graph;
    in.catalog = m.catalog.get();
    in.layouts = &m.layouts();
    in.measure = &m.measure();
    in.view = m.view;
    in.selected = QSet<QString>(m.selected.begin(), m.selected.end());
    in.errorNodes = m.errorNodes();
    in.warningNodes = m.warningNodes();
    in.locked = m.locked;
    in.readOnly = m.readOnly();
    in.scenarioName = m.name;
    in.missing = m.missing();
    in.labels = &u.labels;
    in.labelsRevision = u.labelsRevision;
    in.gaveValues = m.runState.gaveValues;
    in.badges = m.runState.badges;
    in.failed = m.runState.failed;
    in.trail = m.runState.trail;
    u.canvas->set(std::move(in), canvasCallbacks());
    (void)tr;
}

CanvasCallbacks ScenarioEditorPage::canvasCallbacks() {
    const ScenarioEditorModel& m = *model_;
    const QPointer<ScenarioEditorPage> self(this);
    CanvasCallbacks cb;
    cb.canRun = [self](const GraphNode& node) -> std::optional<bool> {
        if (!self) return std::nullopt;
        return self->model_->nodeRunnable(node);
    };
    cb.onRunNode = [self](const QString& id) {
        if (self) {
            const state::Owner owner(self);
            state::spawnFor(owner)(self->runNode(id), QStringLiteral("control.node.run"));
        }
    };
    // A pan or zoom step changes only what the canvas shows: the head bar and the panels stay as they are.
    cb.onView = [self](const ViewTransform& v) {
        if (self) self->ui_->canvas->setView(self->model_->moveView(v));
    };
    cb.onTapNode = [self](const QString& id) {
        if (!self) return;
        self->setFocus();
        self->model_->tapNode(id, modifiersNow());
    };
    cb.onTapEmpty = [self] {
        if (!self) return;
        self->setFocus();
        self->model_->tapEmpty(modifiersNow());
    };
    cb.onFrame = [self](const QStringList& ids) {
        if (!self) return;
        self->setFocus();
        self->model_->frame(ids, modifiersNow());
    };
    cb.onPointer = [self](QPointF graphPoint, QPointF window) {
        if (!self) return;
        self->model_->pointer = graphPoint;
        self->model_->pointerWindow = window;
    };
    cb.onNodeMenu = [self](const QString& id, QPointF window, std::optional<PinRef> pin) {
        if (self) {
            const state::Owner owner(self);
            state::spawnFor(owner)(self->nodeMenu(id, window, pin),
                                   QStringLiteral("control.editor.nodeMenu"));
        }
    };
    cb.onMoveNode = [self](const QString& id, QPointF delta) {
        if (!self) return;
        self->model_->moveNode(id, delta);
        self->ui_->canvas->moved();
    };
    cb.onChanged = [self] {
        if (self) self->model_->changed();
    };
    cb.onFit = [self] {
        if (self) self->model_->fit();
    };
    if (!m.readOnly()) {
        cb.onConnect = [self](const GraphWire& wire) {
            if (self) self->model_->connect(wire);
        };
        cb.onSetValue = [self](const QString& node, const QString& pin, std::optional<Json> value) {
            if (self) self->model_->setValue(node, pin, std::move(value));
        };
        cb.onDisconnect = [self](const QString& node, const QString& pin, bool output) {
            if (self) self->model_->disconnect(node, pin, output);
        };
        cb.onDropWire = [self](const WireDrag& drag, QPointF window, std::function<void()> done) {
            if (!self) return done();
            {
                const state::Owner owner(self);
                state::spawnFor(owner)(self->dropWire(drag, window, std::move(done)),
                                       QStringLiteral("control.editor.drop"));
            }
        };
        cb.onAddEvent = [self](QPointF window) {
            if (self) {
                const state::Owner owner(self);
                state::spawnFor(owner)(self->addEvent(window), QStringLiteral("control.editor.addEvent"));
            }
        };
        cb.onAddRow = [self](const QString& id) {
            if (self) self->model_->addRow(id);
        };
        cb.onRemovePin = [self](const QString& id, const QString& pin, bool output) {
            if (self) self->model_->removePin(id, pin, output);
        };
        cb.onPropTap = [self](const QString& id, const QString& prop, QRectF global) {
            if (self) {
                const state::Owner owner(self);
                state::spawnFor(owner)(self->propTap(id, prop, global),
                                       QStringLiteral("control.editor.propTap"));
            }
        };
        cb.onKnot = [self](const GraphWire& wire, QPointF at) {
            if (self) self->model_->knot(wire, at);
        };
        cb.onPalette = [self](QPointF window, QPointF at) {
            if (self) {
                const state::Owner owner(self);
                state::spawnFor(owner)(self->palette(window, at), QStringLiteral("control.editor.palette"));
            }
        };
    }
    if (m.mayAddConnections())
        cb.onAddConnection = [self](const QString&, const QString& kind) {
            if (self) {
                const state::Owner owner = state::Owner(self);
                state::spawnFor(owner)(self->addConnection(kind),
                                       QStringLiteral("control.editor.addConnection"));
            }
        };
    return cb;
}

QCoro::Task<> ScenarioEditorPage::addConnection(QString kind) {
    const QPointer<ScenarioEditorPage> self(this);
    const ScenarioEditorModel& m = *model_;
    co_await addControlConnection(this, m.control().serverId, m.inputs().channelId, std::move(kind));
    // The missing-connection notices follow the server's check once the settings are closed.
    if (!self || self->isClosed()) co_return;
    self->model_->scheduleCheck();
}

void ScenarioEditorPage::refreshHead() {
    Parts& u = *ui_;
    ScenarioEditorModel& m = *model_;
    const i18n::Translator tr = graph_.read(i18n::translatorProvider);
    const bool readOnly = m.readOnly();
    const bool hasGraph = m.graph.has_value();
    const QString shownName = m.name.isEmpty() && hasGraph ? m.graph->name : m.name;
    u.title->setText(shownName);
    u.titleButton->setVisible(!m.editingName);
    u.nameField->setVisible(m.editingName && !readOnly);
    u.pencil->setVisible(!readOnly);
    std::optional<std::int64_t> savedMs;
    if (m.savedAt) {
        const QDateTime at = QDateTime::fromString(*m.savedAt, Qt::ISODateWithMs);
        if (at.isValid()) savedMs = at.toMSecsSinceEpoch();
    }
    const auto pill = statePillOf(readOnly, m.dirty, savedMs);
    if (pill) {
        QString textOfPill = tr.t(pill->key, {{"time", pill->time}});
        u.pill->set(pill->look, textOfPill);
    }
    const bool publishes = refreshRunButtons(tr);
    // The card the scenario feeds.
    if (m.card) {
        if (!u.cardChip) {
            u.cardChip = new ScenarioCardChip(m.scenarioId.value_or(QString()), m.card->name, tr, u.cardSlot);
            u.cardSlot->layout()->addWidget(u.cardChip);
        }
        u.cardChip->setCard(m.card->name, tr);
    }
    u.cardSlot->setVisible(m.card.has_value());
    u.divider->setVisible(!readOnly);
    u.enabled->setVisible(!readOnly);
    u.enabledLabel->setVisible(!readOnly);
    u.save->setVisible(!readOnly);
    u.enabled->setValue(m.enabled);
    const bool hasErrors =
        std::any_of(m.issues.begin(), m.issues.end(), [](const auto& i) { return i.severity == u"error"; });
    const SaveButtonLook look = saveButtonOf(hasErrors, m.dirty);
    const QPointer<ScenarioEditorPage> self(this);
    TopButtonOptions save = topButton(tr.t("control.editor.save"));
    save.look = look.look;
    save.busy = m.saving;
    if (look.shortcutHint) save.shortcut = QStringLiteral("Ctrl S");
    if (look.opensIssues) save.tooltip = tr.t("control.editor.save.errors");
    if (hasGraph)
        save.action = [self, opens = look.opensIssues] {
            if (!self) return;
            if (opens)
                self->model_->showTab(1);
            else {
                const state::Owner owner(self);
                state::spawnFor(owner)(self->model_->save(), QStringLiteral("control.editor.save"));
            }
        };
    u.save->set(save);
    fitHead(tr, shownName, pill, publishes);
}

bool ScenarioEditorPage::refreshRunButtons(const i18n::Translator& tr) {
    Parts& u = *ui_;
    ScenarioEditorModel& m = *model_;
    const bool readOnly = m.readOnly();
    // The run button acts for a saved, enabled scenario.
    const bool everSaved = m.scenarioId.has_value();
    const QPointer<ScenarioEditorPage> page(this);
    TopButtonOptions run = topButton(tr.t("control.editor.run"), ui::AppIconName::playFill);
    if (const char* tip = runTooltipKey(everSaved, m.enabled, m.dirty)) run.tooltip = tr.t(tip);
    if (everSaved && m.enabled)
        run.action = [page] {
            if (page) {
                const state::Owner owner(page);
                state::spawnFor(owner)(page->runScenario(), QStringLiteral("control.editor.run"));
            }
        };
    u.run->set(run);
    // Stop, while a run goes on.
    const bool runs = m.running().has_value();
    TopButtonOptions stop = topButton(tr.t("control.editor.stop"), ui::AppIconName::stop);
    stop.busy = m.stopping;
    stop.action = [page] {
        if (!page) return;
        // The busy, then hidden, Stop must not hand its focus on to Back: the keys go to the editor first.
        page->setFocus(Qt::OtherFocusReason);
        {
            const state::Owner owner(page);
            state::spawnFor(owner)(page->model_->stop(), QStringLiteral("control.editor.stop"));
        }
    };
    u.stop->set(stop);
    // Hiding the focused Stop would hand the keys to the head bar's first button (Back): keep them here.
    const bool stopHadFocus = !runs && u.stop->hasFocus();
    u.stop->setVisible(runs);
    if (stopHadFocus) setFocus(Qt::OtherFocusReason);
    u.stopGap->setVisible(runs);
    // Publish, for a saved scenario while the workshop is served (it is not served yet).
    const bool publishes = !readOnly && everSaved && workshopServed();
    TopButtonOptions publish = topButton(tr.t("control.workshop.publishOne"), ui::AppIconName::shareFat);
    publish.look = TopLook::flat;
    publish.iconSize = 15;
    if (m.dirty) publish.tooltip = tr.t("control.editor.publish.unsaved");
    // The saved scenario is what is published.
    if (publishes && m.scenarioId) {
        const QPointer<ScenarioEditorPage> self(this);
        const QString channelId = m.inputs().channelId;
        const QString scenarioId = *m.scenarioId;
        publish.action = [self, channelId, scenarioId] {
            if (self) workshopActions.publish(self, channelId, {scenarioId}, false);
        };
    }
    u.publish->set(publish);
    u.publish->setVisible(publishes);
    u.publishGap->setVisible(publishes);
    return publishes;
}

void ScenarioEditorPage::fitHead(const i18n::Translator& tr, const QString& shownName,
                                 const std::optional<StatePillChoice>& pill, bool publishes) {
    Parts& u = *ui_;
    const ScenarioEditorModel& m = *model_;
    const bool readOnly = m.readOnly();
    const bool runs = m.running().has_value();
    // The width budget of the left part.
    const auto wide = [](const QString& s, ui::TextStyle style) {
        return std::ceil(ui::measureText(s, style, 0).width()) + 1;
    };
    const double W = std::max(0, u.head->width() - 8 - 12 - 12 - u.run->sizeHint().width() -
                                     (runs ? u.stop->sizeHint().width() + 8 : 0) -
                                     (publishes ? u.publish->sizeHint().width() + 8 : 0) -
                                     (readOnly ? 0
                                               : 29 + 36 + 8 + u.enabledLabel->sizeHint().width() + 22 +
                                                     u.save->sizeHint().width()));
    HeadWidths hw;
    hw.control = wide(m.inputs().controlName, ui::TextStyle::of(13));
    hw.title = m.editingName ? 220 : wide(shownName, ui::TextStyle::of(15, 600));
    hw.pill = pill ? statePillWidth(pill->look,
                                    wide(tr.t(pill->key, {{"time", pill->time}}), ui::TextStyle::of(12))) +
                         20
                   : 0;
    hw.pencil = readOnly ? 0 : 21;
    hw.card = m.card ? std::min(wide(tr.t("control.scenarios.card", {{"name", m.card->name}}),
                                     ui::TextStyle::of(11.5)) +
                                    32,
                                180.0) +
                           10
                     : 0;
    hw.scenarios = wide(tr.t("control.tab.scenarios"), ui::TextStyle::of(13));
    const HeadBudget budget = headBudget(W, hw);
    u.way->setVisible(budget.way);
    u.controlName->setFixedWidth(static_cast<int>(std::max(0.0, budget.controlName)));
    u.title->setFixedWidth(static_cast<int>(std::max(0.0, budget.name)));
    u.pill->setVisible(pill.has_value() && budget.pill);
    // The chip at its width, at most 180 (the budget counts its words at 11.5 plus its frame).
    if (u.cardChip) u.cardChip->setMaximumWidth(std::min(180, u.cardChip->sizeHint().width()));
}

void ScenarioEditorPage::refreshPanels() {
    Parts& u = *ui_;
    const ScenarioEditorModel& m = *model_;
    if (!m.graph || !m.catalog) return;
    const i18n::Translator tr = graph_.read(i18n::translatorProvider);
    // Left: the declared values and the events; right: the single node; bottom: output lines, issues, runs.
    u.left->refresh(tr);
    u.right->refresh(tr, u.labelsRevision);
    u.bottom->refresh(tr);
}

QCoro::Task<> ScenarioEditorPage::nodeMore(QPointer<QWidget> anchor, QString title) {
    const QPointer<ScenarioEditorPage> self(this);
    if (!anchor) co_return;
    const i18n::Translator tr = graph_.read(i18n::translatorProvider);
    auto shown = actionOrDelete(this, QPointF(anchor->mapToGlobal(QPoint(0, anchor->height() + 4))), title,
                                QStringLiteral("control-editor-node-more"), QStringLiteral("duplicate"),
                                tr.t("control.editor.menu.duplicate"), ui::AppIconName::copy,
                                tr.t("control.editor.menu.delete"));
    const std::optional<int> picked = co_await std::move(shown);
    if (!self || !picked || self->model_->readOnly()) co_return;
    if (*picked == 0)
        self->model_->duplicateSelected();
    else
        self->model_->deleteSelected();
}

bool ScenarioEditorPage::workshopServed() const {
    return graph_.read(workshopControllerProvider).served && static_cast<bool>(workshopActions.publish);
}

QCoro::Task<> ScenarioEditorPage::runScenario() {
    const QPointer<ScenarioEditorPage> self(this);
    if (!model_->scenarioId) co_return;
    // The summary from the loaded list, else from the server (an editor opened from the console).
    auto found = model_->summary();
    const std::optional<contracts::ControlScenarioSummary> summary = co_await std::move(found);
    if (!self || !summary) co_return;
    // The run's progress reaches the editor through its run updates.
    auto running = runScenarioFlow(this, model_->inputs().channelId, model_->inputs().controlName, *summary);
    co_await std::move(running);
    if (!self) co_return;
    self->setFocus(Qt::OtherFocusReason);  // the editor's keys again once the run form is gone
}

namespace {
QCoro::Task<std::optional<contracts::ControlNodeInputs>> noPreview() {
    co_return std::nullopt;
}
}  // namespace

QCoro::Task<> ScenarioEditorPage::runNode(QString id) {
    const QPointer<ScenarioEditorPage> self(this);
    auto ask = model_->testAsk(id);
    if (!ask) co_return;
    KnownValues known = ask->known;
    if (ask->form) {
        NodeRunFormAsk form{.catalogNode = ask->catalogNode,
                            .title = ask->title,
                            .inputs = ask->inputs,
                            .known = ask->known,
                            .answers = model_->runState.answers,
                            .warning = ask->warning,
                            .preview = [self, id](KnownValues k) {
                                if (!self) return noPreview();
                                return self->model_->previewInputs(id, std::move(k));
                            }};
        const i18n::Translator tr = graph_.read(i18n::translatorProvider);
        auto shown = showNodeRunForm(this, tr, graph_.read(state::clockProvider), std::move(form));
        const auto typed = co_await std::move(shown);
        if (!self) co_return;
        self->setFocus(Qt::OtherFocusReason);  // the editor's keys again, not the head bar's first button
        if (!typed) co_return;
        known = model_->runState.takeAnswers(ask->inputs, *typed, ask->known);
    }
    auto sent = model_->sendTest(id, std::move(known));
    co_await std::move(sent);
}

std::optional<PropList> ScenarioEditorPage::propList(const QString& id, const QString& prop) {
    ScenarioEditorModel& m = *model_;
    if (!m.graph || !m.catalog || m.readOnly()) return std::nullopt;
    const GraphNode* node = m.graph->node(id);
    const auto* cn = node ? m.catalog->node(node->type) : nullptr;
    if (!cn) return std::nullopt;
    const contracts::CatalogProp* p = nullptr;
    for (const auto& cp : cn->props)
        if (cp.name == prop) p = &cp;
    if (!p) return std::nullopt;
    const QPointer<ScenarioEditorPage> self(this);
    QHash<QString, QString> textChannels;
    for (const auto& [cid, name] : ui_->choices.textChannels) textChannels.insert(cid, name);
    const i18n::Translator tr = graph_.read(i18n::translatorProvider);
    return propListOf(
        tr, *p, *node, *m.graph, ui_->choices,
        [self, id, textChannels](const QString& channelId) {
            if (self) self->model_->bindChannel(id, channelId, textChannels);
        },
        [self, id](const QString& name, std::optional<Json> value) {
            if (self) self->model_->setProp(id, name, std::move(value));
        });
}

QCoro::Task<> ScenarioEditorPage::propTap(QString id, QString prop, QRectF anchor) {
    ScenarioEditorModel& m = *model_;
    if (!m.graph || !m.graph->node(id) || m.readOnly()) co_return;
    setFocus(Qt::OtherFocusReason);
    m.selected = {id};
    refresh();
    auto list = propList(id, prop);
    if (!list) co_return;
    auto shown = showPropList(this, anchor, std::move(*list), 220);
    co_await std::move(shown);
}

QCoro::Task<> showPropList(QWidget* context, QRectF anchor, PropList list, qreal minWidth) {
    if (!context || anchor.isEmpty()) co_return;
    ui::MenuOptions options;
    options.anchorRect = anchor;
    options.align = ui::AnchoredAlign::start;
    options.width = std::max(anchor.width(), minWidth);
    auto held = std::make_shared<PropList>(std::move(list));
    ui::MenuRows rows = [held](ui::Layer& menu) {
        std::vector<QWidget*> out;
        if (held->items.empty()) {
            ui::MenuItem i;
            i.key = QStringLiteral("control-pick-empty");
            i.label = held->empty;
            i.enabled = false;
            out.push_back(ui::contextMenuItem(std::move(i)));
            return out;
        }
        auto marks = std::make_shared<std::vector<std::pair<QString, QPointer<QWidget>>>>();
        for (const PropListItem& item : held->items) {
            ui::MenuItem i;
            i.key = QStringLiteral("control-pick:") + item.id;
            i.label = item.label;
            const QString id = item.id;
            if (held->chosen) {
                // The mark stays in the row and only shows or hides, so the menu keeps its place.
                auto* mark = new ui::AppIcon(ui::AppIconName::check, 16);
                mark->setObjectName(QStringLiteral("control-pick-check:") + id);
                QSizePolicy keep = mark->sizePolicy();
                keep.setRetainSizeWhenHidden(true);
                mark->setSizePolicy(keep);
                // Hidden while not chosen; never shown before the row holds it (a widget without a parent
                // shown is a window of its own, and the menu closes as it takes the focus).
                if (!held->chosen(id)) mark->hide();
                marks->emplace_back(id, mark);
                i.trailing = mark;
                i.onTap = [held, marks, id] {
                    if (held->onPick) held->onPick(id);
                    for (auto& [markId, w] : *marks)
                        if (w) w->setVisible(held->chosen(markId));
                };
            } else {
                i.onTap = [&menu, held, id] {
                    menu.close(0);
                    if (held->onPick) held->onPick(id);
                };
            }
            out.push_back(ui::contextMenuItem(std::move(i)));
        }
        return out;
    };
    auto shown = ui::showAdaptiveMenu<int>(context, std::move(rows), options);
    co_await std::move(shown);
}

QCoro::Task<std::optional<int>> ScenarioEditorPage::pickAt(QPointF window, ui::MenuRows rows) {
    ui::MenuOptions options;
    options.globalPosition = QPointF(this->window()->mapToGlobal(window.toPoint()));
    options.align = ui::AnchoredAlign::start;
    auto shown = ui::showAdaptiveMenu<int>(this, std::move(rows), options);
    co_return co_await std::move(shown);
}

QCoro::Task<> ScenarioEditorPage::addEvent(QPointF window) {
    // The first event node: the palette offers events only; the node goes to the middle of the view.
    auto shown = palette(window, model_->eventPlace(),
                         [](const contracts::CatalogNode& cn) { return cn.event.has_value(); });
    co_await std::move(shown);
}

QCoro::Task<> ScenarioEditorPage::dropWire(WireDrag drag, QPointF window, std::function<void()> done) {
    const QPointer<ScenarioEditorPage> self(this);
    ScenarioEditorModel& m = *model_;
    if (m.readOnly() || !m.catalog || !m.graph) co_return done();
    const bool byRef = m.fromRef(drag);
    NodeSearchWire wire;
    wire.type = drag.type;
    wire.promote = drag.type != u"exec" && !byRef;
    wire.takes = drag.output;
    wire.label = m.dragLabel(drag);
    wire.fit = [self, drag, byRef](const contracts::CatalogNode& cn) -> std::optional<contracts::CatalogPin> {
        if (!self) return std::nullopt;
        const auto land = self->model_->landing(cn, drag, byRef);
        if (!land) return std::nullopt;
        return land->pin;
    };
    const int epoch = m.graphEpoch();
    NodeSearchOptions options;
    options.wire = std::move(wire);
    auto shown = search(window, std::move(options));
    const std::optional<QString> type = co_await std::move(shown);
    done();
    if (!self) co_return;
    setFocus(Qt::OtherFocusReason);
    if (!type || self->model_->graphEpoch() != epoch) co_return;
    self->model_->dropPicked(drag, *type);
}

void openScenarioEditor(QWidget* from, state::ProviderContainer& graph, EditorInputs inputs) {
    if (!from || !from->window()) return;
    ui::Env& env = ui::envOf(from);
    // One editor a window: an open page stays (with whatever it holds unsaved).
    if (openEditorPage(from)) return;
    auto* page = new ScenarioEditorPage(graph, std::move(inputs));
    // On the desktop the window's own title bar (with its minimise and close) stays above the editor.
    page->setBelowTitleBar(!platform::isMobileShell(from));
    env.layers().push(page);
}

void registerScenarioEditor() {
    shell_slots::shellOpeners.set(
        shell_slots::ShellOpener::scenarioEditor,
        [](state::ProviderContainer& graph, QWidget* from, const shell_slots::ShellSlotArgs& args) {
            const ControlState& st = graph.read(controlControllerProvider.notifier()).state();
            contracts::ControlPayload control;
            if (const auto it = st.controls.find(args.channelId); it != st.controls.end())
                control = it->second;
            else
                control = contracts::ControlPayload::fromJson(Json{
                    {"channelId", args.channelId.toStdString()}, {"serverId", args.serverId.toStdString()}});
            EditorInputs inputs{.channelId = args.channelId, .controlName = args.name, .control = control};
            if (!args.id.isEmpty()) inputs.scenarioId = args.id;
            // section: "button" for a new scenario with its button, "node:" and a node id to open at.
            inputs.withButton = args.section == u"button";
            if (args.section.startsWith(u"node:") && args.section.size() > 5)
                inputs.focusNode = args.section.mid(5);
            openScenarioEditor(from, graph, std::move(inputs));
        });
}

}  // namespace talemo::control
