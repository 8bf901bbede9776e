#include "features/control/scenario_editor/node_view.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainterPath>
#include <algorithm>

#include "core/contracts/control/control_editor_colors.h"
#include "features/control/control_grounds.h"
#include "features/control/control_scenarios/scenario_icons.h"
#include "features/control/scenario/scenario_pins.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::control {

namespace {

constexpr double kHeader = 28;
constexpr double kRunSide = 18;

QString joined(const QSet<QString>& set) {
    QStringList list(set.begin(), set.end());
    list.sort();
    return list.join(QChar(0));
}

QString valueOf(const GraphNode& node, const contracts::CatalogPin& pin) {
    return pinValueText(node, pin);
}

QRectF runRect(const NodeViewInputs& in) {
    const double w = in.layout->size.width();
    if (in.layout->compact) return QRectF(w - 4 - kRunSide, -9, kRunSide, kRunSide);
    return QRectF(w - 8 - kRunSide, 5, kRunSide, kRunSide);
}

double labelWidth(NodeMeasure& m, const std::optional<contracts::CatalogPin>& pin) {
    return pin && !pin->title.isEmpty() ? m.width(pin->title, TextUse::label) : 0;
}

QRectF badgeRect(const NodeViewInputs& in, NodeMeasure& m) {
    const double w = in.layout->size.width();
    const double bw = m.width(*in.badge, TextUse::label) + 26;
    const double right = in.layout->compact ? w - 30 : w - 18;
    return QRectF(right - bw, -11, bw, 18);
}

QRectF lockRect(const NodeViewInputs& in) {
    return QRectF(in.layout->compact ? 6 : 14, -11, 22, 18);
}

}  // namespace

std::optional<Json> gaveOf(const NodeViewInputs& in, const contracts::CatalogPin& pin) {
    if (pin.type == u"exec" || !in.gave) return std::nullopt;
    const auto it = in.gave->constFind(pin.name);
    if (it == in.gave->constEnd()) return std::nullopt;
    return *it;
}

QString gaveText(const Json& value, const i18n::Translator& tr) {
    QString text;
    if (value.is_string())
        text = QString::fromStdString(value.get<std::string>());
    else if (value.is_number_integer())
        text = numberText(TypedNumber(value.get<std::int64_t>()));
    else if (value.is_number())
        text = numberText(TypedNumber(value.get<double>()));
    else if (!value.is_null())
        text = QString::fromStdString(value.dump());
    if (text.isEmpty()) text = tr.t("control.node.empty");
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (text.size() > 96) text = text.left(96) + QStringLiteral("…");
    return text;
}

// The key strip's width: its two key caps and their words.
static double fieldKeysWidth(NodeMeasure& m, const i18n::Translator& tr) {
    const QFontMetricsF fm(m.font(TextUse::label));
    return fm.horizontalAdvance(QStringLiteral("Enter") + QStringLiteral("Shift Enter") +
                                tr.t("control.editor.field.done") + tr.t("control.editor.field.line")) +
           20 + 2 * 10 + 3 * 6 + 10;
}

// The line under a field chip whose text has more lines than it shows.
QString moreText(const i18n::Translator& tr, int more) {
    return tr.plural("control.feed.more", more, {{"n", QString::number(more)}});
}

std::optional<QPointF> fieldKeysAt(const NodeViewInputs& in) {
    if (!in.focusField || in.layout->compact || in.layout->pill) return std::nullopt;
    for (const auto& pin : in.layout->ins) {
        if (pin.name != *in.focusField) continue;
        if (pin.box || (pin.type != u"string" && pin.type != u"any")) return std::nullopt;
        const auto r = in.layout->fieldAt(pin.name);
        if (!r) return std::nullopt;
        double below = 0;
        for (const NodeRow& row : in.layout->rows)
            if (row.kind == RowKind::pair && row.pin && row.pin->name == pin.name && row.field &&
                row.field->more >= 1)
                below = 14;
        return QPointF(r->left(), r->bottom() + 4 + below);
    }
    return std::nullopt;
}

