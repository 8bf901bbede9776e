#include "features/control/scenario_editor/left_panel.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>
#include <nlohmann/json.hpp>

#include "features/control/buttons/button_rules.h"
#include "features/control/control_scenarios/scenario_icons.h"
#include "features/control/editor/editor_choosers.h"
#include "features/control/editor/editor_chrome_views.h"
#include "features/control/scenario/scenario_pins.h"
#include "features/control/scenario/scenario_words.h"
#include "features/control/scenario_editor/model/value_rules.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::control {

namespace {

const QColor kEvent(0xB5, 0x4A, 0x46);

ui::TextBox* text(const QString& value, ui::TextStyle style, const QString& key = {}) {
    auto* box = new ui::TextBox(value, style);
    if (!key.isEmpty()) box->setObjectName(key);
    return box;
}

ui::AppIcon* icon(ui::AppIconName name, int size, ui::Ink ink) {
    auto* i = new ui::AppIcon(name, size);
    i->setInk(ink);
    i->setFixedSize(size, size);
    return i;
}

// The elements of an array default as texts: texts as they are, whole numbers without a fraction, anything
// else as JSON; a default that is not a list gives none.
QStringList elementsOf(const std::optional<Json>& value) {
    QStringList out;
    if (!value || !value->is_array()) return out;
    for (const Json& item : *value) {
        if (item.is_string())
            out << QString::fromStdString(item.get<std::string>());
        else if (item.is_number_float() && std::isfinite(item.get<double>()) &&
                 item.get<double>() == std::floor(item.get<double>()) && std::abs(item.get<double>()) < 1e15)
            out << QString::number(static_cast<long long>(item.get<double>()));
        else
            out << QString::fromStdString(item.dump());
    }
    return out;
}

const std::vector<GraphValue>& listOf(const ScenarioGraph& g, const QString& kind) {
    if (kind == u"input") return g.inputs;
    if (kind == u"output") return g.outputs;
    return g.variables;
}

// A row button that may also begin a drag: a press that moves 6 pixels hands over to the drag.
class ValueRow : public ui::ChromeButton {
public:
    std::function<void(QWidget*, QPoint)> onDrag;

protected:
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) pressAt_ = e->position().toPoint();
        ui::ChromeButton::mousePressEvent(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (onDrag && pressAt_ && (e->position().toPoint() - *pressAt_).manhattanLength() >= 6) {
            const QPoint at = *pressAt_;
            pressAt_.reset();
            setForcePressed(false);
            onDrag(this, at);
            return;
        }
        ui::ChromeButton::mouseMoveEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        pressAt_.reset();
        ui::ChromeButton::mouseReleaseEvent(e);
    }

private:
    std::optional<QPoint> pressAt_;
};

