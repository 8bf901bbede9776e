#include "features/control/scenario_editor/editor_properties_panel.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QSet>
#include <QVBoxLayout>
#include <stdexcept>

#include "core/contracts/control/control_editor_colors.h"
#include "core/contracts/webhook.gen.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/ops/webhook_ops.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/control/control_grounds.h"
#include "features/control/control_scenarios/scenario_icons.h"
#include "features/control/editor/control_segment.h"
#include "features/control/editor/editor_choosers.h"
#include "features/control/editor/editor_chrome.h"
#include "features/control/editor/editor_chrome_views.h"
#include "features/control/editor/lined_text.h"
#include "features/control/editor/schedule_editor.h"
#include "features/control/scenario/scenario_edits.h"
#include "features/control/scenario/scenario_pins.h"
#include "features/control/scenario_editor/model/value_rules.h"
#include "features/control/scenario_editor/node_view.h"
#include "features/control/scenario_editor/scenario_editor_page.h"
#include "features/control/scenario_editor/sticker_prop.h"
#include "features/control/scenario_editor/webhook_tools.h"
#include "features/control/settings/webhooks_controller.h"
#include "features/expressions/panel/sticker_tab.h"
#include "features/expressions/stickers/stickers_controller.h"
#include "shared/error_texts/control_error_text.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/kit/wrap_layout.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::control {

namespace {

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

// The widget of a key among those collected, as the type asked for; none otherwise.
template <class T>
T* keyedAs(const QHash<QString, QWidget*>& keyed, const QString& key) {
    return dynamic_cast<T*>(keyed.value(key));
}

ui::TextBox* plain(const QString& t, const QString& key = {}) {
    auto* box = text(t, ui::TextStyle::of(12.5).ink(ui::Ink::n300), key);
    box->setContentsMargins(8, 2, 8, 2);
    return box;
}

}  // namespace

// The rows of the panel as they are made: the sections, a line between each two.
struct EditorPropertiesPanel::Sections {
    std::vector<QWidget*> rows;
    bool first = true;
};

EditorPropertiesPanel::EditorPropertiesPanel(ScenarioEditorPage* page, QWidget* parent)
    : QWidget(parent), page_(page) {
    setObjectName(QStringLiteral("control-editor-properties"));
    auto* rightColumn = new QVBoxLayout(this);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    rows_ = new PanelRows(this);
    rows_->setObjectName(QStringLiteral("control-editor-props"));
    rows_->setFocusFallback(page);
    rightColumn->addWidget(rows_, 1);
    new FadeBand(this);
}

void EditorPropertiesPanel::refresh(const i18n::Translator& tr, std::uint64_t labelsRevision) {
    if (!page_) return;
    ScenarioEditorModel& m = page_->model();
    const auto single = m.single();
    const GraphNode* node = single ? m.graph->node(*single) : nullptr;
    const auto* nodeCatalog = node ? m.catalog->node(node->type) : nullptr;
    rows_->fill(signature(node, nodeCatalog, labelsRevision), [&]() -> std::vector<QWidget*> {
        if (!node || !nodeCatalog)
            return noNodeGuide(tr, node ? 1 : static_cast<int>(m.selected.size()), m.readOnly());
        return nodeRows(*node, *nodeCatalog, tr);
    });
    if (node) follow(*node, nodeCatalog, tr);
}

QString EditorPropertiesPanel::signature(const GraphNode* node, const contracts::CatalogNode* nodeCatalog,
                                         std::uint64_t labelsRevision) const {
    const ScenarioEditorModel& m = page_->model();
    QString propsSig = QString::number(m.selected.size()) + QChar(1) + QString::number(labelsRevision) +
                       QChar(1) + QString::number(m.readOnly()) + QChar(1);
    for (const QString& f : m.memory.folded)
        if (f.startsWith(QLatin1String("node:"))) propsSig += f + QChar(2);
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
    return propsSig;
}

