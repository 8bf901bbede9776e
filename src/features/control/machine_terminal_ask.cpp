#include "features/control/machine_terminal_ask.h"

namespace talemo::control {

void MachineTerminalAsk::openMachineTerminal(const QString& channelId, const QString& machineId) {
    setState(TerminalAsk{channelId, machineId, ++seq_});
}

std::optional<QString> MachineTerminalAsk::take(const QString& channelId) {
    if (!mounted()) return std::nullopt;
    const auto& ask = state();
    if (!ask || ask->channelId != channelId) return std::nullopt;
    QString machine = ask->machineId;
    setState(std::nullopt);
    return machine;
}

const state::NotifierProvider<MachineTerminalAsk> machineTerminalAskProvider("machineTerminalAskProvider");

}  // namespace talemo::control
