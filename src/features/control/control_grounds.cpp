#include "features/control/control_grounds.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <limits>
#include <mutex>

#include "core/theme/color.h"
#include "core/theme/scheme_steps.h"

namespace talemo::control {

namespace {

using theme::Color;

QRgb quantized(const Color& c) {
    return theme::quantize8(c).argb();
}

QRgb withAlphaOf(QRgb colour, double alpha) {
    return quantized(Color::fromArgb(colour).withAlpha(alpha));
}

}  // namespace

ControlSteps controlSteps(const theme::SchemeSteps& s) {
    // The one table from the control colours' step names to the theme's steps.
    ControlSteps c;
    c.light = s.light;
    c.bg = s.bg;
    c.text = s.text;
    c.accent = s.accent;
    c.accent2 = quantized(theme::mixOklab(Color::fromArgb(s.accent), Color::fromArgb(s.tone), 0.42));
    c.danger = s.danger;
    c.dangerInk = s.dangerInk;
    c.afk = s.afk;
    c.contrast = s.tone;
    c.raised = s.surface;
    c.raisedSoft = s.surfaceSoft;
    c.sunken = s.sunk;
    c.voiceGreen = s.online;
    for (int i = 0; i < 8; ++i) c.ink[i] = s.ink[static_cast<std::size_t>(i)];
    return c;
}

QRgb ControlGrounds::mix(QRgb a, QRgb b, double t) {
    return quantized(theme::lerpColor(Color::fromArgb(a), Color::fromArgb(b), t));
}

QRgb ControlGrounds::withLightness(QRgb colour, double lightness) {
    const Color c = Color::fromArgb(colour);
    const theme::Oklch lch = theme::toOklch(c);
    const Color out = theme::oklchToColor(lightness, lch.c, lch.h);
    return quantized(out.withAlpha(c.a));
}

ControlGrounds ControlGrounds::from(const ControlSteps& s) {
    ControlGrounds g;
    g.steps_ = s;
    g.console = mix(s.bg, s.sunken, 0.5);
    g.canvas = mix(s.bg, s.sunken, 0.7);
    g.card = mix(s.raised, s.bg, 0.45);
    g.output = mix(s.raisedSoft, s.sunken, 0.55);
    g.node = s.light ? mix(s.bg, 0xFFFFFFFF, 0.6) : mix(s.raised, 0xFF000000, 0.06);
    g.visited = s.light ? s.voiceGreen : mix(s.voiceGreen, 0xFFFFFFFF, 0.32);
    return g;
}

const ControlGrounds& ControlGrounds::of(const theme::SchemeSteps& steps) {
    // One entry, keyed by the steps' values: each row holds its own copy of the window's steps, and rows
    // laid out one after another ask with equal values.
    struct Cache {
        std::optional<theme::SchemeSteps> key;
        std::optional<ControlGrounds> grounds;
    };
    static Cache cache;
    if (cache.grounds && cache.key && *cache.key == steps) return *cache.grounds;
    cache.key = steps;
    cache.grounds = from(controlSteps(steps));
    return *cache.grounds;
}

QRgb ControlGrounds::outputHead() const {
    return mix(output, steps_.text, 0.03);
}
QRgb ControlGrounds::feedPinned() const {
    return mix(console, steps_.raised, 0.75);
}
QRgb ControlGrounds::popShadow() const {
    return steps_.light ? withAlphaOf(steps_.contrast, 0.12) : withAlphaOf(0xFF000000, 0.35);
}
QRgb ControlGrounds::nodeShadow() const {
    return steps_.light ? withAlphaOf(steps_.contrast, 0.14) : withAlphaOf(0xFF000000, 0.45);
}
QRgb ControlGrounds::data(QRgb colour) const {
    return steps_.light ? withLightness(colour, 0.56) : colour;
}
QRgb ControlGrounds::signal(QRgb colour) const {
    return steps_.light ? withLightness(colour, 0.5) : colour;
}
QRgb ControlGrounds::warning() const {
    return signal(steps_.afk);
}
QRgb ControlGrounds::plateInk(QRgb colour) const {
    return steps_.light ? withLightness(colour, 0.42) : mix(colour, 0xFFFFFFFF, 0.35);
}
QRgb ControlGrounds::success(double share) const {
    return steps_.light ? steps_.voiceGreen : mix(steps_.voiceGreen, 0xFFFFFFFF, share);
}

QRgb controlSegmentTrack(const theme::SchemeSteps& steps) {
    return theme::lerpColor(Color::fromArgb(steps.bg), Color::fromArgb(steps.surface), 0.25).argb();
}

std::optional<TypedNumber> typedNumber(const QString& text) {
    QString t = text;
    t.replace(u',', u'.');
    t = t.trimmed();
    if (t.isEmpty()) return std::nullopt;
    static const QRegularExpression integer(QStringLiteral("^([+-]?)(?:0[xX]([0-9a-fA-F]+)|([0-9]+))$"));
    const QRegularExpressionMatch im = integer.match(t);
    if (im.hasMatch()) {
        bool ok = false;
        const qlonglong v = im.captured(2).isEmpty() ? im.captured(3).toLongLong(&ok, 10)
                                                     : im.captured(2).toLongLong(&ok, 16);
        if (ok) return TypedNumber{im.captured(1) == u"-" ? -static_cast<std::int64_t>(v) : v};
    }
    static const QRegularExpression real(
        QStringLiteral("^[+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?$"));
    if (!real.match(t).hasMatch()) return std::nullopt;
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (!ok || !std::isfinite(d)) return std::nullopt;
    return TypedNumber{d};
}

QString numberText(const TypedNumber& number) {
    if (const auto* i = std::get_if<std::int64_t>(&number)) return QString::number(*i);
    const double d = std::get<double>(number);
    if (std::isnan(d)) return QStringLiteral("NaN");
    if (std::isinf(d)) return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    if (d == std::round(d) && std::fabs(d) < 9.2e18) return QString::number(static_cast<std::int64_t>(d));
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

}  // namespace talemo::control