QString NodeViewInputs::pictureKey() const {
    QStringList parts;
    parts << QString::number(reinterpret_cast<quintptr>(layout))
          << QString::number(reinterpret_cast<quintptr>(catalog)) << scenarioName << QString::number(selected)
          << QString::number(hasError) << QString::number(hasWarning)
          << badge.value_or(QStringLiteral("\x1e")) << QString::number(badgeFailed)
          << trail.value_or(QStringLiteral("\x1e")) << QString::number(hovered) << QString::number(frozen)
          << QString::number(locked) << (runnable ? QString::number(*runnable) : QStringLiteral("-"))
          << joined(wiredInputs) << joined(wiredOutputs)
          << QString::number(reinterpret_cast<quintptr>(labels)) << QString::number(labelsRevision)
          << (hotPin ? hotPin->name + QString::number(hotPin->output) : QStringLiteral("\x1e"))
          << focusField.value_or(QStringLiteral("\x1e"))
          << (gave ? QString::number(gave->size()) +
                         QString::number(qHashRange(gave->keyBegin(), gave->keyEnd()))
                   : QStringLiteral("\x1e"))
          << QString::number(propTaps) << QString::number(pinRemoval)
          << (hoverAdded ? hoverAdded->name + QString::number(hoverAdded->output) : QStringLiteral("\x1e"));
    return parts.join(QChar(0x1f));
}

NodeColours NodeColours::of(const ui::Tokens& t) {
    const ControlGrounds& g = ControlGrounds::of(t.steps());
    NodeColours c;
    c.tokens = &t;
    c.ground = QColor::fromRgba(g.node);
    c.shadow = QColor::fromRgba(g.nodeShadow());
    c.canvas = QColor::fromRgba(g.canvas);
    c.accent = t.accent;
    c.danger = t.danger;
    c.warning = QColor::fromRgba(g.warning());
    c.success = QColor::fromRgba(g.success(0.35));
    c.lineFaint = t.divider;
    c.lineStrong = t.step(600);
    c.strong = t.text;
    c.main = t.step(200);
    c.muted = t.step(500);
    return c;
}

QColor NodeColours::pin(const QString& type) const {
    const QRgb base = contracts::ControlEditorColors::pin(type, tokens->steps());
    if (type == u"exec") return QColor::fromRgba(base);
    return QColor::fromRgba(ControlGrounds::of(tokens->steps()).data(base));
}

QColor NodeColours::category(const contracts::CatalogNode* node) const {
    return QColor::fromRgba(contracts::ControlEditorColors::node(node));
}

QString pinTypeWords(const i18n::Translator& tr, const QString& type, bool byRef) {
    const QString key = QStringLiteral("control.pin.type.") + type;
    QString words = tr.t(key);
    if (words == key) words = type;
    return byRef ? tr.t("control.pin.byRef", {{"type", words}}) : words;
}

QString nodeViewTitle(const NodeViewInputs& in) {
    return nodeTitle(*in.node, *in.catalog, in.scenarioName);
}

bool nodeShowsRun(const NodeViewInputs& in) {
    const auto* cn = in.layout->catalogNode;
    return cn && cn->run && (in.hovered || in.badge) && in.runnable.has_value();
}

std::optional<QString> trailTip(const std::optional<QString>& trail) {
    if (!trail || !trail->startsWith(QStringLiteral("failed:")) || trail->size() <= 7) return std::nullopt;
    return trail->mid(7);
}

std::pair<QColor, double> nodeFrame(const NodeViewInputs& in, const NodeColours& c) {
    const QString trail = in.trail.value_or(QString());
    std::pair<QColor, double> f;
    if (in.hasError || trail.startsWith(QStringLiteral("failed")))
        f = {c.danger, 1.5};
    else if (trail == u"current" || in.selected)
        f = {c.accent, 1.5};
    else if (in.hasWarning)
        f = {c.warning, 1.0};
    else if (trail == u"visited")
        f = {c.success, 1.5};
    else if (in.hovered)
        f = {c.lineStrong, 1.0};
    else
        f = {c.lineFaint, 1.0};
    if (in.layout->compact || in.layout->pill) f.second = 1.0;
    return f;
}

QString propWords(const GraphNode& node, const contracts::CatalogProp& prop,
                  const QHash<QString, QString>& labels, const i18n::Translator& tr) {
    Json v = prop.defaultValue.json();
    if (node.props.is_object()) {
        const auto it = node.props.find(prop.name.toStdString());
        if (it != node.props.end()) v = *it;
    }
    const auto text = [&](const Json& j) -> QString {
        if (j.is_null()) return QString();
        if (j.is_string()) return QString::fromStdString(j.get<std::string>());
        return QString::fromStdString(j.dump());
    };
    const QString kind = prop.kind;
    if (kind == u"channels") return channelsWords(tr, v, labels);
    if (kind == u"channel") {
        if (v.is_object() && v.contains("var")) {
            const QString name = text(v["var"]);
            if (!name.isEmpty()) return QStringLiteral("# ") + name;
        }
        return QStringLiteral("—");
    }
    if (kind == u"control") {
        if (v.is_null() || text(v) == u"self") return tr.t("control.editor.thisControl");
        return labels.value(text(v), text(v));
    }
    if (kind == u"card") {
        if (v.is_null() || text(v).isEmpty() || text(v) == u"self") return tr.t("control.editor.thisCard");
        return labels.value(text(v), tr.t("control.editor.cardGone"));
    }
    if (kind == u"role") {
        if (v.is_null() || text(v).isEmpty()) return QStringLiteral("—");
        return labels.value(text(v), tr.t("control.editor.roleGone"));
    }
    if (kind == u"scenario" || kind == u"webhook") {
        if (v.is_null() || text(v).isEmpty()) return QStringLiteral("—");
        return labels.value(text(v), text(v));
    }
    return text(v);
}

