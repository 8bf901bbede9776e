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
#include <QScrollArea>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "core/contracts/control/control_editor_colors.h"
#include "core/contracts/webhook.gen.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/ops/webhook_ops.h"
#include "core/platform/preferences.h"
#include "core/state/clock_provider.h"
#include "core/state/leave_guards.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/control/buttons/button_rules.h"
#include "features/control/control_controller.h"
#include "features/control/control_grounds.h"
#include "features/control/control_scenarios/control_confirm.h"
#include "features/control/control_scenarios/scenario_card_chip.h"
#include "features/control/control_scenarios/scenario_icons.h"
#include "features/control/control_scenarios/scenario_run_flow.h"
#include "features/control/control_scenarios/workshop_entry.h"
#include "features/control/control_scenarios_controller.h"
#include "features/control/dialogs/control_settings_layer.h"
#include "features/control/editor/control_segment.h"
#include "features/control/editor/editor_choosers.h"
#include "features/control/editor/editor_chrome.h"
#include "features/control/editor/editor_chrome_views.h"
#include "features/control/editor/lined_text.h"
#include "features/control/editor/output_panel.h"
#include "features/control/editor/schedule_editor.h"
#include "features/control/scenario/scenario_edits.h"
#include "features/control/scenario/scenario_pins.h"
#include "features/control/scenario_editor/graph_canvas.h"
#include "features/control/scenario_editor/left_panel.h"
#include "features/control/scenario_editor/model/value_rules.h"
#include "features/control/scenario_editor/node_run_form.h"
#include "features/control/scenario_editor/node_search.h"
#include "features/control/scenario_editor/sticker_prop.h"
#include "features/control/scenario_editor/webhook_tools.h"
#include "features/control/settings/webhooks_controller.h"
#include "features/control/workshop/workshop_controller.h"
#include "features/expressions/panel/sticker_tab.h"
#include "features/expressions/stickers/stickers_controller.h"
#include "features/servers/servers_controller.h"
#include "shared/error_texts/control_error_text.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/drag_session.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/kit/wrap_layout.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::control {

namespace {

constexpr int kHead = 48;

// The small mark of a wire ending in a pin: a stroke and a dot in the pin type's colour.
class WireMark : public QWidget {
public:
    WireMark(QColor colour, int width, int height) : colour_(colour) { setFixedSize(width, height); }
    void setColour(QColor colour) {
        if (colour == colour_) return;
        colour_ = colour;
        update();
    }
    QColor colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double mid = height() / 2.0;
        p.setPen(QPen(colour_, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(1, mid), QPointF(15, mid));
        p.setPen(Qt::NoPen);
        p.setBrush(colour_);
        p.drawEllipse(QPointF(17, mid), 4, 4);
    }

private:
    QColor colour_;
};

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

// The box of the sticker browser in a menu: the browser reads the window's account, so it is made once the
// box stands in the window.
class StickerPanelBox : public QWidget {
public:
    explicit StickerPanelBox(std::function<QWidget*(QWidget*)> make) : make_(std::move(make)) {
        setObjectName(QStringLiteral("control-sticker-panel"));
        setFixedSize(420, 420);
        new QVBoxLayout(this);
        layout()->setContentsMargins(0, 0, 0, 0);
    }

protected:
    void showEvent(QShowEvent* e) override {
        QWidget::showEvent(e);
        if (!make_) return;
        auto make = std::move(make_);
        make_ = nullptr;
        layout()->addWidget(make(this));
    }

private:
    std::function<QWidget*(QWidget*)> make_;
};

// The bottom panel's grip: a vertical drag with the pointer's window y, and a double tap.
// The 40-pixel band at the foot of a panel that fades its rows into the panel ground; presses go through.
class FadeBand : public QWidget {
public:
    explicit FadeBand(QWidget* over) : QWidget(over) {
        setObjectName(QStringLiteral("control-editor-properties-fade"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        over->installEventFilter(this);
        follow();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
            follow();
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QColor ground = editorPanelGround(ui::tokensOf(this));
        QColor clear = ground;
        clear.setAlpha(0);
        QLinearGradient fade(0, 0, 0, height());
        fade.setColorAt(0, clear);
        fade.setColorAt(1, ground);
        p.fillRect(rect(), fade);
    }

private:
    void follow() {
        const auto* over = parentWidget();
        setGeometry(0, over->height() - 40, over->width(), 40);
        raise();
    }
};

// The rows of one pin or property in one column, so a section's spacing falls between them.
QWidget* together(const std::vector<QWidget*>& rows) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    for (QWidget* w : rows) {
        if (auto* tb = dynamic_cast<ui::TextBox*>(w)) tb->setContentsMargins(0, 0, 0, 0);
        column->addWidget(w);
    }
    return box;
}

// A boolean property is on when true, or a text that reads as yes.
bool switchedOn(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (!value.is_string()) return false;
    const QString t = QString::fromStdString(value.get<std::string>()).trimmed().toLower();
    return t == u"true" || t == u"1" || t == u"\u0434\u0430" || t == u"yes";
}

// What a script box shows: the stored text, else the default, else nothing.
QString scriptShown(const GraphNode& node, const contracts::CatalogProp& prop) {
    if (node.props.is_object())
        if (const auto it = node.props.find(prop.name.toStdString());
            it != node.props.end() && it->is_string())
            return QString::fromStdString(it->get<std::string>());
    const Json& d = prop.defaultValue.json();
    return d.is_string() ? QString::fromStdString(d.get<std::string>()) : QString();
}

// The source of a wired input: a button inside a dashed outline (dashes of 4, gaps of 3.5).
class SourceButton : public ui::ChromeButton {
protected:
    void paintEvent(QPaintEvent* event) override {
        ui::ChromeButton::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(ui::tokensOf(this).divider, 1);
        pen.setDashPattern({4, 3.5});
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

class BottomPanelGrip : public QWidget {
public:
    BottomPanelGrip(std::function<void(qreal)> onStart, std::function<void(qreal)> onDrag,
                    std::function<void()> onEnd, std::function<void()> onReset, QWidget* parent)
        : QWidget(parent),
          onStart_(std::move(onStart)),
          onDrag_(std::move(onDrag)),
          onEnd_(std::move(onEnd)),
          onReset_(std::move(onReset)) {
        setObjectName(QStringLiteral("control-editor-bottom-grip"));
        setCursor(Qt::SizeVerCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::tokensOf(this).step(600));
        p.drawRoundedRect(QRectF(width() / 2.0 - 16, 1, 32, 3), 1.5, 1.5);
    }
    void mousePressEvent(QMouseEvent* e) override {
        dragging_ = true;
        onStart_(e->scenePosition().y());
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (dragging_) onDrag_(e->scenePosition().y());
    }
    void mouseReleaseEvent(QMouseEvent*) override { finish(); }
    void mouseDoubleClickEvent(QMouseEvent*) override {
        dragging_ = false;
        onReset_();
    }
    void hideEvent(QHideEvent*) override { finish(); }

private:
    void finish() {
        if (!dragging_) return;
        dragging_ = false;
        onEnd_();
    }
    std::function<void(qreal)> onStart_, onDrag_;
    std::function<void()> onEnd_, onReset_;
    bool dragging_ = false;
};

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

// The widget of a key among those collected, as the type asked for; none otherwise.
template <class T>
T* keyedAs(const QHash<QString, QWidget*>& keyed, const QString& key) {
    return dynamic_cast<T*>(keyed.value(key));
}

// The ground of the find field: rounded (radius 8) on the hover surface.
class FindBox : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(editorHoverSurface(ui::tokensOf(this)));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

using RowColumn = PanelRows;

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
    QWidget* left = nullptr;
    QLineEdit* find = nullptr;
    RowColumn* leftRows = nullptr;
    QWidget* right = nullptr;
    RowColumn* props = nullptr;
    GraphCanvas* canvas = nullptr;
    OutputPanel* bottom = nullptr;
    SidePanelGrip* leftGrip = nullptr;
    SidePanelGrip* rightGrip = nullptr;
    BottomPanelGrip* bottomGrip = nullptr;

    // Grip drags.
    std::optional<double> leftDrag, rightDrag, bottomDrag;
    std::optional<std::pair<double, double>> sideStart, bottomStart;
    QHash<QString, QString> labels;
    std::uint64_t labelsRevision = 0;
    PropChoices choices;
    // The control's webhooks, read once when a webhook node is first shown: their names and the base of
    // their addresses.
    bool webhooksAsked = false;
    bool stickersAsked = false;
    NamedIds webhooks;
    QString webhookBase;
};

ScenarioEditorPage* openEditorPage(QWidget* inWindow) {
    if (!inWindow) return nullptr;
    ui::Layer* layer = ui::envOf(inWindow).layers().find(QStringLiteral("control-editor"));
    return dynamic_cast<ScenarioEditorPage*>(layer);
}

ScenarioEditorPage::ScenarioEditorPage(state::ProviderContainer& graph, EditorInputs inputs)
    : ui::Layer(QStringLiteral("control-editor")), graph_(graph), ui_(std::make_unique<Parts>()) {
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
    Parts& u = *ui_;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // ---- the head bar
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
        if (self) state::spawn(self->back(), QStringLiteral("control.editor.back"));
    });
    row->addWidget(u.backButton);
    row->addSpacing(8);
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
            if (self) state::spawn(self->model_->toggleEnabled(on), QStringLiteral("control.editor.enable"));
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
    u.titleButton->setOnTap([self] {
        if (!self || self->model_->readOnly() || !self->model_->graph) return;
        self->model_->editingName = true;
        self->ui_->nameField->setText(self->model_->name);
        self->refresh();
        self->ui_->nameField->setFocus();
        self->ui_->nameField->selectAll();
    });
    column->addWidget(u.head);

