#include "core/theme/talemo_theme.h"

#include "core/theme/color.h"

namespace talemo::theme {

namespace {
QColor argb(QRgb value) {
    return QColor::fromRgba(value);
}
}  // namespace

TalemoTheme buildTalemoTheme(const SchemeSpec& scheme, double glass) {
    TalemoTheme t;
    t.tokens = buildSchemeTokens(scheme, glass);
    const SchemeSteps& steps = t.tokens.steps;
    const bool light = scheme.light;
    const Color bg = Color::fromArgb(scheme.bg);
    const Color w = Color::fromArgb(light ? 0xFFFFFFFF : 0xFF000000);
    t.scaffoldBackground = lerpColor(bg, w, 0.1).toQColor();
    t.canvas = lerpColor(bg, w, 0.16).toQColor();
    t.dialogBackground = lerpColor(bg, w, light ? 0.3 : 0.08).withAlpha(glassAlpha(0.92, glass)).toQColor();

    const QColor on = argb(light ? 0xFFFFFFFF : 0xFF10181D);
    TalemoColorScheme& c = t.colorScheme;
    c.light = light;
    c.primary = c.secondary = c.tertiary = argb(steps.accent);
    c.onPrimary = c.onSecondary = c.onTertiary = c.onError = on;
    c.error = argb(steps.danger);
    c.surface = t.canvas;
    c.onSurface = argb(steps.n200());
    c.surfaceContainerHighest = argb(steps.surface);
    c.onSurfaceVariant = argb(steps.n400());
    c.outline = argb(steps.n800());
    c.outlineVariant = argb(steps.divider);

    t.bodyText = argb(steps.n200());
    t.displayText = argb(steps.text);
    t.fontFamilies = {QStringLiteral("Inter"), QStringLiteral("Twemoji")};
    t.scrollbarThumb = argb(steps.n700());
    return t;
}

QPalette TalemoTheme::palette() const {
    QPalette p;
    const TalemoColorScheme& c = colorScheme;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, scaffoldBackground);
        p.setColor(group, QPalette::WindowText, bodyText);
        p.setColor(group, QPalette::Base, canvas);
        p.setColor(group, QPalette::AlternateBase, c.surfaceContainerHighest);
        p.setColor(group, QPalette::Text, bodyText);
        p.setColor(group, QPalette::PlaceholderText, c.onSurfaceVariant);
        p.setColor(group, QPalette::Button, c.surfaceContainerHighest);
        p.setColor(group, QPalette::ButtonText, c.onSurface);
        p.setColor(group, QPalette::BrightText, c.error);
        p.setColor(group, QPalette::Highlight, c.primary);
        p.setColor(group, QPalette::HighlightedText, c.onPrimary);
        p.setColor(group, QPalette::Link, c.primary);
        p.setColor(group, QPalette::LinkVisited, c.primary);
        p.setColor(group, QPalette::ToolTipBase, dialogBackground);
        p.setColor(group, QPalette::ToolTipText, bodyText);
        p.setColor(group, QPalette::Light, c.surfaceContainerHighest);
        p.setColor(group, QPalette::Mid, c.outline);
        p.setColor(group, QPalette::Dark, c.outline);
        p.setColor(group, QPalette::Shadow, tokens.ringShadow.shadow.color);
    }
    p.setColor(QPalette::Disabled, QPalette::Window, scaffoldBackground);
    p.setColor(QPalette::Disabled, QPalette::Base, canvas);
    p.setColor(QPalette::Disabled, QPalette::Button, c.surfaceContainerHighest);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, c.onSurfaceVariant);
    }
    return p;
}

}  // namespace talemo::theme