std::optional<QRectF> addedPinPart(const NodeViewInputs& in, const PinRef& pin) {
    if (!in.pinRemoval || !in.node || !in.layout) return std::nullopt;
    const NodeLayout& l = *in.layout;
    if (l.compact || l.pill || l.knot || !isAddedPin(*in.node, l.catalogNode, pin.name, pin.output))
        return std::nullopt;
    const double w = l.size.width();
    double y = 34;
    for (const NodeRow& row : l.rows) {
        if (row.kind == RowKind::pair) {
            const auto& side = pin.output ? row.out : row.pin;
            if (side && side->name == pin.name)
                return pin.output ? QRectF(w / 2, y, w / 2, row.height) : QRectF(0, y, w / 2, row.height);
        }
        y += row.height;
    }
    return std::nullopt;
}

std::optional<PinRef> addedPinAt(const NodeViewInputs& in, QPointF at) {
    if (!in.pinRemoval || !in.layout) return std::nullopt;
    for (int side = 0; side < 2; ++side)
        for (const auto& pin : side == 1 ? in.layout->outs : in.layout->ins) {
            const PinRef ref{pin.name, side == 1};
            if (const auto r = addedPinPart(in, ref); r && r->contains(at)) return ref;
        }
    return std::nullopt;
}

namespace {

// The remove cross of the hovered added pin: after the name of an input, before the name of an output.
std::optional<QRectF> removeCrossRect(const NodeViewInputs& in, NodeMeasure& m) {
    if (!in.hoverAdded) return std::nullopt;
    const auto part = addedPinPart(in, *in.hoverAdded);
    if (!part) return std::nullopt;
    std::optional<contracts::CatalogPin> pin;
    for (const auto& p : in.hoverAdded->output ? in.layout->outs : in.layout->ins)
        if (p.name == in.hoverAdded->name) pin = p;
    const double label = labelWidth(m, pin);
    const double top = part->top() + std::min(5.0, (part->height() - 14) / 2);
    return in.hoverAdded->output ? QRectF(part->right() - 12 - label - 4 - 14, top, 14, 14)
                                 : QRectF(part->left() + 12 + label + 4, top, 14, 14);
}

}  // namespace

