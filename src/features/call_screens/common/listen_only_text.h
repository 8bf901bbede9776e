#pragma once

// The text of a listen-only reason of the voice engine, as the error toasts and the controls bar's
// microphone say it.

#include <QString>
#include <optional>

namespace talemo::i18n {
class Translator;
}

namespace talemo::call_screens {

QString listenOnlyText(const i18n::Translator& tr, const std::optional<QString>& reason);

}  // namespace talemo::call_screens
