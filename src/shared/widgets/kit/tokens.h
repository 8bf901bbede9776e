#pragma once

#include <QColor>
#include <QPointF>
#include <array>
#include <functional>

#include "core/theme/scheme_steps.h"

class QWidget;

namespace talemo::theme {
struct TalemoTokens;
}

namespace talemo::ui {

// A ring colour and one box shadow: the outline and shadow of floating surfaces.
struct RingShadow {
    QColor ring;
    QColor color;
    QPointF offset;
    qreal blur = 0;
    qreal spread = 0;
    bool operator==(const RingShadow&) const = default;
};

// The colours of the active scheme, read by widgets when they paint (never cached across paints). This is
// the kit's one accessor over the theme (core/theme's TalemoTokens): the scheme steps under the names the
// kit's widgets use, the panel and small ring shadows.
struct Tokens {
    bool light = false;
    QColor bg, text, accent, danger, surface, headerSurface, divider, sunken;
    std::array<QColor, 9> n;  // n[0] is n100 (nearest the text colour) ... n[8] is n900
    QColor accent100, accent200, accent300, accent700, accent800, accent900;
    QColor dangerInk, onDanger, online, afk, idleDot;
    RingShadow panelShadow, smallShadow;

    // Text step 100 ... 900.
    const QColor& step(int hundreds) const { return n.at(static_cast<std::size_t>(hundreds / 100 - 1)); }

    // The theme's steps, for the mixes the theme computes (pill inks).
    const theme::SchemeSteps& steps() const { return steps_; }

    static Tokens fromTheme(const theme::TalemoTokens& theme);
    // The default dark scheme ("steel") and a light one ("fog").
    static Tokens dark();
    static Tokens light_();
    bool operator==(const Tokens& o) const {
        return light == o.light && bg == o.bg && text == o.text && accent == o.accent && n == o.n &&
               surface == o.surface && danger == o.danger && panelShadow == o.panelShadow;
    }

private:
    theme::SchemeSteps steps_;
};

// The colour with its opacity multiplied by `factor`.
QColor tint(const QColor& colour, qreal factor);
// The colour `share` of the way from `ground` to `colour` (8-bit channels).
QColor over(const QColor& colour, const QColor& ground, qreal share);
// `top` alpha-blended over `ground`.
QColor blend(const QColor& top, const QColor& ground);
// A readable ink for a pill of `colour` on `under`: the scheme text mixed toward the colour.
QColor pillInk(const Tokens& tokens, const QColor& colour, const QColor& under, qreal share = 0.16);

// The tokens of the widget's window (the env's scheme), read at paint time.
const Tokens& tokensOf(const QWidget* widget);

// For what a widget keeps of the scheme outside its paint (a palette, a style sheet): runs `apply` with the
// tokens of the widget's window now, and again when the widget is shown, placed under another parent or the
// scheme changes. A widget built before it is placed in its window would otherwise keep the process default
// (the dark scheme) there. `apply` runs for the widget's life.
void followScheme(QWidget* widget, std::function<void(QWidget*, const Tokens&)> apply);

}  // namespace talemo::ui