std::vector<NodePiece> nodePieces(const NodeViewInputs& in, NodeMeasure& m, const i18n::Translator& tr) {
    std::vector<NodePiece> out;
    const QString id = in.node->id;
    const NodeLayout& l = *in.layout;
    QString described = nodeViewTitle(in);
    if (in.selected) described += QStringLiteral(", ") + tr.t("control.editor.node.selected");
    if (in.hasError || in.hasWarning)
        described += QStringLiteral(", ") + tr.t("control.editor.node.issues",
                                                 {{"count", QString::number(in.hasError + in.hasWarning)}});
    out.push_back(
        {NodePieceKind::node, QStringLiteral("control-node:") + id, QRectF(QPointF(), l.size), described});
    if (l.knot) return out;
    if (in.selected && !l.pill)
        out.push_back({NodePieceKind::node, QStringLiteral("control-node-halo:") + id,
                       QRectF(QPointF(), l.size).adjusted(-4, -4, 4, 4)});
    if (!l.compact && !l.pill)
        out.push_back({NodePieceKind::header, QStringLiteral("control-node-head:") + id,
                       QRectF(0, 0, l.size.width(), kHeader), described});
    if (!l.pill) {
        if (nodeShowsRun(in))
            out.push_back({NodePieceKind::run, QStringLiteral("control-node-run:") + id, runRect(in)});
        if (in.badge)
            out.push_back({NodePieceKind::badge, QStringLiteral("control-node-badge:") + id, badgeRect(in, m),
                           *in.badge});
        if (in.locked)
            out.push_back({NodePieceKind::lock, QStringLiteral("control-node-lock:") + id, lockRect(in)});
    }
    if (!l.compact && !l.pill && (in.hasError || in.hasWarning)) {
        const double right = nodeShowsRun(in) ? runRect(in).left() - 4 : l.size.width() - 8;
        out.push_back(
            {NodePieceKind::status,
             (in.hasError ? QStringLiteral("control-node-error:") : QStringLiteral("control-node-warning:")) +
                 id,
             QRectF(right - 16, 6, 16, 16)});
    }
    for (int side = 0; side < 2; ++side) {
        const bool output = side == 1;
        for (const auto& pin : output ? l.outs : l.ins) {
            const auto at = output ? l.outputAt(pin.name) : l.inputAt(pin.name);
            if (!at) continue;
            out.push_back({NodePieceKind::pin, QStringLiteral("control-pin:") + id + u':' + pin.name,
                           QRectF(*at - QPointF(6, 6), QSizeF(12, 12)), pin.title, pin.name, output});
        }
    }
    for (const auto& [pin, rect] : l.fields) {
        QString text;
        for (const auto& p : l.ins)
            if (p.name == pin) text = valueOf(*in.node, p);
        out.push_back(
            {NodePieceKind::value, QStringLiteral("control-node-value:") + id + u':' + pin, rect, text, pin});
    }
    if (in.hotPin && in.hotPin->output && !l.pill)
        for (const auto& pin : l.outs)
            if (pin.name == in.hotPin->name)
                if (const auto value = gaveOf(in, pin); value)
                    if (const auto at = l.outputAt(pin.name)) {
                        const QPointF corner = l.compact ? QPointF(l.size.width() + 14, 14)
                                                         : QPointF(at->x() + 14, at->y() - 13);
                        const QString text =
                            (pin.title.isEmpty() ? QString() : pin.title + QStringLiteral("  ")) +
                            gaveText(*value, tr);
                        const double w = std::min(420.0, m.width(text, TextUse::field) + 20);
                        out.push_back({NodePieceKind::status,
                                       QStringLiteral("control-node-output:") + id + u':' + pin.name,
                                       QRectF(corner, QSizeF(w, 26)), text, pin.name, true});
                    }
    if (const auto keys = fieldKeysAt(in))
        out.push_back({NodePieceKind::status, QStringLiteral("control-node-keys:") + id,
                       QRectF(*keys, QSizeF(fieldKeysWidth(m, tr), 24)),
                       tr.t("control.editor.field.done") + u' ' + tr.t("control.editor.field.line")});
    if (l.compact || l.pill) return out;
    double y = 34;
    for (const NodeRow& row : l.rows) {
        if (row.kind == RowKind::pair && row.pin && row.pin->type == u"boolean" &&
            !in.wiredInputs.contains(row.pin->name))
            out.push_back({NodePieceKind::value,
                           QStringLiteral("control-node-value:") + id + u':' + row.pin->name,
                           QRectF(labelWidth(m, row.pin) + 20, y + 5, 14, 14), valueOf(*in.node, *row.pin),
                           row.pin->name});
        if (const auto& more = row.kind == RowKind::box ? row.boxPin : row.pin;
            more && row.field && row.field->more >= 1 &&
            (row.kind == RowKind::box || row.kind == RowKind::pair) && !in.wiredInputs.contains(more->name))
            if (const auto r = l.fieldAt(more->name))
                out.push_back({NodePieceKind::status, QStringLiteral("control-node-more:") + more->name,
                               QRectF(r->left(), r->bottom(), r->width(), 14), moreText(tr, row.field->more),
                               more->name});
        if (row.kind == RowKind::prop && row.prop) {
            const QString words =
                propWords(*in.node, *row.prop, in.labels ? *in.labels : QHash<QString, QString>(), tr);
            const double cw = std::min(m.width(words, TextUse::label) + 28, l.size.width() * 0.55);
            out.push_back({NodePieceKind::prop,
                           QStringLiteral("control-node-inline:") + id + u':' + row.prop->name,
                           QRectF(l.size.width() - 10 - cw, y + 4, cw, 20), words, row.prop->name});
        }
        if (row.kind == RowKind::add)
            out.push_back({NodePieceKind::add, QStringLiteral("control-node-add:") + id,
                           QRectF(0, y, l.size.width(), 24), row.addLabel});
        y += row.height;
    }
    if (const auto cross = removeCrossRect(in, m))
        out.push_back({NodePieceKind::remove,
                       QStringLiteral("control-pin-remove:") + id + u':' + in.hoverAdded->name, *cross,
                       QString(), in.hoverAdded->name, in.hoverAdded->output});
    return out;
}

