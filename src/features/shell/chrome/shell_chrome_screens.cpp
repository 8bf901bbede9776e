#include "features/shell/chrome/shell_chrome_screens.h"

#include "features/shell/chrome/reconnect_curtain.h"
#include "features/shell/chrome/reconnect_overlay.h"
#include "features/shell/chrome/user_panel.h"
#include "shared/shell_slots/shell_slots.h"

namespace talemo::shell {

void registerShellChromeScreens(std::optional<QString> curtainConfig) {
    rememberStoredReconnectCurtain(curtainConfig);
    shell_slots::shellSlotMakers.set(shell_slots::ShellSlot::userPanel,
                                     [](state::ProviderContainer&, const shell_slots::ShellSlotArgs&,
                                        QWidget* parent) -> QWidget* { return new UserPanel(parent); });
    shell_slots::shellSlotMakers.set(
        shell_slots::ShellSlot::reconnectOverlay,
        [](state::ProviderContainer&, const shell_slots::ShellSlotArgs&, QWidget* parent) -> QWidget* {
            return new GatewayOverlayGate(parent);
        });
}

}  // namespace talemo::shell
