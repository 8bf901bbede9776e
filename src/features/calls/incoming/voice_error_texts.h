#pragma once

// The texts of the voice engine's errors and listen-only reasons, and the toaster that shows each new error
// of the voice state once as a status toast and dismisses it in the engine when its toast goes away.

#include <QString>
#include <optional>

#include "core/contracts/voice.gen.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/status_toasts.h"

class QWidget;

namespace talemo::i18n {
class Translator;
}
namespace talemo::state {
class ProviderContainer;
}

namespace talemo::calls {

QString voiceErrorText(const i18n::Translator& tr, const contracts::VoiceError& error);

// How an error is toasted: its kind and icon.
struct VoiceErrorToastLook {
    ui::StatusToastKind kind = ui::StatusToastKind::error;
    ui::AppIconName icon = ui::AppIconName::warning;
};
VoiceErrorToastLook voiceErrorToastLook(voice::VoiceErrorKind kind);

// A zero-size widget that follows the voice state's error for as long as it lives.
QWidget* makeVoiceErrorStatusToaster(state::ProviderContainer& graph, QWidget* parent);

}  // namespace talemo::calls