namespace {

void paintPin(QPainter& p, QPointF c, const QString& type, const QColor& colour, bool wired,
              const QColor& ground, bool hot) {
    if (hot) {
        QColor halo = colour;
        halo.setAlphaF(0.22);
        p.setPen(Qt::NoPen);
        p.setBrush(halo);
        p.drawEllipse(c, 9, 9);
    }
    const QPointF o = c - QPointF(6, 6);
    if (type == u"exec") {
        QPainterPath arrow;
        arrow.moveTo(o + QPointF(1.5, 1.5));
        arrow.lineTo(o + QPointF(6.5, 1.5));
        arrow.lineTo(o + QPointF(10.5, 6));
        arrow.lineTo(o + QPointF(6.5, 10.5));
        arrow.lineTo(o + QPointF(1.5, 10.5));
        arrow.closeSubpath();
        p.setBrush(wired ? colour : ground);
        p.setPen(QPen(colour, 1.4));
        p.drawPath(arrow);
        return;
    }
    if (type == u"array") {
        p.setPen(Qt::NoPen);
        p.setBrush(ground);
        p.drawRect(QRectF(o, QSizeF(12, 12)));
        p.setBrush(colour);
        for (double x : {0.5, 4.5, 8.5})
            for (double y : {0.5, 4.5, 8.5}) p.drawRect(QRectF(o + QPointF(x, y), QSizeF(3, 3)));
        return;
    }
    if (wired) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(c, 5, 5);
        return;
    }
    p.setPen(QPen(colour, 2));
    p.setBrush(ground);
    p.drawEllipse(c, 4, 4);
}

void paintChip(QPainter& p, const QRectF& r, const QString& text, int more, const NodeColours& c,
               NodeMeasure& m, bool box, bool frozen, bool focused, const i18n::Translator& tr) {
    const double radius = box ? 5 : 4;
    if (focused) {
        // The focus glow: the accent at 14 % spreading 3 px around the chip.
        QColor glow = c.accent;
        glow.setAlphaF(0.14);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawRoundedRect(r.adjusted(-3, -3, 3, 3), radius + 3, radius + 3);
    }
    p.setPen(QPen(focused ? c.accent : c.lineFaint, 1));
    p.setBrush(ui::over(c.strong, c.ground, 0.05));
    p.drawRoundedRect(r, radius, radius);
    p.setFont(m.font(box ? TextUse::box : TextUse::field));
    p.setPen(frozen ? c.muted : c.main);
    const double line = box ? 16 : 14;
    const QStringList lines = text.left(NodeMeasure::kMaxChars).split(QLatin1Char('\n'));
    const int shown = std::max(1, static_cast<int>((r.height() - 4) / line));
    const QFontMetricsF fm(p.font());
    for (int i = 0; i < std::min<int>(shown, static_cast<int>(lines.size())); ++i) {
        const QRectF lr(r.left() + 7, r.top() + 2 + i * line, r.width() - 12, line);
        p.drawText(lr, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(lines[i], Qt::ElideRight, lr.width()));
    }
    if (more >= 1) {
        p.setPen(c.muted);
        p.setFont(m.font(TextUse::label));
        p.drawText(QRectF(r.left(), r.bottom(), r.width(), 14), Qt::AlignLeft | Qt::AlignVCenter,
                   moreText(tr, more));
    }
}

