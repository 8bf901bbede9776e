#include "features/members/member_screens.h"

#include "features/members/panel/member_panel.h"
#include "features/members/profile/full_profile.h"
#include "features/members/roles/role_settings_modal.h"
#include "features/profile/profile_actions.h"
#include "features/shell/shell_slots.h"

namespace talemo::members {

void registerMemberScreens() {
    shell::setShellSlotMaker(shell::ShellSlot::membersPanel,
                             [](state::ProviderContainer&, const shell::ShellSlotArgs&,
                                QWidget* parent) -> QWidget* { return new ServerMemberPanel(10, parent); });
    profile::setFullProfileShower([](QWidget* context, contracts::ServerMemberPayload member) {
        return showFullProfile(context, member);
    });
}

}  // namespace talemo::members