    // ---- the body
    u.body = new QWidget(this);
    u.body->setObjectName(QStringLiteral("control-editor-body"));
    column->addWidget(u.body, 1);
    u.status = text(QString(), ui::TextStyle::of(14).aligned(Qt::AlignCenter).ink(ui::Ink::n400),
                    QStringLiteral("control-editor-status"));
    u.status->setParent(u.body);

    u.left = new QWidget(u.body);
    u.left->setObjectName(QStringLiteral("control-editor-left"));
    auto* leftColumn = new QVBoxLayout(u.left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(0);
    // The find field: a box 32 high on the hover surface with its search icon, the line and its key.
    auto* findBox = new FindBox;
    findBox->setObjectName(QStringLiteral("control-editor-find-box"));
    findBox->setFixedHeight(32);
    auto* findRow = new QHBoxLayout(findBox);
    findRow->setContentsMargins(10, 0, 6, 0);
    findRow->setSpacing(0);
    auto* lens = new ui::AppIcon(ui::AppIconName::search, 14);
    lens->setFixedSize(14, 14);
    lens->setInk(ui::Ink::n400);
    findRow->addWidget(lens, 0, Qt::AlignVCenter);
    findRow->addSpacing(8);
    u.find = new QLineEdit;
    u.find->setObjectName(QStringLiteral("control-editor-find"));
    u.find->setPlaceholderText(tr.t("control.editor.find"));
    u.find->setFrame(false);
    {
        u.find->setFont(ui::fontFor(ui::TextStyle::of(13)));
        QPalette pal = u.find->palette();
        pal.setColor(QPalette::Base, Qt::transparent);
        pal.setColor(QPalette::Text, ui::tokensOf(this).text);
        pal.setColor(QPalette::PlaceholderText, ui::tokensOf(this).step(500));
        u.find->setPalette(pal);
    }
    connect(u.find, &QLineEdit::returnPressed, this, [self] {
        if (!self) return;
        if (self->model_->findNode(self->ui_->find->text())) self->refresh();
    });
    findRow->addWidget(u.find, 1, Qt::AlignVCenter);
    findRow->addSpacing(6);
    findRow->addWidget(new ControlKeyCap(QStringLiteral("Ctrl F")), 0, Qt::AlignVCenter);
    auto* findWrap = new QWidget;
    auto* findSpace = new QVBoxLayout(findWrap);
    findSpace->setContentsMargins(12, 12, 12, 6);
    findSpace->addWidget(findBox);
    leftColumn->addWidget(findWrap);
    u.leftRows = new RowColumn(u.left);
    // A rebuild that takes the focused field away without a successor leaves the focus with the editor.
    u.leftRows->setFocusFallback(this);
    leftColumn->addWidget(u.leftRows, 1);

    u.right = new QWidget(u.body);
    u.right->setObjectName(QStringLiteral("control-editor-properties"));
    auto* rightColumn = new QVBoxLayout(u.right);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    u.props = new RowColumn(u.right);
    u.props->setObjectName(QStringLiteral("control-editor-props"));
    u.props->setFocusFallback(this);
    rightColumn->addWidget(u.props, 1);
    new FadeBand(u.right);

    u.canvas = new GraphCanvas(u.body);

    u.bottom = new OutputPanel(u.body);

    const auto sideWidth = [self](bool left) {
        Parts& p = *self->ui_;
        const EditorMemory& mem = self->model_->memory;
        const double l = p.leftDrag.value_or(mem.leftWidth.value_or(sidePanelDefault(true)));
        const double r = p.rightDrag.value_or(mem.rightWidth.value_or(sidePanelDefault(false)));
        return sidePanelWidth(left, left ? l : r, self->ui_->body->width(), left ? r : l);
    };
    const auto sideGrip = [&](bool left) {
        auto* grip = new SidePanelGrip(
            [self, left, sideWidth](qreal x) {
                if (self) self->ui_->sideStart = std::make_pair(double(sideWidth(left)), double(x));
            },
            [self, left](qreal x) {
                if (!self || !self->ui_->sideStart) return;
                Parts& p = *self->ui_;
                const auto [w, x0] = *p.sideStart;
                (left ? p.leftDrag : p.rightDrag) = left ? w + (x - x0) : w + (x0 - x);
                self->layoutBody();
            },
            [self, left, sideWidth] {
                if (!self) return;
                Parts& p = *self->ui_;
                p.sideStart.reset();
                if (!(left ? p.leftDrag : p.rightDrag)) return;
                const int w = sideWidth(left);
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
            u.body);
        grip->setObjectName(left ? QStringLiteral("control-editor-left-grip")
                                 : QStringLiteral("control-editor-right-grip"));
        return grip;
    };
    u.leftGrip = sideGrip(true);
    u.rightGrip = sideGrip(false);
    u.bottomGrip = new BottomPanelGrip(
        [self](qreal y) {
            if (!self) return;
            const ScenarioEditorModel& m = *self->model_;
            const double column = self->ui_->body->height();
            const double h = m.memory.bottomFolded
                                 ? kBottomFolded
                                 : bottomHeightIn(m.memory.bottomHeight.value_or(kBottomDefault), column);
            self->ui_->bottomStart = std::make_pair(h, double(y));
        },
        [self](qreal y) {
            if (!self || !self->ui_->bottomStart) return;
            const auto [h, y0] = *self->ui_->bottomStart;
            self->ui_->bottomDrag = h + (y0 - y);
            self->layoutBody();
        },
        [self] {
            if (!self) return;
            Parts& p = *self->ui_;
            p.bottomStart.reset();
            if (!p.bottomDrag) return;
            const bool folded = bottomDraggedFolded(*p.bottomDrag);
            const std::optional<double> height =
                folded ? std::nullopt
                       : std::optional<double>(bottomHeightIn(*p.bottomDrag, p.body->height()));
            p.bottomDrag.reset();
            self->model_->memory.keepBottom(folded, height);
            // The panel's fold button follows: its icon and tooltip say what a tap does now.
            self->refresh();
        },
        [self] {
            if (!self) return;
            self->model_->memory.keepBottom(!self->model_->memory.bottomFolded);
            self->refresh();
        },
        u.body);

    leaveGuard_ = state::addLeaveGuard([self]() -> QCoro::Task<bool> {
        if (!self) co_return true;
        const bool went = co_await self->back();
        co_return went;
    });
    state::spawn(model_->load(), QStringLiteral("control.editor.load"));
    qApp->installEventFilter(this);
    refresh();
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

QCoro::Task<bool> ScenarioEditorPage::back() {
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
    ui::Layer::showEvent(event);
    setFocus();
    layoutBody();
}

void ScenarioEditorPage::resizeEvent(QResizeEvent* event) {
    ui::Layer::resizeEvent(event);
    QTimer::singleShot(0, this, [self = QPointer<ScenarioEditorPage>(this)] {
        if (self) self->layoutBody();
    });
}

void ScenarioEditorPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ui::Tokens& t = ui::tokensOf(this);
    p.fillRect(rect(), t.bg);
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
        return take([&] { state::spawn(m.save(), QStringLiteral("control.editor.save")); });
    // 4: the find field.
    if (ctrl && k == Qt::Key_F) {
        if (editing) return false;
        return take([&] {
            u.find->setFocus(Qt::ShortcutFocusReason);
            u.find->selectAll();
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
        return take([&] { state::spawn(back(), QStringLiteral("control.editor.back")); });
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
            state::spawn(palette(at, m.pointer), QStringLiteral("control.editor.palette"));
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
        state::spawn(self->dropValue(kind, name, QPointF(win->mapToGlobal(windowPoint)),
                                     QGuiApplication::queryKeyboardModifiers()),
                     QStringLiteral("control.editor.dropValue"));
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
          static_cast<QWidget*>(u.rightGrip), static_cast<QWidget*>(u.bottomGrip)})
        w->setVisible(open);
    if (!open) return;
    const EditorMemory& mem = m.memory;
    const double lw0 = u.leftDrag.value_or(mem.leftWidth.value_or(sidePanelDefault(true)));
    const double rw0 = u.rightDrag.value_or(mem.rightWidth.value_or(sidePanelDefault(false)));
    const int lw = sidePanelWidth(true, lw0, W, rw0);
    const int rw = sidePanelWidth(false, rw0, W, lw0);
    const int mid = std::max(0, W - lw - rw);
    const bool folded = u.bottomDrag ? bottomDraggedFolded(*u.bottomDrag) : mem.bottomFolded;
    const int bh = folded
                       ? kBottomFolded
                       : bottomHeightIn(u.bottomDrag.value_or(mem.bottomHeight.value_or(kBottomDefault)), H);
    u.left->setGeometry(0, 0, lw, H);
    u.right->setGeometry(W - rw, 0, rw, H);
    u.canvas->setGeometry(lw, 0, mid, std::max(0, H - bh));
    u.bottom->setGeometry(lw, H - bh, mid, bh);
    u.leftGrip->setGeometry(lw - 4, 0, 8, H);
    u.rightGrip->setGeometry(W - rw - 4, 0, 8, H);
    u.bottomGrip->setGeometry(lw, H - bh - 4, mid, 8);
    u.leftGrip->raise();
    u.rightGrip->raise();
    u.bottomGrip->raise();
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
    from.webhooks = u.webhooks;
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
    const QPointer<ScenarioEditorPage> self(this);
    CanvasCallbacks cb;
    cb.canRun = [self](const GraphNode& node) -> std::optional<bool> {
        if (!self) return std::nullopt;
        return self->model_->nodeRunnable(node);
    };
    cb.onRunNode = [self](const QString& id) {
        if (self) state::spawn(self->runNode(id), QStringLiteral("control.node.run"));
    };
    cb.onView = [self](const ViewTransform& v) {
        if (self) self->model_->setView(v);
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
        if (self) state::spawn(self->nodeMenu(id, window, pin), QStringLiteral("control.editor.nodeMenu"));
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
            state::spawn(self->dropWire(drag, window, std::move(done)),
                         QStringLiteral("control.editor.drop"));
        };
        cb.onAddEvent = [self](QPointF window) {
            if (self) state::spawn(self->addEvent(window), QStringLiteral("control.editor.addEvent"));
        };
        cb.onAddRow = [self](const QString& id) {
            if (self) self->model_->addRow(id);
        };
        cb.onRemovePin = [self](const QString& id, const QString& pin, bool output) {
            if (self) self->model_->removePin(id, pin, output);
        };
        cb.onPropTap = [self](const QString& id, const QString& prop, QRectF global) {
            if (self) state::spawn(self->propTap(id, prop, global), QStringLiteral("control.editor.propTap"));
        };
        cb.onKnot = [self](const GraphWire& wire, QPointF at) {
            if (self) self->model_->knot(wire, at);
        };
        cb.onPalette = [self](QPointF window, QPointF at) {
            if (self) state::spawn(self->palette(window, at), QStringLiteral("control.editor.palette"));
        };
    }
    if (m.mayAddConnections())
        cb.onAddConnection = [self](const QString&, const QString& kind) {
            if (self) state::spawn(self->addConnection(kind), QStringLiteral("control.editor.addConnection"));
        };
    u.canvas->set(std::move(in), std::move(cb));
    (void)tr;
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
    // The run button acts for a saved, enabled scenario.
    const bool everSaved = m.scenarioId.has_value();
    const QPointer<ScenarioEditorPage> page(this);
    TopButtonOptions run = topButton(tr.t("control.editor.run"), ui::AppIconName::playFill);
    if (const char* tip = runTooltipKey(everSaved, m.enabled, m.dirty)) run.tooltip = tr.t(tip);
    if (everSaved && m.enabled)
        run.action = [page] {
            if (page) state::spawn(page->runScenario(), QStringLiteral("control.editor.run"));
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
        state::spawn(page->model_->stop(), QStringLiteral("control.editor.stop"));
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
            else
                state::spawn(self->model_->save(), QStringLiteral("control.editor.save"));
        };
    u.save->set(save);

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
    ScenarioEditorModel& m = *model_;
    if (!m.graph || !m.catalog) return;
    const i18n::Translator tr = graph_.read(i18n::translatorProvider);
    const QPointer<ScenarioEditorPage> self(this);
    const auto plain = [](const QString& t, const QString& key = {}) {
        auto* box = text(t, ui::TextStyle::of(12.5).ink(ui::Ink::n300), key);
        box->setContentsMargins(8, 2, 8, 2);
        return box;
    };

    // ---- left: the declared values and the events
    {
        LeftPanelInputs in;
        in.tr = tr;
        in.graph = &*m.graph;
        in.catalog = m.catalog.get();
        in.scenarioName = m.name;
        in.readOnly = m.readOnly();
        for (const auto& [id, name] : ui_->choices.textChannels) in.channelNames.insert(id, name);
        in.selectedValue = m.selectedValue;
        in.freshValue = m.freshValue;
        in.folded = m.memory.folded;
        in.epoch = m.graphEpoch();
        in.add = [self](const QString& kind) {
            if (self) self->model_->addValue(kind);
        };
        in.update = [self](const QString& kind, const QString& name, const GraphValue& v, int epoch) {
            return self && self->model_->updateValue(kind, name, v, epoch);
        };
        in.remove = [self](const QString& kind, const QString& name) {
            if (self)
                state::spawn(self->deleteValue(kind, name), QStringLiteral("control.editor.deleteValue"));
        };
        in.selectNode = [self](const QString& id) {
            if (self) self->model_->goTo(id);
        };
        in.selectValue = [self](std::optional<QString> key) {
            if (self) self->model_->selectValue(std::move(key));
        };
        in.toggleFold = [self](const QString& section) {
            if (!self) return;
            self->model_->memory.toggleFolded(section);
            self->refresh();
        };
        in.menu = [self](const QString& kind, const QString& name, QPoint global) {
            if (self)
                state::spawn(self->valueMenu(kind, name, global), QStringLiteral("control.editor.valueMenu"));
        };
        in.drag = [self](QWidget* row, QPoint at, const QString& kind, const QString& name) {
            if (self) self->dragValue(row, at, kind, name);
        };
        in.pickType = [self](const QString& kind, const QString& name, QRectF anchor) {
            if (self)
                state::spawn(self->pickValueType(kind, name, anchor),
                             QStringLiteral("control.editor.valueType"));
        };
        in.pickFrom = [self](QRectF anchor, std::vector<std::pair<QString, QString>> items,
                             std::function<void(const QString&)> pick) {
            if (!self) return;
            PropList list;
            list.empty = self->graph_.read(i18n::translatorProvider).t("control.editor.noChannels");
            for (auto& [id, label] : items) list.items.push_back({id, label});
            list.onPick = std::move(pick);
            state::spawn(showPropList(self, anchor, std::move(list)),
                         QStringLiteral("control.editor.pickFrom"));
        };
        u.leftRows->fill(leftPanelSignature(in), [&] { return leftPanelRows(in); });
        followLeftPanel(u.leftRows, in);
    }

    // ---- right: the single node's pins, literals and props as text
    const auto single = m.single();
    QString propsSig = QString::number(m.selected.size()) + QChar(1) + QString::number(u.labelsRevision) +
                       QChar(1) + QString::number(m.readOnly()) + QChar(1);
    for (const QString& f : m.memory.folded)
        if (f.startsWith(QLatin1String("node:"))) propsSig += f + QChar(2);
    const GraphNode* node = single ? m.graph->node(*single) : nullptr;
    const auto* nodeCatalog = node ? m.catalog->node(node->type) : nullptr;
    if (node) {
        // Props typed into fields keep their rows (and the field's focus) while they change.
        Json shape = node->props.is_object() ? node->props : Json::object();
        if (nodeCatalog)
            for (const auto& prop : nodeCatalog->props)
                if (typedPropKind(prop.kind) || prop.kind == u"schedule" || prop.kind == u"script")
                    shape.erase(prop.name.toStdString());
        const auto runs = m.nodeRunnable(*node);
        propsSig += node->id + node->type + QString::fromStdString(shape.dump()) +
                    QString::number(m.locked.contains(node->id)) + QString::number(m.readOnly()) +
                    (runs ? QString::number(*runs) : QStringLiteral("-"));
        // Only whether there is a last run: what it says goes into its kept section below.
        if (m.runState.lastRunOf(node->id)) propsSig += QStringLiteral("ran");
    }
    // The literals are typed into fields: a change of them keeps the rows (and the field's focus).
    if (node) {
        QStringList wiredIns;
        for (const GraphWire& w : m.graph->wires)
            if (w.toNode == node->id) wiredIns << w.toPin;
        wiredIns.sort();
        propsSig += wiredIns.join(u',');
        // The pins' warnings are handed to the kept fields below: one coming or going keeps the rows.
    }
    u.props->fill(propsSig, [&]() -> std::vector<QWidget*> {
        std::vector<QWidget*> rows;
        if (!node || !nodeCatalog) {
            for (QWidget* w : noNodeGuide(tr, node ? 1 : static_cast<int>(m.selected.size()), m.readOnly()))
                rows.push_back(w);
            return rows;
        }
        rows.push_back(nodeHead(*node, tr));
        rows.push_back(editorSectionLine(0, 0, 8));
        if (m.locked.contains(node->id)) {
            // Inset as the sections' entries are, with room before the first section's head (a text box
            // paints over its whole rect, so the inset is its row's).
            auto* row = new QWidget;
            auto* inset = new QVBoxLayout(row);
            inset->setContentsMargins(16, 2, 16, 10);
            inset->addWidget(
                plain(tr.t("control.editor.props.locked"), QStringLiteral("control-editor-props-locked")));
            rows.push_back(row);
        }
        bool first = true;
        // A foldable section: its head, then (unfolded) its entries 14 apart, inset 16 at the sides.
        const auto section = [&](const QString& sid, const QString& title, std::optional<QString> count,
                                 const std::function<void(std::vector<QWidget*>&)>& body) {
            if (!first) rows.push_back(editorSectionLine(12, 0, 8));
            first = false;
            SectionHeadOptions o;
            o.key = sid;
            o.title = title;
            o.folded = m.memory.folded.contains(sid);
            o.onToggle = [self, sid] {
                if (!self) return;
                self->model_->memory.toggleFolded(sid);
                self->refresh();
            };
            o.count = std::move(count);
            o.indent = 14;
            o.gap = 12;
            auto* head = editorSectionHead(o);
            head->setObjectName(QStringLiteral("control-editor-section:") + sid);
            rows.push_back(head);
            if (o.folded) {
                auto* space = new QWidget;
                space->setFixedHeight(8);
                rows.push_back(space);
                return;
            }
            std::vector<QWidget*> entries;
            body(entries);
            auto* box = new QWidget;
            box->setObjectName(QStringLiteral("control-editor-section-body:") + sid);
            auto* column = new QVBoxLayout(box);
            column->setContentsMargins(16, 2, 16, 16);
            column->setSpacing(14);
            for (QWidget* w : entries) {
                // Rows keep their own keys; a stray margin from the old column is taken off.
                if (auto* tb = dynamic_cast<ui::TextBox*>(w)) tb->setContentsMargins(0, 0, 0, 0);
                column->addWidget(w);
            }
            rows.push_back(box);
        };

        if (const auto ran = m.runState.lastRunOf(node->id))
            section(QStringLiteral("node:run"), tr.t("control.editor.section.run"), std::nullopt,
                    [&](std::vector<QWidget*>& into) {
                        // Filled below from the last run, kept while the rest of the panel stays.
                        auto* rows = new KeptRows(14, QMargins(), false);
                        rows->setObjectName(QStringLiteral("control-editor-run-rows:") + node->id);
                        rows->setFocusFallback(this);
                        into.push_back(rows);
                    });

        const bool frozen = m.readOnly() || m.locked.contains(node->id);
        const QString id = node->id;
        // The editor of one property, chosen by its kind.
        const auto propRows = [&](const contracts::CatalogProp& prop, std::vector<QWidget*>& rows) {
            const QString key = QStringLiteral("control-editor-prop:") + prop.name;
            const QString words = propWords(*node, prop, ui_->labels, tr);
            const QString name = prop.name;
            // Choices of a few short options as a segment, of more as chips; names of values as chips.
            if (prop.kind == u"enum" || prop.kind == u"variable") {
                const QString held = node->propString(name).isEmpty() && prop.defaultValue.json().is_string()
                                         ? QString::fromStdString(prop.defaultValue.json().get<std::string>())
                                         : node->propString(name);
                QStringList options;
                if (prop.kind == u"enum") {
                    for (const QString& o : prop.options) options << o;
                } else {
                    for (const GraphValue& v : m.graph->inputs) options << v.name;
                    for (const GraphValue& v : m.graph->variables) options << v.name;
                }
                rows.push_back(plain(prop.title, key));
                const QString at = QStringLiteral("control-node-prop:%1:%2").arg(id, name);
                const auto pick = [self, id, name, frozen](const QString& option) {
                    if (self && !frozen) self->model_->setProp(id, name, Json(option.toStdString()));
                };
                if (options.isEmpty()) {
                    rows.push_back(plain(tr.t("control.editor.noValues"), at));
                    return;
                }
                if (prop.kind == u"enum" && options.size() <= 4 && options.join(QString()).size() <= 28) {
                    auto* segment = new ControlSegment(ControlSegmentSize::regular, true);
                    segment->setObjectName(at);
                    std::vector<ControlSegmentItem> items;
                    for (const QString& o : options) items.push_back({o, o, at + u':' + o});
                    segment->set(std::move(items), held,
                                 frozen ? ControlSegment::Changed{} : ControlSegment::Changed(pick));
                    rows.push_back(segment);
                    return;
                }
                auto* chips = new QWidget;
                chips->setObjectName(at);
                auto* wrap = new ui::WrapLayout(6, chips);
                for (const QString& o : options)
                    wrap->addWidget(new EditorChip(
                        prop.kind == u"enum" ? at + u':' + o : at + u':' + o, o, o == held,
                        frozen ? std::function<void()>{} : std::function<void()>([pick, o] { pick(o); })));
                rows.push_back(chips);
                return;
            }
            const QString at = QStringLiteral("control-node-prop:%1:%2").arg(id, name);
            if (auto list = propList(id, name)) {
                // The picker: its list opens under the button, unless the node only shows.
                auto* picker = new EditorPicker(at, prop.title, [self, id, name](QWidget* button) {
                    if (!self || !button) return;
                    const QRectF box(button->mapToGlobal(QPoint(0, 0)), QSizeF(button->size()));
                    state::spawn(self->propTap(id, name, box), QStringLiteral("control.editor.propTap"));
                });
                picker->set(list->shown, frozen);
                rows.push_back(picker);
                return;
            }
            if (prop.kind == u"boolean" || prop.kind == u"bool") {
                const Json held = node->props.is_object() && node->props.contains(name.toStdString())
                                      ? node->props[name.toStdString()]
                                      : prop.defaultValue.json();
                auto* row = new QWidget;
                auto* line = new QHBoxLayout(row);
                line->setContentsMargins(0, 0, 0, 0);
                line->setSpacing(12);
                auto* label = new QVBoxLayout;
                label->setSpacing(2);
                label->addWidget(text(prop.title, ui::TextStyle::of(13)));
                if (prop.hint && !prop.hint->isEmpty())
                    label->addWidget(text(*prop.hint, ui::TextStyle::of(11.5, 400, 1.45).ink(ui::Ink::n400),
                                          QStringLiteral("control-node-prop-hint:%1:%2").arg(id, name)));
                line->addLayout(label, 1);
                auto* on = new ui::ClassicSwitch(
                    switchedOn(held), frozen ? std::function<void(bool)>{} : [self, id, name](bool value) {
                        if (self) self->model_->setProp(id, name, Json(value));
                    });
                on->setObjectName(at);
                on->setEnabled(!frozen);
                line->addWidget(on, 0, Qt::AlignVCenter);
                rows.push_back(row);
                return;
            }
            if (typedPropKind(prop.kind) && prop.kind != u"list") {
                const bool numeric = prop.kind == u"number" || prop.kind == u"int";
                const contracts::CatalogProp p = prop;
                rows.push_back(new TextPropField(at, QStringLiteral("control-editor-prop-field:") + name,
                                                 prop.title, propFieldText(*node, prop), numeric,
                                                 prop.kind == u"regex", frozen, prop.unit.value_or(QString()),
                                                 [self, id, p, numeric](const QString& typed) {
                                                     // An empty or unfinished number leaves the stored one as
                                                     // it was.
                                                     if (!self || (numeric && typed.trimmed().isEmpty()))
                                                         return;
                                                     if (const auto value = typedProp(p, typed))
                                                         self->model_->setProp(id, p.name, *value);
                                                 }));
                return;
            }
            if (prop.kind == u"list") {
                // The list editor stays while its items change; it is handed the stored items below.
                ListEditor::Options o;
                o.title = prop.title;
                o.addHint = prop.add.value_or(QString());
                o.addKey = QStringLiteral("control-list-add");
                auto* list = new ListEditor(o, [self, id, name](const QStringList& items) {
                    if (!self) return;
                    Json value = Json::array();
                    for (const QString& item : items) value.push_back(item.toStdString());
                    self->model_->setProp(id, name, std::move(value));
                });
                list->setObjectName(at);
                rows.push_back(list);
                return;
            }
            if (prop.kind == u"sticker") {
                rows.push_back(stickerProp(id, name));
                return;
            }
            if (prop.kind == u"schedule") {
                // The schedule form stays while its value changes; it is handed the stored value below.
                rows.push_back(plain(prop.title, key));
                rows.push_back(scheduleForm(id, prop));
                return;
            }
            rows.push_back(plain(prop.title + QStringLiteral(": ") + words, key));
        };

        const contracts::CatalogProp* script = nullptr;
        for (const auto& prop : nodeCatalog->props)
            if (prop.kind == u"script") {
                script = &prop;
                break;
            }
        if (script) {
            const QString stored = node->propString(script->name);
            section(QStringLiteral("node:script"), script->title,
                    tr.plural("control.editor.script.lines", stored.count(u'\n') + 1),
                    [&](std::vector<QWidget*>& into) { into.push_back(scriptBox(*node, *script, frozen)); });
        }

        // The input pins: exec pins never, a knot's none; the machine's own and the advanced ones apart.
        std::vector<contracts::CatalogPin> ordinary, machine;
        const auto& layouts = m.layouts();
        if (const auto l = layouts.constFind(node->id); l != layouts.constEnd() && !nodeCatalog->knot)
            for (const auto& pin : (*l)->ins) {
                if (pin.type == u"exec") continue;
                const bool own =
                    nodeCatalog->group == u"machine" && (pin.name == u"machine" || pin.name == u"cwd");
                (pin.advanced || own ? machine : ordinary).push_back(pin);
            }
        QSet<QString> wired;
        for (const GraphWire& w : m.graph->wires)
            if (w.toNode == node->id) wired.insert(w.toPin);
        const auto pinRows = [&](const contracts::CatalogPin& pin, std::vector<QWidget*>& rows) {
            if (!wired.contains(pin.name) && !pin.ref) {
                PinFieldInputs in;
                in.nodeId = node->id;
                in.name = pin.name;
                in.label = pin.title.isEmpty() ? pin.name : pin.title;
                in.type = pin.type;
                in.required = pin.required;
                in.placeholder = pin.placeholder.value_or(QString());
                in.hint = pin.hint.value_or(QString());
                in.text = pinValueText(*node, pin);
                if (node->values.is_object())
                    if (const auto it = node->values.find(pin.name.toStdString()); it != node->values.end())
                        in.on = *it == true;
                in.readOnly = frozen;
                in.requiredText = tr.t("control.editor.input.required");
                in.insertTip = tr.t("control.editor.insertValue") + QStringLiteral(". ") +
                               tr.t("control.editor.insertValue.tip");
                const QString nodeId = node->id;
                const contracts::CatalogPin p = pin;
                if (!frozen && (pin.type == u"string" || pin.type == u"any") && node->type != u"format_text")
                    in.onInsert = [self, nodeId, p] {
                        if (self) self->model_->insertValue(nodeId, p.name);
                    };
                for (const auto& issue : m.issues)
                    if (issue.node == node->id && issue.pin == pin.name) {
                        in.warning = issue.text;
                        break;
                    }
                in.onText = [self, nodeId, p](const QString& typed) {
                    if (self) self->model_->setValue(nodeId, p.name, typedLiteral(p, typed));
                };
                in.onSwitch = [self, nodeId, p](bool on) {
                    if (self) self->model_->setValue(nodeId, p.name, Json(on));
                };
                rows.push_back(new PinField(in));
                return;
            }
            // A wire (or a reference) feeds it: where the value comes from, a tap away from its node.
            QWidget* required = nullptr;
            if (pin.required)
                required =
                    text(tr.t("control.editor.input.required"), ui::TextStyle::of(11.5).ink(ui::Ink::n500));
            rows.push_back(fieldLabel(pin.title.isEmpty() ? pin.name : pin.title, pin.type, required));
            std::optional<GraphWire> feed;
            for (const GraphWire& w : m.graph->wires)
                if (w.toNode == node->id && w.toPin == pin.name) feed = w;
            const GraphNode* source = feed ? m.graph->node(feed->fromNode) : nullptr;
            auto* from = new SourceButton;
            from->setObjectName(QStringLiteral("control-node-wired:%1:%2").arg(node->id, pin.name));
            from->setFixedHeight(36);
            from->setRadius(8);
            from->contentLayout()->setContentsMargins(10, 0, 8, 0);
            from->contentLayout()->setSpacing(0);
            if (source) {
                const auto* s = m.catalog->node(source->type);
                QString said;
                if (!s || s->type == u"get_variable" || s->compact) {
                    said = nodeTitle(*source, *m.catalog, m.name);
                } else {
                    QString out = feed->fromPin;
                    for (const auto& o : s->outputs)
                        if (o.name == feed->fromPin && !o.title.isEmpty()) out = o.title;
                    said = s->title + QStringLiteral(" \u00b7 ") + out;
                }
                const QColor colour =
                    pin.type == u"exec"
                        ? NodeColours::of(ui::tokensOf(u.props)).pin(pin.type)
                        : QColor::fromRgb(
                              ControlGrounds::of(ui::tokensOf(u.props).steps())
                                  .data(NodeColours::of(ui::tokensOf(u.props)).pin(pin.type).rgb()));
                auto* mark = new WireMark(colour, 22, 10);
                mark->setObjectName(QStringLiteral("control-editor-wire-mark:") + pin.name);
                from->contentLayout()->addWidget(mark, 0, Qt::AlignVCenter);
                from->contentLayout()->addSpacing(10);
                from->contentLayout()->addWidget(text(said, ui::TextStyle::of(13).lines(1),
                                                      QStringLiteral("control-editor-pin:") + pin.name),
                                                 1, Qt::AlignVCenter);
                from->contentLayout()->addSpacing(10);
                auto* arrow = new ui::AppIcon(ui::AppIconName::arrowRight, 14);
                arrow->setFixedSize(14, 14);
                arrow->setInk(ui::Ink::n400);
                from->contentLayout()->addWidget(arrow, 0, Qt::AlignVCenter);
                const QString to = source->id;
                from->setOnTap([self, to] {
                    if (self) self->model_->goTo(to);
                });
            } else {
                from->contentLayout()->addWidget(
                    text(tr.t("control.editor.input.ref"), ui::TextStyle::of(13).lines(1).ink(ui::Ink::n400),
                         QStringLiteral("control-editor-pin:") + pin.name),
                    1, Qt::AlignVCenter);
            }
            rows.push_back(from);
            if (pin.hint && !pin.hint->isEmpty())
                rows.push_back(text(*pin.hint, ui::TextStyle::of(11.5, 400, 1.45).ink(ui::Ink::n400),
                                    QStringLiteral("control-node-input-hint:%1:%2").arg(node->id, pin.name)));
            // Its warning, if any, is set below; the row stays.
            auto* warning =
                text(QString(),
                     ui::TextStyle::of(12, 400, 1.4)
                         .ink(QColor::fromRgb(ControlGrounds::of(ui::tokensOf(u.props).steps()).warning())),
                     QStringLiteral("control-node-input-warning:%1:%2").arg(node->id, pin.name));
            warning->hide();
            rows.push_back(warning);
        };
        const auto pins = [&](const std::vector<contracts::CatalogPin>& list) {
            return [&list, &pinRows](std::vector<QWidget*>& into) {
                for (const auto& pin : list) {
                    std::vector<QWidget*> own;
                    pinRows(pin, own);
                    into.push_back(together(own));
                }
            };
        };
        if (!ordinary.empty())
            section(QStringLiteral("node:inputs"), tr.t("control.editor.inputs"), {}, pins(ordinary));
        if (!machine.empty())
            section(QStringLiteral("node:machine"), tr.t("control.editor.section.machine"), {},
                    pins(machine));

        bool anyProp = node->type == u"on_webhook";
        for (const auto& prop : nodeCatalog->props) anyProp = anyProp || prop.kind != u"script";
        if (anyProp)
            section(QStringLiteral("node:props"), tr.t("control.editor.section.props"), {},
                    [&](std::vector<QWidget*>& into) {
                        for (const auto& prop : nodeCatalog->props) {
                            if (prop.kind == u"script") continue;
                            std::vector<QWidget*> own;
                            propRows(prop, own);
                            into.push_back(together(own));
                        }
                        if (node->type == u"on_webhook") into.push_back(webhookTools(node->id));
                    });

        if (!nodeCatalog->hints.empty())
            section(
                QStringLiteral("node:hints"), tr.t("control.editor.section.hints"),
                QString::number(nodeCatalog->hints.size()), [&](std::vector<QWidget*>& into) {
                    for (std::size_t i = 0; i < nodeCatalog->hints.size(); ++i) {
                        auto* row = new QWidget;
                        auto* line = new QHBoxLayout(row);
                        line->setContentsMargins(0, 0, 0, 0);
                        line->setSpacing(8);
                        const auto name = i < nodeCatalog->hintIcons.size()
                                              ? controlNodeIcon(nodeCatalog->hintIcons[i])
                                              : ui::AppIconName::info;
                        auto* mark = new ui::AppIcon(name, 14);
                        mark->setObjectName(QStringLiteral("control-editor-hint-icon:") + QString::number(i));
                        mark->setFixedSize(14, 14);
                        mark->setInk(ui::Ink::n400);
                        line->addWidget(mark, 0, Qt::AlignTop);
                        line->addWidget(
                            text(nodeCatalog->hints[i], ui::TextStyle::of(12.5, 400, 1.5).ink(ui::Ink::n400),
                                 QStringLiteral("control-editor-hint:") + QString::number(i)),
                            1);
                        into.push_back(row);
                    }
                });
        auto* end = new QWidget;
        end->setFixedHeight(48);
        rows.push_back(end);
        return rows;
    });
    // The panel's keyed widgets, found in one walk: the editors below follow the graph through them.
    QHash<QString, QWidget*> keyed;
    if (node)
        for (QWidget* w : u.props->findChildren<QWidget*>())
            if (!w->objectName().isEmpty() && !keyed.contains(w->objectName()))
                keyed.insert(w->objectName(), w);
    if (node && nodeCatalog)
        for (const auto& prop : nodeCatalog->props) {
            if (prop.kind != u"sticker") continue;
            auto* field = keyedAs<StickerProp>(
                keyed, QStringLiteral("control-node-prop:%1:%2").arg(node->id, prop.name));
            if (!field) continue;
            if (!u.stickersAsked) {
                // Once: the user's packs, favourites and recent stickers, so the chosen one can be named.
                u.stickersAsked = true;
                state::spawn(
                    [](QPointer<ScenarioEditorPage> page, state::ProviderContainer* graph) -> QCoro::Task<> {
                        auto loading =
                            graph->read(stickers::stickersControllerProvider.notifier()).ensureLoaded();
                        co_await std::move(loading);
                        if (page) page->refresh();
                    }(self, &graph_),
                    QStringLiteral("control.editor.stickers"));
            }
            const QString value = node->propString(prop.name);
            const auto& known = graph_.read(stickers::stickersControllerProvider.notifier()).state();
            field->set(tr, prop.title, value, value.isEmpty() ? std::nullopt : stickerById(known, value),
                       m.readOnly() || m.locked.contains(node->id));
        }
    if (node && node->type == u"on_webhook") {
        if (!u.webhooksAsked) {
            u.webhooksAsked = true;
            state::spawn(loadWebhooks(), QStringLiteral("control.editor.webhooks"));
        }
        if (auto* tools =
                keyedAs<WebhookNodeTools>(keyed, QStringLiteral("control-webhook-tools:") + node->id))
            tools->set(tr, node->propString(QStringLiteral("webhook")), u.webhookBase);
    }

    // Fields not being typed in follow the graph (an undo, a chip on the canvas).
    const LayoutMap& laid = m.layouts();
    if (node)
        if (const auto l = laid.constFind(node->id); l != laid.constEnd())
            for (const auto& pin : (*l)->ins)
                if (auto* f = keyedAs<PinField>(
                        keyed, QStringLiteral("control-node-input:%1:%2").arg(node->id, pin.name)))
                    f->follow(pinValueText(*node, pin));

    // The pins' warnings, into the kept fields (a wired pin's into its warning line).
    if (node)
        if (const auto l = laid.constFind(node->id); l != laid.constEnd())
            for (const auto& pin : (*l)->ins) {
                QString warning;
                for (const auto& issue : m.issues)
                    if (issue.node == node->id && issue.pin == pin.name) {
                        warning = issue.text;
                        break;
                    }
                if (auto* f = keyedAs<PinField>(
                        keyed, QStringLiteral("control-node-input:%1:%2").arg(node->id, pin.name))) {
                    f->setWarning(warning);
                } else if (auto* line = keyedAs<ui::TextBox>(
                               keyed,
                               QStringLiteral("control-node-input-warning:%1:%2").arg(node->id, pin.name))) {
                    if (line->text() != warning) line->setText(warning);
                    line->setVisible(!warning.isEmpty());
                }
            }

    // The last run, into its kept section: its rows are made again only when the run says something else.
    if (node)
        if (const auto ran = m.runState.lastRunOf(node->id))
            if (auto* rows =
                    keyedAs<KeptRows>(keyed, QStringLiteral("control-editor-run-rows:") + node->id)) {
                QString runSig = ran->status + QChar(1) + ran->took.value_or(QString()) + QChar(1) +
                                 ran->error.value_or(QString()) + QChar(1) +
                                 (ran->at ? ran->at->toString(Qt::ISODateWithMs) : QString()) + QChar(1) +
                                 QString::number(ran->lines.size()) + QChar(1) + node->type;
                if (ran->outputs)
                    for (auto it = ran->outputs->begin(); it != ran->outputs->end(); ++it)
                        runSig += it.key() + QChar(2) + QString::fromStdString(it.value().dump()) + QChar(3);
                rows->fill(runSig, [&] {
                    auto made = lastRunRows(*node, *ran, tr);
                    for (QWidget* w : made)
                        if (auto* tb = dynamic_cast<ui::TextBox*>(w)) tb->setContentsMargins(0, 0, 0, 0);
                    return made;
                });
            }

    if (node && nodeCatalog)
        for (const auto& prop : nodeCatalog->props)
            if (auto* f = keyedAs<QLineEdit>(keyed, QStringLiteral("control-editor-prop-field:") + prop.name))
                if (!f->hasFocus() && f->text() != propFieldText(*node, prop))
                    f->setText(propFieldText(*node, prop));

    if (node && nodeCatalog)
        for (const auto& prop : nodeCatalog->props) {
            if (prop.kind != u"list") continue;
            auto* list = keyedAs<ListEditor>(
                keyed, QStringLiteral("control-node-prop:%1:%2").arg(node->id, prop.name));
            if (!list) continue;
            QStringList items;
            if (node->props.is_object())
                if (const auto it = node->props.find(prop.name.toStdString());
                    it != node->props.end() && it->is_array())
                    for (const Json& item : *it)
                        items << (item.is_string() ? QString::fromStdString(item.get<std::string>())
                                                   : QString::fromStdString(item.dump()));
            list->set(items, m.readOnly() || m.locked.contains(node->id));
        }

    if (node && nodeCatalog)
        for (const auto& prop : nodeCatalog->props) {
            if (prop.kind != u"script") continue;
            auto* box = keyedAs<ScriptBox>(
                keyed, QStringLiteral("control-node-prop:%1:%2:box").arg(node->id, prop.name));
            if (!box) continue;
            box->follow(scriptShown(*node, prop), m.readOnly() || m.locked.contains(node->id));
            // The count follows the stored text: one line more than its line breaks.
            if (auto* count = keyedAs<ui::TextBox>(keyed, QStringLiteral("control-editor-count:node:script")))
                count->setText(
                    tr.plural("control.editor.script.lines", node->propString(prop.name).count(u'\n') + 1));
            break;
        }

    if (node && nodeCatalog)
        for (const auto& prop : nodeCatalog->props) {
            if (prop.kind != u"schedule") continue;
            auto* form = keyedAs<ScheduleEditor>(
                keyed, QStringLiteral("control-node-prop:%1:%2").arg(node->id, prop.name));
            if (!form) continue;
            Json held = prop.defaultValue.json();
            if (node->props.is_object())
                if (const auto it = node->props.find(prop.name.toStdString()); it != node->props.end())
                    held = *it;
            form->set(tr, held.is_object() ? held : Json::object(),
                      m.readOnly() || m.locked.contains(node->id));
        }

    // ---- bottom: output lines, issues, runs
    if (!m.runsAsked && m.historyServed() && m.scenarioId) {
        m.runsAsked = true;
        state::spawn(m.loadRuns(), QStringLiteral("control.editor.runs"));
    }
    OutputPanelInputs out;
    out.tab = m.tab;
    out.onTab = [self](int i) {
        if (self) self->model_->showTab(i);
    };
    out.lines = m.runState.trace;
    out.issues = m.issues;
    out.onIssue = [self](const contracts::ControlValidationIssue& issue) {
        if (self && issue.node && self->model_->graph && self->model_->graph->node(*issue.node))
            self->model_->goTo(*issue.node);
    };
    if (m.runState.summary)
        out.summary =
            OutputRunLine{m.runState.summary->ok, m.runState.summary->text, m.runState.summary->inputs};
    if (!m.readOnly())
        out.onInsertValue = [self](const QString& node, const QString& pin) {
            if (self) self->model_->insertValue(node, pin);
        };
    out.onGoTo = [self](const QString& node) {
        if (self) self->model_->goTo(node);
    };
    if (m.historyServed() && m.scenarioId) {
        OutputRuns runs;
        runs.pending = m.runsLoading || (!m.runs && !m.runsFailed);
        runs.failed = !m.runsLoading && m.runsFailed;
        if (m.runs) runs.list = *m.runs;
        out.runs = std::move(runs);
    }
    out.folded = u.bottomDrag ? bottomDraggedFolded(*u.bottomDrag) : m.memory.bottomFolded;
    out.onFold = [self] {
        if (!self) return;
        self->model_->memory.keepBottom(!self->model_->memory.bottomFolded);
        self->refresh();
    };
    out.graph = m.graph ? &*m.graph : nullptr;
    out.catalog = m.catalog.get();
    if (m.runState.traceNode)
        if (const auto it = m.runState.testRuns.find(*m.runState.traceNode);
            it != m.runState.testRuns.end()) {
            NodeRunShown ran{*m.runState.traceNode, it->ms, std::nullopt};
            if (!it->error && m.runState.gaveValues.contains(*m.runState.traceNode))
                ran.outputs = m.runState.gaveValues.value(*m.runState.traceNode);
            out.ran = std::move(ran);
        }
    out.onCopied = [self] {
        if (!self) return;
        ui::ToastOptions options;
        options.kind = ui::StatusToastKind::success;
        ui::showStatusToast(self, self->graph_.read(i18n::translatorProvider).t("control.editor.run.copied"),
                            std::move(options));
    };
    out.nodeIcon = [](const QString& key) { return controlNodeIcon(key); };
    u.bottom->set(tr, std::move(out));
}

std::vector<QWidget*> ScenarioEditorPage::lastRunRows(const GraphNode& node, const NodeLastRun& ran,
                                                      const i18n::Translator& tr) {
    const QPointer<ScenarioEditorPage> self(this);
    std::vector<QWidget*> rows;
    const ui::Tokens& t = ui::tokensOf(this);
    const auto inset = [](QWidget* w) { return w; };
    // The status line: failed, running, or how long it took, and when.
    auto* status = new QWidget;
    status->setObjectName(QStringLiteral("control-editor-node-ran"));
    auto* line = new QHBoxLayout(status);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    const bool failed = ran.status == u"failed", current = ran.status == u"current";
    auto* mark = new ui::AppIcon(failed    ? ui::AppIconName::x
                                 : current ? ui::AppIconName::play
                                           : ui::AppIconName::check,
                                 12);
    mark->setFixedSize(12, 12);
    mark->setColor(failed ? t.danger : current ? t.step(300) : t.online);
    line->addWidget(mark);
    QString words = failed     ? tr.t("control.editor.run.failed")
                    : current  ? tr.t("control.editor.run.current")
                    : ran.took ? tr.t("control.editor.run.took", {{"time", *ran.took}})
                               : tr.t("control.editor.run.passed");
    if (ran.at) words += QStringLiteral("  ·  ") + ran.at->toString(QStringLiteral("HH:mm:ss"));
    line->addWidget(text(words, ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n200),
                         QStringLiteral("control-editor-node-ran-text")),
                    1);
    rows.push_back(inset(status));
    if (ran.error && !ran.error->isEmpty()) {
        auto* error = text(*ran.error, ui::TextStyle::of(12.5, 400, 1.45).ink(ui::Ink::dangerInk),
                           QStringLiteral("control-editor-node-ran-error"));
        rows.push_back(inset(error));
    }
    const auto copyButton = [&](const QString& key, const QString& all) {
        auto* b = new ui::ChromeButton;
        b->setObjectName(key);
        b->setFixedSize(22, 22);
        b->setRadius(7);
        auto* i = new ui::AppIcon(ui::AppIconName::copy, 13);
        i->setFixedSize(13, 13);
        i->setInk(ui::Ink::n400);
        b->contentLayout()->setContentsMargins(0, 0, 0, 0);
        b->contentLayout()->addWidget(i, 0, Qt::AlignCenter);
        b->setTooltip(tr.t("control.editor.run.copy"));
        b->setOnTap([self, all] {
            if (!self) return;
            QGuiApplication::clipboard()->setText(all);
            ui::ToastOptions options;
            options.kind = ui::StatusToastKind::success;
            ui::showStatusToast(self,
                                self->graph_.read(i18n::translatorProvider).t("control.editor.run.copied"),
                                std::move(options));
        });
        return b;
    };
    const auto box = [&](const QString& label, const QString& key, const QString& copyKey, const QString& all,
                         const QString& shown, bool error) {
        auto* column = new QWidget;
        column->setObjectName(key);
        auto* c = new QVBoxLayout(column);
        c->setContentsMargins(0, 4, 0, 0);
        c->setSpacing(4);
        auto* top = new QHBoxLayout;
        top->addWidget(text(label, ui::TextStyle::of(12, 500).lines(1).ink(ui::Ink::n300)), 1);
        top->addWidget(copyButton(copyKey, all));
        c->addLayout(top);
        ui::TextStyle mono = ui::TextStyle::of(12).ink(error ? ui::Ink::dangerInk : ui::Ink::n200);
        mono.mono = true;
        c->addWidget(text(shown, mono));
        return column;
    };
    const contracts::CatalogNode* entry = model_->catalog->node(node.type);
    if (ran.outputs && entry) {
        for (const auto& pin : entry->outputs) {
            if (pin.type == u"exec") continue;
            const auto it = ran.outputs->constFind(pin.name);
            const QString value =
                shownValue(it == ran.outputs->constEnd() ? std::nullopt : std::optional(*it),
                           tr.t("control.node.empty"));
            const QString label = pin.title.isEmpty() ? pin.name : pin.title;
            const QString key = QStringLiteral("control-node-gave:%1:%2").arg(node.id, pin.name);
            if (value.contains(u'\n') || value.size() > 24) {
                QString cut = value;
                while (!cut.isEmpty() && cut.back().isSpace()) cut.chop(1);
                rows.push_back(inset(
                    box(label, key, QStringLiteral("control-node-gave-copy:%1:%2").arg(node.id, pin.name),
                        value, cut, false)));
                continue;
            }
            auto* pair = new QWidget;
            pair->setObjectName(key);
            auto* r = new QHBoxLayout(pair);
            r->setContentsMargins(0, 0, 0, 0);
            r->setSpacing(8);
            r->addWidget(text(label, ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n300)), 1);
            ui::TextStyle mono = ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n100);
            mono.mono = true;
            r->addWidget(text(value, mono));
            rows.push_back(inset(pair));
        }
    } else if (!ran.lines.empty()) {
        QStringList all;
        for (const auto& l : ran.lines) all << l.text;
        rows.push_back(
            inset(box(tr.t("control.editor.output"), QStringLiteral("control-node-ran-lines:") + node.id,
                      QStringLiteral("control-node-gave-copy:%1:lines").arg(node.id), all.join(u'\n'),
                      all.join(u'\n'), failed)));
    }
    return rows;
}

