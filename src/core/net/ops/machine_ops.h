#pragma once

// Operations on paired machines (listing, pairing codes, renaming, removal, metrics, live watching, the
// controls a machine serves and who holds them) and on remote terminal sessions of a machine.

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/json/json_fwd.h"
#include "core/net/gateway/gateway_area.h"
#include "core/state/provider.h"

namespace talemo::contracts {
struct MachinePayload;
struct MachinePairingCode;
struct MachineMetricsPayload;
struct MachineSample;
}  // namespace talemo::contracts

namespace talemo::net {

// Its own results, declared in machine_results.records: include "core/net/ops/machine_results.gen.h" to use
// them.
struct TerminalOpened;
struct MachineTerminalHolders;

class MachineOps : public GatewayArea {
public:
    using GatewayArea::GatewayArea;

    // ---- machines
    // The server's machines; with `controlId`, the list as asked for that control.
    QCoro::Task<std::vector<contracts::MachinePayload>> listMachines(
        QString serverId, std::optional<QString> controlId = std::nullopt) const;
    // A new one-time pairing code. Its code, hub and install lines are secrets: never log or show them
    // beyond the pairing dialog.
    QCoro::Task<contracts::MachinePairingCode> machinePairingCode(QString serverId) const;
    QCoro::Task<contracts::MachinePayload> renameMachine(QString agentId, QString name) const;
    // `name`: the machine's name as the user typed it to confirm. Gives back the acknowledged data unread.
    QCoro::Task<Json> removeMachine(QString agentId, QString name) const;
    // `range`: "hour", "day", "week" or "month".
    QCoro::Task<contracts::MachineMetricsPayload> machineMetrics(QString agentId, QString range) const;
    // Starts live samples of the machine; gives its last sample, none when the server has none.
    QCoro::Task<std::optional<contracts::MachineSample>> watchMachine(QString agentId) const;
    // Stops the live samples. Gives back the acknowledged data unread.
    QCoro::Task<Json> leaveMachine(QString agentId) const;
    // `controlIds`: the complete list of controls the machine serves.
    QCoro::Task<contracts::MachinePayload> setMachineControls(QString agentId, QStringList controlIds) const;
    QCoro::Task<MachineTerminalHolders> machineTerminalHolders(QString controlId) const;

    // ---- terminals
    // Opens a session of `cols` x `rows` character cells; 25 s time-out.
    QCoro::Task<TerminalOpened> terminalOpen(QString agentId, int cols, int rows) const;
    // Plain emit.
    void terminalResize(const QString& sessionId, int cols, int rows) const;
    QCoro::Task<> terminalClose(QString sessionId) const;
    // Typed text, sent in base64 chunks of at most 12288 bytes; nothing without a session id or text. Sent
    // only while connected: typed input is never held back and replayed to the machine later; without a
    // connection it fails with GatewayNotConnected and sends nothing.
    void terminalInput(const QString& sessionId, const QString& text) const;
    // The same for bytes the terminal already encoded, sent unchanged. Gives false, sending nothing, when
    // the connection is gone; nothing is sent either without a session id or bytes.
    bool terminalInputBytes(const QString& sessionId, const QByteArray& bytes) const;
};

// The area on the container's gateway port.
extern const state::Provider<MachineOps> machineOpsProvider;

}  // namespace talemo::net
