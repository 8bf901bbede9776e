#include "features/control/scenario_editor/model/node_layout.h"

#include "features/control/control_grounds.h"

#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace talemo::control {

namespace {

const ScenarioRefs& noRefs() {
    static const ScenarioRefs none;
    return none;
}

QString cacheKey(int use, const QString& text, double width = 0) {
    return QString::number(use) + QLatin1Char('\x1f') + QString::number(width, 'g', 10) +
           QLatin1Char('\x1f') + text;
}

}  // namespace

NodeMeasure::NodeMeasure(QFont base, double scale, QString monoFamily)
    : base_(std::move(base)),
      scale_(scale),
      mono_(monoFamily.isEmpty() ? QStringLiteral("JetBrains Mono") : monoFamily) {}

QFont NodeMeasure::font(TextUse use) const {
    QFont f = base_;
    double px = 11.5;
    switch (use) {
        case TextUse::title:
            px = 12.5;
            f.setWeight(QFont::DemiBold);
            break;
        case TextUse::label:
            px = 11.5;
            break;
        case TextUse::field:
        case TextUse::box:
            px = 11;
            f.setFamilies({mono_, QStringLiteral("Twemoji"), QStringLiteral("Consolas"),
                           QStringLiteral("Menlo"), QStringLiteral("SF Mono"), QStringLiteral("Roboto Mono"),
                           QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
                           QStringLiteral("monospace"), QStringLiteral("Courier New")});
            f.setLetterSpacing(QFont::AbsoluteSpacing, 0);
            break;
    }
    f.setPointSizeF(px * 0.75 * scale_);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

NodeMeasure::Lines NodeMeasure::lines(const QString& whole, TextUse use, double maxWidth) const {
    // A literal can be very long: only its first lines and characters are laid out, the rest is counted.
    QString text = whole;
    int extra = 0;
    int cut = std::min<int>(text.size(), kMaxChars);
    int breaks = 0;
    for (int i = 0; i < cut; ++i) {
        if (text.at(i) == QLatin1Char('\n') && ++breaks == kMaxLines) {
            cut = i;
            break;
        }
    }
    if (cut < text.size()) {
        extra = static_cast<int>(QStringView(text).mid(cut).count(QLatin1Char('\n')));
        text.truncate(cut);
    }
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font(use));
    QTextOption option;
    option.setWrapMode(maxWidth > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setCacheEnabled(false);
    layout.beginLayout();
    Lines result{0, 0};
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(maxWidth > 0 ? maxWidth : 1e7);
        result.count += 1;
        result.widest = std::max(result.widest, line.naturalTextWidth());
    }
    layout.endLayout();
    ++layoutsMade_;
    result.count = std::max(1, result.count) + extra;
    result.widest = std::ceil(result.widest);
    return result;
}

double NodeMeasure::width(const QString& text, TextUse use) {
    auto& cache = room(widthCache_);
    const QString key = cacheKey(static_cast<int>(use), text);
    if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    const double w = text.isEmpty() ? 0 : lines(text, use, 0).widest;
    cache.insert(key, w);
    return w;
}

double NodeMeasure::boxWant(const QString& text) {
    auto& cache = room(wantCache_);
    if (auto it = cache.constFind(text); it != cache.constEnd()) return *it;
    const double w =
        std::min(360.0, lines(text.isEmpty() ? QStringLiteral(" ") : text, TextUse::box, 0).widest + 20);
    cache.insert(text, w);
    return w;
}

FieldBox NodeMeasure::fieldOf(const QString& text, double maxWidth) {
    auto& cache = room(fieldCache_);
    const QString key = cacheKey(0, text, maxWidth);
    if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    const Lines l = lines(text.isEmpty() ? QStringLiteral(" ") : text, TextUse::field, maxWidth - 14);
    FieldBox box;
    box.width = text.isEmpty() ? 44 : std::clamp(l.widest + 16, 44.0, std::max(44.0, maxWidth));
    const int visible = l.count <= 6 ? l.count : 5;
    box.height = (visible - 1) * 14.0 + 18;
    box.more = l.count - visible;
    cache.insert(key, box);
    return box;
}

FieldBox NodeMeasure::boxOf(const QString& text, double width) {
    auto& cache = room(fieldCache_);
    const QString key = cacheKey(1, text, width);
    if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    const Lines l =
        lines(text.isEmpty() ? QStringLiteral(" ") : text, TextUse::box, std::max(8.0, width - 18));
    FieldBox box;
    box.width = width;
    const int visible = std::min(l.count, 10);
    box.height = visible * 16.0 + 6;
    box.more = l.count - visible;
    cache.insert(key, box);
    return box;
}

QString pinValueText(const GraphNode& node, const contracts::CatalogPin& pin) {
    std::optional<Json> value;
    if (node.values.is_object()) {
        const auto it = node.values.find(pin.name.toStdString());
        if (it != node.values.end() && !it->is_null()) value = *it;
    }
    return chipText(pin, value);
}

