#include "features/control/cards/view/card_layout.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/contracts/control/control_rights.h"
#include "core/state/clock.h"
#include "features/control/cards/card_rules.h"
#include "features/control/feed_lines.h"
#include "shared/card_format/card_format.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::control {

namespace {

using contracts::ControlCardButton;
using contracts::ControlCardField;
using contracts::ControlCardPayload;
using contracts::ControlCardValue;

constexpr qreal kMaxWidth = 680;

ui::TextStyle style(qreal size, int weight = 400, qreal height = 1.21, bool mono = false) {
    ui::TextStyle s = ui::TextStyle::of(size, weight, height).lines(1);
    s.mono = mono;
    return s;
}

qreal textWidth(const QString& text, const ui::TextStyle& s) {
    ui::TextStyle one = s;
    one.maxLines = 1;
    return std::ceil(ui::measureText(text, one, 0).width());
}

qreal lineHeight(const ui::TextStyle& s) {
    return std::ceil(s.size * s.height);
}

// The pieces being laid out, in card coordinates.
struct Builder {
    CardLayout out;
    const CardLayoutInput& in;
    const i18n::Translator& tr;
    const ControlCardPayload& card;

    void box(const QRectF& r, CardInk fill, CardInk stroke = {}, qreal radius = 0) {
        CardPiece p;
        p.kind = CardPiece::kBox;
        p.rect = r;
        p.fill = fill;
        p.stroke = stroke;
        p.radius = radius;
        out.pieces.push_back(p);
    }
    void line(qreal x, qreal y, qreal w) { box(QRectF(x, y, w, 1), CardInk::n(800)); }
    void vline(qreal x, qreal y, qreal h) { box(QRectF(x, y, 1, h), CardInk::n(800)); }
    // Text on one line (or `lines`), its box `w` wide at (x, y); gives the box.
    QRectF text(const QString& t, qreal x, qreal y, qreal w, ui::TextStyle s, CardInk ink, int lines = 1) {
        s.maxLines = lines;
        const qreal h = lines == 1 ? lineHeight(s) : ui::measureText(t, s, w).height();
        CardPiece p;
        p.kind = CardPiece::kText;
        p.rect = QRectF(x, y, std::max<qreal>(0, w), h);
        p.text = t;
        p.style = s;
        p.stroke = ink;
        out.pieces.push_back(p);
        return p.rect;
    }
    void icon(ui::AppIconName name, const QRectF& r, qreal size, CardInk ink) {
        CardPiece p;
        p.kind = CardPiece::kIcon;
        p.rect = r;
        p.icon = name;
        p.iconSize = size;
        p.stroke = ink;
        out.pieces.push_back(p);
    }
    void spinner(const QRectF& r, qreal size, CardInk ink) {
        CardPiece p;
        p.kind = CardPiece::kSpinner;
        p.rect = r;
        p.icon = ui::AppIconName::arrowClockwise;
        p.iconSize = size;
        p.stroke = ink;
        out.pieces.push_back(p);
    }
    void circle(const QRectF& r, CardInk ink) {
        CardPiece p;
        p.kind = CardPiece::kCircle;
        p.rect = r;
        p.fill = ink;
        out.pieces.push_back(p);
    }
    void dashed(const QRectF& r, CardInk ink, qreal radius, qreal dash) {
        CardPiece p;
        p.kind = CardPiece::kDashed;
        p.rect = r;
        p.stroke = ink;
        p.radius = radius;
        p.dash = dash;
        out.pieces.push_back(p);
    }
    void hatch(const QRectF& r) {
        CardPiece p;
        p.kind = CardPiece::kHatch;
        p.rect = r;
        p.fill = CardInk::n(800);
        p.stroke = CardInk::n(700);
        p.radius = 3;
        out.pieces.push_back(p);
    }
    void part(const QString& key, const QRectF& r, const QString& t = {}) {
        out.parts.push_back({key, r, t});
    }
    CardHot& hot(CardHot::Kind kind, const QString& key, const QRectF& r) {
        CardHot h;
        h.kind = kind;
        h.key = key;
        h.rect = r;
        out.hots.push_back(h);
        part(key, r);
        return out.hots.back();
    }
};

const ControlCardValue* valueOf(const ControlCardPayload& card, const QString& id) {
    return card.values ? card.values->find(id) : nullptr;
}

const CardPressState* pressOf(const CardLayoutInput& in, const QString& buttonId) {
    if (!in.presses) return nullptr;
    const auto it = in.presses->find(cardPressKey(in.card->id, buttonId));
    return it == in.presses->end() ? nullptr : &it->second;
}

struct PlateContext {
    bool waiting = false;
    bool stale = false;
    bool mayEdit = false;
    bool controlOn = false;
    std::optional<QString> level;
};

// The go control of a select or input element: its outcome, ready and danger looks, the busy spinner after
// it; `text` is what it sends (a picked option).
void elementGo(Builder& b, const ControlCardField& field, const ControlCardButton& element,
               const CardPressState* press, bool ready, const QRectF& go, const QString& text) {
    const bool busy = press && press->going();
    const bool outcome = press && press->status;
    const bool done = outcome && press->status == QStringLiteral("done");
    const bool danger = element.dangerous;
    const CardInk outcomeInk = done ? CardInk::of(CardInk::green) : CardInk::of(CardInk::danger);
    CardInk fill;
    if (outcome) {
        fill = outcomeInk;
        fill.alpha = 0.12;
    }
    const CardInk border = outcome           ? outcomeInk
                           : ready && danger ? CardInk::of(CardInk::danger, 0.5)
                                             : CardInk::n(700);
    b.box(go, fill, border, outcome ? 14 : 8);
    qreal lx = go.x() + 11;
    if (outcome) {
        const QRectF mark(lx, go.y() + 7, 14, 14);
        b.icon(done ? ui::AppIconName::check : ui::AppIconName::x, mark, 14,
               done ? CardInk::of(CardInk::green) : CardInk::of(CardInk::dangerInk));
        b.part(QStringLiteral("control-card-element-outcome:") +
                   (done ? QStringLiteral("done") : QStringLiteral("failed")),
               mark);
        lx += 14 + 6;
    } else if (danger) {
        b.icon(ui::AppIconName::warning, QRectF(lx, go.y() + 7.5, 13, 13), 13,
               CardInk::of(CardInk::dangerInk));
        lx += 13 + 6;
    }
    const CardInk label = outcome ? CardInk::n(100)
                          : ready ? (danger ? CardInk::of(CardInk::dangerInk) : CardInk::n(200))
                                  : CardInk::n(500);
    b.text(element.label, lx, go.y() + 6, go.right() - 11 - lx,
           style(outcome ? 12 : 12.5).aligned(Qt::AlignHCenter), label);
    CardHot& g =
        b.hot(CardHot::go,
              QStringLiteral("control-card-element-go:") + b.card.id + QLatin1Char(':') + field.id, go);
    g.fieldId = field.id;
    g.buttonId = element.id;
    g.enabled = ready && !busy;
    g.text = text;
    if (outcome && !done) g.toolTip = press->error.value_or(b.tr.t("controlCard.button.failed"));
    if (busy) {
        const QRectF spin(go.right() + 8, go.y() + 7, 13, 13);
        b.spinner(spin, 13, CardInk::of(CardInk::accent));
        b.part(QStringLiteral("control-card-element-busy:") + field.id, spin);
    }
}

// Where a select or input element's go control goes in `vw` of room: as wide as its label with its padding
// and the room of the mark shown before the label (a dangerous element's warning, a press's outcome), so
// the label is never cut and the width does not change when a mark comes; at least 72. It sits after the
// box when the box keeps `keep` of the room beside it, else on a line of its own under the box, 8 below it.
struct GoPlace {
    qreal width = 0;
    bool below = false;
};

GoPlace elementGoPlace(const ControlCardButton& element, qreal vw, qreal keep) {
    const qreal wanted = std::max<qreal>(72, 11 + 14 + 6 + textWidth(element.label, style(12.5)) + 11);
    if (wanted <= vw - 8 - keep) return {wanted, false};
    return {std::min(wanted, vw), true};
}

// The go control's rectangle after `box` or at the start of the line under it (its busy spinner after it).
QRectF elementGoRect(const GoPlace& go, const QRectF& box) {
    return go.below ? QRectF(box.x(), box.bottom() + 8, go.width, 28)
                    : QRectF(box.right() + 8, box.y(), go.width, 28);
}

// One plate at (x, y) `w` wide; gives its height.
qreal plate(Builder& b, const ControlCardField& field, const ControlCardValue* value,
            const std::optional<ControlCardButton>& element, const PlateContext& pc, qreal x, qreal y,
            qreal w, bool measureOnly);

qreal plateHeight(Builder& b, const ControlCardField& field, const ControlCardValue* value,
                  const std::optional<ControlCardButton>& element, const PlateContext& pc, qreal w) {
    Builder probe{{}, b.in, b.tr, b.card};
    return plate(probe, field, value, element, pc, 0, 0, w, true);
}

qreal plate(Builder& b, const ControlCardField& field, const ControlCardValue* value,
            const std::optional<ControlCardButton>& element, const PlateContext& pc, qreal x, qreal y,
            qreal w, bool measureOnly) {
    const i18n::Translator& tr = b.tr;
    const QString& kind = field.kind;
    const CardLayoutInput& in = b.in;
    const QString cardId = in.card->id;
    const std::optional<QString> valueText = card_format::cardValueText(field, value, tr, in.nowMs);
    const QStringList options =
        kind == QStringLiteral("select") ? card_format::cardSelectOptions(field, value) : QStringList();
    const bool missing =
        !pc.waiting && !valueText && kind != QStringLiteral("input") && (!element || options.isEmpty());
    std::optional<CardInk> levelInk;
    if (!pc.stale && value && value->level == QStringLiteral("warn")) levelInk = CardInk::of(CardInk::afk);
    if (!pc.stale && value && value->level == QStringLiteral("bad")) levelInk = CardInk::of(CardInk::danger);
    const CardInk valueInk = pc.stale ? CardInk::n(400) : levelInk ? *levelInk : CardInk::n(100);
    const bool shown = !pc.waiting && !missing;
    const bool table = kind == QStringLiteral("table") && shown;
    const bool balance = kind == QStringLiteral("balance") && shown;
    const qreal padTop = 8;
    const qreal padBottom = table ? 6 : balance ? (in.phone ? 12 : 10) : 8;
    const qreal left = x + 12;
    const qreal inner = std::max<qreal>(0, w - 24);
    const std::size_t groupCount = value && value->groups ? value->groups->size() : 0;
    const bool side = balance && !in.phone && groupCount == 2;
    const int levelPiece = int(b.out.pieces.size());
    if (levelInk && !measureOnly) {
        CardInk tint = *levelInk;
        tint.alpha = 0.07;
        b.box(QRectF(x, y, w, 0), tint);  // its height is set below
        b.part(QStringLiteral("control-card-level:") + field.id + QLatin1Char(':') + *value->level,
               QRectF(x, y, w, 0));
    }
    const ui::TextStyle labelStyle = style(10.5, 600).spacing(0.63).caps();
    qreal cy = y + padTop;
    qreal vx = left;
    qreal vw = inner;
    if (side) {
        b.text(field.label.toUpper(), left, cy + 4, 70, labelStyle, CardInk::n(400));
        vx = left + 70 + 12;
        vw = std::max<qreal>(0, inner - 82);
    } else {
        b.text(field.label.toUpper(), left, cy, inner, labelStyle, CardInk::n(400));
        cy += lineHeight(labelStyle) + (table ? 4 : balance ? 8 : 2);
    }
    const QString plateKey = QStringLiteral("control-card-field:") + cardId + QLatin1Char(':') + field.id;
    const ui::TextStyle big = style(16, 600, 1.875);
    qreal vh = 30;
    const auto pressRecord = [&](const ControlCardButton& button) { return pressOf(in, button.id); };
    if (kind == QStringLiteral("input")) {
        const CardPressState* press = element ? pressRecord(*element) : nullptr;
        const GoPlace go = element ? elementGoPlace(*element, vw, 120) : GoPlace{};
        const QRectF boxRect(vx, cy + 2, element && !go.below ? std::max<qreal>(0, vw - 8 - go.width) : vw,
                             28);
        b.box(boxRect, CardInk::of(CardInk::ground), CardInk::n(800), 8);
        if (!element) {
            b.text(field.placeholder.value_or(QString()), boxRect.x() + 10, boxRect.y() + 6,
                   boxRect.width() - 20, style(12.5), CardInk::n(600));
        } else {
            const bool busy = press && press->going();
            const bool canType = pc.controlOn && !element->off && !busy;
            CardHot& h =
                b.hot(CardHot::input,
                      QStringLiteral("control-card-input:") + cardId + QLatin1Char(':') + field.id, boxRect);
            h.fieldId = field.id;
            h.buttonId = element->id;
            h.enabled = canType;
            h.text = field.placeholder.value_or(QString());
            const auto typed = in.view ? in.view->input.find(field.id) : decltype(in.view->input.end()){};
            const bool ready =
                canType && in.view && typed != in.view->input.end() && !typed->second.trimmed().isEmpty();
            elementGo(b, field, *element, press, ready, elementGoRect(go, boxRect), {});
        }
        vh = go.below ? 30 + 8 + 28 : 30;
    } else if (pc.waiting) {
        b.box(QRectF(vx, cy + 7, 56, 16), CardInk::n(800), {}, 4);
        vh = 30;
    } else if (missing) {
        b.text(QStringLiteral("—"), vx, cy, vw, style(16, 400, 1.875), CardInk::n(400));
    } else if (kind == QStringLiteral("switch") && element) {
        const CardPressState* press = pressRecord(*element);
        const bool busy = press && press->going();
        bool on = value && value->v.json().is_boolean() && value->v.json().get<bool>();
        if (press && press->value && press->status != std::optional<QString>(QStringLiteral("failed")) &&
            (!press->status || press->status == QStringLiteral("done"))) {
            const QString sendOn = field.send ? field.send->on : QStringLiteral("on");
            on = press->value->is_string() &&
                 QString::fromStdString(press->value->get<std::string>()) == sendOn;
        }
        const bool disabled = pc.stale || !pc.controlOn || element->off;
        const QRectF track(vx, cy + 2 + 5, 36, 20);
        b.box(track, disabled ? CardInk::n(on ? 500 : 800) : CardInk::n(on ? 100 : 700), {}, 10);
        b.circle(QRectF(track.x() + (on ? 18 : 2), track.y() + 2, 16, 16),
                 on ? CardInk::of(CardInk::ground) : CardInk::n(disabled ? 600 : 300));
        CardHot& h =
            b.hot(CardHot::switchTrack,
                  QStringLiteral("control-card-switch:") + cardId + QLatin1Char(':') + field.id, track);
        h.fieldId = field.id;
        h.buttonId = element->id;
        h.enabled = pc.controlOn && !element->off && !busy;
        h.text = on ? QStringLiteral("1") : QStringLiteral("0");
        if (element->dangerous) h.toolTip = element->scenarioName;
        const QString word = card_format::cardLampWord(field, on, tr);
        const qreal wx = track.right() + 10;
        const QRectF wr =
            b.text(word, wx, cy + 2 + 3, std::min(vw - 46 - 21, textWidth(word, style(15, 500))),
                   style(15, 500), pc.stale ? CardInk::n(400) : CardInk::n(100));
        b.part(QStringLiteral("control-card-element-state:") + field.id, wr, word);
        if (busy) {
            const QRectF spin(wr.right() + 8, cy + 2 + 8.5, 13, 13);
            b.spinner(spin, 13, CardInk::of(CardInk::accent));
            b.part(QStringLiteral("control-card-element-busy:") + field.id, spin);
        } else if (press && press->status) {
            const bool done = press->status == QStringLiteral("done");
            const QRectF mark(wr.right() + 8, cy + 2 + 8, 14, 14);
            b.icon(done ? ui::AppIconName::check : ui::AppIconName::x, mark, 14,
                   done ? CardInk::of(CardInk::green) : CardInk::of(CardInk::dangerInk));
            b.part(QStringLiteral("control-card-element-outcome:") +
                       (done ? QStringLiteral("done") : QStringLiteral("failed")),
                   mark, done ? QString() : press->error.value_or(tr.t("controlCard.button.failed")));
        }
    } else if (kind == QStringLiteral("select") && element) {
        const CardPressState* press = pressRecord(*element);
        const bool busy = press && press->going();
        const Json* v = value ? &value->v.json() : nullptr;
        const std::optional<QString> current = card_format::cardSelectCurrent(options, v);
        std::optional<QString> picked;
        if (in.view)
            if (auto it = in.view->picked.find(field.id); it != in.view->picked.end()) picked = it->second;
        const QString shownText = picked               ? *picked
                                  : current            ? *current
                                  : v && !v->is_null() ? card_format::cardPlainText(*v, tr.language())
                                                       : QStringLiteral("—");
        const bool canPick = pc.controlOn && !element->off && !busy && !options.isEmpty();
        const bool ready = pc.controlOn && !element->off && !busy && picked && picked != current;
        const GoPlace go = elementGoPlace(*element, vw, 96);
        const QRectF boxRect(vx, cy + 2, go.below ? vw : std::max<qreal>(0, vw - 8 - go.width), 28);
        b.box(boxRect, CardInk::of(CardInk::ground), CardInk::n(700), 8);
        b.text(shownText, boxRect.x() + 10, boxRect.y() + 6, boxRect.width() - 10 - 8 - 11 - 8, style(12.5),
               busy || pc.stale || !pc.controlOn ? CardInk::n(500) : CardInk::n(100));
        b.icon(ui::AppIconName::caretDown, QRectF(boxRect.right() - 8 - 11, boxRect.y() + 8.5, 11, 11), 11,
               CardInk::n(500));
        CardHot& h =
            b.hot(CardHot::select,
                  QStringLiteral("control-card-select:") + cardId + QLatin1Char(':') + field.id, boxRect);
        h.fieldId = field.id;
        h.buttonId = element->id;
        h.enabled = canPick;
        h.cells = options;
        h.text = shownText;
        elementGo(b, field, *element, press, ready, elementGoRect(go, boxRect), picked.value_or(QString()));
        if (go.below) vh = 30 + 8 + 28;
    } else if (kind == QStringLiteral("number")) {
        const ui::TextStyle num = style(20, 500, 1.5, true);
        const qreal nw = std::min(vw, textWidth(*valueText, num));
        b.text(*valueText, vx, cy, nw, num, valueInk);
        if (value->of) {
            const ui::TextStyle of = style(13, 400, 1.21, true);
            b.text(*value->of, vx + nw + 6, cy + 10, std::max<qreal>(0, vw - nw - 6), of, CardInk::n(400));
        }
    } else if (kind == QStringLiteral("lamp") || kind == QStringLiteral("switch")) {
        const bool on = value->v.json().is_boolean() && value->v.json().get<bool>();
        b.circle(QRectF(vx, cy + 11, 8, 8), on && !pc.stale ? CardInk::of(CardInk::green) : CardInk::n(500));
        const QRectF wr = b.text(*valueText, vx + 16, cy, vw - 16, big, valueInk);
        if (kind == QStringLiteral("switch"))
            b.part(QStringLiteral("control-card-element-state:") + field.id, wr, *valueText);
    } else if (kind == QStringLiteral("bar")) {
        const ui::TextStyle num = style(16, 500, 1.375, true);
        b.text(*valueText, vx, cy, vw * 0.6, num, valueInk);
        if (value->max) {
            const QString of =
                tr.t("controlCard.of",
                     {{QStringLiteral("n"), card_format::cardNumber(*value->max, tr.language())}});
            const ui::TextStyle os = style(12.5, 400, 1.21, true).aligned(Qt::AlignRight);
            b.text(of, vx + vw * 0.4, cy + 4, vw * 0.6, os, CardInk::n(400));
        }
        const QRectF track(vx, cy + lineHeight(num) + 6, vw, 6);
        b.box(track, CardInk::n(800), {}, 3);
        b.part(QStringLiteral("control-card-bar:") + field.id, track);
        const Json& v = value->v.json();
        if (v.is_number() && value->max && *value->max > 0) {
            const qreal fraction = std::clamp(v.get<double>() / *value->max, 0.0, 1.0);
            const QRectF fill(track.x(), track.y(), track.width() * fraction, 6);
            b.box(fill,
                  pc.stale   ? CardInk::n(600)
                  : levelInk ? *levelInk
                             : CardInk::of(CardInk::accent),
                  {}, 3);
            b.part(QStringLiteral("control-card-bar-fill:") + field.id, fill);
        }
        vh = lineHeight(num) + 12;
    } else if (kind == QStringLiteral("balance")) {
        std::vector<contracts::ControlCardGroup> groups;
        if (value->groups) groups = value->groups->toVector();
        QStringList names;
        for (const auto& g : groups) names << g.name;
        const QStringList colours = card_format::cardGroupColors(field, names);
        const auto colourOf = [&](std::size_t i) {
            if (pc.stale) return CardInk::n(i % 3 == 0 ? 500 : i % 3 == 1 ? 600 : 700);
            return CardInk::rgb(cardGroupColour(colours.value(qsizetype(i))));
        };
        double total = 0;
        for (const auto& g : groups) total += g.v;
        const qreal gap = in.phone ? 10 : 12;
        const ui::TextStyle sideStyle = style(12.5, 400, in.phone ? 1.28 : 1.4, true);
        QRectF bar(vx, cy, vw, 6);
        if (groups.size() == 2) {
            const QString l = card_format::cardShortName(groups[0].name) + QLatin1Char(' ') +
                              card_format::cardNumber(groups[0].v, tr.language());
            const QString r = card_format::cardNumber(groups[1].v, tr.language()) + QLatin1Char(' ') +
                              card_format::cardShortName(groups[1].name);
            const qreal lw = std::min(vw * 0.35, textWidth(l, sideStyle));
            const qreal rw = std::min(vw * 0.35, textWidth(r, sideStyle));
            const QRectF lr = b.text(l, vx, cy, lw, sideStyle, colourOf(0));
            const QRectF rr = b.text(r, vx + vw - rw, cy, rw, sideStyle.aligned(Qt::AlignRight), colourOf(1));
            b.part(QStringLiteral("control-card-group:") + field.id + QStringLiteral(":0"), lr, l);
            b.part(QStringLiteral("control-card-group:") + field.id + QStringLiteral(":1"), rr, r);
            bar = QRectF(vx + lw + gap, cy + (lineHeight(sideStyle) - 6) / 2,
                         std::max<qreal>(0, vw - lw - rw - 2 * gap), 6);
            vh = lineHeight(sideStyle);
        }
        b.part(QStringLiteral("control-card-balance:") + field.id, bar);
        if (total > 0) {
            std::vector<std::pair<std::size_t, int>> segments;
            int weights = 0;
            for (std::size_t i = 0; i < groups.size(); ++i) {
                if (groups[i].v <= 0) continue;
                const int wgt = std::clamp(int(std::lround(groups[i].v / total * 1000)), 1, 1000);
                segments.emplace_back(i, wgt);
                weights += wgt;
            }
            qreal sx = bar.x();
            for (std::size_t k = 0; k < segments.size(); ++k) {
                const qreal share = bar.width() * segments[k].second / weights;
                const qreal sw = k + 1 < segments.size() ? std::max<qreal>(0, share - 2) : share;
                b.box(QRectF(sx, bar.y(), sw, 6), colourOf(segments[k].first), {}, 3);
                sx += share;
            }
        } else {
            b.hatch(bar);
            b.part(QStringLiteral("control-card-balance-zero:") + field.id, bar);
        }
        if (groups.size() != 2) {
            qreal lx = vx;
            qreal ly = cy + 6 + 8;
            const ui::TextStyle ls = style(12.5);
            for (std::size_t i = 0; i < groups.size(); ++i) {
                const QString t = card_format::cardShortName(groups[i].name) + QLatin1Char(' ') +
                                  card_format::cardNumber(groups[i].v, tr.language());
                const qreal ew = 8 + 6 + std::min(vw - 14, textWidth(t, ls));
                if (lx > vx && lx + ew > vx + vw) {
                    lx = vx;
                    ly += lineHeight(ls) + 6;
                }
                b.box(QRectF(lx, ly + (lineHeight(ls) - 8) / 2, 8, 8), colourOf(i), {}, 2);
                const QRectF tr2 =
                    b.text(t, lx + 14, ly, ew - 14, ls, pc.stale ? CardInk::n(500) : CardInk::n(100));
                b.part(
                    QStringLiteral("control-card-group:") + field.id + QLatin1Char(':') + QString::number(i),
                    tr2, t);
                lx += ew + 14;
            }
            vh = (ly - cy) + (groups.empty() ? 6 : lineHeight(ls));
        }
    } else if (kind == QStringLiteral("table")) {
        std::vector<contracts::ControlCardColumn> columns;
        if (field.columns) columns = field.columns->toVector();
        std::vector<std::vector<QString>> rows;
        if (value->rows)
            for (const auto& r : *value->rows) rows.push_back(r.toVector());
        const std::int64_t total = value->total ? *value->total : std::int64_t(rows.size());
        const std::int64_t limit =
            field.reduce && field.reduce->first ? std::max<std::int64_t>(0, *field.reduce->first) : 5;
        const bool expanded = in.view && in.view->expanded.count(field.id);
        const std::size_t shownRows =
            expanded ? rows.size() : std::min<std::size_t>(rows.size(), std::size_t(limit));
        const qreal rh = in.phone ? 32 : 26;
        const CardInk rowInk = pc.stale ? CardInk::n(500) : CardInk::of(CardInk::text);
        std::vector<ControlCardButton> rowButtons;
        if (!in.preview && in.card->controlState == QStringLiteral("on"))
            for (const auto& rb : cardButtonsFor(*in.card, pc.level, in.pressable, field.id))
                if (!rb.off) rowButtons.push_back(rb);
        int hoveredRow = -1;
        int tappedRow = -1;
        if (in.view) {
            if (auto it = in.view->hovered.find(field.id); it != in.view->hovered.end())
                hoveredRow = it->second;
            if (auto it = in.view->tapped.find(field.id); it != in.view->tapped.end()) tappedRow = it->second;
        }
        qreal ry = cy;
        for (std::size_t i = 0; i < shownRows; ++i) {
            const QRectF rowRect(vx - 4, ry, vw + 8, rh);
            const bool actions = !rowButtons.empty() && (int(i) == hoveredRow || int(i) == tappedRow);
            if (actions) b.box(rowRect, CardInk::n(800, 0.5), {}, 4);
            QStringList cells;
            for (const QString& c : rows[i]) cells << c;
            CardHot& rowHot =
                b.hot(CardHot::tableRow,
                      QStringLiteral("control-card-row:") + field.id + QLatin1Char(':') + QString::number(i),
                      rowRect);
            rowHot.fieldId = field.id;
            rowHot.row = int(i);
            rowHot.cells = cells;
            rowHot.enabled = !rowButtons.empty();
            b.out.parts.back().text = cells.join(QStringLiteral(" · "));
            qreal cellsWidth = vw;
            if (actions) {
                // The row's action buttons at its end.
                qreal ax = vx + vw;
                std::vector<std::pair<ControlCardButton, qreal>> widths;
                for (const auto& rb : rowButtons)
                    widths.emplace_back(rb, textWidth(rb.label, style(11.5)) + 16);
                for (auto it = widths.rbegin(); it != widths.rend(); ++it) {
                    ax -= it->second;
                    const QRectF br(ax, ry + (rh - 22) / 2, it->second, 22);
                    b.box(br, {}, CardInk::n(700), 6);
                    b.text(it->first.label, br.x() + 8, br.y() + 4, br.width() - 16, style(11.5),
                           it->first.dangerous ? CardInk::of(CardInk::dangerInk) : CardInk::n(200));
                    CardHot& a =
                        b.hot(CardHot::rowAction,
                              QStringLiteral("control-card-row-action:") + field.id + QLatin1Char(':') +
                                  QString::number(i) + QLatin1Char(':') + it->first.id,
                              br);
                    a.buttonId = it->first.id;
                    a.fieldId = field.id;
                    a.row = int(i);
                    a.cells = cells;
                    ax -= 4;
                }
                cellsWidth = std::max<qreal>(0, ax - vx);
            }
            const qreal units = columns.empty() ? 1 : qreal(columns.size() + 1);
            qreal cx = vx;
            // The row's spot: it was added before the actions' spots.
            CardHot* rowSpot = nullptr;
            for (auto it = b.out.hots.rbegin(); it != b.out.hots.rend(); ++it)
                if (it->kind == CardHot::tableRow && it->fieldId == field.id && it->row == int(i)) {
                    rowSpot = &*it;
                    break;
                }
            for (std::size_t c = 0; c < columns.size(); ++c) {
                const qreal cw = cellsWidth * (c == 0 ? 2 : 1) / units;
                // Pointing at a cell names its column (not in the phone shell).
                if (rowSpot && !in.phone) rowSpot->tips.push_back({QRectF(cx, ry, cw, rh), columns[c].label});
                const QString cell = c < rows[i].size() ? rows[i][c] : QString();
                b.text(cell, cx, ry + (rh - lineHeight(style(12.5))) / 2, cw - 6,
                       style(12.5, 400, 1.21, true), c == 0 ? rowInk : (pc.stale ? rowInk : CardInk::n(300)));
                cx += cw;
            }
            ry += rh;
        }
        if (limit < std::int64_t(rows.size())) {
            const QString label = expanded ? tr.t("controlCard.less")
                                           : tr.t("controlCard.more", {{QStringLiteral("n"), total - limit}});
            const qreal mh = in.phone ? 32 : 24;
            const QRectF mr(vx, ry, textWidth(label, style(12)), mh);
            b.text(label, mr.x(), mr.y() + (mh - lineHeight(style(12))) / 2, mr.width(), style(12),
                   CardInk::of(CardInk::accent));
            CardHot& m = b.hot(CardHot::more, QStringLiteral("control-card-more:") + field.id, mr);
            m.fieldId = field.id;
            b.out.parts.back().text = label;
            ry += mh;
        }
        if (expanded && std::int64_t(rows.size()) < total) {
            const QString t = tr.t("controlCard.shownOf", {{QStringLiteral("n"), qint64(rows.size())},
                                                           {QStringLiteral("total"), total}});
            b.text(t, vx, ry + 4, vw, style(12), CardInk::n(500));
            ry += 4 + lineHeight(style(12));
        }
        vh = ry - cy;
    } else if (kind == QStringLiteral("list")) {
        std::vector<QString> items;
        if (value->items) items = value->items->toVector();
        const std::int64_t total = value->total ? *value->total : std::int64_t(items.size());
        const std::int64_t limit =
            field.reduce && field.reduce->first ? std::max<std::int64_t>(0, *field.reduce->first) : 10;
        const bool expanded = in.view && in.view->expanded.count(field.id);
        const std::size_t count =
            expanded ? items.size() : std::min<std::size_t>(items.size(), std::size_t(limit));
        qreal lx = vx;
        qreal ly = cy + 4;
        const ui::TextStyle cs = style(12.5);
        const auto chip = [&](const QString& t, bool dashedChip) {
            const qreal cw = std::min(vw, textWidth(t, cs) + 18);
            if (lx > vx && lx + cw > vx + vw) {
                lx = vx;
                ly += 24 + 6;
            }
            const QRectF r(lx, ly, cw, 24);
            if (dashedChip)
                b.dashed(r, CardInk::n(700), 12, 3);
            else
                b.box(r, CardInk::n(800), {}, 12);
            b.text(t, r.x() + 9, r.y() + (24 - lineHeight(cs)) / 2, cw - 18, cs.aligned(Qt::AlignHCenter),
                   dashedChip ? CardInk::n(400)
                   : pc.stale ? CardInk::n(400)
                              : CardInk::n(100));
            lx += cw + 6;
            return r;
        };
        for (std::size_t i = 0; i < count; ++i) {
            const QString key =
                QStringLiteral("control-card-chip:") + field.id + QLatin1Char(':') + QString::number(i);
            b.part(key, chip(items[i], false), items[i]);
        }
        if (limit < std::int64_t(items.size())) {
            const QString label = expanded ? tr.t("controlCard.less")
                                           : tr.t("controlCard.more", {{QStringLiteral("n"), total - limit}});
            const QString key = QStringLiteral("control-card-more:") + field.id;
            const QRectF r = chip(label, true);
            CardHot& m = b.hot(CardHot::more, key, r);
            m.fieldId = field.id;
            b.out.parts.back().text = label;
        }
        vh = (ly - cy) + 24;
    } else if (kind == QStringLiteral("time")) {
        b.text(*valueText, vx, cy, vw, style(16, 500, 1.875, true), valueInk);
    } else {
        b.text(*valueText, vx, cy, vw, big, valueInk);
    }
    const qreal height =
        (side ? std::max(vh, lineHeight(labelStyle) + 8) : (cy - y - padTop) + vh) + padTop + padBottom;
    if (levelInk && !measureOnly && levelPiece < int(b.out.pieces.size())) {
        b.out.pieces[std::size_t(levelPiece)].rect.setHeight(height);
        for (auto& p : b.out.parts)
            if (p.key.startsWith(QStringLiteral("control-card-level:") + field.id + QLatin1Char(':')))
                p.rect.setHeight(height);
    }
    QString partText = valueText.value_or(QString());
    if (pc.waiting || missing) partText = missing ? QStringLiteral("—") : QString();
    b.part(plateKey, QRectF(x, y, w, height), partText);
    if (missing && pc.mayEdit) {
        CardHot h;
        h.kind = CardHot::tableRow;
        h.key = plateKey + QStringLiteral(":tip");
        h.rect = QRectF(x, y, w, height);
        h.toolTip = tr.t("controlCard.missing", {{QStringLiteral("path"), field.path}});
        h.enabled = false;
        b.out.hots.push_back(h);
    }
    return height;
}

}  // namespace

