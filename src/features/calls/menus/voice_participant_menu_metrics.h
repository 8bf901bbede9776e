#pragma once

// The measures of the participant menu's host form: its width (its rows are the call rooms').

namespace talemo::calls {

struct VoiceParticipantMenuMetrics {
    static constexpr int menuWidth = 250;  // the host's person menu
};

}  // namespace talemo::calls