NodeLayout NodeLayout::of(const GraphNode& node, const ScenarioGraph& graph,
                          const contracts::ControlCatalog& catalog, NodeMeasure& measure,
                          const QSet<QString>& wired, const NodeLayoutOptions& options) {
    NodeLayout l;
    l.catalogNode = catalog.node(node.type);
    const NodePins pins = pinsOf(node, graph, catalog, options.controlId,
                                 options.refs ? *options.refs : noRefs(), options.selfId, options.knots);
    l.ins = pins.ins;
    l.outs = pins.outs;
    const auto* cn = l.catalogNode;

    if (cn && cn->knot) {
        for (const auto& p : l.ins) l.inPins.emplace_back(p.name, QPointF(10, 10));
        for (const auto& p : l.outs) l.outPins.emplace_back(p.name, QPointF(10, 10));
        l.size = QSizeF(20, 20);
        l.knot = true;
        return l;
    }
    if (cn && cn->compact && node.type == u"get_variable") {
        for (const auto& p : l.outs)
            if (p.name == u"value") l.outPins.emplace_back(p.name, QPointF(132, 15));
        l.size = QSizeF(132, 30);
        l.pill = true;
        return l;
    }
    if (cn && cn->compact) {
        for (std::size_t i = 0; i < l.ins.size(); ++i)
            l.inPins.emplace_back(l.ins[i].name, QPointF(0, 22.0 * i + 17));
        for (const auto& p : l.outs) l.outPins.emplace_back(p.name, QPointF(70, 27));
        l.size = QSizeF(70, std::max(56.0, 22.0 * l.ins.size() + 12));
        l.compact = true;
        return l;
    }

    const auto label = [&](const contracts::CatalogPin* p) {
        return p && !p->title.isEmpty() ? measure.width(p->title, TextUse::label) : 0.0;
    };
    const auto roomOf = [&](const contracts::CatalogPin* p, bool output) {
        return p && isAddedPin(node, cn, p->name, output) ? 16.0 : 0.0;
    };
    const auto beside = [&](const contracts::CatalogPin* a, const contracts::CatalogPin* b) {
        return label(a) + 12 + roomOf(a, false) + 16 + roomOf(b, true) + label(b) + 12;
    };
    const auto showsField = [&](const contracts::CatalogPin* a) {
        return a && a->type != u"exec" && !a->box && !a->ref && !wired.contains(a->name);
    };
    const std::size_t count = std::max(l.ins.size(), l.outs.size());
    const auto inAt = [&](std::size_t i) { return i < l.ins.size() ? &l.ins[i] : nullptr; };
    const auto outAt = [&](std::size_t i) { return i < l.outs.size() ? &l.outs[i] : nullptr; };
    std::vector<const contracts::CatalogProp*> inlineProps;
    if (cn)
        for (const auto& prop : cn->props)
            if (prop.inline_) inlineProps.push_back(&prop);

    const QString title = nodeTitle(node, catalog, options.scenarioName);
    double width = std::max(200.0, measure.width(title, TextUse::title) + 60);
    for (std::size_t i = 0; i < count; ++i) {
        const auto* a = inAt(i);
        double w = beside(a, outAt(i));
        if (showsField(a))
            w += 8 + (a->type == u"boolean" ? 14 : measure.fieldOf(pinValueText(node, *a), 240).width);
        width = std::max(width, w);
        if (a && a->box && !wired.contains(a->name))
            width = std::max(width, measure.boxWant(pinValueText(node, *a)) + 32);
    }
    for (const auto* prop : inlineProps)
        width = std::max(width, measure.width(prop->title, TextUse::label) + 96);
    width = std::min(width, 480.0);
    if (options.floor) width = std::max(width, options.floor->width());

    const auto addProps = [&] {
        for (const auto* prop : inlineProps) {
            NodeRow row;
            row.kind = RowKind::prop;
            row.height = 28;
            row.prop = prop;
            l.rows.push_back(std::move(row));
        }
    };
    for (std::size_t i = 0; i < count; ++i) {
        const auto* a = inAt(i);
        const auto* b = outAt(i);
        NodeRow row;
        row.kind = RowKind::pair;
        if (a) row.pin = *a;
        if (b) row.out = *b;
        row.height = 24;
        if (showsField(a) && a->type != u"boolean") {
            const double w = std::clamp(width - beside(a, b) - 8, 44.0, 240.0);
            row.field = measure.fieldOf(pinValueText(node, *a), w);
            row.height = std::max(24.0, row.field->shownHeight() + 6);
        }
        l.rows.push_back(std::move(row));
        if (a && a->box && !wired.contains(a->name)) {
            NodeRow box;
            box.kind = RowKind::box;
            box.boxPin = *a;
            box.field = measure.boxOf(pinValueText(node, *a), width - 32);
            box.height = box.field->shownHeight() + 8;
            l.rows.push_back(std::move(box));
        }
        if (i == 0) addProps();
    }
    if (count == 0) addProps();
    if (cn && cn->dynamic &&
        (*cn->dynamic == u"format_args" || *cn->dynamic == u"json_fields" ||
         *cn->dynamic == u"switch_cases")) {
        const contracts::CatalogProp* adder = nullptr;
        for (const auto& prop : cn->props)
            if (prop.add) {
                adder = &prop;
                break;
            }
        if (adder && !(*cn->dynamic == u"format_args" && adder->max &&
                       argCount(node) >= static_cast<int>(*adder->max))) {
            NodeRow row;
            row.kind = RowKind::add;
            row.height = 24;
            row.prop = adder;
            row.addLabel = *adder->add;
            l.rows.push_back(std::move(row));
        }
    }

    double y = 34;
    for (const NodeRow& row : l.rows) {
        if (row.kind == RowKind::pair) {
            const contracts::CatalogPin* a = row.pin ? &*row.pin : nullptr;
            if (a) l.inPins.emplace_back(a->name, QPointF(0, y + 12));
            if (row.out) l.outPins.emplace_back(row.out->name, QPointF(width, y + 12));
            if (a && row.field)
                l.fields[a->name] =
                    QRectF(label(a) + 12 + roomOf(a, false) + 8, y + 3, row.field->width, row.field->height);
        } else if (row.kind == RowKind::box && row.boxPin && row.field) {
            l.fields[row.boxPin->name] = QRectF(22, y + 2, row.field->width, row.field->height);
        }
        y += row.height;
    }
    double height = y + 8;
    if (options.floor) height = std::max(height, options.floor->height());
    l.size = QSizeF(width, height);
    return l;
}

