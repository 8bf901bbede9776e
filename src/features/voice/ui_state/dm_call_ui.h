#pragma once

// Whether the call stage above a direct chat is collapsed: expanded again whenever the voice session's
// surface changes (a new call, or leaving one).

#include "core/state/notifier.h"
#include "core/state/provider.h"

namespace talemo::voice {

struct DmCallUiState {
    bool collapsed = false;
    bool operator==(const DmCallUiState&) const = default;
};

class DmCallUi : public state::Notifier<DmCallUiState> {
public:
    DmCallUiState build() override;
    // Both publish the new state and answer it.
    DmCallUiState toggleCollapsed();
    DmCallUiState setCollapsed(bool collapsed);
};
extern const state::NotifierProvider<DmCallUi> dmCallUiProvider;

}  // namespace talemo::voice