// The dashed add row of an empty section.
class DashedButton : public ui::ChromeButton {
protected:
    void paintEvent(QPaintEvent* e) override {
        ui::ChromeButton::paintEvent(e);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(ui::tokensOf(this).step(state().hovered ? 400 : 600), 1);
        pen.setDashPattern({4, 3.5});
        p.setPen(pen);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

// The line of a new field box; the box is its parent, laid out in its place.
QLineEdit* field(const QString& key, int maxLength = 0) {
    return (new EditorField(key, 42, maxLength))->line();
}

ui::TextBox* label(const QString& t) {
    auto* l = text(t, ui::TextStyle::of(12).ink(ui::Ink::n400));
    l->setContentsMargins(0, 0, 0, 2);
    return l;
}

ui::TextBox* hint(const QString& t) {
    return text(t, ui::TextStyle::of(11.5, 400, 1.4).ink(ui::Ink::n500));
}

QString channelLabel(const Json& def, const QHash<QString, QString>& names) {
    if (!def.is_string()) return QStringLiteral("—");
    const QString id = QString::fromStdString(def.get<std::string>());
    return QStringLiteral("# ") + names.value(id, id);
}

// The form of one value under its row. Fields commit on Enter and when they lose the focus; a field that
// is not being typed in takes the stored value on every refresh.
class InlineValue : public QWidget {
public:
    InlineValue(const LeftPanelInputs& in, const QString& kind, const GraphValue& value)
        : kind_(kind),
          value_(value),
          epoch_(in.epoch),
          tr_(in.tr),
          update_(in.update),
          remove_(in.remove),
          pickType_(in.pickType),
          pickFrom_(in.pickFrom) {
        setObjectName(QStringLiteral("control-value-inline-state:%1:%2").arg(kind, value.name));
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(16, 10, 16, 16);
        col->setSpacing(0);
        col->addWidget(label(tr_.t("control.editor.value.name")));
        col->addSpacing(6);
        // No length cap of the field: a name over 40 letters is refused by the name rule, with its error.
        name_ = field(QStringLiteral("control-value-name"));
        name_->setText(value.name);
        col->addWidget(name_->parentWidget());
        QObject::connect(name_, &QLineEdit::editingFinished, this, [this] { commitName(); });

        col->addSpacing(12);
        col->addWidget(label(tr_.t("control.editor.value.type")));
        col->addSpacing(6);
        type_ = new ui::ChromeButton;
        type_->setObjectName(QStringLiteral("control-value-type"));
        type_->setRadius(8);
        type_->setMinimumHeight(42);
        type_->setBackgroundOf([](const ui::Tokens& t) -> std::optional<QColor> { return t.sunken; });
        type_->setBorderColorOf([](const ui::Tokens& t) -> std::optional<QColor> { return t.divider; });
        type_->contentLayout()->setContentsMargins(14, 0, 12, 0);
        typeText_ = text(inputTypeLabel(tr_, value.type), ui::TextStyle::of(14).lines(1));
        type_->contentLayout()->addWidget(typeText_, 1, Qt::AlignVCenter);
        type_->contentLayout()->addWidget(icon(ui::AppIconName::caretDown, 14, ui::Ink::n400), 0,
                                          Qt::AlignVCenter);
        type_->setOnTap([this] {
            if (!pickType_) return;
            pickType_(kind_, value_.name,
                      QRectF(QPointF(type_->mapToGlobal(QPoint(0, 0))), QSizeF(type_->size())));
        });
        col->addWidget(type_);

        if (kind != u"output") {
            col->addSpacing(12);
            col->addWidget(label(tr_.t("control.editor.value.default")));
            col->addSpacing(6);
            if (value.type == u"channel") {
                channel_ = new ui::ChromeButton;
                channel_->setObjectName(QStringLiteral("control-value-default"));
                channel_->setRadius(8);
                channel_->setMinimumHeight(36);
                channel_->setBackgroundOf(
                    [](const ui::Tokens& t) -> std::optional<QColor> { return t.sunken; });
                channel_->setBorderColorOf(
                    [](const ui::Tokens& t) -> std::optional<QColor> { return t.divider; });
                channel_->contentLayout()->setContentsMargins(12, 0, 10, 0);
                channelText_ = text(channelLabel(value.defaultValue.value_or(Json()), in.channelNames),
                                    ui::TextStyle::of(13).lines(1));
                channel_->contentLayout()->addWidget(channelText_, 1, Qt::AlignVCenter);
                channel_->contentLayout()->addWidget(icon(ui::AppIconName::caretDown, 14, ui::Ink::n400));
                const QHash<QString, QString> names = in.channelNames;
                channel_->setOnTap([this, names] {
                    if (!pickFrom_) return;
                    std::vector<std::pair<QString, QString>> items;
                    QStringList ids = names.keys();
                    std::sort(ids.begin(), ids.end(), [&](const QString& a, const QString& b) {
                        return names.value(a).localeAwareCompare(names.value(b)) < 0;
                    });
                    for (const QString& id : ids)
                        items.emplace_back(id, QStringLiteral("# ") + names.value(id));
                    const QPointer<InlineValue> self(this);
                    pickFrom_(QRectF(QPointF(channel_->mapToGlobal(QPoint(0, 0))), QSizeF(channel_->size())),
                              std::move(items), [self](const QString& id) {
                                  if (!self) return;
                                  GraphValue next = self->value_;
                                  next.defaultValue = Json(id.toStdString());
                                  self->commit(next);
                              });
                });
                col->addWidget(channel_);
            } else if (value.type == u"array") {
                // The elements one by one; every change is the new default (none when the list is empty).
                ListEditor::Options o;  // under the form's own "Default" label
                o.addHint = tr_.t("control.editor.value.elementAdd");
                o.unique = false;
                o.maxItems = 100;
                o.maxLength = 500;
                o.addKey = QStringLiteral("control-value-element-add");
                auto* elements = new ListEditor(o, [this](const QStringList& items) {
                    GraphValue next = value_;
                    if (items.isEmpty()) {
                        next.defaultValue = std::nullopt;
                    } else {
                        Json list = Json::array();
                        for (const QString& item : items) list.push_back(item.toStdString());
                        next.defaultValue = list;
                    }
                    commit(next);
                });
                elements->setObjectName(QStringLiteral("control-value-elements"));
                elements->set(elementsOf(value.defaultValue), false);
                col->addWidget(elements);
                col->addSpacing(5);
                col->addWidget(hint(tr_.t("control.editor.value.elementsHint")));
            } else {
                default_ = field(QStringLiteral("control-value-default"));
                default_->setText(defaultText(value));
                QObject::connect(default_, &QLineEdit::editingFinished, this, [this] { commitDefault(); });
                col->addWidget(default_->parentWidget());
            }
        }
        if (kind == u"input") {
            col->addSpacing(12);
            col->addWidget(label(tr_.t("control.editor.value.description")));
            col->addSpacing(6);
            about_ = field(QStringLiteral("control-value-description"), 200);
            about_->setText(value.description.value_or(QString()));
            QObject::connect(about_, &QLineEdit::editingFinished, this, [this] { commitDescription(); });
            col->addWidget(about_->parentWidget());
            col->addSpacing(5);
            col->addWidget(hint(tr_.t("control.editor.value.descriptionHint")));
            if (value.type == u"string") {
                col->addSpacing(12);
                ListEditor::Options o;
                o.title = tr_.t("control.editor.value.choices");
                o.addHint = tr_.t("control.editor.value.choiceAdd");
                o.maxItems = 20;
                o.maxLength = 100;
                o.addKey = QStringLiteral("control-value-choice-add");
                auto* choices = new ListEditor(o, [this](const QStringList& items) {
                    GraphValue next = value_;
                    next.choices = items.isEmpty() ? std::nullopt : std::optional<QStringList>(items);
                    commit(next);
                });
                choices->setObjectName(QStringLiteral("control-value-choices"));
                choices->set(value.choices.value_or(QStringList()), false);
                col->addWidget(choices);
                col->addSpacing(5);
                col->addWidget(hint(tr_.t("control.editor.value.choicesHint")));
            }
        }
        if (kind == u"variable") {
            col->addSpacing(12);
            auto* row = new QHBoxLayout;
            auto* words = new QVBoxLayout;
            words->setSpacing(2);
            words->addWidget(text(tr_.t("control.editor.setting"), ui::TextStyle::of(13)));
            words->addWidget(
                text(tr_.t("control.editor.settingHint"), ui::TextStyle::of(11.5).ink(ui::Ink::n500)));
            row->addLayout(words, 1);
            setting_ = new ui::ClassicSwitch(value.setting, [this](bool on) {
                GraphValue next = value_;
                next.setting = on;
                commit(next);
            });
            setting_->setObjectName(QStringLiteral("control-value-setting"));
            row->addWidget(setting_, 0, Qt::AlignVCenter);
            col->addLayout(row);
        }
        error_ = text({}, ui::TextStyle::of(12).ink(ui::Ink::danger), QStringLiteral("control-value-error"));
        error_->setContentsMargins(0, 8, 0, 0);
        error_->hide();
        col->addWidget(error_);
        col->addSpacing(10);
        auto* drop = new ui::ChromeButton;
        drop->setObjectName(QStringLiteral("control-value-delete"));
        drop->setRadius(4);
        auto* dropText =
            text(tr_.t("control.editor.value.delete"), ui::TextStyle::of(12.5).ink(ui::Ink::n400));
        drop->contentLayout()->setContentsMargins(0, 2, 0, 2);
        drop->contentLayout()->addWidget(dropText);
        drop->setOnState([dropText](const ui::ChromeState& s) {
            dropText->setStyle(ui::TextStyle::of(12.5).ink(s.hovered ? ui::Ink::danger : ui::Ink::n400));
        });
        drop->setOnTap([this] {
            if (remove_) remove_(kind_, value_.name);
        });
        col->addWidget(drop, 0, Qt::AlignLeft);
    }

    // Once shown, the name takes the focus with all of it selected, so typing replaces it (a value just
    // added).
    void focusNameWhenShown() {
        focusPending_ = true;
        if (isVisible()) focusName();
    }

    void follow(const GraphValue& value, const QHash<QString, QString>& channelNames, int epoch) {
        value_ = value;
        epoch_ = epoch;
        // A refused name stays as typed, with its error, until the user mends it.
        if (!name_->hasFocus() && !nameRefused_ && name_->text() != value.name) name_->setText(value.name);
        typeText_->setText(inputTypeLabel(tr_, value.type));
        if (default_ && !default_->hasFocus() && default_->text() != defaultText(value))
            default_->setText(defaultText(value));
        if (channelText_)
            channelText_->setText(channelLabel(value.defaultValue.value_or(Json()), channelNames));
        if (about_ && !about_->hasFocus() && about_->text() != value.description.value_or(QString()))
            about_->setText(value.description.value_or(QString()));
        if (setting_ && setting_->value() != value.setting) setting_->setValue(value.setting);
    }

protected:
    void showEvent(QShowEvent* e) override {
        QWidget::showEvent(e);
        // After the show has reached the fields.
        if (focusPending_)
            QMetaObject::invokeMethod(
                this, [this] { focusName(); }, Qt::QueuedConnection);
    }

private:
    void focusName() {
        if (!focusPending_) return;
        focusPending_ = false;
        name_->setFocus(Qt::OtherFocusReason);
        name_->selectAll();
    }
    bool commit(const GraphValue& next) { return update_ && update_(kind_, value_.name, next, epoch_); }
    void showError(const QString& text) {
        error_->setText(text);
        error_->show();
    }
    void commitName() {
        const QString next = name_->text().trimmed();
        nameRefused_ = false;
        if (next == value_.name) return error_->hide();
        GraphValue changed = value_;
        changed.name = next;
        if (!validValueName(next) || !commit(changed)) {
            nameRefused_ = true;
            return showError(tr_.t("control.editor.badName"));
        }
        error_->hide();
    }
    void commitDefault() {
        if (kind_ == u"output" || value_.type == u"channel") return;
        bool bad = false;
        const auto parsed = parseDefault(default_->text(), value_.type, &bad);
        if (bad) return showError(tr_.t("control.run.badNumber", {{"name", value_.name}}));
        if (parsed == value_.defaultValue) return;
        GraphValue next = value_;
        next.defaultValue = parsed;
        if (commit(next)) error_->hide();
    }
    void commitDescription() {
        const QString next = about_->text().trimmed();
        if (next == value_.description.value_or(QString())) return;
        GraphValue changed = value_;
        changed.description = next.isEmpty() ? std::nullopt : std::optional<QString>(next);
        commit(changed);
    }

    QString kind_;
    GraphValue value_;
    int epoch_;
    i18n::Translator tr_;
    std::function<bool(const QString&, const QString&, const GraphValue&, int)> update_;
    std::function<void(const QString&, const QString&)> remove_;
    std::function<void(const QString&, const QString&, QRectF)> pickType_;
    std::function<void(QRectF, std::vector<std::pair<QString, QString>>, std::function<void(const QString&)>)>
        pickFrom_;
    QLineEdit* name_ = nullptr;
    ui::ChromeButton* type_ = nullptr;
    ui::TextBox* typeText_ = nullptr;
    QLineEdit* default_ = nullptr;
    ui::ChromeButton* channel_ = nullptr;
    ui::TextBox* channelText_ = nullptr;
    QLineEdit* about_ = nullptr;
    ui::ClassicSwitch* setting_ = nullptr;
    ui::TextBox* error_ = nullptr;
    bool focusPending_ = false;
    bool nameRefused_ = false;
};

QWidget* sectionHead(const LeftPanelInputs& in, const QString& section, int count, const QString& kind) {
    SectionHeadOptions o;
    o.key = section;
    o.title = in.tr.t(QStringLiteral("control.editor.") + section);
    o.folded = in.folded.contains(section);
    const auto toggle = in.toggleFold;
    o.onToggle = [toggle, section] {
        if (toggle) toggle(section);
    };
    o.count = QString::number(count);
    if (!kind.isEmpty() && !in.readOnly) {
        const auto add = in.add;
        o.onAdd = [add, kind] {
            if (add) add(kind);
        };
        o.addTip = in.tr.t(QStringLiteral("control.editor.add.") + kind);
        o.addKey = QStringLiteral("control-editor-add:") + kind;
    }
    auto* wrap = editorSectionHead(o);
    wrap->setObjectName(QStringLiteral("control-editor-panel:") + section);
    return wrap;
}

QWidget* sectionLine() {
    return editorSectionLine(12, 10, 10);
}

QWidget* valueRow(const LeftPanelInputs& in, const QString& kind, const GraphValue& v) {
    const QString key = kind + u':' + v.name;
    auto* row = new ValueRow;
    row->setObjectName(QStringLiteral("control-editor-") + key);
    row->setRadius(8);
    row->setFixedHeight(34);
    row->setActive(in.selectedValue == key);
    row->contentLayout()->setContentsMargins(12, 0, 8, 0);
    row->contentLayout()->setSpacing(0);
    row->contentLayout()->addWidget(new TypeDot(v.type), 0, Qt::AlignVCenter);
    row->contentLayout()->addSpacing(10);
    auto* name = text(v.name, ui::TextStyle::of(13.5).lines(1));
    row->contentLayout()->addWidget(name, 3, Qt::AlignVCenter);
    auto* starts = text({}, ui::TextStyle::of(11.5).lines(1).ink(ui::Ink::n500),
                        QStringLiteral("control-value-starts:") + key);
    {
        ui::TextStyle s = starts->style();
        s.mono = true;
        starts->setStyle(s);
    }
    const QString startsText = valueStartsWith(v, in.channelNames);
    starts->setText(startsText.isEmpty() ? QString() : QStringLiteral("= ") + startsText);
    starts->setContentsMargins(10, 0, 0, 0);
    row->contentLayout()->addWidget(starts, 2, Qt::AlignVCenter);
    // Hidden only once it has its row (shown alone it would be a window of its own).
    if (startsText.isEmpty()) starts->hide();
    row->contentLayout()->addSpacing(8);
    auto* type =
        text(v.setting ? in.tr.t("control.editor.setting") : inputTypeLabel(in.tr, v.type),
             ui::TextStyle::of(12).lines(1).ink(ui::Ink::n500), QStringLiteral("control-value-type:") + key);
    row->contentLayout()->addWidget(type, 0, Qt::AlignVCenter);
    if (in.readOnly) return row;

    const auto select = in.selectValue;
    const bool open = in.selectedValue == key;
    row->setOnTap([select, key, open] {
        if (select) select(open ? std::nullopt : std::optional<QString>(key));
    });
    auto* tools = new QWidget;
    auto* tl = new QHBoxLayout(tools);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(2);
    const auto small = [&](const char* prefix, ui::AppIconName name, const QString& tip,
                           std::function<void()> tap) {
        auto* b = new ui::ChromeButton;
        b->setObjectName(QLatin1String(prefix) + key);
        b->setRadius(6);
        b->setFixedSize(24, 24);
        b->contentLayout()->setContentsMargins(5, 5, 5, 5);
        b->contentLayout()->addWidget(icon(name, 14, ui::Ink::n300));
        b->setTooltip(tip);
        b->setOnTap(std::move(tap));
        tl->addWidget(b);
        return b;
    };
    small("control-value-edit:", ui::AppIconName::pencilSimple, in.tr.t("control.editor.value.edit"),
          [select, key] {
              if (select) select(key);
          });
    const auto remove = in.remove;
    small("control-value-trash:", ui::AppIconName::trash, in.tr.t("control.editor.value.delete"),
          [remove, kind, name = v.name] {
              if (remove) remove(kind, name);
          });
    tools->hide();
    row->contentLayout()->addWidget(tools);
    const QPointer<QWidget> typeLabel(type), toolBox(tools);
    row->setOnState([typeLabel, toolBox](const ui::ChromeState& s) {
        if (typeLabel) typeLabel->setVisible(!s.hovered);
        if (toolBox) toolBox->setVisible(s.hovered);
    });
    if (in.menu) {
        const auto menu = in.menu;
        row->setOnSecondaryTap([menu, kind, name = v.name](QPoint global) { menu(kind, name, global); });
    }
    if (kind != u"output" && in.drag) {
        const auto drag = in.drag;
        row->onDrag = [drag, kind, name = v.name](QWidget* source, QPoint at) {
            drag(source, at, kind, name);
        };
    }
    return row;
}

void addRow(const LeftPanelInputs& in, const QString& kind, std::vector<QWidget*>& rows) {
    if (in.readOnly) {
        auto* none = text(in.tr.t(QStringLiteral("control.editor.none.") + kind),
                          ui::TextStyle::of(12).ink(ui::Ink::n500));
        none->setContentsMargins(18, 4, 12, 4);
        rows.push_back(none);
        return;
    }
    auto* wrap = new QWidget;
    auto* col = new QVBoxLayout(wrap);
    col->setContentsMargins(12, 2, 12, 6);
    col->setSpacing(6);
    auto* b = new DashedButton;
    b->setObjectName(QStringLiteral("control-editor-add-row:") + kind);
    b->setRadius(8);
    b->setFixedHeight(34);
    b->contentLayout()->setContentsMargins(12, 0, 12, 0);
    b->contentLayout()->setSpacing(8);
    b->contentLayout()->addWidget(icon(ui::AppIconName::plus, 13, ui::Ink::n400));
    auto* words = text(in.tr.t(QStringLiteral("control.editor.addRow.") + kind),
                       ui::TextStyle::of(13).lines(1).ink(ui::Ink::n400));
    b->contentLayout()->addWidget(words, 1);
    b->setOnState([words](const ui::ChromeState& s) {
        words->setStyle(ui::TextStyle::of(13).lines(1).ink(s.hovered ? ui::Ink::n200 : ui::Ink::n400));
    });
    const auto add = in.add;
    b->setOnTap([add, kind] {
        if (add) add(kind);
    });
    col->addWidget(b);
    if (kind == u"input" || kind == u"output")
        col->addWidget(text(in.tr.t(QStringLiteral("control.editor.about.") + kind),
                            ui::TextStyle::of(11.5, 400, 1.45).ink(ui::Ink::n500)));
    rows.push_back(wrap);
}

QWidget* eventRow(const LeftPanelInputs& in, const GraphNode& n) {
    auto* b = new ui::ChromeButton;
    b->setObjectName(QStringLiteral("control-editor-run-of:") + n.id);
    b->setRadius(8);
    b->setMinimumHeight(46);
    b->contentLayout()->setContentsMargins(12, 6, 12, 6);
    b->contentLayout()->setSpacing(10);
    auto* square = new ui::ChromeButton;
    square->setFixedSize(28, 28);
    square->setRadius(7);
    square->setBackground(ui::tint(kEvent, 0.18));
    square->contentLayout()->setContentsMargins(6, 6, 6, 6);
    auto* mark = new ui::AppIcon(controlEventIcon(n.type), 15);
    mark->setFixedSize(15, 15);
    mark->setColor(ui::over(kEvent, ui::tokensOf(b).text, 0.45));
    square->contentLayout()->addWidget(mark);
    square->setAttribute(Qt::WA_TransparentForMouseEvents);
    b->contentLayout()->addWidget(square, 0, Qt::AlignVCenter);
    auto* col = new QVBoxLayout;
    col->setSpacing(1);
    col->addWidget(text(nodeTitle(n, *in.catalog, in.scenarioName), ui::TextStyle::of(13.5).lines(1)));
    const QString words = eventWords(in.tr, n);
    if (!words.isEmpty()) col->addWidget(text(words, ui::TextStyle::of(11.5).lines(1).ink(ui::Ink::n500)));
    b->contentLayout()->addLayout(col, 1);
    const auto select = in.selectNode;
    b->setOnTap([select, id = n.id] {
        if (select) select(id);
    });
    return b;
}

// The drag pill: 28 high, 10 at each side, radius 8, the hover surface and a thin border.
class DragPill : public QWidget {
public:
    explicit DragPill(const GraphValue& value) {
        setObjectName(QStringLiteral("control-value-drag"));
        setFixedHeight(28);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 0, 10, 0);
        row->setSpacing(8);
        row->addWidget(new TypeDot(value.type), 0, Qt::AlignVCenter);
        row->addWidget(text(value.name, ui::TextStyle::of(13).lines(1)), 0, Qt::AlignVCenter);
        adjustSize();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens t = ui::tokensOf(this);
        p.setPen(QPen(t.divider, 1));
        p.setBrush(editorHoverSurface(t));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

}  // namespace

QWidget* valueDragPill(const GraphValue& value) {
    return new DragPill(value);
}

QString valueStartsWith(const GraphValue& value, const QHash<QString, QString>& channelNames) {
    if (!value.defaultValue) return {};
    const Json& d = *value.defaultValue;
    if (value.type == u"channel") {
        if (!d.is_string() || d.get<std::string>().empty()) return {};
        const QString id = QString::fromStdString(d.get<std::string>());
        return QStringLiteral("# ") + channelNames.value(id, id);
    }
    if (d.is_null()) return {};
    if (d.is_string()) return QString::fromStdString(d.get<std::string>());
    if (d.is_boolean()) return d.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    if (d.is_number()) {
        const double x = d.get<double>();
        if (std::isfinite(x) && x == std::floor(x) && std::abs(x) < 1e15)
            return QString::number(static_cast<qint64>(x));
        return QString::number(x, 'g', 15);
    }
    if (d.is_array()) {
        QStringList items;
        for (const Json& e : d)
            items << (e.is_string() ? QString::fromStdString(e.get<std::string>())
                                    : QString::fromStdString(e.dump()));
        return u'[' + items.join(QStringLiteral(", ")) + u']';
    }
    return QString::fromStdString(d.dump());
}

QString eventWords(const i18n::Translator& tr, const GraphNode& node) {
    if (node.type == u"on_button") return tr.t("control.editor.event.button");
    if (node.type == u"on_call") return tr.t("control.editor.event.call");
    if (node.type == u"on_schedule") {
        if (node.props.is_object())
            if (const auto it = node.props.find("schedule"); it != node.props.end() && it->is_object())
                return scheduleWords(tr, *it);
        return tr.t("control.editor.event.schedule");
    }
    if (node.type == u"on_server_message" || node.type == u"on_ws_message") {
        const QString filter = node.propString(QStringLiteral("filter"));
        if (filter.isEmpty()) return tr.t("control.editor.event.everyMessage");
        return tr.t("control.editor.event.filter", {{"filter", filter}});
    }
    return {};
}

QString leftPanelSignature(const LeftPanelInputs& in) {
    if (!in.graph || !in.catalog) return {};
    QString sig = in.graph->valueShape() + QChar(1) + in.selectedValue.value_or(QString()) + QChar(1) +
                  QString::number(in.readOnly) + QChar(1) + QString::number(in.epoch) + QChar(1);
    QStringList folded(in.folded.begin(), in.folded.end());
    folded.sort();
    sig += folded.join(u',') + QChar(1);
    for (const auto* list : {&in.graph->inputs, &in.graph->outputs, &in.graph->variables})
        for (const GraphValue& v : *list) sig += QString::number(v.setting);
    for (const GraphNode& n : in.graph->nodes) {
        const auto* cn = in.catalog->node(n.type);
        if (cn && cn->event)
            sig += n.id + u':' + nodeTitle(n, *in.catalog, in.scenarioName) + u':' + eventWords(in.tr, n) +
                   QChar(2);
    }
    return sig;
}

std::vector<QWidget*> leftPanelRows(const LeftPanelInputs& in) {
    std::vector<QWidget*> rows;
    if (!in.graph || !in.catalog) return rows;
    InlineValue* fresh = nullptr;
    const auto values = [&](const char* section, const char* kindText) {
        const QString kind = QLatin1String(kindText);
        const auto& list = listOf(*in.graph, kind);
        rows.push_back(sectionHead(in, QLatin1String(section), static_cast<int>(list.size()), kind));
        if (in.folded.contains(QLatin1String(section))) return;
        for (const GraphValue& v : list) {
            rows.push_back(valueRow(in, kind, v));
            const QString key = kind + u':' + v.name;
            if (!in.readOnly && in.selectedValue == key) {
                auto* form = new InlineValue(in, kind, v);
                if (in.freshValue == key) fresh = form;
                rows.push_back(form);
            }
        }
        if (list.empty()) addRow(in, kind, rows);
    };
    values("inputs", "input");
    rows.push_back(sectionLine());
    values("outputs", "output");
    rows.push_back(sectionLine());
    values("variables", "variable");
    rows.push_back(sectionLine());
    std::vector<const GraphNode*> events;
    for (const GraphNode& n : in.graph->nodes)
        if (const auto* cn = in.catalog->node(n.type); cn && cn->event) events.push_back(&n);
    rows.push_back(sectionHead(in, QStringLiteral("runs"), static_cast<int>(events.size()), {}));
    if (!in.folded.contains(QStringLiteral("runs"))) {
        for (const GraphNode* n : events) rows.push_back(eventRow(in, *n));
        if (events.empty()) {
            auto* box = new ui::ChromeButton;
            box->setObjectName(QStringLiteral("control-editor-no-event"));
            box->setRadius(8);
            box->setBackgroundOf(
                [](const ui::Tokens& t) -> std::optional<QColor> { return ui::tint(t.afk, 0.07); });
            box->contentLayout()->setContentsMargins(12, 10, 12, 10);
            box->contentLayout()->setSpacing(8);
            auto* warn = new ui::AppIcon(ui::AppIconName::warning, 14);
            warn->setFixedSize(14, 14);
            warn->setColor(ui::tokensOf(box).afk);
            box->contentLayout()->addWidget(warn, 0, Qt::AlignTop);
            box->contentLayout()->addWidget(
                text(in.tr.t(in.readOnly ? "control.editor.none.event" : "control.editor.noEvents"),
                     ui::TextStyle::of(12, 400, 1.45)),
                1);
            rows.push_back(box);
        }
    }
    if (fresh) fresh->focusNameWhenShown();
    return rows;
}

void followLeftPanel(QWidget* root, const LeftPanelInputs& in) {
    if (!root || !in.graph) return;
    // One walk over the rows, each found by its key (a search by name for each value would walk them all
    // again).
    QHash<QString, const GraphValue*> values;
    for (const char* kindText : {"input", "output", "variable"}) {
        const QString kind = QLatin1String(kindText);
        for (const GraphValue& v : listOf(*in.graph, kind)) values.insert(kind + u':' + v.name, &v);
    }
    static const QString kStarts = QStringLiteral("control-value-starts:");
    static const QString kForm = QStringLiteral("control-value-inline-state:");
    for (QWidget* w : root->findChildren<QWidget*>()) {
        const QString name = w->objectName();
        if (name.startsWith(kStarts)) {
            const GraphValue* v = values.value(name.mid(kStarts.size()));
            auto* starts = dynamic_cast<ui::TextBox*>(w);
            if (!v || !starts) continue;
            const QString s = valueStartsWith(*v, in.channelNames);
            const QString shown = s.isEmpty() ? QString() : QStringLiteral("= ") + s;
            if (starts->text() != shown) starts->setText(shown);
            starts->setVisible(!s.isEmpty());
        } else if (name.startsWith(kForm)) {
            const GraphValue* v = values.value(name.mid(kForm.size()));
            if (auto* form = dynamic_cast<InlineValue*>(w); v && form)
                form->follow(*v, in.channelNames, in.epoch);
        }
    }
}

}  // namespace talemo::control

namespace talemo::control {

// The keys chosen at run time above, by section and by kind.
[[maybe_unused]] static const char* const kLeftPanelKeys[] = {
    i18n::trKey("control.editor.inputs"),        i18n::trKey("control.editor.outputs"),
    i18n::trKey("control.editor.variables"),     i18n::trKey("control.editor.runs"),
    i18n::trKey("control.editor.add.input"),     i18n::trKey("control.editor.add.output"),
    i18n::trKey("control.editor.add.variable"),  i18n::trKey("control.editor.addRow.input"),
    i18n::trKey("control.editor.addRow.output"), i18n::trKey("control.editor.addRow.variable"),
    i18n::trKey("control.editor.about.input"),   i18n::trKey("control.editor.about.output"),
    i18n::trKey("control.editor.none.input"),    i18n::trKey("control.editor.none.output"),
    i18n::trKey("control.editor.none.variable"),
};

}  // namespace talemo::control
