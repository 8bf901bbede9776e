#include "shared/widgets/kit/tokens.h"

#include "core/theme/scheme_steps.h"
#include "shared/widgets/kit/env.h"

namespace talemo::ui {

namespace {

QColor mix(const QColor& ground, const QColor& ink, qreal share) {
    return QColor::fromRgba(theme::mixOklab(ground.rgba(), ink.rgba(), share));
}

Tokens derive(QRgb text, QRgb ground, QRgb accent, QRgb danger, bool light) {
    Tokens t;
    t.light = light;
    t.bg = QColor::fromRgba(ground);
    t.text = QColor::fromRgba(text);
    t.accent = QColor::fromRgba(accent);
    t.danger = QColor::fromRgba(danger);
    const QColor contrast = light ? QColor::fromRgba(0xFF101216) : QColor(Qt::white);
    t.surface = over(contrast, t.bg, 0.07);
    t.headerSurface = over(t.surface, t.bg, 0.40);
    t.divider = tint(contrast, 0.08);
    t.sunken = over(QColor(Qt::black), t.bg, light ? 0.07 : 0.28);
    const theme::SchemeSteps steps = theme::SchemeSteps::derive(text, ground, !light);
    for (int i = 0; i < 9; ++i) t.n[static_cast<std::size_t>(i)] = QColor::fromRgba(steps.inkStep(i + 1));
    t.accent100 = mix(t.accent, contrast, 1 - 0.28);
    t.accent200 = mix(t.accent, contrast, 1 - 0.42);
    t.accent300 = mix(t.accent, contrast, 1 - 0.62);
    t.accent700 = mix(t.bg, t.accent, 0.55);
    t.accent800 = mix(t.bg, t.accent, 0.34);
    t.accent900 = mix(t.bg, t.accent, 0.18);
    t.dangerInk = mix(t.text, t.danger, 0.7);
    t.onDanger = light ? QColor(Qt::white) : t.bg;
    t.online = QColor(0xFF3BA55C);
    t.afk = QColor(0xFFF0B232);
    t.idleDot = QColor(0xFFF0B232);
    t.panelShadow = {tint(contrast, 0.10), QColor(0, 0, 0, light ? 40 : 110), {0, 12}, 32, -4};
    t.smallShadow = {tint(contrast, 0.08), QColor(0, 0, 0, light ? 30 : 80), {0, 4}, 12, -2};
    return t;
}

}  // namespace

Tokens Tokens::dark() {
    return derive(0xFFE6E8EC, 0xFF16181D, 0xFF6C8CFF, 0xFFE5484D, false);
}
Tokens Tokens::light_() {
    return derive(0xFF15171C, 0xFFF7F8FA, 0xFF3D63F0, 0xFFD93036, true);
}

QColor tint(const QColor& colour, qreal factor) {
    QColor c = colour;
    c.setAlphaF(static_cast<float>(colour.alphaF() * factor));
    return c;
}

QColor over(const QColor& colour, const QColor& ground, qreal share) {
    auto lerp = [share](int a, int b) { return qBound(0, qRound(a + (b - a) * share), 255); };
    return QColor(lerp(ground.red(), colour.red()), lerp(ground.green(), colour.green()),
                  lerp(ground.blue(), colour.blue()), lerp(ground.alpha(), colour.alpha()));
}

QColor blend(const QColor& top, const QColor& ground) {
    const qreal a = top.alphaF();
    const qreal b = ground.alphaF() * (1 - a);
    const qreal out = a + b;
    if (out <= 0) return QColor(0, 0, 0, 0);
    auto ch = [&](qreal t, qreal g) { return qBound(0, qRound((t * a + g * b) / out * 255), 255); };
    return QColor(ch(top.redF(), ground.redF()), ch(top.greenF(), ground.greenF()),
                  ch(top.blueF(), ground.blueF()), qRound(out * 255));
}

QColor pillInk(const Tokens& tokens, const QColor& colour, const QColor& under, qreal share) {
    // The stronger the colour stands out from its ground, the more of it the ink may take.
    const qreal distance = qAbs(colour.lightnessF() - under.lightnessF());
    return mix(tokens.text, colour, qBound(0.0, share + distance * 0.5, 0.6));
}

const Tokens& tokensOf(const QWidget* widget) {
    return envOf(widget).tokens();
}

}  // namespace talemo::ui