QColor cardGroupColour(const QString& name) {
    static const std::map<QString, QColor> palette{{QStringLiteral("blue"), QColor(0x6F, 0xA8, 0xF5)},
                                                   {QStringLiteral("red"), QColor(0xE5, 0x83, 0x7B)},
                                                   {QStringLiteral("green"), QColor(0x7F, 0xCB, 0x8B)},
                                                   {QStringLiteral("yellow"), QColor(0xEF, 0xC9, 0x7E)},
                                                   {QStringLiteral("violet"), QColor(0xB5, 0x9B, 0xF0)},
                                                   {QStringLiteral("grey"), QColor(0x9A, 0xA3, 0xB2)}};
    const auto it = palette.find(name);
    return it == palette.end() ? QColor(0x9A, 0xA3, 0xB2) : it->second;
}

QColor CardInk::resolve(const ui::Tokens& tokens) const {
    QColor c;
    switch (role) {
        case none:
            return Qt::transparent;
        case text:
            c = tokens.text;
            break;
        case ground:
            c = tokens.bg;
            break;
        case surface:
            c = tokens.surface;
            break;
        case accent:
            c = tokens.accent;
            break;
        case accent200:
            c = tokens.accent200;
            break;
        case danger:
            c = tokens.danger;
            break;
        case dangerInk:
            c = tokens.dangerInk;
            break;
        case afk:
            c = tokens.afk;
            break;
        case green:
            c = tokens.online;
            break;
        case step:
            c = tokens.step(std::clamp(stepValue, 100, 900));
            break;
        case fixed:
            c = colour;
            break;
    }
    return alpha < 1 ? ui::tint(c, alpha) : c;
}

