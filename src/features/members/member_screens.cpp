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
    // The server menu's roles, bans and the other administration entries open the administration window
    // on their tab.
    shell::setShellOpener(shell::ShellOpener::roleSettings,
                          [](state::ProviderContainer&, QWidget* from, const shell::ShellSlotArgs& args) {
                              if (!from || args.serverId.isEmpty()) return;
                              openRoleSettings(from, args.serverId,
                                               roleSettingsTabOf(args.section).value_or(RoleSettingsTab::roles));
                          });
    profile::setFullProfileShower([](QWidget* context, contracts::ServerMemberPayload member) {
        return showFullProfile(context, member);
    });
}

}  // namespace talemo::members
