#pragma once

// The composer's texts in the language of the window it stands in, and the log it writes to. Shared by the
// composer's parts (field, sending, suggestions, spell check, panels).

#include <QString>
#include <QWidget>

#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "shared/widgets/kit/env.h"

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

}  // namespace talemo::composer
