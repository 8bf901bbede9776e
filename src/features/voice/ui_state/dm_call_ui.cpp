#include "features/voice/ui_state/dm_call_ui.h"

#include <optional>

#include "core/state/ref.h"
#include "features/voice/ui_state/voice_ui_state.h"

namespace talemo::voice {

const state::NotifierProvider<DmCallUi> dmCallUiProvider("dmCallUiProvider");

DmCallUiState DmCallUi::build() {
    // Every new call surface (and leaving one) starts expanded.
    ref().listen(state::select(voiceControllerProvider,
                               [](const VoiceUiState& s) -> std::optional<QString> {
                                   if (!s.active) return std::nullopt;
                                   return s.active->id;
                               }),
                 [this](const std::optional<QString>*, const std::optional<QString>&) { setState({}); });
    return {};
}

DmCallUiState DmCallUi::toggleCollapsed() {
    setState({.collapsed = !state().collapsed});
    return state();
}

DmCallUiState DmCallUi::setCollapsed(bool collapsed) {
    setState({.collapsed = collapsed});
    return state();
}

}  // namespace talemo::voice
