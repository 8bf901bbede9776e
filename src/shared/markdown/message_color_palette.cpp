#include "shared/markdown/message_color_palette.h"

#include <QHash>
#include <QTransform>
#include <algorithm>
#include <cmath>

#include "core/theme/color.h"

namespace talemo::markdown {
namespace {

struct PaletteEntry {
    const char* name;
    QRgb base;
};

constexpr PaletteEntry kPalette[] = {
    {"red", 0xFFE5484D},   {"orange", 0xFFF76B15}, {"yellow", 0xFFFFC53D},
    {"green", 0xFF46A758}, {"blue", 0xFF3E63DD},   {"purple", 0xFF8E4EC6},
    {"pink", 0xFFD6409F},  {"gold", 0xFFD4A017},   {"platinum", 0xFFCDD9E5},
};

constexpr double kGradientRotation = 0.5235987755982988;

double contrast(const QColor& a, const QColor& b) {
    return theme::contrastRatio(theme::fromQColor(a), theme::fromQColor(b));
}

QColor hsl(double alpha, double hue, double saturation, double lightness) {
    return QColor::fromHslF(float(std::clamp(hue, 0.0, 1.0)), float(std::clamp(saturation, 0.0, 1.0)),
                            float(std::clamp(lightness, 0.0, 1.0)), float(alpha));
}

BubblePaint flatBubblePaint(const QColor& base) {
    const double hue = std::max(0.0, double(base.hslHueF()));
    const double saturation = base.hslSaturationF();
    double lightness = base.lightnessF();
    const double alpha = base.alphaF();
    const QColor dark = hsl(1, hue, std::min(saturation, 0.85), 0.08);
    const QColor light = hsl(1, hue, std::min(saturation, 0.5), 0.98);
    const bool useDark = contrast(dark, base) >= contrast(light, base);
    const QColor ink = useDark ? dark : light;
    QColor fill = base;
    for (int step = 0; step < 200; ++step) {
        if (contrast(ink, fill) >= 4.5) break;
        lightness = std::clamp(lightness + (useDark ? 0.005 : -0.005), 0.0, 1.0);
        fill = hsl(alpha, hue, saturation, lightness);
    }
    return {fill, std::nullopt};
}

const QHash<QString, BubblePaint>& bubblePaints() {
    static const QHash<QString, BubblePaint> paints = [] {
        QHash<QString, BubblePaint> out;
        for (const auto& entry : kPalette) {
            const QString name = QLatin1String(entry.name);
            if (name == QLatin1String("gold")) {
                out.insert(name, {QColor::fromRgba(0xFFD9BB5C),
                                  BubbleGradient{{QColor::fromRgba(0xFFAC7E2F), QColor::fromRgba(0xFFD9BB5C),
                                                  QColor::fromRgba(0xFFAC7E2F)}}});
            } else if (name == QLatin1String("platinum")) {
                out.insert(name, {QColor::fromRgba(0xFFDBE6EE),
                                  BubbleGradient{{QColor::fromRgba(0xFF9BA6B2), QColor::fromRgba(0xFFDBE6EE),
                                                  QColor::fromRgba(0xFF9BA6B2)}}});
            } else {
                out.insert(name, flatBubblePaint(QColor::fromRgba(entry.base)));
            }
        }
        return out;
    }();
    return paints;
}

bool reads(const std::vector<QColor>& colours, const QColor& ground, double shift) {
    return std::all_of(colours.begin(), colours.end(),
                       [&](const QColor& c) { return contrast(shiftLightness(c, shift), ground) >= 3.0; });
}

}  // namespace

QLinearGradient BubbleGradient::forRect(const QRectF& rect) const {
    // Centre-left to centre-right, turned about the centre.
    const QPointF centre = rect.center();
    QTransform turn;
    turn.translate(centre.x(), centre.y());
    turn.rotateRadians(kGradientRotation);
    turn.translate(-centre.x(), -centre.y());
    QLinearGradient gradient(turn.map(QPointF(rect.left(), centre.y())),
                             turn.map(QPointF(rect.right(), centre.y())));
    gradient.setColorAt(0, colors[0]);
    gradient.setColorAt(0.5, colors[1]);
    gradient.setColorAt(1, colors[2]);
    gradient.setSpread(QGradient::PadSpread);
    return gradient;
}

const QStringList& messageColorNames() {
    static const QStringList names = [] {
        QStringList out;
        for (const auto& entry : kPalette) out << QLatin1String(entry.name);
        return out;
    }();
    return names;
}

std::optional<QColor> messageColorBase(const QString& name) {
    for (const auto& entry : kPalette) {
        if (name == QLatin1String(entry.name)) return QColor::fromRgba(entry.base);
    }
    return std::nullopt;
}

std::optional<BubblePaint> messageBubblePaint(const std::optional<QString>& name) {
    if (!name) return std::nullopt;
    const auto found = bubblePaints().constFind(*name);
    if (found == bubblePaints().constEnd()) return std::nullopt;
    return *found;
}

QColor shiftLightness(const QColor& colour, double shift) {
    if (shift == 0) return colour;
    const theme::Oklch lch = theme::toOklch(theme::fromQColor(colour));
    const theme::Color back = theme::oklchToColor(std::clamp(lch.l + shift, 0.0, 1.0), lch.c, lch.h);
    QColor out = back.toQColor();
    out.setAlphaF(colour.alphaF());
    return out;
}

double outlineLightnessShift(const std::vector<QColor>& colours, const QColor& ground) {
    if (reads(colours, ground, 0)) return 0;
    double lightest = 0;
    for (const QColor& c : colours)
        lightest = std::max(lightest, theme::oklabLightness(theme::fromQColor(c)));
    const double direction = theme::oklabLightness(theme::fromQColor(ground)) <= lightest ? 1.0 : -1.0;
    for (int i = 1; i <= 100; ++i) {
        const double step = direction * i * 0.01;
        if (reads(colours, ground, step)) return step;
        if (reads(colours, ground, -step)) return -step;
    }
    return direction;
}

QColor bubbleOutlineInk(const QColor& colour, const QColor& ground) {
    return shiftLightness(colour, outlineLightnessShift({colour}, ground));
}

std::optional<BubbleOutline> messageBubbleOutline(const std::optional<QString>& name, const QColor& ground) {
    const auto paint = messageBubblePaint(name);
    if (!paint) return std::nullopt;
    if (paint->gradient) {
        const auto& g = paint->gradient->colors;
        const double shift = outlineLightnessShift({g[0], g[1], g[2]}, ground);
        if (shift == 0) return BubbleOutline{paint->fill, paint->gradient};
        return BubbleOutline{shiftLightness(paint->fill, shift),
                             BubbleGradient{{shiftLightness(g[0], shift), shiftLightness(g[1], shift),
                                             shiftLightness(g[2], shift)}}};
    }
    return BubbleOutline{bubbleOutlineInk(*messageColorBase(*name), ground), std::nullopt};
}

std::optional<QColor> messageEdgeColor(const std::optional<QString>& name) {
    if (!name) return std::nullopt;
    return messageColorBase(*name);
}

std::optional<QColor> messageRowTint(const std::optional<QString>& name) {
    auto base = messageEdgeColor(name);
    if (!base) return std::nullopt;
    base->setAlphaF(*name == QLatin1String("platinum") ? 0.10f : 0.13f);
    return base;
}

}  // namespace talemo::markdown
