// Typed operations: paired machines and remote terminal sessions.
#include "core/net/ops/machine_ops.h"

#include <QByteArray>

#include "core/contracts/control/control_agent.gen.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/gateway/gateway_ops.h"
#include "core/net/ops/machine_results.gen.h"

namespace talemo::net {

using namespace contracts;
using namespace std::chrono_literals;
using ops::Payload;

namespace {

constexpr qsizetype kInputChunk = 12288;

QString textOr(const Json& map, const char* key) {
    const auto it = map.find(key);
    return it != map.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// A list of the data that may be absent or null (none); any other value that is not a list is a type
// failure.
const Json& optionalList(const Json& data, const char* key) {
    const Json& items = ops::field(data, key);
    if (!items.is_null() && !items.is_array()) ops::asList(items);  // fails with the shape
    return items;
}

// The `key` texts of the object elements of a list; other elements are skipped.
std::vector<QString> namesOf(const Json& data, const char* list, const char* key) {
    std::vector<QString> out;
    for (const Json& item : optionalList(data, list)) {
        if (!item.is_object()) continue;
        const auto it = item.find(key);
        if (it != item.end() && it->is_string())
            out.push_back(QString::fromStdString(it->get<std::string>()));
    }
    return out;
}

// Elements that are not maps are skipped.
std::vector<MachinePayload> readMachines(const Json& data) {
    return ops::readFilteredList<MachinePayload>(optionalList(data, "machines"));
}

Json agent(const QString& agentId) {
    return Payload().put("agentId", agentId);
}

}  // namespace

TerminalOpened TerminalOpened::fromJson(const Json& json) {
    const Json& m = ops::asMap(json);
    return {textOr(m, "sessionId"), textOr(m, "name"), textOr(m, "shell")};
}

MachineTerminalHolders MachineTerminalHolders::fromJson(const Json& json) {
    const Json& m = ops::asMap(json);
    MachineTerminalHolders out;
    const Json& owner = ops::field(m, "owner");
    if (owner.is_object()) {
        const auto it = owner.find("username");
        if (it != owner.end() && it->is_string()) out.owner = QString::fromStdString(it->get<std::string>());
    }
    out.roles = namesOf(m, "roles", "name");
    out.members = namesOf(m, "members", "username");
    return out;
}

const state::Provider<MachineOps> machineOpsProvider = ops::areaProvider<MachineOps>("machineOpsProvider");

// ---- machines

QCoro::Task<std::vector<MachinePayload>> MachineOps::listMachines(QString serverId,
                                                                  std::optional<QString> controlId) const {
    return request(QStringLiteral("control:machine:list"),
                   Payload().put("serverId", serverId).putIfGiven("controlId", controlId), &readMachines);
}

QCoro::Task<MachinePairingCode> MachineOps::machinePairingCode(QString serverId) const {
    return request(QStringLiteral("control:machine:code"), Payload().put("serverId", serverId),
                   &ops::readRecord<MachinePairingCode>);
}

QCoro::Task<MachinePayload> MachineOps::renameMachine(QString agentId, QString name) const {
    return request(QStringLiteral("control:machine:rename"),
                   Payload().put("agentId", agentId).put("name", name), &ops::readRecord<MachinePayload>);
}

QCoro::Task<Json> MachineOps::removeMachine(QString agentId, QString name) const {
    return ack(QStringLiteral("control:machine:remove"), Payload().put("agentId", agentId).put("name", name));
}

QCoro::Task<MachineMetricsPayload> MachineOps::machineMetrics(QString agentId, QString range) const {
    return request(QStringLiteral("control:machine:metrics"),
                   Payload().put("agentId", agentId).put("range", range),
                   &ops::readRecord<MachineMetricsPayload>);
}

QCoro::Task<std::optional<MachineSample>> MachineOps::watchMachine(QString agentId) const {
    return request(QStringLiteral("control:machine:watch"), agent(agentId),
                   &ops::recordIfAnyAt<MachineSample, "last">);
}

QCoro::Task<Json> MachineOps::leaveMachine(QString agentId) const {
    return ack(QStringLiteral("control:machine:leave"), agent(agentId));
}

QCoro::Task<MachinePayload> MachineOps::setMachineControls(QString agentId, QStringList controlIds) const {
    return request(QStringLiteral("control:machine:controls"),
                   Payload().put("agentId", agentId).put("controlIds", controlIds),
                   &ops::readRecord<MachinePayload>);
}

QCoro::Task<MachineTerminalHolders> MachineOps::machineTerminalHolders(QString controlId) const {
    return request(QStringLiteral("control:machine:holders"), Payload().put("controlId", controlId),
                   &MachineTerminalHolders::fromJson);
}

// ---- terminals

QCoro::Task<TerminalOpened> MachineOps::terminalOpen(QString agentId, int cols, int rows) const {
    return request(QStringLiteral("control:term:open"),
                   Payload().put("agentId", agentId).put("cols", cols).put("rows", rows),
                   &TerminalOpened::fromJson, 25s);
}

void MachineOps::terminalResize(const QString& sessionId, int cols, int rows) const {
    emit(QStringLiteral("control:term:resize"),
         Payload().put("sessionId", sessionId).put("cols", cols).put("rows", rows));
}

QCoro::Task<> MachineOps::terminalClose(QString sessionId) const {
    return requestNone(QStringLiteral("control:term:close"), Payload().put("sessionId", sessionId));
}

void MachineOps::terminalInput(const QString& sessionId, const QString& text) const {
    if (sessionId.isEmpty() || text.isEmpty()) return;
    // A buffered keystroke would reach the remote shell whenever the socket comes back, out of the user's
    // sight: input is for a live connection only (a disposed client is never connected).
    if (!terminalInputBytes(sessionId, text.toUtf8())) {
        throw GatewayNotConnected(QStringLiteral("Socket not connected: control:term:input"));
    }
}

bool MachineOps::terminalInputBytes(const QString& sessionId, const QByteArray& bytes) const {
    if (sessionId.isEmpty() || bytes.isEmpty()) return true;
    if (!connected()) return false;
    const QString event = QStringLiteral("control:term:input");
    for (qsizetype at = 0; at < bytes.size(); at += kInputChunk) {
        const QByteArray chunk = bytes.mid(at, kInputChunk).toBase64();
        emit(event, Payload().put("sessionId", sessionId).put("data", QString::fromLatin1(chunk)));
    }
    return true;
}

}  // namespace talemo::net