void paintPill(QPainter& p, const QRectF& r, const NodeColours& c, const QColor& mark, ui::AppIconName icon,
               const QString& text, NodeMeasure& m) {
    p.setPen(QPen(c.lineFaint, 1));
    p.setBrush(ui::over(c.strong, c.ground, 0.08));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    ui::paintAppIcon(p, QRectF(r.left() + 5, r.center().y() - 5.5, 11, 11), icon, 11, mark);
    if (!text.isEmpty()) {
        p.setPen(c.main);
        p.setFont(m.font(TextUse::label));
        p.drawText(r.adjusted(18, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
}

void paintRun(QPainter& p, const QRectF& r, bool runnable, const NodeColours& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(runnable ? c.accent : c.lineFaint);
    p.drawRoundedRect(r, 4, 4);
    QPainterPath tri;
    tri.moveTo(r.left() + 6.5, r.top() + 5);
    tri.lineTo(r.right() - 5, r.center().y());
    tri.lineTo(r.left() + 6.5, r.bottom() - 5);
    tri.closeSubpath();
    p.setBrush(runnable ? QColor(Qt::white) : c.muted);
    p.drawPath(tri);
}

void paintPins(QPainter& p, const NodeViewInputs& in, const NodeColours& c) {
    const NodeLayout& l = *in.layout;
    for (int side = 0; side < 2; ++side) {
        const bool output = side == 1;
        for (const auto& pin : output ? l.outs : l.ins) {
            const auto at = output ? l.outputAt(pin.name) : l.inputAt(pin.name);
            if (!at) continue;
            const bool wired = (output ? in.wiredOutputs : in.wiredInputs).contains(pin.name);
            const bool hot = in.hotPin && in.hotPin->name == pin.name && in.hotPin->output == output;
            paintPin(p, *at, pin.type, c.pin(pin.type), wired, c.ground, hot);
        }
    }
}

// A pop-up plate: shadow, ground and a faint line.
void paintPlate(QPainter& p, const QRectF& r, const NodeColours& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c.shadow);
    p.drawRoundedRect(r.translated(0, 2), 6, 6);
    p.setPen(QPen(c.lineStrong, 1));
    p.setBrush(c.ground);
    p.drawRoundedRect(r, 6, 6);
}

void paintKeyCap(QPainter& p, QPointF& at, const QString& text, const NodeColours& c, const QFont& font) {
    const QFontMetricsF fm(font);
    const QRectF cap(at.x(), at.y() + 4, fm.horizontalAdvance(text) + 10, 16);
    p.setPen(QPen(c.lineStrong, 1));
    p.setBrush(ui::over(c.strong, c.ground, 0.06));
    p.drawRoundedRect(cap, 4, 4);
    p.setPen(c.main);
    p.drawText(cap, Qt::AlignCenter, text);
    at.rx() = cap.right() + 6;
}

}  // namespace

bool nodeHasOverlays(const NodeViewInputs& in) {
    if (in.layout->pill) return false;
    if (fieldKeysAt(in)) return true;
    if (!in.hotPin || !in.hotPin->output) return false;
    for (const auto& pin : in.layout->outs)
        if (pin.name == in.hotPin->name) return gaveOf(in, pin).has_value();
    return false;
}

QRectF nodeOverlayReach(const NodeViewInputs& in, NodeMeasure& m, const i18n::Translator& tr) {
    const NodeLayout& l = *in.layout;
    QRectF reach;
    if (l.pill) return reach;
    // Plates are drawn with a shadow 2 below and a 1-wide frame: a few units around them.
    const auto add = [&reach](const QRectF& plate) { reach |= plate.adjusted(-2, -2, 2, 5); };
    if (in.hotPin && in.hotPin->output)
        for (const auto& pin : l.outs) {
            if (pin.name != in.hotPin->name) continue;
            const auto at = l.outputAt(pin.name);
            if (!gaveOf(in, pin) || !at) continue;
            const QPointF corner =
                l.compact ? QPointF(l.size.width() + 14, 14) : QPointF(at->x() + 14, at->y() - 13);
            add(QRectF(corner, QSizeF(420, 26)));
        }
    if (const auto keys = fieldKeysAt(in)) add(QRectF(*keys, QSizeF(fieldKeysWidth(m, tr), 24)));
    return reach;
}

void paintNodeOverlays(QPainter& p, const NodeViewInputs& in, const NodeColours& c, NodeMeasure& m,
                       const i18n::Translator& tr) {
    const NodeLayout& l = *in.layout;
    if (l.pill) return;
    if (in.hotPin && in.hotPin->output)
        for (const auto& pin : l.outs) {
            if (pin.name != in.hotPin->name) continue;
            const auto value = gaveOf(in, pin);
            const auto at = l.outputAt(pin.name);
            if (!value || !at) continue;
            const QPointF corner =
                l.compact ? QPointF(l.size.width() + 14, 14) : QPointF(at->x() + 14, at->y() - 13);
            const QFont mono = m.font(TextUse::field);
            const QFontMetricsF fm(mono);
            const QString title = pin.title.isEmpty() ? QString() : pin.title + QStringLiteral("  ");
            const QString text = gaveText(*value, tr);
            const double w = std::min(420.0, fm.horizontalAdvance(title + text) + 20);
            const QRectF plate(corner, QSizeF(w, 26));
            paintPlate(p, plate, c);
            p.setFont(mono);
            const QRectF line = plate.adjusted(10, 0, -10, 0);
            p.setPen(c.muted);
            p.drawText(line, Qt::AlignVCenter | Qt::AlignLeft, title);
            const double tw = fm.horizontalAdvance(title);
            p.setPen(c.strong);
            p.drawText(line.adjusted(tw, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       fm.elidedText(text, Qt::ElideRight, std::max(0.0, line.width() - tw)));
        }
    if (const auto keys = fieldKeysAt(in)) {
        const QFont font = m.font(TextUse::label);
        const QFontMetricsF fm(font);
        const QString done = tr.t("control.editor.field.done"), line = tr.t("control.editor.field.line");
        const QRectF strip(*keys, QSizeF(fieldKeysWidth(m, tr), 24));
        paintPlate(p, strip, c);
        p.setFont(font);
        QPointF at(strip.left() + 8, strip.top());
        paintKeyCap(p, at, QStringLiteral("Enter"), c, font);
        p.setPen(c.muted);
        p.drawText(QRectF(at, QSizeF(fm.horizontalAdvance(done) + 2, 24)), Qt::AlignVCenter | Qt::AlignLeft,
                   done);
        at.rx() += fm.horizontalAdvance(done) + 10;
        paintKeyCap(p, at, QStringLiteral("Shift Enter"), c, font);
        p.setPen(c.muted);
        p.drawText(QRectF(at, QSizeF(fm.horizontalAdvance(line) + 2, 24)), Qt::AlignVCenter | Qt::AlignLeft,
                   line);
    }
}

void paintNode(QPainter& p, const NodeViewInputs& in, const NodeColours& c, NodeMeasure& m,
               const i18n::Translator& tr) {
    const NodeLayout& l = *in.layout;
    const QRectF box(QPointF(), l.size);
    const auto [frameColour, frameWidth] = nodeFrame(in, c);
    const QString title = nodeViewTitle(in);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    if (l.pill) {
        p.setPen(QPen(frameColour, frameWidth));
        p.setBrush(c.ground);
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 15, 15);
        p.setPen(c.main);
        p.setFont(m.font(TextUse::label));
        p.drawText(box.adjusted(14, 0, -14, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetricsF(p.font()).elidedText(title, Qt::ElideRight, box.width() - 28));
        paintPins(p, in, c);
        return;
    }

    if (in.selected) {
        QColor halo = c.accent;
        halo.setAlphaF(0.18);
        p.setPen(Qt::NoPen);
        p.setBrush(halo);
        p.drawRoundedRect(box.adjusted(-4, -4, 4, 4), 11, 11);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(c.shadow);
    p.drawRoundedRect(box.translated(0, 2), 8, 8);
    p.setBrush(c.ground);
    p.drawRoundedRect(box, 8, 8);

    if (l.compact) {
        QFont mono = m.font(TextUse::field);
        mono.setPointSizeF(17 * 0.75);
        p.setFont(mono);
        p.setPen(c.strong);
        p.drawText(QRectF(18, 0, box.width() - 18, box.height()), Qt::AlignCenter, title);
        // Unwired inputs carry a small chip beside their dot.
        for (const auto& pin : l.ins) {
            const auto at = l.inputAt(pin.name);
            if (!at || in.wiredInputs.contains(pin.name)) continue;
            const QRectF chip(at->x() + 11, at->y() - 8, 34, 16);
            p.setPen(QPen(c.lineFaint, 1));
            p.setBrush(ui::over(c.strong, c.ground, 0.05));
            p.drawRoundedRect(chip, 4, 4);
            p.setPen(c.main);
            p.setFont(m.font(TextUse::field));
            p.drawText(chip.adjusted(3, 0, -3, 0), Qt::AlignCenter,
                       QFontMetricsF(p.font()).elidedText(valueOf(*in.node, pin), Qt::ElideRight, 28));
        }
    } else {
        // The header, tinted by the node's category.
        const QColor cat = c.category(l.catalogNode);
        QLinearGradient head(0, 0, box.width(), 0);
        QColor strong = cat, faded = cat;
        strong.setAlphaF(0.34);
        faded.setAlphaF(0.04);
        head.setColorAt(0, strong);
        head.setColorAt(1, faded);
        QPainterPath top;
        top.addRoundedRect(box, 8, 8);
        QPainterPath band;
        band.addRect(QRectF(0, 0, box.width(), kHeader));
        p.setBrush(head);
        p.drawPath(top.intersected(band));
        // The node's icon, tinted toward its category.
        ui::paintAppIcon(p, QRectF(8, 7, 14, 14),
                         controlNodeIcon(l.catalogNode ? l.catalogNode->icon : QString()), 14,
                         ui::over(cat, c.strong, 0.55));
        double titleRight = box.width() - 10;
        if (nodeShowsRun(in)) {
            const QRectF run = runRect(in);
            paintRun(p, run, in.runnable.value_or(false), c);
            titleRight = run.left() - 4;
        }
        if (in.hasError || in.hasWarning) {
            const QRectF mark(titleRight - 16, 6, 16, 16);
            ui::paintAppIcon(p, mark, in.hasError ? ui::AppIconName::warningCircle : ui::AppIconName::warning,
                             15, in.hasError ? c.danger : c.warning);
            titleRight = mark.left() - 4;
        }
        p.setFont(m.font(TextUse::title));
        p.setPen(c.strong);
        const QRectF titleBox(28, 0, std::max(0.0, titleRight - 28), kHeader);
        p.drawText(titleBox, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetricsF(p.font()).elidedText(title, Qt::ElideRight, titleBox.width()));

        double y = 34;
        const QFont labelFont = m.font(TextUse::label);
        const QHash<QString, QString> none;
        for (const NodeRow& row : l.rows) {
            p.setFont(labelFont);
            if (row.kind == RowKind::pair) {
                if (row.pin && !row.pin->title.isEmpty()) {
                    p.setPen(c.main);
                    p.drawText(QRectF(12, y, box.width() / 2, 24), Qt::AlignVCenter | Qt::AlignLeft,
                               row.pin->title);
                }
                if (row.out && !row.out->title.isEmpty()) {
                    p.setPen(c.main);
                    p.drawText(QRectF(box.width() / 2, y, box.width() / 2 - 12, 24),
                               Qt::AlignVCenter | Qt::AlignRight, row.out->title);
                }
                if (row.pin && !in.wiredInputs.contains(row.pin->name)) {
                    if (row.field) {
                        if (const auto r = l.fieldAt(row.pin->name))
                            paintChip(p, *r, valueOf(*in.node, *row.pin), row.field->more, c, m, false,
                                      in.frozen, in.focusField == row.pin->name, tr);
                    } else if (row.pin->type == u"boolean") {
                        const QRectF t(labelWidth(m, row.pin) + 20, y + 5, 14, 14);
                        const bool on = in.node->values.is_object() &&
                                        in.node->values.value(row.pin->name.toStdString(), false) == true;
                        p.setPen(QPen(c.lineStrong, 1.2));
                        p.setBrush(on ? c.pin(QStringLiteral("boolean")) : c.ground);
                        p.drawRoundedRect(t, 3, 3);
                        if (on)
                            ui::paintAppIcon(p, t.adjusted(2, 2, -2, -2), ui::AppIconName::checkBold, 10,
                                             c.ground);
                    }
                }
            } else if (row.kind == RowKind::box && row.boxPin) {
                if (const auto r = l.fieldAt(row.boxPin->name))
                    paintChip(p, *r, valueOf(*in.node, *row.boxPin), row.field ? row.field->more : 0, c, m,
                              true, in.frozen, in.focusField == row.boxPin->name, tr);
            } else if (row.kind == RowKind::prop && row.prop) {
                p.setPen(c.muted);
                p.drawText(QRectF(12, y, box.width() / 2, 28), Qt::AlignVCenter | Qt::AlignLeft,
                           row.prop->title);
                const QString words = propWords(*in.node, *row.prop, in.labels ? *in.labels : none, tr);
                const double cw = std::min(m.width(words, TextUse::label) + 28, box.width() * 0.55);
                const QRectF chip(box.width() - 10 - cw, y + 4, cw, 20);
                p.setPen(QPen(c.lineFaint, 1));
                p.setBrush(ui::over(c.strong, c.ground, 0.05));
                p.drawRoundedRect(chip, 5, 5);
                p.setPen(c.main);
                p.drawText(chip.adjusted(8, 0, -18, 0), Qt::AlignVCenter | Qt::AlignLeft,
                           QFontMetricsF(p.font()).elidedText(words, Qt::ElideRight, chip.width() - 26));
                QPainterPath caret;
                caret.moveTo(chip.right() - 13, chip.center().y() - 2);
                caret.lineTo(chip.right() - 9, chip.center().y() + 2);
                caret.lineTo(chip.right() - 5, chip.center().y() - 2);
                p.setBrush(Qt::NoBrush);
                p.setPen(QPen(c.muted, 1.2));
                p.drawPath(caret);
            } else if (row.kind == RowKind::add) {
                p.setPen(in.frozen ? c.lineStrong : c.muted);
                p.drawText(QRectF(12, y, box.width() - 24, 24), Qt::AlignVCenter | Qt::AlignLeft,
                           QStringLiteral("+  ") + row.addLabel);
            }
            y += row.height;
        }
    }

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(frameColour, frameWidth));
    p.drawRoundedRect(box.adjusted(frameWidth / 2, frameWidth / 2, -frameWidth / 2, -frameWidth / 2), 8, 8);
    paintPins(p, in, c);
    if (const auto cross = removeCrossRect(in, m))
        ui::paintAppIcon(p, *cross, ui::AppIconName::x, 10, c.muted);
    if (l.compact && nodeShowsRun(in)) paintRun(p, runRect(in), in.runnable.value_or(false), c);
    if (in.badge)
        paintPill(p, badgeRect(in, m), c, in.badgeFailed ? c.danger : c.success,
                  in.badgeFailed ? ui::AppIconName::x : ui::AppIconName::checkBold, *in.badge, m);
    if (in.locked) paintPill(p, lockRect(in), c, c.warning, ui::AppIconName::lockSimpleFill, QString(), m);
}

}  // namespace talemo::control
