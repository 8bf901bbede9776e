#pragma once

// The toolkit theme around a token set: the palette of the stock widgets and the few metrics of dialogs,
// scroll bars and text that the theme fixes. Built by the root application for the scheme in effect and
// by the stream pop-out window with the defaults.

#include <QColor>
#include <QPalette>
#include <QStringList>

#include "core/theme/color_schemes.h"
#include "core/theme/talemo_tokens.h"

namespace talemo::theme {

struct TalemoColorScheme {
    bool light = false;
    QColor primary;
    QColor secondary;
    QColor tertiary;
    QColor onPrimary;
    QColor onSecondary;
    QColor onTertiary;
    QColor onError;
    QColor error;
    QColor surface;
    QColor onSurface;
    QColor surfaceContainerHighest;
    QColor onSurfaceVariant;
    QColor outline;
    QColor outlineVariant;

    bool operator==(const TalemoColorScheme&) const = default;
};

struct TalemoTheme {
    TalemoTokens tokens;
    TalemoColorScheme colorScheme;
    QColor scaffoldBackground;
    QColor canvas;
    QColor dialogBackground;
    double dialogRadius = 20.0;
    QColor bodyText;
    QColor displayText;
    QStringList fontFamilies;  // the family first, then its fallbacks
    double scrollbarThickness = 8.0;
    double scrollbarRadius = 4.0;
    QColor scrollbarThumb;
    double scrollbarCrossAxisMargin = 2.0;

    // The palette of the stock widgets.
    QPalette palette() const;
    bool operator==(const TalemoTheme&) const = default;
};

TalemoTheme buildTalemoTheme(const SchemeSpec& scheme = *presetById(u"steel"), double glass = 1.0);

}  // namespace talemo::theme
