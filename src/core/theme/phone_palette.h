#pragma once

// The phone layout's short-named view of the token set.

#include <QColor>

#include "core/theme/talemo_tokens.h"

namespace talemo::theme {

class PhonePalette {
public:
    explicit PhonePalette(TalemoTokens tokens) : tokens_(std::move(tokens)) {}

    const TalemoTokens& tokens() const { return tokens_; }
    QColor bg() const { return step(tokens_.steps.bg); }
    QColor text() const { return step(tokens_.steps.text); }
    QColor accent() const { return step(tokens_.steps.accent); }
    QColor accent200() const { return step(tokens_.steps.accent200); }
    QColor accent300() const { return step(tokens_.steps.accent300); }
    QColor danger() const { return step(tokens_.steps.danger); }
    QColor surface() const { return step(tokens_.steps.surface); }
    QColor online() const { return step(tokens_.steps.online); }
    QColor divider() const { return step(tokens_.steps.divider); }
    QColor n300() const { return step(tokens_.steps.n300()); }
    QColor n400() const { return step(tokens_.steps.n400()); }
    QColor n500() const { return step(tokens_.steps.n500()); }
    QColor n800() const { return step(tokens_.steps.n800()); }
    // The accent at 60 % of its alpha.
    QColor bubbleRing() const { return step(SchemeSteps::tint(tokens_.steps.accent, 0.6)); }
    // The ring shadow's colour at alpha 0.5.
    QColor mediaScrim() const;
    // The token surface at the glass alpha of 0.92.
    QColor glass() const;

private:
    static QColor step(QRgb argb) { return QColor::fromRgba(argb); }
    TalemoTokens tokens_;
};

}  // namespace talemo::theme