QString NodeLayout::typeOf(const QString& pin, bool output) const {
    for (const auto& p : output ? outs : ins)
        if (p.name == pin) return p.type;
    return QStringLiteral("any");
}

namespace {
std::optional<QPointF> anchorIn(const std::vector<std::pair<QString, QPointF>>& list, const QString& pin) {
    for (const auto& [name, at] : list)
        if (name == pin) return at;
    return std::nullopt;
}
}  // namespace

std::optional<QPointF> NodeLayout::inputAt(const QString& pin) const {
    return anchorIn(inPins, pin);
}
std::optional<QPointF> NodeLayout::outputAt(const QString& pin) const {
    return anchorIn(outPins, pin);
}
std::optional<QRectF> NodeLayout::fieldAt(const QString& pin) const {
    const auto it = fields.find(pin);
    if (it == fields.end()) return std::nullopt;
    return it->second;
}

std::optional<Json> typedLiteral(const contracts::CatalogPin& pin, const QString& text) {
    if (pin.type == u"number") {
        if (const auto number = typedNumber(text)) {
            if (const auto* i = std::get_if<std::int64_t>(&*number)) return Json(*i);
            return Json(std::get<double>(*number));
        }
        if (text.trimmed().isEmpty()) return std::nullopt;
        return Json(text.toStdString());
    }
    if (!pin.spaces && text.isEmpty()) return std::nullopt;
    return Json(text.toStdString());
}

bool typedPropKind(const QString& kind) {
    return kind.isEmpty() || kind == u"string" || kind == u"number" || kind == u"int" || kind == u"regex" ||
           kind == u"list";
}

std::optional<std::optional<Json>> typedProp(const contracts::CatalogProp& prop, const QString& text) {
    const QString kind = prop.kind;
    if (kind == u"number" || kind == u"int") {
        if (text.trimmed().isEmpty()) return std::optional<Json>();
        const auto number = typedNumber(text);
        if (!number) return std::nullopt;
        if (const auto* i = std::get_if<std::int64_t>(&*number)) return std::optional<Json>(Json(*i));
        const double d = std::get<double>(*number);
        if (kind == u"int") {
            if (d != std::floor(d) || !std::isfinite(d)) return std::nullopt;
            return std::optional<Json>(Json(static_cast<std::int64_t>(d)));
        }
        return std::optional<Json>(Json(d));
    }
    if (kind == u"list") {
        Json list = Json::array();
        for (const QString& part : text.split(u','))
            if (!part.trimmed().isEmpty()) list.push_back(part.trimmed().toStdString());
        if (list.empty()) return std::optional<Json>();
        return std::optional<Json>(list);
    }
    if (text.isEmpty()) return std::optional<Json>();
    return std::optional<Json>(Json(text.toStdString()));
}

QString propFieldText(const GraphNode& node, const contracts::CatalogProp& prop) {
    Json v = prop.defaultValue.json();
    if (node.props.is_object())
        if (const auto it = node.props.find(prop.name.toStdString()); it != node.props.end()) v = *it;
    const auto one = [](const Json& j) -> QString {
        if (j.is_null()) return QString();
        if (j.is_string()) return QString::fromStdString(j.get<std::string>());
        if (j.is_number_integer()) return numberText(TypedNumber(j.get<std::int64_t>()));
        if (j.is_number()) return numberText(TypedNumber(j.get<double>()));
        return QString::fromStdString(j.dump());
    };
    if (v.is_array()) {
        QStringList parts;
        for (const Json& e : v) parts << one(e);
        return parts.join(QStringLiteral(", "));
    }
    return one(v);
}

}  // namespace talemo::control