void EditorPropertiesPanel::section(Sections& into, const QString& sid, const QString& title,
                                    std::optional<QString> count, const SectionBody& body) {
    std::vector<QWidget*>& rows = into.rows;
    if (!into.first) rows.push_back(editorSectionLine(12, 0, 8));
    into.first = false;
    const QPointer<ScenarioEditorPage> self = page_;
    SectionHeadOptions o;
    o.key = sid;
    o.title = title;
    o.folded = page_->model().memory.folded.contains(sid);
    o.onToggle = [self, sid] {
        if (!self) return;
        self->model().memory.toggleFolded(sid);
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
}

std::vector<QWidget*> EditorPropertiesPanel::nodeRows(const GraphNode& node,
                                                      const contracts::CatalogNode& nodeCatalog,
                                                      const i18n::Translator& tr) {
    ScenarioEditorModel& m = page_->model();
    Sections s;
    s.rows.push_back(nodeHead(node, tr));
    s.rows.push_back(editorSectionLine(0, 0, 8));
    if (m.locked.contains(node.id)) {
        // Inset as the sections' entries are, with room before the first section's head (a text box
        // paints over its whole rect, so the inset is its row's).
        auto* row = new QWidget;
        auto* inset = new QVBoxLayout(row);
        inset->setContentsMargins(16, 2, 16, 10);
        inset->addWidget(
            plain(tr.t("control.editor.props.locked"), QStringLiteral("control-editor-props-locked")));
        s.rows.push_back(row);
    }

    if (const auto ran = m.runState.lastRunOf(node.id))
        section(s, QStringLiteral("node:run"), tr.t("control.editor.section.run"), std::nullopt,
                [&](std::vector<QWidget*>& into) {
                    // Filled below from the last run, kept while the rest of the panel stays.
                    auto* rows = new KeptRows(14, QMargins(), false);
                    rows->setObjectName(QStringLiteral("control-editor-run-rows:") + node.id);
                    rows->setFocusFallback(page_);
                    into.push_back(rows);
                });

    const bool frozen = m.readOnly() || m.locked.contains(node.id);
    const contracts::CatalogProp* script = nullptr;
    for (const auto& prop : nodeCatalog.props)
        if (prop.kind == u"script") {
            script = &prop;
            break;
        }
    if (script) {
        const QString stored = node.propString(script->name);
        section(s, QStringLiteral("node:script"), script->title,
                tr.plural("control.editor.script.lines", stored.count(u'\n') + 1),
                [&](std::vector<QWidget*>& into) { into.push_back(scriptBox(node, *script, frozen)); });
    }

    // The input pins: exec pins never, a knot's none; the machine's own and the advanced ones apart.
    std::vector<contracts::CatalogPin> ordinary, machine;
    const auto& layouts = m.layouts();
    if (const auto l = layouts.constFind(node.id); l != layouts.constEnd() && !nodeCatalog.knot)
        for (const auto& pin : (*l)->ins) {
            if (pin.type == u"exec") continue;
            const bool own =
                nodeCatalog.group == u"machine" && (pin.name == u"machine" || pin.name == u"cwd");
            (pin.advanced || own ? machine : ordinary).push_back(pin);
        }
    QSet<QString> wired;
    for (const GraphWire& w : m.graph->wires)
        if (w.toNode == node.id) wired.insert(w.toPin);
    const auto pins = [&](const QString& sid, const QString& title,
                          const std::vector<contracts::CatalogPin>& list) {
        section(s, sid, title, {}, [&](std::vector<QWidget*>& into) {
            for (const auto& pin : list) {
                std::vector<QWidget*> own;
                pinRows(node, pin, wired.contains(pin.name), frozen, tr, own);
                into.push_back(together(own));
            }
        });
    };
    if (!ordinary.empty()) pins(QStringLiteral("node:inputs"), tr.t("control.editor.inputs"), ordinary);
    if (!machine.empty())
        pins(QStringLiteral("node:machine"), tr.t("control.editor.section.machine"), machine);

    bool anyProp = node.type == u"on_webhook";
    for (const auto& prop : nodeCatalog.props) anyProp = anyProp || prop.kind != u"script";
    if (anyProp)
        section(s, QStringLiteral("node:props"), tr.t("control.editor.section.props"), {},
                [&](std::vector<QWidget*>& into) {
                    for (const auto& prop : nodeCatalog.props) {
                        if (prop.kind == u"script") continue;
                        std::vector<QWidget*> own;
                        propRows(node, prop, frozen, tr, own);
                        into.push_back(together(own));
                    }
                    if (node.type == u"on_webhook") into.push_back(webhookTools(node.id));
                });

    if (!nodeCatalog.hints.empty())
        section(s, QStringLiteral("node:hints"), tr.t("control.editor.section.hints"),
                QString::number(nodeCatalog.hints.size()), [&](std::vector<QWidget*>& into) {
                    for (QWidget* row : hintRows(nodeCatalog)) into.push_back(row);
                });
    auto* end = new QWidget;
    end->setFixedHeight(48);
    s.rows.push_back(end);
    return std::move(s.rows);
}

std::vector<QWidget*> EditorPropertiesPanel::hintRows(const contracts::CatalogNode& nodeCatalog) {
    std::vector<QWidget*> into;
    for (std::size_t i = 0; i < nodeCatalog.hints.size(); ++i) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        const auto name = i < nodeCatalog.hintIcons.size() ? controlNodeIcon(nodeCatalog.hintIcons[i])
                                                           : ui::AppIconName::info;
        auto* mark = new ui::AppIcon(name, 14);
        mark->setObjectName(QStringLiteral("control-editor-hint-icon:") + QString::number(i));
        mark->setFixedSize(14, 14);
        mark->setInk(ui::Ink::n400);
        line->addWidget(mark, 0, Qt::AlignTop);
        line->addWidget(text(nodeCatalog.hints[i], ui::TextStyle::of(12.5, 400, 1.5).ink(ui::Ink::n400),
                             QStringLiteral("control-editor-hint:") + QString::number(i)),
                        1);
        into.push_back(row);
    }
    return into;
}

