#include "features/calls/dm/dm_call_screens.h"

#include "features/calls/dm/dm_call_screen_mobile.h"

#include "features/calls/incoming/voice_error_texts.h"
#include "features/calls/menus/voice_participant_menu.h"
#include "features/calls/sidebar/voice_channel_participants.h"
#include "features/calls/sidebar/voice_panel.h"
#include "features/voice/session/voice_session_types.h"
#include "shared/shell_slots/shell_slots.h"

namespace talemo::calls {

void registerDmCallScreens() {
    shell_slots::shellSlotMakers.set(
        shell_slots::ShellSlot::voiceErrorToaster,
        [](state::ProviderContainer& graph, const shell_slots::ShellSlotArgs&, QWidget* parent) {
            return makeVoiceErrorStatusToaster(graph, parent);
        });
    registerVoiceParticipantMenu();
    registerVoiceChannelParticipants();
    registerVoicePanel();
    // The phone stage's expand button, the phone answer and the phone voice bar of a call: the direct
    // call's full page over the window, back to where it was opened.
    shell_slots::shellOpeners.set(
        shell_slots::ShellOpener::phoneCallScreen,
        [](state::ProviderContainer&, QWidget* from, const shell_slots::ShellSlotArgs& args) {
            if (!from || args.conversationId.isEmpty()) return;
            openAnsweredCallScreen(from, args.conversationId, args.name);
        });
}

}  // namespace talemo::calls