CardLamp cardLamp(const ControlCardPayload& card, bool phone, const i18n::Translator& tr) {
    if (card.controlState == QStringLiteral("off"))
        return {CardInk::n(500), false, tr.t("controlCard.lamp.off")};
    if (card.controlState == QStringLiteral("held"))
        return {CardInk::of(CardInk::afk), false, tr.t("controlCard.lamp.held")};
    if (!card.enabled) return {CardInk::n(500), false, tr.t("controlCard.lamp.disabled")};
    if (card.refreshing) return {CardInk::n(400), true, tr.t("controlCard.lamp.refreshing")};
    if (card.state == QStringLiteral("first")) return {CardInk::n(400), true, tr.t("controlCard.lamp.first")};
    if (card.state == QStringLiteral("down")) {
        const std::optional<std::int64_t> since = card_format::cardInstant(card.downSince);
        if (!phone && since)
            return {
                CardInk::n(500), false,
                tr.t("controlCard.lamp.offline", {{QStringLiteral("time"), card_format::cardClock(*since)}})};
        return {CardInk::n(500), false, tr.t("controlCard.lamp.offlineNever")};
    }
    if (card.state == QStringLiteral("bad")) return {CardInk::n(500), false, tr.t("controlCard.lamp.bad")};
    return {CardInk::of(CardInk::green), false, tr.t("controlCard.lamp.online")};
}