void EditorPropertiesPanel::propRows(const GraphNode& node, const contracts::CatalogProp& prop, bool frozen,
                                     const i18n::Translator& tr, std::vector<QWidget*>& rows) {
    const QPointer<ScenarioEditorPage> self = page_;
    const QString id = node.id;
    const QString key = QStringLiteral("control-editor-prop:") + prop.name;
    const QString words = propWords(node, prop, page_->labels(), tr);
    const QString name = prop.name;
    if (prop.kind == u"enum" || prop.kind == u"variable") return choiceRows(node, prop, frozen, tr, rows);
    const QString at = QStringLiteral("control-node-prop:%1:%2").arg(id, name);
    if (auto list = page_->propList(id, name)) {
        // The picker: its list opens under the button, unless the node only shows.
        auto* picker = new EditorPicker(at, prop.title, [self, id, name](QWidget* button) {
            if (!self || !button) return;
            const QRectF box(button->mapToGlobal(QPoint(0, 0)), QSizeF(button->size()));
            {
                const state::Owner owner(self);
                state::spawnFor(owner)(self->propTap(id, name, box),
                                       QStringLiteral("control.editor.propTap"));
            }
        });
        picker->set(list->shown, frozen);
        rows.push_back(picker);
        return;
    }
    if (prop.kind == u"boolean" || prop.kind == u"bool") {
        rows.push_back(switchRow(node, prop, frozen));
        return;
    }
    if (typedPropKind(prop.kind) && prop.kind != u"list") {
        const bool numeric = prop.kind == u"number" || prop.kind == u"int";
        const contracts::CatalogProp p = prop;
        rows.push_back(new TextPropField(at, QStringLiteral("control-editor-prop-field:") + name, prop.title,
                                         propFieldText(node, prop), numeric, prop.kind == u"regex", frozen,
                                         prop.unit.value_or(QString()),
                                         [self, id, p, numeric](const QString& typed) {
                                             // An empty or unfinished number leaves the stored one as
                                             // it was.
                                             if (!self || (numeric && typed.trimmed().isEmpty())) return;
                                             if (const auto value = typedProp(p, typed))
                                                 self->model().setProp(id, p.name, *value);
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
            self->model().setProp(id, name, std::move(value));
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
}

void EditorPropertiesPanel::choiceRows(const GraphNode& node, const contracts::CatalogProp& prop, bool frozen,
                                       const i18n::Translator& tr, std::vector<QWidget*>& rows) {
    const ScenarioEditorModel& m = page_->model();
    const QPointer<ScenarioEditorPage> self = page_;
    const QString id = node.id;
    const QString key = QStringLiteral("control-editor-prop:") + prop.name;
    const QString name = prop.name;
    const QString held = node.propString(name).isEmpty() && prop.defaultValue.json().is_string()
                             ? QString::fromStdString(prop.defaultValue.json().get<std::string>())
                             : node.propString(name);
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
        if (self && !frozen) self->model().setProp(id, name, Json(option.toStdString()));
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
        wrap->addWidget(
            new EditorChip(prop.kind == u"enum" ? at + u':' + o : at + u':' + o, o, o == held,
                           frozen ? std::function<void()>{} : std::function<void()>([pick, o] { pick(o); })));
    rows.push_back(chips);
}

QWidget* EditorPropertiesPanel::switchRow(const GraphNode& node, const contracts::CatalogProp& prop,
                                          bool frozen) {
    const QPointer<ScenarioEditorPage> self = page_;
    const QString id = node.id;
    const QString name = prop.name;
    const QString at = QStringLiteral("control-node-prop:%1:%2").arg(id, name);
    const Json held = node.props.is_object() && node.props.contains(name.toStdString())
                          ? node.props[name.toStdString()]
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
            if (self) self->model().setProp(id, name, Json(value));
        });
    on->setObjectName(at);
    on->setEnabled(!frozen);
    line->addWidget(on, 0, Qt::AlignVCenter);
    return row;
}

void EditorPropertiesPanel::pinRows(const GraphNode& node, const contracts::CatalogPin& pin, bool wired,
                                    bool frozen, const i18n::Translator& tr, std::vector<QWidget*>& rows) {
    if (!wired && !pin.ref) {
        rows.push_back(pinField(node, pin, frozen, tr));
        return;
    }
    wiredPinRows(node, pin, tr, rows);
}

QWidget* EditorPropertiesPanel::pinField(const GraphNode& node, const contracts::CatalogPin& pin, bool frozen,
                                         const i18n::Translator& tr) {
    const ScenarioEditorModel& m = page_->model();
    const QPointer<ScenarioEditorPage> self = page_;
    PinFieldInputs in;
    in.nodeId = node.id;
    in.name = pin.name;
    in.label = pin.title.isEmpty() ? pin.name : pin.title;
    in.type = pin.type;
    in.required = pin.required;
    in.placeholder = pin.placeholder.value_or(QString());
    in.hint = pin.hint.value_or(QString());
    in.text = pinValueText(node, pin);
    if (node.values.is_object())
        if (const auto it = node.values.find(pin.name.toStdString()); it != node.values.end())
            in.on = *it == true;
    in.readOnly = frozen;
    in.requiredText = tr.t("control.editor.input.required");
    in.insertTip =
        tr.t("control.editor.insertValue") + QStringLiteral(". ") + tr.t("control.editor.insertValue.tip");
    const QString nodeId = node.id;
    const contracts::CatalogPin p = pin;
    if (!frozen && (pin.type == u"string" || pin.type == u"any") && node.type != u"format_text")
        in.onInsert = [self, nodeId, p] {
            if (self) self->model().insertValue(nodeId, p.name);
        };
    for (const auto& issue : m.issues)
        if (issue.node == node.id && issue.pin == pin.name) {
            in.warning = issue.text;
            break;
        }
    in.onText = [self, nodeId, p](const QString& typed) {
        if (self) self->model().setValue(nodeId, p.name, typedLiteral(p, typed));
    };
    in.onSwitch = [self, nodeId, p](bool on) {
        if (self) self->model().setValue(nodeId, p.name, Json(on));
    };
    return new PinField(in);
}

void EditorPropertiesPanel::wiredPinRows(const GraphNode& node, const contracts::CatalogPin& pin,
                                         const i18n::Translator& tr, std::vector<QWidget*>& rows) {
    const ScenarioEditorModel& m = page_->model();
    const QPointer<ScenarioEditorPage> self = page_;
    // A wire (or a reference) feeds it: where the value comes from, a tap away from its node.
    QWidget* required = nullptr;
    if (pin.required)
        required = text(tr.t("control.editor.input.required"), ui::TextStyle::of(11.5).ink(ui::Ink::n500));
    rows.push_back(fieldLabel(pin.title.isEmpty() ? pin.name : pin.title, pin.type, required));
    std::optional<GraphWire> feed;
    for (const GraphWire& w : m.graph->wires)
        if (w.toNode == node.id && w.toPin == pin.name) feed = w;
    const GraphNode* source = feed ? m.graph->node(feed->fromNode) : nullptr;
    auto* from = new SourceButton;
    from->setObjectName(QStringLiteral("control-node-wired:%1:%2").arg(node.id, pin.name));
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
                ? NodeColours::of(ui::tokensOf(rows_)).pin(pin.type)
                : QColor::fromRgb(ControlGrounds::of(ui::tokensOf(rows_).steps())
                                      .data(NodeColours::of(ui::tokensOf(rows_)).pin(pin.type).rgb()));
        auto* mark = new WireMark(colour, 22, 10);
        mark->setObjectName(QStringLiteral("control-editor-wire-mark:") + pin.name);
        from->contentLayout()->addWidget(mark, 0, Qt::AlignVCenter);
        from->contentLayout()->addSpacing(10);
        from->contentLayout()->addWidget(
            text(said, ui::TextStyle::of(13).lines(1), QStringLiteral("control-editor-pin:") + pin.name), 1,
            Qt::AlignVCenter);
        from->contentLayout()->addSpacing(10);
        auto* arrow = new ui::AppIcon(ui::AppIconName::arrowRight, 14);
        arrow->setFixedSize(14, 14);
        arrow->setInk(ui::Ink::n400);
        from->contentLayout()->addWidget(arrow, 0, Qt::AlignVCenter);
        const QString to = source->id;
        from->setOnTap([self, to] {
            if (self) self->model().goTo(to);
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
                            QStringLiteral("control-node-input-hint:%1:%2").arg(node.id, pin.name)));
    // Its warning, if any, is set below; the row stays.
    auto* warning = text(QString(),
                         ui::TextStyle::of(12, 400, 1.4)
                             .ink(QColor::fromRgb(ControlGrounds::of(ui::tokensOf(rows_).steps()).warning())),
                         QStringLiteral("control-node-input-warning:%1:%2").arg(node.id, pin.name));
    warning->hide();
    rows.push_back(warning);
}

void EditorPropertiesPanel::follow(const GraphNode& node, const contracts::CatalogNode* nodeCatalog,
                                   const i18n::Translator& tr) {
    // The panel's keyed widgets, found in one walk: the editors below follow the graph through them.
    QHash<QString, QWidget*> keyed;
    for (QWidget* w : rows_->findChildren<QWidget*>())
        if (!w->objectName().isEmpty() && !keyed.contains(w->objectName())) keyed.insert(w->objectName(), w);
    if (nodeCatalog) followStickers(keyed, node, *nodeCatalog, tr);
    if (node.type == u"on_webhook") {
        if (!webhooksAsked_) {
            webhooksAsked_ = true;
            state::spawnFor(this)(loadWebhooks(), QStringLiteral("control.editor.webhooks"));
        }
        if (auto* tools =
                keyedAs<WebhookNodeTools>(keyed, QStringLiteral("control-webhook-tools:") + node.id))
            tools->set(tr, node.propString(QStringLiteral("webhook")), webhookBase_);
    }
    followPins(keyed, node);
    followLastRun(keyed, node, tr);
    if (nodeCatalog) followProps(keyed, node, *nodeCatalog, tr);
}

void EditorPropertiesPanel::followStickers(const QHash<QString, QWidget*>& keyed, const GraphNode& node,
                                           const contracts::CatalogNode& nodeCatalog,
                                           const i18n::Translator& tr) {
    const ScenarioEditorModel& m = page_->model();
    for (const auto& prop : nodeCatalog.props) {
        if (prop.kind != u"sticker") continue;
        auto* field =
            keyedAs<StickerProp>(keyed, QStringLiteral("control-node-prop:%1:%2").arg(node.id, prop.name));
        if (!field) continue;
        if (!stickersAsked_) {
            // Once: the user's packs, favourites and recent stickers, so the chosen one can be named.
            stickersAsked_ = true;
            state::spawnFor(this)(
                [](QPointer<ScenarioEditorPage> page, state::ProviderContainer* graph) -> QCoro::Task<> {
                    auto loading =
                        graph->read(expressions::stickersControllerProvider.notifier()).ensureLoaded();
                    co_await std::move(loading);
                    if (page) page->refresh();
                }(page_, &page_->providers()),
                QStringLiteral("control.editor.stickers"));
        }
        const QString value = node.propString(prop.name);
        const auto& known =
            page_->providers().read(expressions::stickersControllerProvider.notifier()).state();
        field->set(tr, prop.title, value, value.isEmpty() ? std::nullopt : stickerById(known, value),
                   m.readOnly() || m.locked.contains(node.id));
    }
}

void EditorPropertiesPanel::followPins(const QHash<QString, QWidget*>& keyed, const GraphNode& node) {
    ScenarioEditorModel& m = page_->model();
    // Fields not being typed in follow the graph (an undo, a chip on the canvas).
    const LayoutMap& laid = m.layouts();
    if (const auto l = laid.constFind(node.id); l != laid.constEnd())
        for (const auto& pin : (*l)->ins)
            if (auto* f = keyedAs<PinField>(
                    keyed, QStringLiteral("control-node-input:%1:%2").arg(node.id, pin.name)))
                f->follow(pinValueText(node, pin));

    // The pins' warnings, into the kept fields (a wired pin's into its warning line).
    if (const auto l = laid.constFind(node.id); l != laid.constEnd())
        for (const auto& pin : (*l)->ins) {
            QString warning;
            for (const auto& issue : m.issues)
                if (issue.node == node.id && issue.pin == pin.name) {
                    warning = issue.text;
                    break;
                }
            if (auto* f = keyedAs<PinField>(
                    keyed, QStringLiteral("control-node-input:%1:%2").arg(node.id, pin.name))) {
                f->setWarning(warning);
            } else if (auto* line = keyedAs<ui::TextBox>(
                           keyed,
                           QStringLiteral("control-node-input-warning:%1:%2").arg(node.id, pin.name))) {
                if (line->text() != warning) line->setText(warning);
                line->setVisible(!warning.isEmpty());
            }
        }
}

void EditorPropertiesPanel::followLastRun(const QHash<QString, QWidget*>& keyed, const GraphNode& node,
                                          const i18n::Translator& tr) {
    const ScenarioEditorModel& m = page_->model();
    // The last run, into its kept section: its rows are made again only when the run says something else.
    const auto ran = m.runState.lastRunOf(node.id);
    if (!ran) return;
    auto* rows = keyedAs<KeptRows>(keyed, QStringLiteral("control-editor-run-rows:") + node.id);
    if (!rows) return;
    QString runSig = ran->status + QChar(1) + ran->took.value_or(QString()) + QChar(1) +
                     ran->error.value_or(QString()) + QChar(1) +
                     (ran->at ? ran->at->toString(Qt::ISODateWithMs) : QString()) + QChar(1) +
                     QString::number(ran->lines.size()) + QChar(1) + node.type;
    if (ran->outputs)
        for (auto it = ran->outputs->begin(); it != ran->outputs->end(); ++it)
            runSig += it.key() + QChar(2) + QString::fromStdString(it.value().dump()) + QChar(3);
    rows->fill(runSig, [&] {
        auto made = lastRunRows(node, *ran, tr);
        for (QWidget* w : made)
            if (auto* tb = dynamic_cast<ui::TextBox*>(w)) tb->setContentsMargins(0, 0, 0, 0);
        return made;
    });
}

void EditorPropertiesPanel::followProps(const QHash<QString, QWidget*>& keyed, const GraphNode& node,
                                        const contracts::CatalogNode& nodeCatalog,
                                        const i18n::Translator& tr) {
    const ScenarioEditorModel& m = page_->model();
    const bool frozen = m.readOnly() || m.locked.contains(node.id);
    for (const auto& prop : nodeCatalog.props)
        if (auto* f = keyedAs<QLineEdit>(keyed, QStringLiteral("control-editor-prop-field:") + prop.name))
            if (!f->hasFocus() && f->text() != propFieldText(node, prop))
                f->setText(propFieldText(node, prop));

    for (const auto& prop : nodeCatalog.props) {
        if (prop.kind != u"list") continue;
        auto* list =
            keyedAs<ListEditor>(keyed, QStringLiteral("control-node-prop:%1:%2").arg(node.id, prop.name));
        if (!list) continue;
        QStringList items;
        if (node.props.is_object())
            if (const auto it = node.props.find(prop.name.toStdString());
                it != node.props.end() && it->is_array())
                for (const Json& item : *it)
                    items << (item.is_string() ? QString::fromStdString(item.get<std::string>())
                                               : QString::fromStdString(item.dump()));
        list->set(items, frozen);
    }

    for (const auto& prop : nodeCatalog.props) {
        if (prop.kind != u"script") continue;
        auto* box =
            keyedAs<ScriptBox>(keyed, QStringLiteral("control-node-prop:%1:%2:box").arg(node.id, prop.name));
        if (!box) continue;
        box->follow(scriptShown(node, prop), frozen);
        // The count follows the stored text: one line more than its line breaks.
        if (auto* count = keyedAs<ui::TextBox>(keyed, QStringLiteral("control-editor-count:node:script")))
            count->setText(
                tr.plural("control.editor.script.lines", node.propString(prop.name).count(u'\n') + 1));
        break;
    }

    for (const auto& prop : nodeCatalog.props) {
        if (prop.kind != u"schedule") continue;
        auto* form =
            keyedAs<ScheduleEditor>(keyed, QStringLiteral("control-node-prop:%1:%2").arg(node.id, prop.name));
        if (!form) continue;
        Json held = prop.defaultValue.json();
        if (node.props.is_object())
            if (const auto it = node.props.find(prop.name.toStdString()); it != node.props.end()) held = *it;
        form->set(tr, held.is_object() ? held : Json::object(), frozen);
    }
}

QCoro::Task<> EditorPropertiesPanel::loadWebhooks() {
    const QPointer<EditorPropertiesPanel> self(this);
    const net::WebhookOps ops = page_->providers().read(net::webhookOpsProvider);
    net::WebhookTarget target;
    target.controlId = page_->model().inputs().channelId;
    std::optional<contracts::WebhookListPayload> list;
    try {
        list = co_await ops.listWebhooks(target);
    } catch (...) {
        // Without the list the address starts with the webhook's id and ids stand for names.
    }
    if (!self || !self->page_ || !list) co_return;
    self->webhookBase_ = list->base;
    self->webhooks_.clear();
    for (const auto& w : list->webhooks) self->webhooks_.emplace_back(w.id, w.name);
    self->page_->refresh();
}

std::vector<QWidget*> EditorPropertiesPanel::lastRunRows(const GraphNode& node, const NodeLastRun& ran,
                                                         const i18n::Translator& tr) {
    const QPointer<ScenarioEditorPage> self = page_;
    std::vector<QWidget*> rows;
    const ui::Tokens& t = ui::tokensOf(page_.data());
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
            ui::showStatusToast(
                self, self->providers().read(i18n::translatorProvider).t("control.editor.run.copied"),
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
    const contracts::CatalogNode* entry = page_->model().catalog->node(node.type);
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

QWidget* EditorPropertiesPanel::scriptBox(const GraphNode& node, const contracts::CatalogProp& prop,
                                          bool readOnly) {
    const QPointer<ScenarioEditorPage> self = page_;
    const QString id = node.id;
    const QString name = prop.name;
    // Only typing writes: the text put in from the graph does not.
    return new ScriptBox(QStringLiteral("control-node-prop:%1:%2").arg(node.id, prop.name),
                         scriptShown(node, prop), readOnly, [self, id, name](const QString& typed) {
                             if (self) self->model().setProp(id, name, Json(typed.toStdString()));
                         });
}

std::vector<QWidget*> EditorPropertiesPanel::noNodeGuide(const i18n::Translator& tr, int selected,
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

QWidget* EditorPropertiesPanel::nodeHead(const GraphNode& node, const i18n::Translator& tr) {
    const ScenarioEditorModel& m = page_->model();
    const QPointer<ScenarioEditorPage> self = page_;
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
    icon->setColor(ui::over(colour, ui::tokensOf(page_.data()).text, 0.45));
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
        auto* run =
            button(ui::AppIconName::play, QStringLiteral("control-editor-node-run"), 15,
                   tr.t("control.node.run.tip"),
                   *runs ? std::function<void()>([self, id] {
                       if (self) {
                           const state::Owner owner(self);
                           state::spawnFor(owner)(self->runNode(id), QStringLiteral("control.node.run"));
                       }
                   })
                         : std::function<void()>());
        run->setEnabled(*runs);
        row->addWidget(run, 0, Qt::AlignVCenter);
    }
    if (!m.readOnly()) {
        const QString title = entry ? entry->title : QString();
        ui::ChromeButton* more = nullptr;
        more = button(ui::AppIconName::dotsThree, QStringLiteral("control-editor-node-more"), 17,
                      tr.t("control.editor.node.more"), [self, title, head] {
                          if (self && head)
                              if (auto* b = head->findChild<ui::ChromeButton*>(
                                      QStringLiteral("control-editor-node-more"))) {
                                  const state::Owner owner(self);
                                  state::spawnFor(owner)(self->nodeMore(b, title),
                                                         QStringLiteral("control.editor.nodeMore"));
                              }
                      });
        row->addWidget(more, 0, Qt::AlignVCenter);
    }
    return head;
}

QWidget* EditorPropertiesPanel::scheduleForm(const QString& id, const contracts::CatalogProp& prop) {
    const QPointer<ScenarioEditorPage> self = page_;
    const QString name = prop.name;
    return new ScheduleEditor(
        QStringLiteral("control-node-prop:%1:%2").arg(id, name),
        [self, id, name](const Json& next) {
            if (self) self->model().setProp(id, name, next);
        },
        [self](QWidget* button, std::vector<std::pair<QString, QString>> zones,
               std::function<void(const QString&)> pick) {
            if (!self || !button) return;
            PropList list;
            for (auto& [zone, label] : zones) list.items.push_back({zone, label});
            list.onPick = std::move(pick);
            const QRectF anchor(QPointF(button->mapToGlobal(QPoint(0, 0))), QSizeF(button->size()));
            {
                const state::Owner owner(self);
                state::spawnFor(owner)(showPropList(self, anchor, std::move(list)),
                                       QStringLiteral("control.editor.zones"));
            }
        });
}

QWidget* EditorPropertiesPanel::stickerProp(const QString& id, const QString& prop) {
    const QPointer<ScenarioEditorPage> self = page_;
    return new StickerProp(
        QStringLiteral("control-node-prop:%1:%2").arg(id, prop),
        [self, id, prop](std::optional<QString> sticker) {
            if (!self) return;
            self->model().setProp(id, prop,
                                  sticker ? std::optional<Json>(Json(sticker->toStdString())) : std::nullopt);
        },
        [self, id, prop](QWidget* field) {
            if (!self || !field || field->width() <= 0) return;
            const std::optional<QString> serverId = self->choices().serverId.isEmpty()
                                                        ? std::nullopt
                                                        : std::optional<QString>(self->choices().serverId);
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
            {
                const state::Owner owner(self);
                state::spawnFor(owner)(
                    [](QPointer<ScenarioEditorPage> page, QString node, QString name, ui::MenuRows r,
                       ui::MenuOptions o) -> QCoro::Task<> {
                        const QPointer<QWidget> before = QApplication::focusWidget();
                        auto picking = ui::showAdaptiveMenu<QString>(page, std::move(r), o);
                        const std::optional<QString> picked = co_await std::move(picking);
                        if (!page) co_return;
                        if (picked) page->model().setProp(node, name, Json(picked->toStdString()));
                        // The browser's search field took the focus and went with it: the focus goes back to
                        // where it was, or to the editor, never on down the window's chain (the Back button).
                        if (before && before->isVisible() && page->isAncestorOf(before))
                            before->setFocus(Qt::OtherFocusReason);
                        else
                            page->setFocus(Qt::OtherFocusReason);
                    }(self, id, prop, std::move(rows), options),
                    QStringLiteral("control.editor.sticker"));
            }
        });
}

QWidget* EditorPropertiesPanel::webhookTools(const QString& id) {
    const QPointer<ScenarioEditorPage> self = page_;
    WebhookNodeTools::Hooks hooks;
    // Through the account's webhooks controller, as the settings' webhooks pane does.
    hooks.link = [self](QString webhook) -> QCoro::Task<QString> {
        if (!self) throw std::runtime_error("gone");
        auto asking = self->providers().read(webhooksControllerProvider.notifier()).link(webhook);
        co_return co_await std::move(asking);
    };
    hooks.test = [self](QString webhook, Json body) -> QCoro::Task<contracts::WebhookTestResult> {
        if (!self) throw std::runtime_error("gone");
        auto testing = self->providers().read(webhooksControllerProvider.notifier()).test(webhook, body);
        co_return co_await std::move(testing);
    };
    hooks.errorText = [self](const std::exception_ptr& failure) {
        return self ? error_texts::controlErrorText(self->providers().read(i18n::translatorProvider), failure)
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

}  // namespace talemo::control
