#pragma once

// The composer's texts in the language of the window it stands in, the log it writes to, and the card its
// bars are drawn as. Shared by the composer's parts (field, sending, suggestions, spell check, panels).

#include <QPainter>
#include <QString>
#include <QWidget>

#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "features/composer/composer_metrics.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::composer {

inline const logging::Logger& composerLog() {
    return logging::AppLogger::root();
}

inline const i18n::Translator* translatorOf(const QWidget* w) {
    return ui::envOf(w).translator();
}

// The text of `key` (the key itself without a translator).
inline QString trText(const QWidget* w, const char* key, const i18n::TrArgs& args = {}) {
    if (const i18n::Translator* t = translatorOf(w)) return t->t(key, args);
    return QString::fromLatin1(key);
}

// The rounded card a bar over the capsule is drawn as (the reply bar, the suggestion list): the surface with
// a divider border.
inline void paintBarCard(QWidget* bar) {
    QPainter p(bar);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(bar);
    p.setBrush(t.surface);
    p.setPen(QPen(t.divider, 1));
    p.drawRoundedRect(QRectF(bar->rect()).adjusted(0.5, 0.5, -0.5, -0.5), ComposerMetrics::barRadius,
                      ComposerMetrics::barRadius);
}

}  // namespace talemo::composer
