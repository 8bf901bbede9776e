// Typed operations: paired machines and remote terminal sessions.
#include <QByteArray>

#include "core/net/gateway_ops.h"

namespace talemo::net {

using namespace std::chrono_literals;
using ops::Payload;

namespace {

constexpr qsizetype kInputChunk = 12288;

QString textOr(const Json& map, const char* key) {
    const auto it = map.find(key);
    return it != map.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// The `key` texts of the object elements of a list (absent or null: none; not a list: a type failure).
QStringList namesOf(const Json& data, const char* list, const char* key) {
    const Json& items = ops::field(data, list);
    if (items.is_null()) return {};
    if (!items.is_array()) ops::asList(items);  // fails with the list shape
    QStringList out;
    for (const Json& item : items) {
        if (!item.is_object()) continue;
        const auto it = item.find(key);
        if (it != item.end() && it->is_string()) out.push_back(QString::fromStdString(it->get<std::string>()));
    }
    return out;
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

QCoro::Task<TerminalOpened> GatewayClient::terminalOpen(QString agentId, int cols, int rows) {
    return request(QStringLiteral("control:term:open"),
                   Payload().put("agentId", agentId).put("cols", cols).put("rows", rows), &TerminalOpened::fromJson,
                   25s);
}

void GatewayClient::terminalResize(const QString& sessionId, int cols, int rows) {
    emit(QStringLiteral("control:term:resize"), Payload().put("sessionId", sessionId).put("cols", cols).put("rows", rows));
}

QCoro::Task<> GatewayClient::terminalClose(QString sessionId) {
    return requestNone(QStringLiteral("control:term:close"), Payload().put("sessionId", sessionId));
}

void GatewayClient::terminalInput(const QString& sessionId, const QString& text) {
    if (sessionId.isEmpty() || text.isEmpty()) return;
    const QString event = QStringLiteral("control:term:input");
    // A buffered keystroke would reach the remote shell whenever the socket comes back, out of the user's
    // sight: input is for a live connection only.
    if (!socket_ || !connected_) throw GatewayNotConnected(QStringLiteral("Socket not connected: ") + event);
    const QByteArray bytes = text.toUtf8();
    for (qsizetype at = 0; at < bytes.size(); at += kInputChunk) {
        const QByteArray chunk = bytes.mid(at, kInputChunk).toBase64();
        emit(event, Payload().put("sessionId", sessionId).put("data", QString::fromLatin1(chunk)));
    }
}

QCoro::Task<MachineTerminalHolders> GatewayClient::machineTerminalHolders(QString controlId) {
    return request(QStringLiteral("control:machine:holders"), Payload().put("controlId", controlId),
                   &MachineTerminalHolders::fromJson);
}

}  // namespace talemo::net
