#pragma once

// Opening a control channel's terminal on a machine from another screen: the one-shot request the
// channel's control screen takes, and the channel selected when the main view does not show it already.
// Also the inputs of machineTerminalControl as the account's state holds them.

#include <QString>

#include "features/control/machine_terminal/terminal_rules.h"

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::control {

void openMachineTerminal(state::ProviderContainer& container, const QString& channelId,
                         const QString& machineId);

// The gateway's features, the open server, the shown channel and the user's rights, read now.
TerminalChannelInputs terminalChannelInputs(state::ProviderContainer& container, const QString& serverId);

}  // namespace talemo::control