std::optional<CardStrip> cardStrip(const ControlCardPayload& card, bool mayEdit, const i18n::Translator& tr) {
    const bool down = card.state == QStringLiteral("down");
    const QString reason = card.reason.value_or(QString());
    if (card.controlState == QStringLiteral("off"))
        return CardStrip{QStringLiteral("off"), tr.t("controlCard.strip.off"), true, {}};
    if (card.controlState == QStringLiteral("held"))
        return CardStrip{QStringLiteral("held"), tr.t("controlCard.strip.held"), true,
                         mayEdit ? tr.t("control.banner.heldSupport") : QString()};
    if (!card.enabled)
        return CardStrip{QStringLiteral("disabled"), tr.t("controlCard.strip.disabled"), false, {}};
    if (down && reason == QStringLiteral("saver") && mayEdit)
        return CardStrip{QStringLiteral("saver"), tr.t("controlCard.strip.saver"), true,
                         tr.t("controlCard.menu.edit")};
    if (down && reason == QStringLiteral("source_gone") && mayEdit)
        return CardStrip{QStringLiteral("source_gone"), tr.t("controlCard.strip.sourceGone"), true,
                         tr.t("controlCard.menu.edit")};
    if (down && reason == QStringLiteral("scenario") && mayEdit)
        return CardStrip{
            QStringLiteral("scenario"),
            tr.t("controlCard.strip.scenarioFailed", {{QStringLiteral("name"), card.scenarioName}}),
            true,
            {}};
    if (down) {
        const std::optional<std::int64_t> since = card_format::cardInstant(card.downSince);
        const std::optional<std::int64_t> values = card_format::cardInstant(card.valuesAt);
        QString text;
        if (!since)
            text = tr.t("controlCard.strip.downNever");
        else if (!values)
            text = tr.t("controlCard.strip.downNoData",
                        {{QStringLiteral("time"), card_format::cardClock(*since)}});
        else
            text =
                tr.t("controlCard.strip.down", {{QStringLiteral("time"), card_format::cardClock(*since)},
                                                {QStringLiteral("time2"), card_format::cardClock(*values)}});
        return CardStrip{QStringLiteral("down"), text, false,
                         mayEdit ? tr.t("controlCard.strip.check") : QString()};
    }
    if (card.state == QStringLiteral("bad") && mayEdit) {
        const QString text = reason == QStringLiteral("empty")     ? tr.t("controlCard.strip.badEmpty")
                             : reason == QStringLiteral("pattern") ? tr.t("controlCard.strip.badPattern")
                                                                   : tr.t("controlCard.strip.badNotJson");
        return CardStrip{QStringLiteral("bad"), text, true, tr.t("controlCard.menu.edit")};
    }
    return std::nullopt;
}

