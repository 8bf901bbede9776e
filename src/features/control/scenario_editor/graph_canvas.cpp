#include "features/control/scenario_editor/graph_canvas.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolTip>
#include <QTouchEvent>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "core/contracts/control/control_editor_colors.h"
#include "features/control/console/console_input.h"
#include "features/control/control_grounds.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::control {

namespace {
// The ground of a small panel over the canvas: the surface colour in a rounded outline.
void paintPanel(QWidget* w, double radius) {
    QPainter p(w);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(w);
    p.setPen(QPen(t.divider, 1));
    p.setBrush(t.surface);
    p.drawRoundedRect(QRectF(w->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}
}  // namespace

// The zoom panel at the canvas's lower left: out, the percentage (back to 100 %), in and fit.
class ZoomPanel : public QWidget {
public:
    explicit ZoomPanel(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("control-editor-zoom-panel"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(4, 4, 4, 4);
        row->setSpacing(2);
        const auto button = [&](const char* key, std::optional<ui::AppIconName> icon) {
            auto* b = new ui::ChromeButton(this);
            b->setObjectName(QString::fromLatin1(key));
            b->setRadius(6);
            b->setFixedHeight(26);
            if (icon) {
                b->setFixedWidth(26);
                auto* glyph = new ui::AppIcon(*icon, 14);
                glyph->setFixedSize(14, 14);
                glyph->setInk(ui::Ink::n200);
                b->contentLayout()->addWidget(glyph, 0, Qt::AlignCenter);
            }
            row->addWidget(b);
            return b;
        };
        out_ = button("control-editor-zoom-out", ui::AppIconName::minus);
        reset_ = button("control-editor-zoom-reset", std::nullopt);
        reset_->setFixedWidth(58);
        percent_ = new ui::TextBox(
            QString(), ui::TextStyle::of(12, 500).figures().aligned(Qt::AlignCenter).ink(ui::Ink::n200));
        percent_->setObjectName(QStringLiteral("control-editor-zoom"));
        reset_->contentLayout()->addWidget(percent_, 1, Qt::AlignCenter);
        in_ = button("control-editor-zoom-in", ui::AppIconName::plus);
        auto* line = new QWidget(this);
        line->setFixedSize(1, 18);
        line->setAutoFillBackground(false);
        row->addWidget(line);
        fit_ = button("control-editor-zoom-fit", ui::AppIconName::cornersOut);
        auto* line2 = new QWidget(this);
        line2->setFixedSize(1, 18);
        row->addWidget(line2);
        row->addSpacing(6);
        // Space opens the node search at the pointer.
        cap_ = new ControlKeyCap(QString(), this);
        row->addWidget(cap_, 0, Qt::AlignVCenter);
        row->addSpacing(6);
        hint_ = new ui::TextBox(QString(), ui::TextStyle::of(12).lines(1).ink(ui::Ink::n500));
        row->addWidget(hint_, 0, Qt::AlignVCenter);
        row->addSpacing(6);
    }
    void set(double zoom, const i18n::Translator& tr, std::function<void(double)> by,
             std::function<void()> reset, std::function<void()> fit) {
        percent_->setText(zoomPercent(zoom, false));
        out_->setOnTap(zoom > kMinZoom ? std::function<void()>([by] { by(0.9); }) : std::function<void()>());
        in_->setOnTap(zoom < kMaxZoom ? std::function<void()>([by] { by(1.1); }) : std::function<void()>());
        reset_->setOnTap(std::move(reset));
        fit_->setOnTap(std::move(fit));
        out_->setTooltip(tr.t("control.editor.zoom.out"));
        in_->setTooltip(tr.t("control.editor.zoom.in"));
        reset_->setTooltip(tr.t("control.editor.zoom.reset"));
        fit_->setTooltip(tr.t("control.editor.zoom.fit"));
        const QString space = tr.t("control.editor.key.space");
        if (space != capLabel_) {
            capLabel_ = space;
            auto* cap = new ControlKeyCap(space, this);
            layout()->replaceWidget(cap_, cap);
            cap_->deleteLater();
            cap_ = cap;
        }
        hint_->setText(tr.t("control.editor.zoom.add"));
        adjustSize();
    }

protected:
    void paintEvent(QPaintEvent*) override { paintPanel(this, 9); }

private:
    ui::ChromeButton* out_;
    ui::ChromeButton* reset_;
    ui::ChromeButton* in_;
    ui::ChromeButton* fit_;
    ui::TextBox* percent_;
    ControlKeyCap* cap_ = nullptr;
    QString capLabel_;
    ui::TextBox* hint_ = nullptr;
};

// The hint card of an empty graph: a title, three numbered steps and the button that adds the first event.
class EmptyFieldCard : public QWidget {
public:
    explicit EmptyFieldCard(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("control-editor-empty"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(22, 18, 22, 18);
        column->setSpacing(8);
        title_ = new ui::TextBox(QString(), ui::TextStyle::of(15, 600).lines(1).ink(ui::Ink::n100));
        column->addWidget(title_);
        for (int i = 0; i < 3; ++i) {
            auto* row = new QHBoxLayout;
            row->setSpacing(10);
            auto* number =
                new ui::TextBox(QString::number(i + 1),
                                ui::TextStyle::of(12, 600).aligned(Qt::AlignCenter).ink(ui::Ink::n300));
            number->setFixedSize(20, 20);
            row->addWidget(number, 0, Qt::AlignTop);
            steps_[static_cast<std::size_t>(i)] =
                new ui::TextBox(QString(), ui::TextStyle::of(13).ink(ui::Ink::n200));
            row->addWidget(steps_[static_cast<std::size_t>(i)], 1);
            column->addLayout(row);
        }
        column->addSpacing(4);
        add_ = new ui::ChromeButton(this);
        add_->setObjectName(QStringLiteral("control-editor-add-event"));
        add_->setRadius(7);
        add_->setFixedHeight(32);
        add_->contentLayout()->setContentsMargins(12, 0, 14, 0);
        add_->contentLayout()->setSpacing(8);
        auto* bolt = new ui::AppIcon(ui::AppIconName::lightning, 14);
        bolt->setFixedSize(14, 14);
        bolt->setInk(ui::Ink::n100);
        add_->contentLayout()->addWidget(bolt, 0, Qt::AlignVCenter);
        addLabel_ = new ui::TextBox(QString(), ui::TextStyle::of(13, 600).lines(1).ink(ui::Ink::n100));
        add_->contentLayout()->addWidget(addLabel_, 0, Qt::AlignVCenter);
        column->addWidget(add_, 0, Qt::AlignLeft);
        setFixedWidth(340);
    }
    void set(const i18n::Translator& tr, std::function<void(QPointF)> onAdd) {
        title_->setText(tr.t("control.editor.empty.title"));
        const char* keys[] = {"control.editor.empty.event", "control.editor.empty.action",
                              "control.editor.empty.enable"};
        for (int i = 0; i < 3; ++i) steps_[static_cast<std::size_t>(i)]->setText(tr.t(keys[i]));
        addLabel_->setText(tr.t("control.editor.empty.addEvent"));
        add_->setOnTap([this, onAdd = std::move(onAdd)] {
            if (!onAdd) return;
            // The picker opens under the button's lower-left corner.
            const QPointF at =
                add_->width() > 0 ? QPointF(add_->mapTo(window(), QPoint(0, add_->height()))) : QPointF(0, 0);
            onAdd(at);
        });
        adjustSize();
    }

protected:
    void paintEvent(QPaintEvent*) override { paintPanel(this, 12); }

private:
    ui::TextBox* title_;
    std::array<ui::TextBox*, 3> steps_{};
    ui::ChromeButton* add_;
    ui::TextBox* addLabel_;
};

// The real editor laid over a focused value chip: a one-line field (QLineEdit) for a chip of one line, a
// text box (QPlainTextEdit) for a chip that takes several. Every keystroke is reported; Escape goes back to
// the value the chip had when it took the focus; Enter leaves, Shift+Enter breaks a line in a chip of several
// lines and a wide box takes Enter as a line break. Leaving the field ends the edit too. The host follows the
// chip's place; the field inside it is the one named "control-node-field".
class InlineFieldEditor : public QWidget {
public:
    InlineFieldEditor(QWidget* parent, bool lines, std::function<void(bool)> onEnd)
        : QWidget(parent), lines_(lines), onEnd_(std::move(onEnd)) {
        setObjectName(QStringLiteral("control-node-field-host"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        if (lines_) {
            box_ = new QPlainTextEdit(this);
            box_->setFrameShape(QFrame::NoFrame);
            box_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            box_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            box_->setLineWrapMode(QPlainTextEdit::NoWrap);
            box_->document()->setDocumentMargin(2);
            field_ = box_;
        } else {
            line_ = new QLineEdit(this);
            line_->setFrame(false);
            line_->setTextMargins(4, 0, 4, 0);
            field_ = line_;
        }
        field_->setObjectName(QStringLiteral("control-node-field"));
        ui::followScheme(field_, [](QWidget* w, const ui::Tokens& t) {
            QPalette pal = w->palette();
            pal.setColor(QPalette::Base, t.surface);
            pal.setColor(QPalette::Text, t.text);
            pal.setColor(QPalette::Highlight, t.accent);
            if (pal != w->palette()) w->setPalette(pal);
        });
        column->addWidget(field_);
        setFocusProxy(field_);
        field_->installEventFilter(this);
    }
    QString node, pin;
    QRectF chip;  // graph units, relative to the node
    contracts::CatalogPin catalogPin;
    bool wide = false;
    std::optional<Json> before;  // the value when the chip took the focus
    std::function<void(std::optional<Json>)> report;
    bool lines() const { return lines_; }
    QString text() const { return box_ ? box_->toPlainText() : line_->text(); }
    void selectAll() {
        if (box_)
            box_->selectAll();
        else
            line_->selectAll();
    }
    // Reports the text as typed; set while the editor itself replaces the text.
    void start(const QString& text) {
        put(text);
        const auto changed = [this] {
            if (!quiet_ && report) report(typedLiteral(catalogPin, this->text()));
        };
        if (box_)
            QObject::connect(box_, &QPlainTextEdit::textChanged, this, changed);
        else
            QObject::connect(line_, &QLineEdit::textChanged, this, changed);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched != field_) return QWidget::eventFilter(watched, e);
        if (e->type() == QEvent::KeyPress) return onKey(static_cast<QKeyEvent*>(e));
        if (e->type() == QEvent::FocusOut) finish(true);
        return QWidget::eventFilter(watched, e);
    }

private:
    void put(const QString& text) {
        quiet_ = true;
        if (box_)
            box_->setPlainText(text);
        else
            line_->setText(text);
        quiet_ = false;
    }
    bool onKey(QKeyEvent* e) {
        if (e->isAutoRepeat() &&
            (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter))
            return true;
        if (e->key() == Qt::Key_Escape) {
            const std::optional<Json> now = typedLiteral(catalogPin, text());
            put(before ? chipText(catalogPin, before) : chipText(catalogPin, std::nullopt));
            if (now != before && report) report(before);
            finish(false);
            return true;
        }
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            if (box_ && (wide || (e->modifiers() & Qt::ShiftModifier))) {
                box_->insertPlainText(QStringLiteral("\n"));
                return true;
            }
            if (e->modifiers() & Qt::ShiftModifier) return true;
            finish(true);
            return true;
        }
        return false;
    }
    void finish(bool commit) {
        if (done_) return;
        done_ = true;
        const auto end = onEnd_;
        end(commit);
    }
    bool lines_;
    QPlainTextEdit* box_ = nullptr;
    QLineEdit* line_ = nullptr;
    QWidget* field_ = nullptr;
    std::function<void(bool)> onEnd_;
    bool done_ = false;
    bool quiet_ = false;
};

namespace {
QString kindLabel(const QString& kind) {
    if (kind == u"ws") return QStringLiteral("WebSocket");
    if (kind == u"http") return QStringLiteral("HTTP");
    return QStringLiteral("RCON");
}
// The notice's pill and add button in graph units from the notice's top-left.
std::pair<QRectF, QRectF> missingBoxes(const MissingConnection& m, const QFont& font,
                                       const QString& addText) {
    const QFontMetricsF fm(font);
    const QString text = fm.elidedText(m.text, Qt::ElideRight, 260);
    const QRectF pill(0, 0, fm.horizontalAdvance(text) + 34, 24);
    const QRectF add(0, pill.bottom() + 6, fm.horizontalAdvance(addText) + 34, 24);
    return {pill, add};
}
// What a wire between two canvas points may paint: the box of its ends and handles, and its pen.
QRectF wireReach(QPointF from, QPointF to, double zoom) {
    const double h = wireHandle(from, to, zoom);
    const double pad = 1.2 * zoom + 2;
    return QRectF(from, to).normalized().adjusted(-h - pad, -pad, h + pad, pad);
}
}  // namespace

GraphCanvas::GraphCanvas(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("control-editor-canvas"));
    setMouseTracking(true);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setContextMenuPolicy(Qt::PreventContextMenu);
    settleTimer_.setSingleShot(true);
    settleTimer_.setInterval(150);
    QObject::connect(&settleTimer_, &QTimer::timeout, this, [this] { settleZoom(); });
    setFocusPolicy(Qt::ClickFocus);
    grabGesture(Qt::PinchGesture);
    zoomPanel_ = new ZoomPanel(this);
    clicks_.start();
    tipTimer_.setSingleShot(true);
    tipTimer_.setInterval(350);
    connect(&tipTimer_, &QTimer::timeout, this, [this] {
        if (underMouse()) QToolTip::showText(tipAt_, ui::plainToolTip(tipText_), this);
    });
}

GraphCanvas::~GraphCanvas() = default;

void GraphCanvas::set(CanvasInputs inputs, CanvasCallbacks callbacks) {
    cb_ = std::move(callbacks);
    take(std::move(inputs));
}

void GraphCanvas::setView(const ViewTransform& view) {
    CanvasInputs next = in_;
    next.view = view;
    take(std::move(next));
}

void GraphCanvas::take(CanvasInputs inputs) {
    const CanvasInputs before = std::exchange(in_, std::move(inputs));
    const std::size_t wiresBefore = wiresSignature_;
    std::size_t wires = reinterpret_cast<quintptr>(in_.graph);
    if (in_.graph)
        for (const GraphWire& w : in_.graph->wires)
            wires = wires * 31 + qHash(w.fromNode) + qHash(w.fromPin) * 5 + qHash(w.toNode) * 7 +
                    qHash(w.toPin) * 3;
    if (wires != wiresSignature_ || wired_.isEmpty()) {
        wiresSignature_ = wires;
        wired_.clear();
        if (in_.graph)
            for (const GraphWire& w : in_.graph->wires) {
                wired_[w.toNode].first.insert(w.toPin);
                wired_[w.fromNode].second.insert(w.fromPin);
            }
    }
    // Only some nodes' places or layouts changed (a keystroke in a chip): those nodes, and the wires whose
    // ends moved, are painted again; the other pictures keep their keys.
    std::vector<QRect> wirePatch;
    const std::optional<QRegion> changed = changedRegion(before, wiresBefore, wirePatch);
    const std::size_t signature = contentSignature();
    if (signature != signature_) {
        signature_ = signature;
        if (!changed) ++epoch_;
    }
    const std::size_t handedBefore = handedWireKey_;
    handedWireKey_ = in_.graph && in_.layouts ? wireLayerKey({}) : 0;
    if (changed) {
        if (!wirePatchBase_) wirePatchBase_ = handedBefore;
        wirePatch_.insert(wirePatch_.end(), wirePatch.begin(), wirePatch.end());
    } else {
        wirePatch_.clear();
        wirePatchBase_ = 0;
    }
    rememberNodes();
    // A zoom that changed what it shows is painted whole at once; a zoom alone rests 150 ms after its
    // last step.
    if (zoomShot_ && signature_ != zoomShot_->signature) zoomShot_.reset();
    if (shownView_ && shownView_->zoom != in_.view.zoom) settleTimer_.start();
    if (const i18n::Translator* tr = ui::envOf(this).translator()) tr_ = *tr;
    zoomPanel_->set(
        in_.view.zoom, tr_, [this](double f) { zoomBy(f); }, [this] { zoomBy(0); }, cb_.onFit);
    placeZoomPanel();
    if (editor_) {
        if (!in_.graph || !in_.graph->node(editor_->node) || in_.readOnly)
            endEdit(false);
        else
            placeEditor();
    }
    const bool empty = in_.graph && in_.graph->nodes.empty() && !in_.readOnly && cb_.onAddEvent;
    if (empty && !emptyCard_) emptyCard_ = new EmptyFieldCard(this);
    if (emptyCard_) {
        if (empty) emptyCard_->set(tr_, cb_.onAddEvent);
        emptyCard_->setVisible(empty);
        placeEmptyCard();
    }
    if (changed)
        update(*changed);
    else
        update();
}

void GraphCanvas::rememberNodes() {
    seen_.clear();
    if (!in_.graph || !in_.layouts) return;
    seen_.reserve(in_.graph->nodes.size());
    for (const GraphNode& n : in_.graph->nodes) seen_.push_back({n.id, {n.x, n.y}, in_.layouts->value(n.id)});
}

std::optional<QRegion> GraphCanvas::changedRegion(const CanvasInputs& b, std::size_t wiresBefore,
                                                  std::vector<QRect>& wires) {
    // Anything but the nodes' places and layouts, or a canvas busy with a zoom, a drag or a marquee: whole.
    if (!in_.graph || !in_.layouts || !in_.measure || !isVisible() || b.graph != in_.graph ||
        b.layouts != in_.layouts || b.catalog != in_.catalog || b.measure != in_.measure ||
        !(b.view == in_.view) || wiresBefore != wiresSignature_ || b.readOnly != in_.readOnly ||
        b.selected != in_.selected || b.errorNodes != in_.errorNodes || b.warningNodes != in_.warningNodes ||
        b.locked != in_.locked || b.scenarioName != in_.scenarioName || b.missing != in_.missing ||
        b.labels != in_.labels || b.labelsRevision != in_.labelsRevision || b.gaveValues != in_.gaveValues ||
        b.badges != in_.badges || b.failed != in_.failed || b.trail != in_.trail)
        return std::nullopt;
    if (zoomShot_ || settling_ || settleTimer_.isActive() || nodeDrag_ || pointer_.drag() ||
        pointer_.gesture() || !shownView_ || !(*shownView_ == in_.view) || wireLayer_.isNull() ||
        in_.view.origin != wireOrigin_)
        return std::nullopt;
    const ui::Tokens& t = ui::tokensOf(this);
    if ((t.bg.rgba() ^ (t.text.rgba() * 3u) ^ (t.accent.rgba() * 7u)) != schemeKey_) return std::nullopt;
    const std::vector<GraphNode>& nodes = in_.graph->nodes;
    if (seen_.size() != nodes.size()) return std::nullopt;
    const double z = in_.view.zoom;
    const double reach = kNodeOverhang * z;
    QRegion region;
    // Canvas pixels, rounded outwards with a pixel to spare for smoothed edges.
    const auto pixels = [](const QRectF& r) { return r.toAlignedRect().adjusted(-1, -1, 1, 1); };
    const QHash<QString, MissingConnection>& missing = in_.missing;
    const auto nodeArea = [&](const GraphNode& n, QPointF at, const NodeLayout& l) {
        QRectF r(in_.view.toScreen(at), l.size * z);
        r.adjust(-reach, -reach, reach, reach);
        if (const auto m = missing.constFind(n.id); m != missing.constEnd()) {
            // The notice right of the node and its add button.
            const QString addText = tr_.t("control.node.addConnection", {{"kind", kindLabel(m->kind)}});
            const auto [pill, add] = missingBoxes(*m, in_.measure->font(TextUse::label), addText);
            const QPointF corner = in_.view.toScreen(at + QPointF(l.size.width() + 14, 0));
            r |= QRectF(corner, (pill | add).size() * z).adjusted(-2, -2, 2, 2);
        }
        const bool plates = (focusField_ && focusField_->first == n.id) ||
                            (pointer_.hotPin() && pointer_.hotPin()->first == n.id);
        if (plates && !l.knot) {
            GraphNode placed = n;
            placed.x = at.x();
            placed.y = at.y();
            const QRectF over = nodeOverlayReach(viewInputs(placed, l), *in_.measure, tr_);
            if (!over.isEmpty()) r |= QRectF(in_.view.toScreen(at) + over.topLeft() * z, over.size() * z);
        }
        return r;
    };
    QHash<QString, int> moved;  // node id -> index, for nodes whose pins moved
    // Past a few changed nodes (an undo, a paste, a new font) the canvas is painted whole: cheaper than
    // a region of hundreds of rectangles.
    int count = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const GraphNode& n = nodes[i];
        const SeenNode& was = seen_[i];
        if (was.id != n.id) return std::nullopt;
        const std::shared_ptr<const NodeLayout> now = in_.layouts->value(n.id);
        const QPointF at(n.x, n.y);
        if (was.at == at && was.layout == now) continue;
        if (!now || !was.layout) return std::nullopt;
        const bool pinsMoved = was.at != at || was.layout->size != now->size ||
                               was.layout->inPins != now->inPins || was.layout->outPins != now->outPins;
        // A knot's layout is made anew each time; it shows only its place and its output's type.
        if (!pinsMoved && now->knot && was.layout->knot &&
            now->typeOf(QStringLiteral("out"), true) == was.layout->typeOf(QStringLiteral("out"), true))
            continue;
        if (++count > 24) return std::nullopt;
        region |= pixels(nodeArea(n, was.at, *was.layout));
        region |= pixels(nodeArea(n, at, *now));
        if (auto it = pictures_.find(n.id); it != pictures_.end()) it->epoch = 0;
        if (pinsMoved) moved.insert(n.id, static_cast<int>(i));
    }
    if (!moved.isEmpty()) {
        const auto end = [&](const QString& id, const QString& pin, bool output,
                             bool old) -> std::optional<QPointF> {
            const auto m = moved.constFind(id);
            if (m != moved.constEnd() && old) {
                const SeenNode& was = seen_[static_cast<std::size_t>(*m)];
                const auto a = output ? was.layout->outputAt(pin) : was.layout->inputAt(pin);
                return in_.view.toScreen(a ? was.at + *a : was.at);
            }
            const GraphNode* n = in_.graph->node(id);
            if (!n) return std::nullopt;
            const NodeLayout* l = in_.layouts->value(id).get();
            const QPointF at(n->x, n->y);
            const auto a = !l ? std::nullopt : output ? l->outputAt(pin) : l->inputAt(pin);
            return in_.view.toScreen(a ? at + *a : at);
        };
        for (const GraphWire& w : in_.graph->wires) {
            if (!moved.contains(w.fromNode) && !moved.contains(w.toNode)) continue;
            for (const bool old : {true, false}) {
                const auto from = end(w.fromNode, w.fromPin, true, old);
                const auto to = end(w.toNode, w.toPin, false, old);
                if (!from || !to) continue;
                const QRect r = pixels(wireReach(*from, *to, z));
                wires.push_back(r);
                region |= r;
            }
        }
    }
    return region;
}

void GraphCanvas::placeEmptyCard() {
    if (!emptyCard_ || !emptyCard_->isVisible()) return;
    emptyCard_->adjustSize();
    emptyCard_->move((width() - emptyCard_->width()) / 2, (height() - emptyCard_->height()) / 2);
}

void GraphCanvas::editValue(const QString& id, const NodePiece& piece) {
    const GraphNode* node = in_.graph ? in_.graph->node(id) : nullptr;
    const auto l = in_.layouts ? in_.layouts->constFind(id) : LayoutMap::const_iterator();
    if (!node || !in_.layouts || l == in_.layouts->constEnd()) return;
    const contracts::CatalogPin* pin = nullptr;
    for (const auto& p : (*l)->ins)
        if (p.name == piece.pin) pin = &p;
    if (!pin) return;
    if (pin->type == u"boolean") {
        const bool on =
            node->values.is_object() && node->values.value(pin->name.toStdString(), false) == true;
        cb_.onSetValue(id, pin->name, Json(!on));
        return;
    }
    if (editor_) endEdit(true);
    const QPointer<GraphCanvas> self(this);
    // A chip of several lines: the wide box under a pin, and a field chip of a text ("string", "any"); a
    // chip without a measured field (a compact node's) is one line whatever its type.
    bool wide = false, field = false;
    for (const NodeRow& row : (*l)->rows) {
        if (row.kind == RowKind::box && row.boxPin && row.boxPin->name == pin->name) wide = true;
        if (row.kind == RowKind::pair && row.pin && row.pin->name == pin->name && row.field) field = true;
    }
    const bool lines = wide || (field && (pin->type == u"string" || pin->type == u"any"));
    editor_ = new InlineFieldEditor(this, lines, [self](bool commit) {
        if (!self) return;
        QTimer::singleShot(0, self.data(), [self, commit] {
            if (self) self->endEdit(commit);
        });
    });
    editor_->node = id;
    editor_->pin = pin->name;
    editor_->chip = piece.rect;
    editor_->catalogPin = *pin;
    editor_->wide = wide;
    if (node->values.is_object())
        if (const auto it = node->values.find(pin->name.toStdString()); it != node->values.end())
            editor_->before = *it;
    editor_->report = [self, id, name = pin->name](std::optional<Json> value) {
        if (self && self->cb_.onSetValue) self->cb_.onSetValue(id, name, std::move(value));
    };
    editor_->start(pinValueText(*node, *pin));
    editor_->selectAll();
    focusField_ = std::make_pair(id, pin->name);
    ++epoch_;
    placeEditor();
    editor_->show();
    editor_->setFocus(Qt::MouseFocusReason);
    update();
}

void GraphCanvas::placeEditor() {
    if (!editor_ || !in_.graph || !in_.layouts || !in_.measure) return;
    const GraphNode* node = in_.graph->node(editor_->node);
    const auto l = in_.layouts->constFind(editor_->node);
    if (!node || l == in_.layouts->constEnd()) return;
    const double z = in_.view.zoom;
    const QRectF box = screenBox(*node, **l);
    const QRectF r(box.topLeft() + editor_->chip.topLeft() * z, editor_->chip.size() * z);
    QFont f = in_.measure->font(TextUse::field);
    if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() * z);
    editor_->setFont(f);
    editor_->setGeometry(r.toAlignedRect());
}

void GraphCanvas::endEdit(bool commit) {
    if (!editor_) return;
    InlineFieldEditor* ed = std::exchange(editor_, nullptr);
    const QString node = ed->node, pin = ed->pin, text = ed->text();
    focusField_.reset();
    ++epoch_;
    ed->hide();
    ed->deleteLater();
    setFocus(Qt::OtherFocusReason);
    update();
    // Every keystroke was reported already.
    (void)commit;
    (void)node;
    (void)pin;
    (void)text;
}

CanvasPointer::Setup GraphCanvas::setup() const {
    return {.readOnly = in_.readOnly || !cb_.onConnect,
            .hasKnot = static_cast<bool>(cb_.onKnot),
            .hasNodeMenu = static_cast<bool>(cb_.onNodeMenu),
            .hasDropWire = static_cast<bool>(cb_.onDropWire)};
}

void GraphCanvas::repaintAfresh() {
    pictures_.clear();
    pictureBytes_ = 0;
    wireLayer_ = QImage();
    wirePatch_.clear();
    wirePatchBase_ = 0;
    ++epoch_;
    repaint();
}

void GraphCanvas::moved() {
    // Nodes moved in place: the next inputs are compared with nothing and painted whole.
    seen_.clear();
    wirePatch_.clear();
    wirePatchBase_ = 0;
    signature_ = contentSignature();
    if (zoomShot_ && signature_ != shownSignature_) zoomShot_.reset();
    update();
}

std::size_t GraphCanvas::contentSignature() const {
    std::size_t h = reinterpret_cast<quintptr>(in_.graph) ^ (reinterpret_cast<quintptr>(in_.layouts) << 1) ^
                    (reinterpret_cast<quintptr>(in_.catalog) << 2) ^ (wiresSignature_ * 11);
    if (in_.graph && in_.layouts)
        for (const GraphNode& n : in_.graph->nodes) {
            const auto l = in_.layouts->constFind(n.id);
            h = h * 31 + qHash(n.id) + std::hash<double>()(n.x) * 7 + std::hash<double>()(n.y) * 13 +
                (l == in_.layouts->constEnd() ? 0
                                              : std::hash<quintptr>()(reinterpret_cast<quintptr>(l->get())));
        }
    const auto set = [&h](const QSet<QString>& ids) {
        std::size_t k = 0;
        for (const QString& id : ids) k += qHash(id);  // order-free
        h = h * 131 + k + ids.size();
    };
    set(in_.selected);
    set(in_.errorNodes);
    set(in_.warningNodes);
    set(in_.locked);
    h = h * 7 + in_.readOnly + qHash(in_.scenarioName) * 3 + in_.labelsRevision * 5 +
        in_.missing.size() * 11 + in_.gaveValues.size() * 13 + reinterpret_cast<quintptr>(in_.labels);
    for (auto it = in_.missing.constBegin(); it != in_.missing.constEnd(); ++it)
        h += qHash(it.key()) + qHash(it->text);
    // Test runs and run marks: order-free sums, as the maps keep no order.
    for (auto it = in_.badges.constBegin(); it != in_.badges.constEnd(); ++it)
        h += qHash(it.key()) * 3 + qHash(*it) + in_.failed.value(it.key(), false) * 17;
    for (auto it = in_.trail.constBegin(); it != in_.trail.constEnd(); ++it)
        h += qHash(it.key()) * 5 + qHash(*it) * 7;
    for (auto it = in_.gaveValues.constBegin(); it != in_.gaveValues.constEnd(); ++it)
        for (auto p = it->constBegin(); p != it->constEnd(); ++p)
            h += qHash(it.key()) * 11 + qHash(p.key()) + std::hash<std::string>()(p.value().dump());
    return h;
}

void GraphCanvas::settleZoom() {
    if (!in_.graph || !in_.layouts) return;
    // The visible nodes are painted again at the zoom now, a few per turn, while the snapshot shows.
    stale_.clear();
    const QRectF area = rect();
    for (const GraphNode& node : in_.graph->nodes) {
        const auto l = in_.layouts->constFind(node.id);
        if (l == in_.layouts->constEnd() || (*l)->knot) continue;
        if (!screenBox(node, **l).intersects(area)) continue;
        const auto it = pictures_.constFind(node.id);
        if (it == pictures_.constEnd() || it->zoom != in_.view.zoom) stale_ << node.id;
    }
    settling_ = true;
    renderStale();
}

void GraphCanvas::placeZoomPanel() {
    zoomPanel_->setVisible(!in_.compact);
    if (in_.compact) {
        if (!zoomLabel_) {
            zoomLabel_ =
                new ui::TextBox({}, ui::TextStyle::of(11.5, 500).lines(1).figures().ink(ui::Ink::n400), this);
            zoomLabel_->setObjectName(QStringLiteral("control-editor-zoom"));
            zoomLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        zoomLabel_->setText(zoomPercent(in_.view.zoom, false));
        zoomLabel_->adjustSize();
        zoomLabel_->move(width() - zoomLabel_->width() - 10, height() - zoomLabel_->height() - 8);
        zoomLabel_->show();
        zoomLabel_->raise();
        return;
    }
    if (zoomLabel_) zoomLabel_->hide();
    zoomPanel_->adjustSize();
    zoomPanel_->move(12, height() - zoomPanel_->height() - 12);
    zoomPanel_->raise();
}

void GraphCanvas::resizeEvent(QResizeEvent*) {
    placeZoomPanel();
    placeEmptyCard();
}

void GraphCanvas::zoomBy(double factor) {
    if (width() <= 0 || height() <= 0 || !cb_.onView) return;
    const QPointF centre(width() / 2.0, height() / 2.0);
    cb_.onView(zoomAt(in_.view, centre, factor == 0 ? 1.0 : in_.view.zoom * factor));
}

CanvasScene GraphCanvas::scene() const {
    static const ScenarioGraph empty;
    static const LayoutMap none;
    return CanvasScene(in_.graph ? *in_.graph : empty, in_.layouts ? *in_.layouts : none, in_.catalog,
                       in_.view.zoom);
}

QRectF GraphCanvas::screenBox(const GraphNode& node, const NodeLayout& layout) const {
    return QRectF(in_.view.toScreen(QPointF(node.x, node.y)), layout.size * in_.view.zoom);
}

NodeViewInputs GraphCanvas::viewInputs(const GraphNode& node, const NodeLayout& layout) const {
    NodeViewInputs v;
    v.node = &node;
    v.layout = &layout;
    v.catalog = in_.catalog;
    v.scenarioName = in_.scenarioName;
    v.selected = in_.selected.contains(node.id);
    v.hasError = in_.errorNodes.contains(node.id);
    v.hasWarning = in_.warningNodes.contains(node.id);
    v.hovered = hoverNode_ == node.id;
    v.frozen = in_.readOnly || in_.locked.contains(node.id);
    v.locked = in_.locked.contains(node.id);
    if (cb_.canRun) v.runnable = cb_.canRun(node);
    v.labels = in_.labels;
    v.labelsRevision = in_.labelsRevision;
    if (const auto g = in_.gaveValues.constFind(node.id); g != in_.gaveValues.constEnd()) v.gave = *g;
    if (const auto b = in_.badges.constFind(node.id); b != in_.badges.constEnd()) {
        v.badge = *b;
        v.badgeFailed = in_.failed.value(node.id, false);
    }
    if (const auto t = in_.trail.constFind(node.id); t != in_.trail.constEnd()) v.trail = *t;
    if (focusField_ && focusField_->first == node.id) v.focusField = focusField_->second;
    v.propTaps = !in_.readOnly;
    v.pinRemoval = cb_.onRemovePin && !v.frozen;
    if (hoverAdded_ && hoverAdded_->first == node.id) v.hoverAdded = hoverAdded_->second;
    if (const auto hot = pointer_.hotPin(); hot && hot->first == node.id) v.hotPin = hot->second;
    if (const auto it = wired_.constFind(node.id); it != wired_.constEnd()) {
        v.wiredInputs = it->first;
        v.wiredOutputs = it->second;
    }
    return v;
}

const GraphCanvas::Picture* GraphCanvas::picture(const GraphNode& node, const NodeLayout& layout,
                                                 bool renderNow) {
    auto it = pictures_.find(node.id);
    const double zoom = in_.view.zoom;
    // Nothing a picture shows changed since its key was last found equal: no key is made.
    const bool same = it != pictures_.end() && it->epoch == epoch_ && !it->key.isEmpty();
    const NodeViewInputs v = same ? NodeViewInputs{} : viewInputs(node, layout);
    // The colour set is part of what a picture shows: a scheme change paints every node again.
    const ui::Tokens& t = ui::tokensOf(this);
    const QString key = same ? QString()
                             : v.pictureKey() + QChar(0x1f) + QString::number(t.bg.rgba()) + QChar(0x1f) +
                                   QString::number(t.text.rgba()) + QChar(0x1f) +
                                   QString::number(t.accent.rgba());
    if (same || (it != pictures_.end() && it->key == key)) {
        it->epoch = epoch_;
        it->used = ++useCount_;
        // A zoom shows the old picture scaled until it is painted again, a few nodes per turn.
        if (it->zoom != zoom) {
            if (!stale_.contains(node.id)) stale_ << node.id;
            if (!staleQueued_) {
                staleQueued_ = true;
                QTimer::singleShot(0, this, [this] { renderStale(); });
            }
        }
        return &*it;
    }
    if (!renderNow && it != pictures_.end()) return &*it;
    const double dpr = devicePixelRatioF();
    const QSizeF full = (layout.size + QSizeF(2 * kNodeOverhang, 2 * kNodeOverhang)) * zoom * dpr;
    QImage pix(std::max(1, static_cast<int>(std::ceil(full.width()))),
               std::max(1, static_cast<int>(std::ceil(full.height()))), QImage::Format_ARGB32_Premultiplied);
    pix.setDevicePixelRatio(dpr);
    pix.fill(0);
    {
        QPainter p(&pix);
        p.scale(zoom, zoom);
        p.translate(kNodeOverhang, kNodeOverhang);
        const NodeColours colours = NodeColours::of(ui::tokensOf(this));
        paintNode(p, v, colours, *in_.measure, tr_);
    }
    ++picturesMade_;
    Picture made{key, zoom, pix, static_cast<std::int64_t>(pix.sizeInBytes()), ++useCount_, epoch_};
    if (it != pictures_.end()) pictureBytes_ -= it->bytes;
    pictureBytes_ += made.bytes;
    it = pictures_.insert(node.id, std::move(made));
    return &*it;
}

void GraphCanvas::trimPictures(const QSet<QString>& visible) {
    if (pictureBytes_ <= kPictureBudget &&
        pictures_.size() <= static_cast<qsizetype>(in_.graph->nodes.size()))
        return;
    // Nodes that are gone first, then off-screen ones, least recently used first.
    std::vector<std::pair<std::uint64_t, QString>> order;
    for (auto it = pictures_.begin(); it != pictures_.end();) {
        if (!in_.graph->node(it.key())) {
            pictureBytes_ -= it->bytes;
            it = pictures_.erase(it);
            continue;
        }
        if (!visible.contains(it.key())) order.emplace_back(it->used, it.key());
        ++it;
    }
    std::sort(order.begin(), order.end());
    for (const auto& [used, id] : order) {
        if (pictureBytes_ <= kPictureBudget) break;
        pictureBytes_ -= pictures_[id].bytes;
        pictures_.remove(id);
    }
}

void GraphCanvas::renderStale() {
    staleQueued_ = false;
    if (!in_.graph || !in_.layouts || !in_.measure) return;
    // At most a few milliseconds per turn; the rest stay scaled until the next turn.
    QElapsedTimer budget;
    budget.start();
    const QRectF area = rect();
    while (!stale_.isEmpty() && budget.elapsed() < 4) {
        const QString id = stale_.takeFirst();
        const GraphNode* node = in_.graph->node(id);
        const auto l = in_.layouts->constFind(id);
        const auto it = pictures_.find(id);
        if (!node || l == in_.layouts->constEnd() || (*l)->knot ||
            (it != pictures_.end() && it->zoom == in_.view.zoom))
            continue;
        if (it == pictures_.end() && !settling_) continue;
        if (!screenBox(*node, **l).intersects(area)) continue;
        if (it != pictures_.end()) {
            it->key.clear();
            it->epoch = 0;
        }
        picture(*node, **l, true);
    }
    if (!stale_.isEmpty()) {
        staleQueued_ = true;
        QTimer::singleShot(0, this, [this] { renderStale(); });
        if (zoomShot_) return;  // the snapshot shows until every picture is sharp
    } else if (settling_) {
        settling_ = false;
        zoomShot_.reset();
        shownView_.reset();  // the next frame is painted whole at the zoom now
    }
    update();
}

namespace {
// Large fills and blits go to the raster engine's worker threads, whose wake-ups cost more than the
// drawing: pictures are drawn in bands low enough to stay on this thread.
// Only the part of the image inside `area` (canvas pixels) is drawn.
void blitInBands(QPainter& p, QPointF at, const QImage& image, const QRectF& area = {}) {
    const double dpr = image.devicePixelRatio();
    const int band = 64;
    QRect from = image.rect();
    if (!area.isNull())
        from &= QRectF((area.topLeft() - at) * dpr, area.size() * dpr).toAlignedRect().adjusted(-1, -1, 1, 1);
    if (from.isEmpty()) return;
    if (from == image.rect() && image.height() <= band) {
        p.drawImage(at, image);
        return;
    }
    for (int y = from.top(); y <= from.bottom(); y += band) {
        const int h = std::min(band, from.bottom() + 1 - y);
        p.drawImage(at + QPointF(from.left() / dpr, y / dpr), image, QRect(from.left(), y, from.width(), h));
    }
}
}  // namespace

void GraphCanvas::paintWires(QPainter& p, const QRectF& area, QPointF shift, WireSet which,
                             const QSet<QString>& moving, bool loose) {
    const CanvasScene s = scene();
    const ui::Tokens& t = ui::tokensOf(this);
    const ControlGrounds& g = ControlGrounds::of(t.steps());
    const double z = in_.view.zoom;
    QHash<QString, const GraphNode*> byId;
    for (const GraphNode& n : in_.graph->nodes)
        if (!byId.contains(n.id)) byId.insert(n.id, &n);
    QHash<QString, QColor> colours;
    const auto colourOf = [&](const QString& type) {
        auto it = colours.find(type);
        if (it != colours.end()) return *it;
        QColor c;
        if (type == u"exec") {
            c = t.text;
            c.setAlphaF(0.85);
        } else {
            c = QColor::fromRgba(g.data(contracts::ControlEditorColors::pin(type, t.steps())));
        }
        return *colours.insert(type, c);
    };
    const auto wire = [&](QPointF from, QPointF to, const QString& type) {
        if (!wireReach(from, to, z).intersects(area)) return;
        const double h = wireHandle(from, to, z);
        QPainterPath path(from);
        path.cubicTo(from + QPointF(h, 0), to - QPointF(h, 0), to);
        QPen pen(colourOf(type), (type == u"exec" ? 2.4 : 2.0) * z, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    };
    if (which != WireSet::none)
        for (const GraphWire& w : in_.graph->wires) {
            const bool moves = moving.contains(w.fromNode) || moving.contains(w.toNode);
            if ((which == WireSet::still && moves) || (which == WireSet::moving && !moves)) continue;
            const GraphNode* from = byId.value(w.fromNode);
            const GraphNode* to = byId.value(w.toNode);
            if (!from || !to) continue;
            wire(in_.view.toScreen(s.pinAt(*from, w.fromPin, true)) + shift,
                 in_.view.toScreen(s.pinAt(*to, w.toPin, false)) + shift, s.typeOf(*from, w.fromPin, true));
        }
    if (const auto& d = pointer_.drag(); d && loose) {
        if (const GraphNode* anchor = byId.value(d->node)) {
            const QPointF a = in_.view.toScreen(s.pinAt(*anchor, d->pin, d->output));
            const QPointF e = in_.view.toScreen(d->end);
            if (d->output)
                wire(a, e, d->type);
            else
                wire(e, a, d->type);
        }
    }
}

void GraphCanvas::paintKnot(QPainter& p, const GraphNode& node, const NodeLayout& layout,
                            const NodeColours& c) {
    const double z = in_.view.zoom;
    const QPointF centre = in_.view.toScreen(QPointF(node.x + 10, node.y + 10));
    const QString type = layout.typeOf(QStringLiteral("out"), true);
    const QColor fill = type == u"exec" ? c.strong : c.pin(type);
    const bool selected = in_.selected.contains(node.id);
    const bool hovered = hoverNode_ == node.id || (pointer_.hotPin() && pointer_.hotPin()->first == node.id);
    std::optional<QColor> flag;
    if (in_.errorNodes.contains(node.id))
        flag = c.danger;
    else if (in_.warningNodes.contains(node.id))
        flag = c.warning;
    p.setPen(Qt::NoPen);
    if (selected || hovered) {
        QColor halo = selected ? c.accent : fill;
        halo.setAlphaF(selected ? 0.14 : 0.22);
        p.setBrush(halo);
        p.drawEllipse(centre, 10 * z, 10 * z);
    }
    p.setBrush(fill);
    p.drawEllipse(centre, 6 * z, 6 * z);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(c.canvas, 2 * z));
    p.drawEllipse(centre, 6 * z, 6 * z);
    if (selected || flag) {
        p.setPen(QPen(selected ? c.accent : *flag, 1.5 * z));
        p.drawEllipse(centre, 8 * z, 8 * z);
    }
}

std::optional<QRectF> GraphCanvas::addConnectionRect(const GraphNode& node, const NodeLayout& layout,
                                                     const MissingConnection& m) const {
    if (!cb_.onAddConnection || in_.readOnly || !in_.measure) return std::nullopt;
    const QString addText = tr_.t("control.node.addConnection", {{"kind", kindLabel(m.kind)}});
    const QRectF add = missingBoxes(m, in_.measure->font(TextUse::label), addText).second;
    const double z = in_.view.zoom;
    const QPointF at = in_.view.toScreen(QPointF(node.x + layout.size.width() + 14, node.y));
    return QRectF(at + add.topLeft() * z, add.size() * z);
}

void GraphCanvas::paintMissing(QPainter& p, const GraphNode& node, const NodeLayout& layout,
                               const MissingConnection& m, const NodeColours& c) {
    const double z = in_.view.zoom;
    p.save();
    p.translate(in_.view.toScreen(QPointF(node.x + layout.size.width() + 14, node.y)));
    p.scale(z, z);
    p.setFont(in_.measure->font(TextUse::label));
    const QFontMetricsF fm(p.font());
    const QString addText = tr_.t("control.node.addConnection", {{"kind", kindLabel(m.kind)}});
    const auto [pill, add] = missingBoxes(m, p.font(), addText);
    const QString text = fm.elidedText(m.text, Qt::ElideRight, 260);
    QColor tint = c.danger;
    tint.setAlphaF(0.14);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawRoundedRect(pill, 12, 12);
    p.setPen(QPen(c.danger, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(13, 12), 5, 5);
    p.drawLine(QPointF(9.5, 15.5), QPointF(16.5, 8.5));
    p.setPen(c.danger);
    p.drawText(pill.adjusted(24, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
    if (cb_.onAddConnection && !in_.readOnly) {
        p.setPen(QPen(c.lineStrong, 1));
        p.setBrush(c.ground);
        p.drawRoundedRect(add.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        ui::paintAppIcon(p, QRectF(add.left() + 8, add.top() + 5, 14, 14), ui::AppIconName::plus, 14, c.main);
        p.setPen(c.main);
        p.drawText(add.adjusted(26, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, addText);
    }
    p.restore();
}

void GraphCanvas::paintGrid(QPainter& p, const QRect& r) {
    const ui::Tokens& t = ui::tokensOf(this);
    const NodeColours colours = NodeColours::of(t);
    // The ground and both grid levels as one tile repeated over the canvas: a texture fill is one span a
    // row, where single lines would hand thousands of spans to the raster engine's threads.
    const double coarse = 128 * in_.view.zoom;
    const int side = std::max(1, static_cast<int>(std::lround(coarse)));
    const QString tileKey =
        QStringLiteral("%1/%2/%3").arg(side).arg(colours.canvas.rgba()).arg(t.text.rgba());
    if (tileKey != gridKey_) {
        gridKey_ = tileKey;
        gridTile_ = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
        gridTile_.fill(colours.canvas);
        QPainter g(&gridTile_);
        const auto line = [&](double opacity) {
            QColor ink = t.text;
            ink.setAlphaF(opacity);
            return ink;
        };
        const double fine = 16 * in_.view.zoom;
        if (fine >= 6) {
            const QColor ink = line(0.025);
            for (int k = 1; k < 8; ++k) {
                const int at = static_cast<int>(std::floor(k * side / 8.0));
                g.fillRect(QRect(at, 0, 1, side), ink);
                g.fillRect(QRect(0, at, side, 1), ink);
            }
        }
        const QColor ink = line(0.05);
        g.fillRect(QRect(0, 0, 1, side), ink);
        g.fillRect(QRect(0, 0, side, 1), ink);
    }
    {
        QBrush tile(gridTile_);
        const double ox = std::fmod(in_.view.origin.x(), static_cast<double>(side));
        const double oy = std::fmod(in_.view.origin.y(), static_cast<double>(side));
        tile.setTransform(QTransform::fromTranslate(std::floor(ox), std::floor(oy)));
        for (int y = r.top(); !r.isEmpty() && y <= r.bottom(); y += 64)
            p.fillRect(QRect(r.left(), y, r.width(), std::min(64, r.bottom() - y + 1)), tile);
    }
}

std::size_t GraphCanvas::wireLayerKey(const QSet<QString>& moving) const {
    const ui::Tokens& t = ui::tokensOf(this);
    std::size_t h = std::hash<double>()(in_.view.zoom) ^ (in_.graph->wires.size() * 1315423911u) ^
                    std::hash<quintptr>()(reinterpret_cast<quintptr>(in_.graph)) ^ t.text.rgba();
    for (const QString& id : moving) h ^= qHash(id) * 2654435761u;
    for (const GraphNode& n : in_.graph->nodes) {
        if (moving.contains(n.id)) continue;
        const auto l = in_.layouts->constFind(n.id);
        h = h * 31 + std::hash<double>()(n.x) * 7 + std::hash<double>()(n.y) * 13 +
            (l == in_.layouts->constEnd() ? 0 : std::hash<quintptr>()(reinterpret_cast<quintptr>(l->get())));
    }
    for (const GraphWire& w : in_.graph->wires)
        h = h * 17 + qHash(w.fromNode) + qHash(w.fromPin) * 5 + qHash(w.toNode) * 7 + qHash(w.toPin) * 3;
    h = h * 3 + qHash(gridKey_);
    return h;
}

void GraphCanvas::paintContent(QPainter& p, const QRectF& area) {
    const ui::Tokens& t = ui::tokensOf(this);
    const NodeColours colours = NodeColours::of(t);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The wires are kept as one picture a little larger than the canvas: a pan that stays inside it only
    // moves the picture; any change of the nodes, the wires, the zoom or the colours draws it again.
    {
        // The nodes a drag moves keep their wires out of the picture: those are drawn live.
        QSet<QString> moving;
        if (nodeDrag_) {
            if (in_.selected.contains(*nodeDrag_))
                moving = in_.selected;
            else
                moving.insert(*nodeDrag_);
        }
        const std::size_t h = wireLayerKey(moving);
        const QPointF moved = in_.view.origin - wireOrigin_;
        const QRectF shown = QRectF(rect()).translated(-moved);
        const bool fresh = !wireLayer_.isNull() && wireArea_.contains(shown);
        // The grid tile laid as the layer's ground, in the layer's pixels.
        const auto ground = [this] {
            const double side = gridTile_.width();
            QBrush tile(gridTile_);
            tile.setTransform(QTransform::fromTranslate(
                std::floor(std::fmod(in_.view.origin.x(), side)) - wireArea_.left(),
                std::floor(std::fmod(in_.view.origin.y(), side)) - wireArea_.top()));
            return tile;
        };
        if (h != wireKey_ && fresh && wirePatchBase_ && wirePatchBase_ == wireKey_ && moving.isEmpty() &&
            in_.view.origin == wireOrigin_) {
            // Only some wires moved since the layer was drawn: the ground and the wires again where they were
            // and are now.
            wireKey_ = h;
            QPainter w(&wireLayer_);
            w.setRenderHint(QPainter::Antialiasing, true);
            const QPointF shift = -wireArea_.topLeft();
            const QBrush tile = ground();
            QRegion patch;
            for (const QRect& r : wirePatch_) patch |= r;
            patch.translate(shift.toPoint());
            if (!patch.isEmpty()) {
                w.setClipRegion(patch);
                w.setCompositionMode(QPainter::CompositionMode_Source);
                for (const QRect& r : patch) w.fillRect(r, tile);
                w.setCompositionMode(QPainter::CompositionMode_SourceOver);
                paintWires(w, patch.boundingRect(), shift, WireSet::still, moving, false);
            }
        } else if (h != wireKey_ || !fresh) {
            wireKey_ = h;
            wireOrigin_ = in_.view.origin;
            const int margin = 256;
            wireArea_ = QRectF(rect()).adjusted(-margin, -margin, margin, margin);
            const double dpr = devicePixelRatioF();
            wireLayer_ = QImage((wireArea_.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
            wireLayer_.setDevicePixelRatio(dpr);
            // The ground and the grid under the wires: the layer is opaque and is copied, not blended.
            QPainter w(&wireLayer_);
            w.setCompositionMode(QPainter::CompositionMode_Source);
            w.fillRect(QRectF(QPointF(), wireArea_.size()), ground());
            w.setCompositionMode(QPainter::CompositionMode_SourceOver);
            w.setRenderHint(QPainter::Antialiasing, true);
            paintWires(w, QRectF(QPointF(), wireArea_.size()), -wireArea_.topLeft(), WireSet::still, moving,
                       false);
        }
        wirePatch_.clear();
        wirePatchBase_ = 0;
        {
            const QPointF at = wireArea_.topLeft() + (in_.view.origin - wireOrigin_);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            blitInBands(p, QPointF(std::round(at.x()), std::round(at.y())), wireLayer_, area);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        paintWires(p, area, {}, moving.isEmpty() ? WireSet::none : WireSet::moving, moving, true);
    }
    QSet<QString> visible;
    for (const GraphNode& node : in_.graph->nodes) {
        const auto l = in_.layouts->constFind(node.id);
        if (l == in_.layouts->constEnd()) continue;
        const NodeLayout& layout = **l;
        const QRectF box = screenBox(node, layout);
        const double reach = kNodeOverhang * in_.view.zoom;
        if (!box.adjusted(-reach, -reach, reach, reach).intersects(area)) continue;
        if (layout.knot) {
            paintKnot(p, node, layout, colours);
            continue;
        }
        visible.insert(node.id);
        const Picture* pic = picture(node, layout, true);
        const QRectF target(box.topLeft() - QPointF(reach, reach),
                            (layout.size + QSizeF(2 * kNodeOverhang, 2 * kNodeOverhang)) * in_.view.zoom);
        if (pic->zoom == in_.view.zoom)
            blitInBands(p, target.topLeft(), pic->pixmap);
        else
            p.drawImage(target, pic->pixmap, QRectF(QPointF(), pic->pixmap.size()));
    }
    for (const GraphNode& node : in_.graph->nodes) {
        const auto m = in_.missing.constFind(node.id);
        const auto l = in_.layouts->constFind(node.id);
        if (m == in_.missing.constEnd() || l == in_.layouts->constEnd()) continue;
        paintMissing(p, node, **l, *m, colours);
    }
    paintOverlays(p);
    if (const auto& g = pointer_.gesture(); g && g->kind == CanvasPointer::FieldKind::frame && g->moved) {
        QColor fill = colours.accent;
        fill.setAlphaF(0.08);
        p.setPen(QPen(colours.accent, 1));
        p.setBrush(fill);
        p.drawRect(QRectF(g->start, g->current).normalized());
    }
    trimPictures(visible);
}

void GraphCanvas::paintOverlays(QPainter& p) {
    // The plates a node shows over its surroundings (the output under the pointer, the field's keys): only
    // the node with the hot pin and the node being typed in can have them.
    QStringList ids;
    if (const auto hot = pointer_.hotPin()) ids << hot->first;
    if (focusField_ && !ids.contains(focusField_->first)) ids << focusField_->first;
    if (ids.isEmpty()) return;
    const NodeColours colours = NodeColours::of(ui::tokensOf(this));
    for (const QString& id : ids) {
        const GraphNode* node = in_.graph->node(id);
        const auto l = in_.layouts->constFind(id);
        if (!node || l == in_.layouts->constEnd() || (*l)->knot) continue;
        const NodeViewInputs v = viewInputs(*node, **l);
        if (!nodeHasOverlays(v)) continue;
        p.save();
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        p.translate(screenBox(*node, **l).topLeft());
        p.scale(in_.view.zoom, in_.view.zoom);
        paintNodeOverlays(p, v, colours, *in_.measure, tr_);
        p.restore();
    }
}

void GraphCanvas::paintUncovered(QPainter& p, const QRectF& all, const QRectF& covered) {
    // The edge as up to four strips around the covered part. The grid under them is live already; the nodes
    // there show the pictures they have, scaled (wires follow when the zoom rests: drawing them on each step
    // would cost more than a frame has).
    const QRectF in = covered.intersected(all);
    std::vector<QRectF> strips;
    if (in.isEmpty()) {
        strips.push_back(all);
    } else {
        strips.push_back(QRectF(all.left(), all.top(), all.width(), in.top() - all.top()));
        strips.push_back(QRectF(all.left(), in.bottom(), all.width(), all.bottom() - in.bottom()));
        strips.push_back(QRectF(all.left(), in.top(), in.left() - all.left(), in.height()));
        strips.push_back(QRectF(in.right(), in.top(), all.right() - in.right(), in.height()));
    }
    std::erase_if(strips, [](const QRectF& r) { return r.width() < 0.5 || r.height() < 0.5; });
    if (strips.empty()) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const NodeColours colours = NodeColours::of(ui::tokensOf(this));
    const double reach = kNodeOverhang * in_.view.zoom;
    QElapsedTimer budget;
    budget.start();
    for (const GraphNode& node : in_.graph->nodes) {
        const auto l = in_.layouts->constFind(node.id);
        if (l == in_.layouts->constEnd()) continue;
        const NodeLayout& layout = **l;
        const QRectF box = screenBox(node, layout).adjusted(-reach, -reach, reach, reach);
        if (in.contains(box)) continue;
        if (std::none_of(strips.begin(), strips.end(), [&](const QRectF& r) { return r.intersects(box); }))
            continue;
        // The picture the node already has, scaled; one that has none is painted now while the frame's
        // small budget lasts, the rest wait for the zoom to rest.
        const Picture* pic = nullptr;
        if (!layout.knot) {
            const auto it = pictures_.constFind(node.id);
            if (it != pictures_.constEnd())
                pic = &*it;
            else if (budget.elapsed() < 2)
                pic = picture(node, layout, true);
            if (!pic) continue;
        }
        for (const QRectF& r : strips) {
            if (!r.intersects(box)) continue;
            p.setClipRect(r);
            if (layout.knot)
                paintKnot(p, node, layout, colours);
            else
                p.drawImage(box, pic->pixmap, QRectF(QPointF(), pic->pixmap.size()));
        }
    }
    p.restore();
}

void GraphCanvas::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    const ui::Tokens& t = ui::tokensOf(this);
    // A scheme change shows in every picture: their keys are made again.
    const QRgb scheme = t.bg.rgba() ^ (t.text.rgba() * 3u) ^ (t.accent.rgba() * 7u);
    if (scheme != schemeKey_) {
        schemeKey_ = scheme;
        ++epoch_;
    }
    if (!in_.graph || !in_.layouts || !in_.measure) {
        paintGrid(p, e->rect());
        return;
    }
    // A zoom shows what was last painted, scaled, until the zoom rests; then the pictures are painted again
    // a few at a time and the snapshot goes.
    if (!zoomShot_ && shownView_ && shownView_->zoom != in_.view.zoom && shownSignature_ == signature_) {
        const ViewTransform now = in_.view;
        in_.view = *shownView_;
        const double dpr = devicePixelRatioF();
        QImage shot((QSizeF(size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        shot.setDevicePixelRatio(dpr);
        shot.fill(0);
        {
            QPainter sp(&shot);
            paintContent(sp, QRectF(rect()));
        }
        in_.view = now;
        zoomShot_ = ZoomShot{std::move(shot), *shownView_, shownSignature_};
    }
    if (zoomShot_) {
        paintGrid(p, e->rect());
        const double k = in_.view.zoom / zoomShot_->view.zoom;
        const QPointF at = in_.view.origin - zoomShot_->view.origin * k;
        const QImage& img = zoomShot_->image;
        const double dpr = img.devicePixelRatio();
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // In bands: each is one job for the raster engine.
        const int band = 96;
        for (int y = 0; y < img.height(); y += band) {
            const int h = std::min(band, img.height() - y);
            const QRectF target(at + QPointF(0, y / dpr * k), QSizeF(img.width() / dpr * k, h / dpr * k));
            if (!target.intersects(QRectF(e->rect()))) continue;
            p.drawImage(target, img, QRectF(0, y, img.width(), h));
        }
        // A zoom out uncovers an edge the snapshot does not reach: the nodes there are painted at once.
        const QRectF covered(at, QSizeF(img.width() / dpr * k, img.height() / dpr * k));
        if (!covered.adjusted(-0.5, -0.5, 0.5, 0.5).contains(QRectF(e->rect())))
            paintUncovered(p, QRectF(e->rect()), covered);
        if (const auto& g = pointer_.gesture(); g && g->kind == CanvasPointer::FieldKind::frame && g->moved) {
            const NodeColours colours = NodeColours::of(t);
            QColor fill = colours.accent;
            fill.setAlphaF(0.08);
            p.setPen(QPen(colours.accent, 1));
            p.setBrush(fill);
            p.drawRect(QRectF(g->start, g->current).normalized());
        }
        return;
    }
    // The grid's tile (the wire layer carries the grid under the wires), made after the snapshot above so
    // that the snapshot still finds the layer of the zoom it shows.
    paintGrid(p, QRect());
    paintContent(p, QRectF(e->rect()));
    shownView_ = in_.view;
    shownSignature_ = signature_;
}

std::vector<ui::ListItem::Part> GraphCanvas::paintedParts() const {
    std::vector<ui::ListItem::Part> out;
    if (!in_.graph || !in_.layouts || !in_.measure) return out;
    out.push_back({QStringLiteral("control-editor-wires"), rect(), QString::number(in_.graph->wires.size())});
    const double z = in_.view.zoom;
    for (const GraphNode& node : in_.graph->nodes) {
        const auto l = in_.layouts->constFind(node.id);
        if (l == in_.layouts->constEnd()) continue;
        const QRectF box = screenBox(node, **l);
        if (!box.intersects(rect())) continue;
        const NodeViewInputs v = viewInputs(node, **l);
        for (const NodePiece& piece : nodePieces(v, *in_.measure, tr_)) {
            const QRectF r(box.topLeft() + piece.rect.topLeft() * z, piece.rect.size() * z);
            out.push_back({piece.key, r.toAlignedRect(), piece.text});
        }
        // The plate of the last value of the output under the pointer.
        if (v.hotPin && v.hotPin->output)
            for (const auto& pin : (*l)->outs)
                if (pin.name == v.hotPin->name)
                    if (const auto gave = gaveOf(v, pin))
                        out.push_back({QStringLiteral("control-node-gave:%1:%2").arg(node.id, pin.name),
                                       box.toAlignedRect(), gaveText(*gave, tr_)});
        if (const auto m = in_.missing.constFind(node.id); m != in_.missing.constEnd())
            out.push_back({QStringLiteral("control-node-missing:") + node.id,
                           QRectF(in_.view.toScreen(QPointF(node.x + (*l)->size.width() + 14, node.y)),
                                  QSizeF(200, 24) * z)
                               .toAlignedRect(),
                           m->text});
        if (const auto m = in_.missing.constFind(node.id); m != in_.missing.constEnd())
            if (const auto add = addConnectionRect(node, **l, *m))
                out.push_back({QStringLiteral("control-node-add-connection:") + node.id, add->toAlignedRect(),
                               tr_.t("control.node.addConnection", {{"kind", kindLabel(m->kind)}})});
    }
    if (const auto& g = pointer_.gesture(); g && g->kind == CanvasPointer::FieldKind::frame && g->moved)
        out.push_back({QStringLiteral("control-editor-frame"),
                       QRectF(g->start, g->current).normalized().toAlignedRect(),
                       {}});
    return out;
}

std::optional<std::pair<QString, NodePiece>> GraphCanvas::pieceAt(QPointF local) const {
    if (!in_.graph || !in_.layouts || !in_.measure) return std::nullopt;
    const QPointF g = in_.view.toField(local);
    for (auto it = in_.graph->nodes.rbegin(); it != in_.graph->nodes.rend(); ++it) {
        const auto l = in_.layouts->constFind(it->id);
        if (l == in_.layouts->constEnd()) continue;
        const QPointF inNode = g - QPointF(it->x, it->y);
        const QRectF box(QPointF(), (*l)->size);
        if ((*l)->knot) {
            if (QLineF(inNode, QPointF(10, 10)).length() <= 6)
                return std::make_pair(it->id, NodePiece{NodePieceKind::node, {}, box});
            continue;
        }
        const auto pieces = nodePieces(viewInputs(*it, **l), *in_.measure, tr_);
        // Controls before the node itself; a run button or a pill may reach outside the box.
        for (auto p = pieces.rbegin(); p != pieces.rend(); ++p)
            if (p->kind != NodePieceKind::pin && p->rect.contains(inNode)) return std::make_pair(it->id, *p);
    }
    return std::nullopt;
}

void GraphCanvas::apply(const std::vector<CanvasRequest>& requests) {
    for (const CanvasRequest& r : requests) {
        switch (r.kind) {
            case CanvasRequest::view:
                if (cb_.onView) cb_.onView(r.to);
                break;
            case CanvasRequest::frame:
                if (cb_.onFrame) cb_.onFrame(r.ids);
                break;
            case CanvasRequest::tapEmpty:
                if (cb_.onTapEmpty) cb_.onTapEmpty();
                break;
            case CanvasRequest::connect:
                if (cb_.onConnect) cb_.onConnect(r.wire);
                break;
            case CanvasRequest::disconnect:
                if (cb_.onDisconnect) cb_.onDisconnect(r.node, r.pin, r.output);
                break;
            case CanvasRequest::dropWire:
                if (cb_.onDropWire) {
                    const QPointer<GraphCanvas> self(this);
                    cb_.onDropWire(r.drag, r.window, [self, drag = r.drag] {
                        if (self && self->pointer_.dropDone(drag)) self->update();
                    });
                }
                break;
            case CanvasRequest::knot:
                if (cb_.onKnot) cb_.onKnot(r.wire, r.point);
                break;
            case CanvasRequest::nodeMenu:
                if (cb_.onNodeMenu) cb_.onNodeMenu(r.node, r.window, r.pinUnder);
                break;
            case CanvasRequest::palette:
                if (cb_.onPalette) cb_.onPalette(r.window, r.point);
                break;
        }
    }
    if (pointer_.redraw) update();
}

namespace {
PointerKind kindOf(const QPointingDevice* device) {
    if (device && device->type() == QInputDevice::DeviceType::TouchScreen) return PointerKind::touch;
    return PointerKind::mouse;
}
}  // namespace

void GraphCanvas::mousePressEvent(QMouseEvent* e) {
    ++epoch_;
    setFocus(Qt::MouseFocusReason);
    const QPointF local = e->position();
    pressedNode_.reset();
    if (e->button() == Qt::LeftButton && in_.graph && in_.layouts) {
        for (const GraphNode& node : in_.graph->nodes) {
            const auto m = in_.missing.constFind(node.id);
            const auto l = in_.layouts->constFind(node.id);
            if (m == in_.missing.constEnd() || l == in_.layouts->constEnd()) continue;
            if (const auto add = addConnectionRect(node, **l, *m); add && add->contains(local)) {
                cb_.onAddConnection(node.id, m->kind);
                return;
            }
        }
        // A press on a pin of an editable graph draws a wire from it.
        if (!setup().readOnly && scene().pinNear(in_.view.toField(local))) {
            apply(pointer_.down(scene(), in_.view,
                                {.local = local,
                                 .window = e->scenePosition(),
                                 .buttons = 1,
                                 .kind = kindOf(e->pointingDevice()),
                                 .alt = (e->modifiers() & Qt::AltModifier) != 0},
                                setup()));
            if (pointer_.drag()) setCursor(Qt::CrossCursor);
            update();
            return;
        }
    }
    const auto piece = pieceAt(local);
    pressedPiece_.reset();
    if (piece) {
        pointer_.markItem();
        if (e->button() == Qt::LeftButton) {
            pressedNode_ = piece->first;
            pressedPiece_ = piece->second;
            const GraphNode* node = in_.graph->node(piece->first);
            const NodeLayout* layout = in_.layouts->value(piece->first).get();
            const bool frozen = in_.readOnly || in_.locked.contains(piece->first);
            const bool drags = piece->second.kind == NodePieceKind::header ||
                               (layout && (layout->compact || layout->pill || layout->knot));
            if (node && drags && !frozen && !pointer_.drag()) {
                nodeDrag_ = piece->first;
                nodeDragLast_ = local;
                nodeDragMoved_ = false;
            }
        }
    }
    int buttons = 0;
    if (e->buttons() & Qt::LeftButton) buttons |= 1;
    if (e->buttons() & Qt::RightButton) buttons |= 2;
    if (e->buttons() & Qt::MiddleButton) buttons |= 4;
    // A press on a node belongs to the node (wires are drawn from pins with the editing operations).
    if (piece && e->button() == Qt::LeftButton) {
        pointer_.down(scene(), in_.view,
                      {.local = local,
                       .window = e->scenePosition(),
                       .buttons = buttons,
                       .kind = kindOf(e->pointingDevice())},
                      {.readOnly = true});
        return;
    }
    apply(pointer_.down(scene(), in_.view,
                        {.local = local,
                         .window = e->scenePosition(),
                         .buttons = buttons,
                         .kind = kindOf(e->pointingDevice()),
                         .alt = (e->modifiers() & Qt::AltModifier) != 0},
                        {.readOnly = true, .hasKnot = false, .hasNodeMenu = false, .hasDropWire = false}));
}

void GraphCanvas::mouseMoveEvent(QMouseEvent* e) {
    const QPointF local = e->position();
    if (nodeDrag_ && (e->buttons() & Qt::LeftButton)) {
        const QPointF delta = (local - nodeDragLast_) / in_.view.zoom;
        nodeDragLast_ = local;
        nodeDragMoved_ = true;
        if (cb_.onMoveNode) cb_.onMoveNode(*nodeDrag_, delta);
        update();
        return;
    }
    if (e->buttons() == Qt::NoButton) {
        const CanvasScene s = scene();
        if (cb_.onPointer) cb_.onPointer(in_.view.toField(local), e->scenePosition());
        bool changed = pointer_.hover(s, in_.view, local, in_.readOnly);
        std::optional<QString> over;
        if (const GraphNode* n = s.nodeAt(in_.view.toField(local))) over = n->id;
        if (over != hoverNode_) {
            hoverNode_ = over;
            changed = true;
        }
        std::optional<std::pair<QString, PinRef>> added;
        if (over && in_.layouts)
            if (const GraphNode* n = in_.graph->node(*over))
                if (const auto l = in_.layouts->constFind(n->id); l != in_.layouts->constEnd())
                    if (const auto pin =
                            addedPinAt(viewInputs(*n, **l), in_.view.toField(local) - QPointF(n->x, n->y)))
                        added = std::make_pair(n->id, *pin);
        if (added != hoverAdded_) {
            hoverAdded_ = added;
            changed = true;
        }
        if (changed) ++epoch_;
        const auto piece = hoverAdded_ ? pieceAt(local) : std::nullopt;
        setCursor(pointer_.pinHot()                                      ? Qt::CrossCursor
                  : piece && piece->second.kind == NodePieceKind::remove ? Qt::PointingHandCursor
                                                                         : Qt::ArrowCursor);
        if (changed) {
            // A pin's type shows after the mouse rests on it (never for "exec").
            QToolTip::hideText();
            tipTimer_.stop();
            if (const auto hit = s.pinNear(in_.view.toField(local)); hit && hit->pin.type != u"exec") {
                tipText_ = pinTypeWords(tr_, hit->pin.type, hit->pin.ref);
                tipAt_ = e->globalPosition().toPoint();
                tipTimer_.start();
            } else if (const auto tip = hoverNode_ ? trailTip(in_.trail.value(*hoverNode_)) : std::nullopt) {
                // A node the shown run failed at tells the run's error.
                tipText_ = *tip;
                tipAt_ = e->globalPosition().toPoint();
                tipTimer_.start();
            }
            update();
        }
        return;
    }
    if (pointer_.drag()) {
        pointer_.move(scene(), in_.view, local);
        update();
        return;
    }
    const auto requests = pointer_.move(scene(), in_.view, local);
    if (const auto& g = pointer_.gesture(); g && g->kind == CanvasPointer::FieldKind::pan && g->moved)
        setCursor(Qt::ClosedHandCursor);
    apply(requests);
}

void GraphCanvas::mouseReleaseEvent(QMouseEvent* e) {
    ++epoch_;
    const QPointF local = e->position();
    if (pointer_.drag() && e->button() == Qt::LeftButton) {
        apply(pointer_.up(scene(), in_.view, local, e->scenePosition(), kindOf(e->pointingDevice()),
                          std::chrono::milliseconds(clicks_.elapsed()), setup()));
        setCursor(pointer_.pinHot() ? Qt::CrossCursor : Qt::ArrowCursor);
        update();
        return;
    }
    if (nodeDrag_) {
        const bool moved = nodeDragMoved_;
        nodeDrag_.reset();
        nodeDragMoved_ = false;
        if (moved) {
            if (cb_.onChanged) cb_.onChanged();
            pressedNode_.reset();
            return;
        }
    }
    if (pressedNode_ && e->button() == Qt::LeftButton) {
        const QString id = *pressedNode_;
        pressedNode_.reset();
        const std::optional<NodePiece> piece = std::exchange(pressedPiece_, std::nullopt);
        const bool frozen = in_.readOnly || in_.locked.contains(id);
        if (piece && piece->kind == NodePieceKind::value && !frozen && cb_.onSetValue) {
            editValue(id, *piece);
            return;
        }
        if (piece && piece->kind == NodePieceKind::remove && !frozen && cb_.onRemovePin) {
            hoverAdded_.reset();
            cb_.onRemovePin(id, piece->pin, piece->output);
            return;
        }
        if (piece && piece->kind == NodePieceKind::run) {
            const GraphNode* node = in_.graph ? in_.graph->node(id) : nullptr;
            if (node && cb_.onRunNode && cb_.canRun && cb_.canRun(*node) == std::optional<bool>(true))
                cb_.onRunNode(id);
            return;
        }
        if (piece && piece->kind == NodePieceKind::add && !frozen && cb_.onAddRow) {
            cb_.onAddRow(id);
            return;
        }
        if (piece && piece->kind == NodePieceKind::prop && in_.graph && in_.layouts && cb_.onPropTap) {
            const GraphNode* node = in_.graph->node(id);
            const auto l = in_.layouts->constFind(id);
            if (node && l != in_.layouts->constEnd()) {
                const double z = in_.view.zoom;
                const QRectF box = screenBox(*node, **l);
                const QRectF chip(box.topLeft() + piece->rect.topLeft() * z, piece->rect.size() * z);
                cb_.onPropTap(id, piece->pin, QRectF(mapToGlobal(chip.topLeft()), chip.size()));
                return;
            }
        }
        if (cb_.onTapNode) cb_.onTapNode(id);
        return;
    }
    setCursor(pointer_.pinHot() ? Qt::CrossCursor : Qt::ArrowCursor);
    apply(pointer_.up(scene(), in_.view, local, e->scenePosition(), kindOf(e->pointingDevice()),
                      std::chrono::milliseconds(clicks_.elapsed()), setup()));
}

void GraphCanvas::mouseDoubleClickEvent(QMouseEvent* e) {
    mousePressEvent(e);
}

void GraphCanvas::wheelEvent(QWheelEvent* e) {
    if (!cb_.onView) return;
    WheelInput input;
    input.angle = QPointF(-e->angleDelta().x(), -e->angleDelta().y());
    if (!e->pixelDelta().isNull()) input.pixels = QPointF(e->pixelDelta());
    input.ctrl = (e->modifiers() & Qt::ControlModifier) != 0;
    cb_.onView(wheelStep(in_.view, e->position(), input));
    e->accept();
}

void GraphCanvas::leaveEvent(QEvent*) {
    bool changed = pointer_.leave();
    if (hoverNode_) {
        hoverNode_.reset();
        changed = true;
    }
    if (hoverAdded_) {
        hoverAdded_.reset();
        changed = true;
    }
    if (changed) ++epoch_;
    if (changed) update();
}

bool GraphCanvas::event(QEvent* e) {
    switch (e->type()) {
        case QEvent::NativeGesture: {
            auto* g = static_cast<QNativeGestureEvent*>(e);
            if (!cb_.onView) return true;
            if (g->gestureType() == Qt::BeginNativeGesture) {
                gestureStart_ = in_.view;
                gestureFocal_ = g->position();
                gestureScale_ = 1;
            } else if (g->gestureType() == Qt::ZoomNativeGesture) {
                gestureScale_ *= 1 + g->value();
                cb_.onView(pinchStep(gestureStart_, gestureFocal_, g->position(), gestureScale_));
            } else if (g->gestureType() == Qt::PanNativeGesture) {
                cb_.onView(ViewTransform{in_.view.origin + g->delta(), in_.view.zoom});
            }
            return true;
        }
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd: {
            auto* t = static_cast<QTouchEvent*>(e);
            const auto& points = t->points();
            if (points.isEmpty() || !cb_.onView) return true;
            QPointF focal;
            for (const auto& pt : points) focal += pt.position();
            focal /= points.size();
            if (e->type() == QEvent::TouchBegin || t->touchPointStates() & QEventPoint::Pressed) {
                gestureStart_ = in_.view;
                gestureFocal_ = focal;
                gestureScale_ = 1;
                return true;
            }
            double scale = 1;
            if (points.size() >= 2) {
                const double now = QLineF(points[0].position(), points[1].position()).length();
                const double then = QLineF(points[0].pressPosition(), points[1].pressPosition()).length();
                if (then > 0) scale = now / then;
            }
            if (e->type() == QEvent::TouchEnd && points.size() == 1 &&
                QLineF(points[0].pressPosition(), points[0].position()).length() < 4) {
                if (cb_.onTapEmpty) cb_.onTapEmpty();
                return true;
            }
            if (!pointer_.drag()) cb_.onView(pinchStep(gestureStart_, gestureFocal_, focal, scale));
            return true;
        }
        default:
            return QWidget::event(e);
    }
}

}  // namespace talemo::control
