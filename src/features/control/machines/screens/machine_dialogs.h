#pragma once

// The machine dialogs: the one removal flow (type the machine's name, then remove it) and the pairing
// dialog (a one-time code with its install lines, waiting for the machine that reports with it).

#include <QCoroTask>
#include <QString>
#include <optional>

#include "core/contracts/control/control_agent.gen.h"

class QWidget;

namespace talemo::control {

// Asks for the machine's name and removes it from its server; true when removed. A failure shows an error
// toast while `context` is still shown.
QCoro::Task<bool> confirmMachineRemove(QWidget* context, contracts::MachinePayload machine);

// The pairing dialog of a server; gives the paired machine's id when the user chose to open it.
QCoro::Task<std::optional<QString>> showMachinePairDialog(QWidget* context, QString serverId);
// The system whose install line a new pairing dialog shows first: "linux" at start, then the last choice.
QString rememberedPairingOs();

}  // namespace talemo::control