CardLayout layoutCard(const CardLayoutInput& in, qreal offered) {
    const ControlCardPayload& card = *in.card;
    const i18n::Translator& tr = *in.tr;
    Builder b{{}, in, tr, card};
    const qreal width =
        in.phone ? std::max<qreal>(0, offered) : std::min<qreal>(kMaxWidth, std::max<qreal>(0, offered));
    const QString id = card.id;
    const std::optional<QString> level =
        in.preview ? std::optional<QString>(QStringLiteral("edit")) : in.level;
    const bool mayEdit = level && contracts::controlLevelAtLeast(*level, QStringLiteral("edit"));
    const bool live = card_format::cardLive(card);
    const bool stale = !live || card.state == QStringLiteral("down") || card.state == QStringLiteral("bad");
    const bool controlOn = !in.preview && card.controlState == QStringLiteral("on");
    const QSet<QString>* pressable = in.preview ? nullptr : in.pressable;

    // The box first; its height is known at the end.
    b.box(QRectF(0, 0, width, 0), CardInk::of(CardInk::surface), CardInk::n(800), 8);
    qreal y = 0;

    // ---- header
    const CardLamp lamp = cardLamp(card, in.phone, tr);
    const qreal hh = in.phone ? 41 : 39;
    b.icon(ui::AppIconName::terminalWindow, QRectF(12, (hh - 15) / 2, 15, 15), 15, CardInk::n(300));
    const qreal menuSide = in.phone ? 28 : 26;
    const QRectF menu(width - 6 - menuSide, (hh - menuSide) / 2, menuSide, menuSide);
    b.icon(ui::AppIconName::dotsThree, menu, 16, CardInk::n(400));
    CardHot& menuHot = b.hot(CardHot::menu, QStringLiteral("control-card-menu:") + id, menu);
    menuHot.toolTip = tr.t("controlCard.menu.title");
    const ui::TextStyle tagStyle = style(9.5, 700, 1.0).spacing(0.57);
    const QString tag = QStringLiteral("CONTROL");
    const qreal tagW = textWidth(tag, tagStyle) + 10;
    const QRectF tagRect(menu.x() - 8 - tagW, (hh - 16) / 2, tagW, 16);
    b.box(tagRect, CardInk::n(700), {}, 3);
    b.text(tag, tagRect.x() + 5, tagRect.y() + (16 - lineHeight(tagStyle)) / 2, tagW - 10, tagStyle,
           CardInk::n(100));
    qreal right = tagRect.x() - 8;
    const ui::TextStyle lampStyle = style(12);
    const qreal markSize = lamp.busy ? 11 : 7;
    const auto paintLamp = [&](qreal rx, bool compact) {
        const qreal wordW = compact ? 0 : textWidth(lamp.word, lampStyle);
        const qreal lw = markSize + (compact ? 0 : 6 + wordW);
        const qreal lx = rx - lw;
        const QRectF mark(lx, (hh - markSize) / 2, markSize, markSize);
        if (lamp.busy)
            b.spinner(mark, 11, CardInk::n(400));
        else
            b.circle(mark, lamp.ink);
        if (!compact)
            b.text(lamp.word, lx + markSize + 6, (hh - lineHeight(lampStyle)) / 2, wordW, lampStyle,
                   lamp.busy ? CardInk::n(400) : lamp.ink);
        b.part(QStringLiteral("control-card-lamp:") + id, QRectF(lx, (hh - 16) / 2, lw, 16), lamp.word);
        return lx;
    };
    const ui::TextStyle nameStyle = style(in.phone ? 14 : 13, 600);
    const qreal nameX = 12 + 15 + 8;
    if (!in.phone) {
        right = paintLamp(right, false) - 8;
        const qreal room = std::max<qreal>(0, right - nameX);
        const qreal nameW = textWidth(card.name, nameStyle);
        const QString where = card.controlName + QStringLiteral(" · ") +
                              tr.t(QStringLiteral("controlCard.connection.") + card.connection,
                                   {{QStringLiteral("name"), card.scenarioName}});
        if (8 + nameW + 48 > room) {
            b.text(card.name, nameX, (hh - lineHeight(nameStyle)) / 2, room, nameStyle,
                   CardInk::of(CardInk::text));
        } else {
            b.text(card.name, nameX, (hh - lineHeight(nameStyle)) / 2, nameW, nameStyle,
                   CardInk::of(CardInk::text));
            b.text(where, nameX + nameW + 8, (hh - lineHeight(style(12))) / 2, room - nameW - 8, style(12),
                   CardInk::n(400));
        }
    } else {
        const qreal room = std::max<qreal>(0, right - nameX);
        const qreal nameW = textWidth(card.name, nameStyle);
        const bool fits = nameW + 8 + markSize + 6 + textWidth(lamp.word, lampStyle) <= room;
        const qreal lampW = markSize + (fits ? 6 + textWidth(lamp.word, lampStyle) : 0);
        const qreal nw = std::min(nameW, room - 8 - lampW);
        b.text(card.name, nameX, (hh - lineHeight(nameStyle)) / 2, nw, nameStyle, CardInk::of(CardInk::text));
        paintLamp(nameX + nw + 8 + lampW, !fits);
    }
    b.line(0, hh - 1, width);
    y = hh;

    // ---- state strip
    if (const std::optional<CardStrip> strip = cardStrip(card, mayEdit, tr)) {
        const ui::TextStyle ss = ui::TextStyle::of(12.5);
        qreal actionW = 0;
        if (!strip->action.isEmpty()) actionW = textWidth(strip->action, style(12.5)) + 20;
        const qreal textX = 12 + 14 + 8;
        const qreal textW = std::max<qreal>(0, width - textX - 8 - (actionW > 0 ? actionW + 8 : 0));
        const qreal th = ui::measureText(strip->text, ss, textW).height();
        const qreal sh = std::max<qreal>(37, 6 + std::max<qreal>(th, actionW > 0 ? 26 : 0) + 6);
        b.box(QRectF(0, y, width, sh), strip->warn ? CardInk::of(CardInk::afk, 0.1) : CardInk::n(800));
        b.icon(strip->warn ? ui::AppIconName::warningCircle : ui::AppIconName::plugs,
               QRectF(12, y + (sh - 14) / 2, 14, 14), 14,
               strip->warn ? CardInk::of(CardInk::afk) : CardInk::n(400));
        b.text(strip->text, textX, y + (sh - th) / 2, textW, ss, CardInk::n(200), 0);
        const QString stripKey = QStringLiteral("control-card-strip:") + id + QLatin1Char(':') + strip->kind;
        b.part(QStringLiteral("strip"), QRectF(0, y, width, sh));
        b.part(stripKey, QRectF(0, y, width, sh), strip->text);
        if (actionW > 0) {
            const QRectF ar(width - 8 - actionW, y + (sh - 26) / 2, actionW, 26);
            b.box(ar, {}, CardInk::n(600), 6);
            b.text(strip->action, ar.x() + 10, ar.y() + 5, actionW - 20, style(12.5), CardInk::n(100));
            CardHot& a = b.hot(CardHot::stripAction, stripKey + QStringLiteral(":action"), ar);
            a.text = strip->kind;
        }
        b.line(0, y + sh - 1, width);
        y += sh;
    }

    // ---- fields
    struct Shown {
        const ControlCardField* field;
        std::optional<ControlCardButton> element;
    };
    std::vector<Shown> shownFields;
    for (const auto& f : card.fields) {
        std::optional<ControlCardButton> element;
        if (f.kind == QStringLiteral("switch") || f.kind == QStringLiteral("select") ||
            f.kind == QStringLiteral("input"))
            element = cardElementButton(card, level, f.id, pressable);
        if (f.kind == QStringLiteral("input") && !element && !in.preview) continue;
        shownFields.push_back({&f, element});
    }
    std::vector<int> units;
    for (const Shown& s : shownFields) units.push_back(cardFieldUnits(*s.field, in.phone));
    PlateContext pc;
    pc.waiting = card.state == QStringLiteral("first") && !card.values;
    pc.stale = stale;
    pc.mayEdit = mayEdit;
    pc.controlOn = controlOn;
    pc.level = level;
    const qreal bodyTop = y;
    QStringList spoken;
    for (const auto& row : cardCellRows(units)) {
        std::vector<int> flexes;
        for (const CardCell& c : row) flexes.push_back(c.flex);
        const std::vector<CardCellSpan> spans = cardCellSpans(flexes, width);
        qreal rowH = 0;
        for (std::size_t i = 0; i < row.size(); ++i) {
            const Shown& s = shownFields[std::size_t(row[i].index)];
            rowH = std::max(
                rowH, plateHeight(b, *s.field, valueOf(card, s.field->id), s.element, pc, spans[i].width));
        }
        for (std::size_t i = 0; i < row.size(); ++i) {
            const Shown& s = shownFields[std::size_t(row[i].index)];
            plate(b, *s.field, valueOf(card, s.field->id), s.element, pc, spans[i].x, y, spans[i].width,
                  false);
            if (i + 1 < row.size()) b.vline(spans[i].x + spans[i].width, y, rowH);
            const std::optional<QString> t =
                card_format::cardValueText(*s.field, valueOf(card, s.field->id), tr, in.nowMs);
            if (t) spoken << s.field->label + QLatin1Char(' ') + *t;
        }
        y += rowH;
        b.line(0, y, width);
        y += 1;
    }
    b.part(QStringLiteral("body"), QRectF(0, bodyTop, width, y - bodyTop));

    // ---- note
    if (card.note) {
        QStringList parts{card.note->text};
        if (card.note->by && !card.note->by->isEmpty())
            parts << tr.t("controlCard.note.by", {{QStringLiteral("name"), *card.note->by}});
        if (const auto at = card_format::cardInstant(card.note->at)) parts << card_format::cardClock(*at);
        const QString t = parts.join(QStringLiteral(" · "));
        const QRectF nr(12, y + 8, width - 24, 30);
        b.box(nr, CardInk::of(CardInk::accent, 0.09), CardInk::of(CardInk::accent, 0.35), 8);
        b.spinner(QRectF(nr.x() + 10, nr.y() + 9, 12, 12), 12, CardInk::of(CardInk::accent));
        b.text(t, nr.x() + 30, nr.y() + (30 - lineHeight(style(12.5))) / 2, nr.width() - 40, style(12.5),
               CardInk::n(100));
        b.part(QStringLiteral("note"), QRectF(0, y, width, 46));
        b.part(QStringLiteral("control-card-note:") + id, nr, t);
        y += 46;
        b.line(0, y - 1, width);
    }

    // ---- foot
    const qreal footTop = y;
    const std::vector<ControlCardButton> buttons = cardButtonsFor(card, level, pressable);
    const QString fresh = card_format::cardFreshness(
        card, in.nowMs, tr, [](std::int64_t ms) { return card_format::cardClock(ms); });
    const bool mayRefresh = card_format::cardMayRefresh(card, level);
    const ui::TextStyle pillLabel = style(in.phone ? 13 : 12.5, 500);
    const qreal pillH = in.phone ? 34 : 26;
    const QString refreshLabel = tr.t("controlCard.refresh");
    const qreal refreshW = (in.phone ? 24 : 20) + (in.phone ? 14 : 13) + 6 +
                           textWidth(refreshLabel, style(in.phone ? 13 : 12.5));
    struct Pill {
        const ControlCardButton* button;
        qreal w;
        QString clock;
    };
    std::vector<Pill> pills;
    for (const auto& bt : buttons) {
        const CardPressState* press = pressOf(in, bt.id);
        const bool going = press && press->going();
        const bool outcome = press && (press->status || press->unknown);
        const bool warn = bt.dangerous && !outcome;
        qreal w = 20 + std::min<qreal>(180, textWidth(bt.label, pillLabel)) +
                  ((warn || outcome) ? (in.phone ? 14 : 13) + 6 : 0);
        QString clock;
        if (going) {
            const std::int64_t s = std::clamp<std::int64_t>((in.monoNowMs - press->at) / 1000, 0, 5999);
            clock = tr.t(
                "controlCard.button.going",
                {{QStringLiteral("time"), QString::number(s / 60) + QLatin1Char(':') +
                                              QStringLiteral("%1").arg(s % 60, 2, 10, QLatin1Char('0'))}});
        }
        pills.push_back({&bt, w, clock});
    }
    const auto drawPill = [&](const Pill& p, qreal px, qreal py) {
        const ControlCardButton& bt = *p.button;
        const CardPressState* press = pressOf(in, bt.id);
        const bool off = !controlOn || bt.off;
        const bool going = press && press->going();
        const bool failed = press && press->status && press->status != QStringLiteral("done");
        const bool unknown = press && press->unknown;
        const bool busy = !off && going;
        const bool danger = bt.dangerous && !off;
        CardInk label = CardInk::of(CardInk::text), border = CardInk::n(700), fill;
        if (off) {
            label = CardInk::n(500);
            border = CardInk::n(800);
        } else if (failed) {
            label = danger ? CardInk::of(CardInk::dangerInk) : CardInk::of(CardInk::text);
            border = CardInk::of(CardInk::danger, 0.6);
            fill = CardInk::of(CardInk::danger, 0.1);
        } else if (unknown) {
            label = CardInk::of(CardInk::text);
            border = CardInk::of(CardInk::afk, 0.6);
            fill = CardInk::of(CardInk::afk, 0.1);
        } else if (busy) {
            label = danger ? CardInk::of(CardInk::dangerInk) : CardInk::of(CardInk::text);
            border = CardInk::of(CardInk::accent);
            fill = CardInk::of(CardInk::accent, 0.16);
        } else if (danger) {
            label = CardInk::of(CardInk::dangerInk);
            border = CardInk::of(CardInk::danger, 0.45);
        }
        const QRectF r(px, py, p.w, pillH);
        b.box(r, fill, border, in.phone ? 8 : 6);
        qreal lx = px + 10;
        const qreal is = in.phone ? 14 : 13;
        if (press && press->status && !going) {
            const bool done = press->status == QStringLiteral("done");
            const QRectF mark(lx, py + (pillH - is) / 2, is, is);
            b.icon(done ? ui::AppIconName::check : ui::AppIconName::x, mark, is,
                   done ? CardInk::of(CardInk::green) : CardInk::of(CardInk::dangerInk));
            b.part(QStringLiteral("control-card-button-outcome:") +
                       (done ? QStringLiteral("done") : QStringLiteral("failed")),
                   mark);
            lx += is + 6;
        } else if (unknown) {
            b.icon(ui::AppIconName::warningCircle, QRectF(lx, py + (pillH - is) / 2, is, is), is,
                   CardInk::of(CardInk::afk));
            b.part(QStringLiteral("control-card-button-outcome:unknown"), QRectF(lx, py, is, pillH));
            lx += is + 6;
        } else if (bt.dangerous) {
            b.icon(ui::AppIconName::warning, QRectF(lx, py + (pillH - is) / 2, is, is), is, label);
            lx += is + 6;
        }
        b.text(bt.label, lx, py + (pillH - lineHeight(pillLabel)) / 2, px + p.w - 10 - lx, pillLabel, label);
        CardHot& h =
            b.hot(CardHot::pill, QStringLiteral("control-card-button:") + id + QLatin1Char(':') + bt.id, r);
        h.buttonId = bt.id;
        h.enabled = !off && !going;
        if (failed) h.toolTip = press->error.value_or(tr.t("controlCard.button.failed"));
        if (unknown) h.toolTip = tr.t("controlCard.button.unknown");
        b.out.parts.back().text = bt.label;
        qreal end = px + p.w;
        if (going && !p.clock.isEmpty()) {
            const qreal cw = textWidth(p.clock, style(12).figures());
            b.text(p.clock, end + 6, py + (pillH - lineHeight(style(12))) / 2, cw, style(12).figures(),
                   CardInk::n(500));
            b.part(QStringLiteral("control-card-button-going:") + id + QLatin1Char(':') + bt.id,
                   QRectF(end + 6, py, cw, pillH), p.clock);
            end += 6 + cw;
        }
        return end;
    };
    struct Tip {
        QRectF rect;
        QString text;
    };
    std::vector<Tip> tips;
    const auto drawRefresh = [&](qreal px, qreal py) {
        const bool disabled = !live;
        const QRectF r(px, py + (pillH - (in.phone ? 32 : 26)) / 2, refreshW, in.phone ? 32 : 26);
        b.box(r, CardInk::n(800), {}, in.phone ? 8 : 6);
        const CardInk ink = disabled ? CardInk::n(500) : CardInk::n(200);
        const qreal is = in.phone ? 14 : 13;
        const QRectF ir(r.x() + (in.phone ? 12 : 10), r.y() + (r.height() - is) / 2, is, is);
        if (card.refreshing)
            b.spinner(ir, is, ink);
        else
            b.icon(ui::AppIconName::arrowClockwise, ir, is, ink);
        b.text(refreshLabel, ir.right() + 6, r.y() + (r.height() - lineHeight(style(12.5))) / 2,
               r.right() - ir.right() - 6 - (in.phone ? 12 : 10), style(in.phone ? 13 : 12.5), ink);
        CardHot& h = b.hot(CardHot::refresh, QStringLiteral("control-card-refresh:") + id, r);
        h.enabled = live && !in.preview;
        if (in.refreshWaitLeftMs && *in.refreshWaitLeftMs >= 0)
            h.toolTip = tr.t("controlCard.refreshWait",
                             {{QStringLiteral("n"), qint64((*in.refreshWaitLeftMs + 999) / 1000)}});
        // The phone has no pointer to show the tooltip: its text flashes over the pill for a while.
        if (in.phone && in.view && in.view->tipShown && !h.toolTip.isEmpty()) {
            const ui::TextStyle tipStyle = style(12.5);
            const qreal tw = textWidth(h.toolTip, tipStyle) + 18;
            const qreal th = lineHeight(tipStyle) + 10;
            tips.push_back({QRectF(r.right() - tw, r.top() - 6 - th, tw, th), h.toolTip});
        }
    };
    const ui::TextStyle freshStyle = style(12);
    const auto pillWidth = [&](const Pill& p) {
        return p.w + (p.clock.isEmpty() ? 0 : 6 + textWidth(p.clock, style(12).figures()));
    };
    if (pills.empty() || in.phone) {
        const qreal fh = in.phone ? 44 : 42;
        const qreal fw = width - 12 - 8 - (mayRefresh ? refreshW + 8 : 0);
        const QRectF fr =
            b.text(fresh, 12, y + (fh - lineHeight(freshStyle)) / 2, fw, freshStyle, CardInk::n(400));
        b.part(QStringLiteral("control-card-fresh:") + id, fr, fresh);
        if (mayRefresh) drawRefresh(width - 8 - refreshW, y + (fh - pillH) / 2);
        y += fh;
    }
    if (!pills.empty() && in.phone) {
        // The phone puts the pills under the freshness row, in a run that wraps from the start.
        const qreal runLeft = 12, runW = std::max<qreal>(0, width - 12 - 8);
        qreal px = runLeft, py = y;
        for (const Pill& p : pills) {
            const qreal w = pillWidth(p);
            if (px > runLeft && px + w > runLeft + runW) {
                px = runLeft;
                py += pillH + 6;
            }
            drawPill(p, px, py);
            px += w + 8;
        }
        b.part(QStringLiteral("control-card-buttons:") + id, QRectF(runLeft, y, runW, py + pillH - y));
        y = py + pillH + 10;
    } else if (!pills.empty()) {
        // One run of pills aligned to the end, wrapping; the freshness text takes up to 40 % at the start.
        const qreal avail = width - 12 - 8;
        const qreal freshW = std::min(avail * 0.4, textWidth(fresh, freshStyle));
        const qreal runLeft = 12 + freshW + 6;
        const qreal runW = width - 8 - runLeft;
        std::vector<std::vector<std::pair<int, qreal>>> lines(1);  // pill index (-1 refresh) and width
        qreal used = 0;
        const auto place = [&](int index, qreal w) {
            if (used > 0 && used + 6 + w > runW) {
                lines.emplace_back();
                used = 0;
            }
            used += (used > 0 ? 6 : 0) + w;
            lines.back().emplace_back(index, w);
        };
        for (std::size_t i = 0; i < pills.size(); ++i) place(int(i), pillWidth(pills[i]));
        if (mayRefresh) place(-1, refreshW);
        const qreal runH = qreal(lines.size()) * pillH + qreal(lines.size() - 1) * 6;
        const qreal fh = std::max<qreal>(42, 8 + runH + 8);
        const QRectF fr =
            b.text(fresh, 12, y + (fh - lineHeight(freshStyle)) / 2, freshW, freshStyle, CardInk::n(400));
        b.part(QStringLiteral("control-card-fresh:") + id, fr, fresh);
        qreal ly = y + (fh - runH) / 2;
        for (const auto& line : lines) {
            qreal lw = 0;
            for (std::size_t k = 0; k < line.size(); ++k) lw += line[k].second + (k > 0 ? 6 : 0);
            qreal lx = width - 8 - lw;
            for (const auto& [index, w] : line) {
                if (index < 0)
                    drawRefresh(lx, ly);
                else
                    drawPill(pills[std::size_t(index)], lx, ly);
                lx += w + 6;
            }
            ly += pillH + 6;
        }
        y += fh;
    }
    b.part(QStringLiteral("foot"), QRectF(0, footTop, width, y - footTop));
    // Stacked over the pill, reaching above the foot.
    for (const Tip& t : tips) {
        const ui::TextStyle tipStyle = style(12.5);
        b.box(t.rect, CardInk::n(100), {}, 6);
        b.text(t.text, t.rect.x() + 9, t.rect.y() + 5, t.rect.width() - 18, tipStyle,
               CardInk::of(CardInk::ground));
        b.part(QStringLiteral("control-card-refresh-tip:") + id, t.rect, t.text);
    }
    b.out.pieces.front().rect.setHeight(y);
    b.out.box = QRectF(0, 0, width, y);
    b.part(QStringLiteral("control-card:") + id, b.out.box);
    if (in.phone && !in.preview) {
        // Under every other spot, so only a press on the card's still parts reaches it.
        b.hot(CardHot::hold, QStringLiteral("control-card-hold:") + id, b.out.box);
        std::rotate(b.out.hots.begin(), b.out.hots.end() - 1, b.out.hots.end());
    }

    // ---- replies
    if (!in.preview && in.replies) {
        for (const auto& reply : *in.replies) {
            y += 8;
            const qreal rw = in.phone ? width : std::min(width, kMaxWidth);
            const qreal limit = in.phone ? 480 : 1500;
            const std::shared_ptr<const FeedLines> lines = feedLines(reply.text);
            const bool foldable = lines->count() > 12 || reply.text.size() > limit;
            const bool expanded = in.view && in.view->repliesExpanded.count(reply.runId);
            const QString body = foldable && !expanded ? feedFoldHead(*lines, int(limit)) : reply.text;
            const qreal top = y;
            // The reply's swipe spot lies under its other spots.
            const std::size_t firstHot = b.out.hots.size();
            const std::size_t firstPainted = b.out.pieces.size();
            const std::size_t firstPart = b.out.parts.size();
            const qreal ix = 12;
            const qreal iw = rw - 24;
            qreal ry = y + 10;
            const ui::TextStyle headStyle = style(13, 500);
            const QString at = card_format::cardInstant(reply.at)
                                   ? card_format::cardClock(*card_format::cardInstant(reply.at))
                                   : QString();
            const qreal hw = std::min(iw - 40, textWidth(reply.controlName, headStyle));
            b.text(reply.controlName, ix, ry, hw, headStyle, CardInk::n(100));
            b.text(at, ix + hw + 6, ry + 1.5, 60, style(11.5), CardInk::n(500));
            ry += lineHeight(headStyle) + 4;
            ui::TextStyle bodyStyle = ui::TextStyle::of(13.5, 400, 1.45);
            const QRectF br = b.text(body, ix, ry, iw, bodyStyle, CardInk::n(100), 0);
            b.part(QStringLiteral("control-card-reply-text:") + reply.runId, br, reply.text);
            if (in.phone) {
                CardHot& h =
                    b.hot(CardHot::replyCopy, QStringLiteral("control-card-reply-copy:") + reply.runId, br);
                h.runId = reply.runId;
                h.text = reply.text;
            } else {
                CardHot& h =
                    b.hot(CardHot::replyText, QStringLiteral("control-card-reply-select:") + reply.runId, br);
                h.runId = reply.runId;
                h.text = body;
            }
            ry += br.height();
            if (foldable) {
                const QString label =
                    expanded ? tr.t("control.feed.collapse") : tr.t("controlCard.reply.more");
                const QRectF mr(ix, ry + 2, textWidth(label, style(12)), 20);
                b.text(label, mr.x(), mr.y() + 3, mr.width(), style(12), CardInk::of(CardInk::accent200));
                CardHot& h = b.hot(CardHot::replyMore,
                                   (expanded ? QStringLiteral("control-card-reply-less:")
                                             : QStringLiteral("control-card-reply-more:")) +
                                       reply.runId,
                                   mr);
                h.runId = reply.runId;
                ry += 22;
            }
            ry += 6;
            b.icon(ui::AppIconName::eyeSlash, QRectF(ix, ry + 1, 13, 13), 13, CardInk::n(500));
            b.text(tr.t("controlCard.reply.only"), ix + 19, ry, iw - 19 - 60, style(12), CardInk::n(500));
            if (!in.phone) {
                const QString hide = tr.t("controlCard.reply.hide");
                const qreal hw2 = textWidth(hide, style(12));
                const QRectF hr(ix + iw - hw2, ry - 2, hw2, 19);
                b.text(hide, hr.x(), ry, hw2, style(12), CardInk::n(400));
                CardHot& h =
                    b.hot(CardHot::replyHide, QStringLiteral("control-card-reply-hide:") + reply.runId, hr);
                h.runId = reply.runId;
            }
            ry += lineHeight(style(12)) + 10;
            if (in.phone) {
                CardHot swipe;
                swipe.kind = CardHot::replySwipe;
                swipe.key = QStringLiteral("control-card-reply-swipe:") + reply.runId;
                swipe.rect = QRectF(0, top, rw, ry - top);
                swipe.runId = reply.runId;
                b.part(swipe.key, swipe.rect);
                b.out.hots.insert(b.out.hots.begin() + std::ptrdiff_t(firstHot), std::move(swipe));
            }
            b.dashed(QRectF(0, top, rw, ry - top), CardInk::n(600), 10, 4);
            b.part(QStringLiteral("control-card-reply:") + reply.runId, QRectF(0, top, rw, ry - top),
                   reply.text);
            // While a finger swipes it on the phone the reply follows sideways; its spots stay where the
            // swipe began, so the drag keeps its origin.
            if (in.phone && in.view) {
                if (auto it = in.view->replySwipe.find(reply.runId); it != in.view->replySwipe.end()) {
                    const qreal dx = it->second;
                    for (std::size_t i = firstPainted; i < b.out.pieces.size(); ++i)
                        b.out.pieces[i].rect.translate(dx, 0);
                    const QString swipeKey = QStringLiteral("control-card-reply-swipe:") + reply.runId;
                    for (std::size_t i = firstPart; i < b.out.parts.size(); ++i)
                        if (b.out.parts[i].key != swipeKey) b.out.parts[i].rect.translate(dx, 0);
                }
            }
            y = ry;
        }
    }
    b.out.size = QSizeF(width, y);
    const QString name =
        tr.t("controlCard.a11y", {{QStringLiteral("name"), card.name},
                                  {QStringLiteral("lamp"), lamp.word},
                                  {QStringLiteral("values"), spoken.join(QStringLiteral(", "))}});
    b.out.accessible = name;
    // The first named piece speaks for the card.
    b.out.parts.insert(b.out.parts.begin(),
                       CardPart{QStringLiteral("control-card-a11y:") + id, b.out.box, name});
    return b.out;
}