QWidget* ScenarioEditorPage::scriptBox(const GraphNode& node, const contracts::CatalogProp& prop,
                                       bool readOnly) {
    const QPointer<ScenarioEditorPage> self(this);
    const QString id = node.id;
    const QString name = prop.name;
    // Only typing writes: the text put in from the graph does not.
    return new ScriptBox(QStringLiteral("control-node-prop:%1:%2").arg(node.id, prop.name),
                         scriptShown(node, prop), readOnly, [self, id, name](const QString& typed) {
                             if (self) self->model_->setProp(id, name, Json(typed.toStdString()));
                         });
}

std::vector<QWidget*> ScenarioEditorPage::noNodeGuide(const i18n::Translator& tr, int selected,
                                                      bool readOnly) {
    std::vector<QWidget*> rows;
    const bool many = selected > 1;
    const QString n = QString::number(selected);
    auto* guide = new QWidget;
    auto* column = new QVBoxLayout(guide);
    column->setContentsMargins(24, 40, 24, 0);
    column->setSpacing(0);
    auto* well = new ui::ChromeButton;
    well->setObjectName(QStringLiteral("control-editor-selection-icon"));
    well->setFixedSize(44, 44);
    well->setRadius(12);
    well->setBackgroundOf([](const ui::Tokens& t) -> std::optional<QColor> { return t.step(800); });
    well->contentLayout()->setContentsMargins(12, 12, 12, 12);
    auto* mark = new ui::AppIcon(many ? ui::AppIconName::copy : ui::AppIconName::handPointing, 20);
    mark->setFixedSize(20, 20);
    mark->setInk(ui::Ink::n300);
    well->contentLayout()->addWidget(mark);
    column->addWidget(well, 0, Qt::AlignHCenter);
    column->addSpacing(14);
    column->addWidget(
        text(many ? tr.t("control.editor.manyTitle", {{"n", n}}) : tr.t("control.editor.noneTitle"),
             ui::TextStyle::of(14.5, 600).aligned(Qt::AlignHCenter),
             QStringLiteral("control-editor-selection-title")));
    column->addSpacing(8);
    column->addWidget(
        text(many ? tr.t(readOnly ? "control.editor.manyReadOnly" : "control.editor.many", {{"n", n}})
                  : tr.t("control.editor.pickNode"),
             ui::TextStyle::of(12.5, 400, 1.5).ink(ui::Ink::n400).aligned(Qt::AlignHCenter),
             QStringLiteral("control-editor-selection")));
    rows.push_back(guide);
    rows.push_back(editorSectionLine(16, 24, 12));
    struct Key {
        QString cap;
        const char* action;
        bool always;
    };
    const Key keys[] = {
        {tr.t("control.editor.key.space"), "add", false}, {QStringLiteral("Ctrl D"), "duplicate", false},
        {QStringLiteral("Delete"), "delete", false},      {QStringLiteral("Ctrl Z"), "undo", false},
        {QStringLiteral("Ctrl C"), "copy", true},         {QStringLiteral("Ctrl F"), "find", true},
        {QStringLiteral("Ctrl S"), "save", false}};
    for (const Key& k : keys) {
        if (readOnly && !k.always) continue;
        auto* row = new QWidget;
        row->setFixedHeight(28);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(24, 0, 24, 0);
        line->setSpacing(10);
        auto* slot = new QWidget;
        slot->setFixedWidth(74);
        auto* inSlot = new QHBoxLayout(slot);
        inSlot->setContentsMargins(0, 0, 0, 0);
        auto* cap = new ControlKeyCap(k.cap);
        cap->setObjectName(QStringLiteral("control-editor-keycap:") + QLatin1String(k.action));
        cap->setMaximumWidth(74);
        inSlot->addWidget(cap, 0, Qt::AlignLeft | Qt::AlignVCenter);
        line->addWidget(slot);
        line->addWidget(text(tr.t(QStringLiteral("control.editor.keys.") + QLatin1String(k.action)),
                             ui::TextStyle::of(12.5).lines(1),
                             QStringLiteral("control-editor-keys:") + QLatin1String(k.action)),
                        1);
        rows.push_back(row);
    }
    auto* end = new QWidget;
    end->setFixedHeight(48);
    rows.push_back(end);
    return rows;
}

