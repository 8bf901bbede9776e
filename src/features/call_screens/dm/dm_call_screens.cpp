#include "features/call_screens/dm/dm_call_screens.h"

#include "features/call_screens/incoming/voice_error_texts.h"
#include "features/call_screens/menus/voice_participant_menu.h"
#include "features/call_screens/sidebar/voice_channel_participants.h"
#include "features/call_screens/sidebar/voice_panel.h"
#include "features/shell/shell_slots.h"

namespace talemo::call_screens {

void registerDmCallScreens() {
    shell::setShellSlotMaker(shell::ShellSlot::voiceErrorToaster,
                             [](state::ProviderContainer& graph, const shell::ShellSlotArgs&,
                                QWidget* parent) { return makeVoiceErrorStatusToaster(graph, parent); });
    registerVoiceParticipantMenu();
    registerVoiceChannelParticipants();
    registerVoicePanel();
}

}  // namespace talemo::call_screens