void paintCard(QPainter& painter, const CardLayout& layout, const ui::Tokens& tokens, QPointF origin) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(origin);
    QPainterPath clip;
    clip.addRoundedRect(layout.box, 8, 8);
    bool clipped = false;
    for (std::size_t i = 0; i < layout.pieces.size(); ++i) {
        const CardPiece& p = layout.pieces[i];
        // Everything inside the card's box is clipped to its rounding; the replies below are not.
        const bool inside = p.rect.top() < layout.box.bottom() - 0.5;
        if (i > 0 && inside != clipped) {
            painter.setClipPath(clip, inside ? Qt::ReplaceClip : Qt::NoClip);
            if (!inside) painter.setClipping(false);
            clipped = inside;
        }
        switch (p.kind) {
            case CardPiece::kBox: {
                const QColor fill = p.fill.resolve(tokens);
                const QColor stroke = p.stroke.resolve(tokens);
                QPainterPath path;
                const QRectF r = stroke.alpha() > 0 ? p.rect.adjusted(0.5, 0.5, -0.5, -0.5) : p.rect;
                if (p.radius > 0)
                    path.addRoundedRect(r, p.radius, p.radius);
                else
                    path.addRect(r);
                if (fill.alpha() > 0) painter.fillPath(path, fill);
                if (stroke.alpha() > 0) {
                    painter.setPen(QPen(stroke, 1));
                    painter.setBrush(Qt::NoBrush);
                    painter.drawPath(path);
                }
                break;
            }
            case CardPiece::kLine:
                break;
            case CardPiece::kText:
                ui::paintText(painter, p.rect, p.text, p.style, p.stroke.resolve(tokens));
                break;
            case CardPiece::kIcon:
                ui::paintAppIcon(painter, p.rect, p.icon, p.iconSize, p.stroke.resolve(tokens));
                break;
            case CardPiece::kSpinner: {
                // One turn every 900 ms; standing still when motion is reduced.
                painter.save();
                if (!ui::reducedMotion()) {
                    const qreal turn = qreal(ui::kitClock().monotonicNow().count() % 900) / 900.0;
                    painter.translate(p.rect.center());
                    painter.rotate(turn * 360.0);
                    painter.translate(-p.rect.center());
                }
                ui::paintAppIcon(painter, p.rect, p.icon, p.iconSize, p.stroke.resolve(tokens));
                painter.restore();
                break;
            }
            case CardPiece::kCircle:
                painter.setPen(Qt::NoPen);
                painter.setBrush(p.fill.resolve(tokens));
                painter.drawEllipse(p.rect);
                break;
            case CardPiece::kHatch: {
                painter.save();
                QPainterPath round;
                round.addRoundedRect(p.rect, p.radius, p.radius);
                painter.setClipPath(round, Qt::IntersectClip);
                painter.fillRect(p.rect, p.fill.resolve(tokens));
                QPen pen(p.stroke.resolve(tokens), 3.5355678);
                pen.setCapStyle(Qt::FlatCap);
                painter.setPen(pen);
                const qreal w = p.rect.width(), h = p.rect.height();
                for (qreal a = -h; a < w + h; a += 11)
                    painter.drawLine(QPointF(p.rect.x() + a, p.rect.y() + h),
                                     QPointF(p.rect.x() + a + h, p.rect.y()));
                painter.restore();
                break;
            }
            case CardPiece::kDashed: {
                QPen pen(p.stroke.resolve(tokens), 1);
                pen.setDashPattern({p.dash, p.dash});
                painter.setPen(pen);
                painter.setBrush(Qt::NoBrush);
                painter.drawRoundedRect(p.rect.adjusted(0.5, 0.5, -0.5, -0.5), p.radius - 0.5,
                                        p.radius - 0.5);
                break;
            }
        }
    }
    painter.restore();
}

}  // namespace talemo::control