QWidget* ScenarioEditorPage::nodeHead(const GraphNode& node, const i18n::Translator& tr) {
    const ScenarioEditorModel& m = *model_;
    const QPointer<ScenarioEditorPage> self(this);
    const contracts::CatalogNode* entry = m.catalog->node(node.type);
    auto* head = new QWidget;
    auto* row = new QHBoxLayout(head);
    row->setContentsMargins(14, 12, 10, 10);
    row->setSpacing(10);
    // The icon in a box of the node's colour.
    const QColor colour = QColor::fromRgba(contracts::ControlEditorColors::node(entry));
    auto* box = new ui::ChromeButton;
    box->setObjectName(QStringLiteral("control-editor-node-icon"));
    box->setFixedSize(34, 34);
    box->setRadius(9);
    box->setBackgroundOf(
        [colour](const ui::Tokens&) { return std::optional<QColor>(ui::tint(colour, 0.2)); });
    box->setBorderColorOf(
        [colour](const ui::Tokens&) { return std::optional<QColor>(ui::tint(colour, 0.35)); });
    auto* icon = new ui::AppIcon(controlNodeIcon(entry ? entry->icon : QString()), 17);
    icon->setFixedSize(17, 17);
    box->contentLayout()->setContentsMargins(0, 0, 0, 0);
    box->contentLayout()->addWidget(icon, 0, Qt::AlignCenter);
    box->setOnState([icon, colour, box](const ui::ChromeState&) {
        icon->setColor(ui::over(colour, ui::tokensOf(box).text, 0.45));
    });
    icon->setColor(ui::over(colour, ui::tokensOf(this).text, 0.45));
    row->addWidget(box, 0, Qt::AlignVCenter);
    auto* words = new QVBoxLayout;
    words->setSpacing(1);
    words->addWidget(text(entry ? entry->title : nodeTitle(node, *m.catalog, m.name),
                          ui::TextStyle::of(15, 600).lines(1).ink(ui::Ink::n100),
                          QStringLiteral("control-editor-node-title")));
    int n = 1;
    for (const auto& other : m.graph->nodes) {
        if (other.id == node.id) break;
        ++n;
    }
    QString number = tr.t("control.editor.nodeNumber", {{"n", QString::number(n)}});
    if (entry)
        for (const auto& group : m.catalog->groups)
            if (group.id == entry->group && !group.title.isEmpty()) {
                number = group.title + QStringLiteral(" · ") + number;
                break;
            }
    words->addWidget(text(number, ui::TextStyle::of(12).lines(1).ink(ui::Ink::n400),
                          QStringLiteral("control-editor-node-number")));
    row->addLayout(words, 1);
    if (m.locked.contains(node.id)) {
        // A locked node reads only: a lock in its head, and no field takes typing.
        auto* lock = new ui::AppIcon(ui::AppIconName::lockSimple, 15);
        lock->setObjectName(QStringLiteral("control-editor-node-lock"));
        lock->setInk(ui::Ink::n400);
        lock->setFixedSize(15, 15);
        ui::setPlainToolTip(lock, tr.t("control.editor.props.locked"));
        row->addWidget(lock, 0, Qt::AlignVCenter);
    }
    const auto button = [&](ui::AppIconName name, const QString& key, qreal size, const QString& tip,
                            std::function<void()> onTap) {
        auto* b = new ui::ChromeButton;
        b->setObjectName(key);
        b->setFixedSize(28, 28);
        b->setRadius(7);
        auto* i = new ui::AppIcon(name, size);
        i->setFixedSize(static_cast<int>(size), static_cast<int>(size));
        i->setInk(ui::Ink::n400);
        b->contentLayout()->setContentsMargins(0, 0, 0, 0);
        b->contentLayout()->addWidget(i, 0, Qt::AlignCenter);
        b->setOnState([i](const ui::ChromeState& st) {
            i->setInk(st.enabled && (st.hovered || st.focused) ? ui::Ink::n100 : ui::Ink::n400);
        });
        b->setTooltip(tip);
        b->setOnTap(std::move(onTap));
        b->setDimWhenDisabled(true);
        return b;
    };
    if (const auto runs = m.nodeRunnable(node)) {
        const QString id = node.id;
        auto* run = button(ui::AppIconName::play, QStringLiteral("control-editor-node-run"), 15,
                           tr.t("control.node.run.tip"),
                           *runs ? std::function<void()>([self, id] {
                               if (self) state::spawn(self->runNode(id), QStringLiteral("control.node.run"));
                           })
                                 : std::function<void()>());
        run->setEnabled(*runs);
        row->addWidget(run, 0, Qt::AlignVCenter);
    }
    if (!m.readOnly()) {
        const QString title = entry ? entry->title : QString();
        ui::ChromeButton* more = nullptr;
        more = button(
            ui::AppIconName::dotsThree, QStringLiteral("control-editor-node-more"), 17,
            tr.t("control.editor.node.more"), [self, title, head] {
                if (self && head)
                    if (auto* b =
                            head->findChild<ui::ChromeButton*>(QStringLiteral("control-editor-node-more")))
                        state::spawn(self->nodeMore(b, title), QStringLiteral("control.editor.nodeMore"));
            });
        row->addWidget(more, 0, Qt::AlignVCenter);
    }
    return head;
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

QWidget* ScenarioEditorPage::scheduleForm(const QString& id, const contracts::CatalogProp& prop) {
    const QPointer<ScenarioEditorPage> self(this);
    const QString name = prop.name;
    return new ScheduleEditor(
        QStringLiteral("control-node-prop:%1:%2").arg(id, name),
        [self, id, name](const Json& next) {
            if (self) self->model_->setProp(id, name, next);
        },
        [self](QWidget* button, std::vector<std::pair<QString, QString>> zones,
               std::function<void(const QString&)> pick) {
            if (!self || !button) return;
            PropList list;
            for (auto& [zone, label] : zones) list.items.push_back({zone, label});
            list.onPick = std::move(pick);
            const QRectF anchor(QPointF(button->mapToGlobal(QPoint(0, 0))), QSizeF(button->size()));
            state::spawn(showPropList(self, anchor, std::move(list)), QStringLiteral("control.editor.zones"));
        });
}

QWidget* ScenarioEditorPage::stickerProp(const QString& id, const QString& prop) {
    const QPointer<ScenarioEditorPage> self(this);
    return new StickerProp(
        QStringLiteral("control-node-prop:%1:%2").arg(id, prop),
        [self, id, prop](std::optional<QString> sticker) {
            if (!self) return;
            self->model_->setProp(id, prop,
                                  sticker ? std::optional<Json>(Json(sticker->toStdString())) : std::nullopt);
        },
        [self, id, prop](QWidget* field) {
            if (!self || !field || field->width() <= 0) return;
            const std::optional<QString> serverId = self->ui_->choices.serverId.isEmpty()
                                                        ? std::nullopt
                                                        : std::optional<QString>(self->ui_->choices.serverId);
            ui::MenuOptions options;
            options.anchorRect = QRectF(QPointF(field->mapToGlobal(QPoint(0, 0))), QSizeF(field->size()));
            options.align = ui::AnchoredAlign::start;
            options.width = 420;
            ui::MenuRows rows = [serverId](ui::Layer& menu) {
                const QPointer<ui::Layer> at(&menu);
                auto* box = new StickerPanelBox([at, serverId](QWidget* parent) {
                    return new expressions::StickerTab(
                        [at](const contracts::StickerPayload& s) {
                            if (at) at->close(s.id);
                        },
                        serverId, {}, parent);
                });
                return std::vector<QWidget*>{box};
            };
            state::spawn(
                [](QPointer<ScenarioEditorPage> page, QString node, QString name, ui::MenuRows r,
                   ui::MenuOptions o) -> QCoro::Task<> {
                    const QPointer<QWidget> before = QApplication::focusWidget();
                    auto picking = ui::showAdaptiveMenu<QString>(page, std::move(r), o);
                    const std::optional<QString> picked = co_await std::move(picking);
                    if (!page) co_return;
                    if (picked) page->model_->setProp(node, name, Json(picked->toStdString()));
                    // The browser's search field took the focus and went with it: the focus goes back to
                    // where it was, or to the editor, never on down the window's chain (the Back button).
                    if (before && before->isVisible() && page->isAncestorOf(before))
                        before->setFocus(Qt::OtherFocusReason);
                    else
                        page->setFocus(Qt::OtherFocusReason);
                }(self, id, prop, std::move(rows), options),
                QStringLiteral("control.editor.sticker"));
        });
}

QWidget* ScenarioEditorPage::webhookTools(const QString& id) {
    const QPointer<ScenarioEditorPage> self(this);
    WebhookNodeTools::Hooks hooks;
    // Through the account's webhooks controller, as the settings' webhooks pane does.
    hooks.link = [self](QString webhook) -> QCoro::Task<QString> {
        if (!self) throw std::runtime_error("gone");
        auto asking = self->graph_.read(webhooksControllerProvider.notifier()).link(webhook);
        co_return co_await std::move(asking);
    };
    hooks.test = [self](QString webhook, Json body) -> QCoro::Task<contracts::WebhookTestResult> {
        if (!self) throw std::runtime_error("gone");
        auto testing = self->graph_.read(webhooksControllerProvider.notifier()).test(webhook, body);
        co_return co_await std::move(testing);
    };
    hooks.errorText = [self](const std::exception_ptr& failure) {
        return self ? error_texts::controlErrorText(self->graph_.read(i18n::translatorProvider), failure)
                    : QString();
    };
    hooks.toast = [self](const QString& text, bool ok) {
        if (!self) return;
        ui::ToastOptions options;
        options.kind = ok ? ui::StatusToastKind::success : ui::StatusToastKind::error;
        ui::showStatusToast(self, text, std::move(options));
    };
    return new WebhookNodeTools(id, std::move(hooks));
}

QCoro::Task<> ScenarioEditorPage::loadWebhooks() {
    const QPointer<ScenarioEditorPage> self(this);
    const net::WebhookOps ops = graph_.read(net::webhookOpsProvider);
    net::WebhookTarget target;
    target.controlId = model_->inputs().channelId;
    std::optional<contracts::WebhookListPayload> list;
    try {
        list = co_await ops.listWebhooks(target);
    } catch (...) {
        // Without the list the address starts with the webhook's id and ids stand for names.
    }
    if (!self || !list) co_return;
    self->ui_->webhookBase = list->base;
    self->ui_->webhooks.clear();
    for (const auto& w : list->webhooks) self->ui_->webhooks.emplace_back(w.id, w.name);
    self->refresh();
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
