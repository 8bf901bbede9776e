#include "features/accounts/views/account_views.h"

#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/views/account_switcher.h"
#include "features/accounts/views/own_profile_card.h"
#include "features/accounts/views/profile_editor.h"
#include "shared/shell_slots/shell_slots.h"

namespace talemo::accounts {

void registerAccountViews() {
    // The phone shell's "me" tab opens the accounts sheet, the desktop the popover.
    shell_slots::shellOpeners.set(
        shell_slots::ShellOpener::accountSwitcher,
        [](state::ProviderContainer&, QWidget* from, const shell_slots::ShellSlotArgs&) {
            if (!from) return;
            if (platform::isMobileShell(from)) {
                state::spawnFor(from)(showAccountsSheet(from), QStringLiteral("accounts sheet"));
                return;
            }
            openAccountSwitcher(from);
        });
    shell_slots::shellOpeners.set(
        shell_slots::ShellOpener::profileEditor,
        [](state::ProviderContainer&, QWidget* from, const shell_slots::ShellSlotArgs&) {
            if (from) openProfileEditor(from);
        });
    shell_slots::shellOpeners.set(
        shell_slots::ShellOpener::ownProfileCard,
        [](state::ProviderContainer&, QWidget* from, const shell_slots::ShellSlotArgs&) {
            if (from) openOwnProfileCard(from);
        });
}

}  // namespace talemo::accounts
