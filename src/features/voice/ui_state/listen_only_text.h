#pragma once

// The text of a listen-only reason of the voice engine, as the error toasts, the controls bar's
// microphone and the taskbar's microphone button say it.

#include <QString>
#include <optional>

namespace talemo::i18n {
class Translator;
}

namespace talemo::voice {

QString listenOnlyText(const i18n::Translator& tr, const std::optional<QString>& reason);

}  // namespace talemo::voice
