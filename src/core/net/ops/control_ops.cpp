// Typed operations: controls, their blocks, the live feed, the console, connections and the journal.
#include "core/net/ops/control_ops.h"

#include "core/contracts/control/control.gen.h"
#include "core/contracts/control/control_run.gen.h"
#include "core/contracts/server.gen.h"
#include "core/net/gateway/gateway_ops.h"
#include "core/net/ops/control_results.gen.h"

namespace talemo::net {

using namespace std::chrono_literals;
using namespace contracts;
using ops::Payload;

namespace {

Json connection(const QString& channelId, const QString& kind) {
    return Payload().put("channelId", channelId).put("kind", kind);
}

// A reply that is not a map is an empty page.
ControlJournalPage readJournalPage(const Json& data) {
    if (!data.is_object()) return {};
    return ControlJournalPage::fromJson(data);
}

// None only when the data's "ok" is exactly true; otherwise its "error" text, or "control_error".
std::optional<QString> readCreateCheck(const Json& data) {
    if (data.is_object()) {
        const auto ok = data.find("ok");
        if (ok != data.end() && ok->is_boolean() && ok->get<bool>()) return std::nullopt;
        const auto error = data.find("error");
        if (error != data.end() && error->is_string())
            return QString::fromStdString(error->get<std::string>());
    }
    return QStringLiteral("control_error");
}

// A header of an HTTP connection as the connection operation sends it: the value only when there is one.
Json headerWire(const ControlConnectionHeader& header) {
    return Payload().put("name", header.name).putIfGiven("value", header.value);
}

}  // namespace

const state::Provider<ControlOps> controlOpsProvider = ops::areaProvider<ControlOps>("controlOpsProvider");

QCoro::Task<ControlPayload> ControlOps::getControl(QString channelId) {
    return request(QStringLiteral("control:get"), ops::channel(channelId), &ops::readRecord<ControlPayload>);
}

QCoro::Task<> ControlOps::renameControl(QString channelId, QString name) {
    return requestNone(QStringLiteral("control:rename"),
                       Payload().put("channelId", channelId).put("name", name));
}

QCoro::Task<std::optional<QString>> ControlOps::checkCreateControl(QString serverId) {
    return request(QStringLiteral("control:create:check"), Payload().put("serverId", serverId),
                   &readCreateCheck);
}

QCoro::Task<ChannelPayload> ControlOps::duplicateControl(QString channelId, QString name,
                                                         std::optional<QString> categoryId,
                                                         bool withConnections, bool withAccess,
                                                         bool withScenarios, std::optional<QString> block,
                                                         bool withoutBlocks) {
    Payload payload;
    payload.put("channelId", channelId)
        .put("name", name)
        .putIfGiven("categoryId", categoryId)
        .put("withConnections", withConnections)
        .put("withAccess", withAccess)
        .put("withScenarios", withScenarios);
    // A gateway without control blocks gets no block key at all; otherwise none means no block.
    if (!withoutBlocks) payload.putOrNull("block", block);
    return request(QStringLiteral("control:duplicate"), payload, &ops::readRecord<ChannelPayload>);
}

QCoro::Task<> ControlOps::setControlBlock(QString serverId, QStringList channelIds,
                                          std::optional<QString> block) {
    return requestNone(
        QStringLiteral("control:block:set"),
        Payload().put("serverId", serverId).put("channelIds", channelIds).putOrNull("block", block));
}

QCoro::Task<std::vector<ControlFeedLine>> ControlOps::controlFeedHistory(QString channelId) {
    return request(QStringLiteral("control:feed:history"), ops::channel(channelId),
                   &ops::readTolerantListAt<ControlFeedLine, "lines">);
}

QCoro::Task<Json> ControlOps::leaveControlFeed(QString channelId) {
    return ack(QStringLiteral("control:feed:leave"), ops::channel(channelId));
}

QCoro::Task<Json> ControlOps::sendControlConsole(QString channelId, QString kind, QString text,
                                                 QString clientId) {
    return ack(
        QStringLiteral("control:console:send"),
        Payload().put("channelId", channelId).put("kind", kind).put("text", text).put("clientId", clientId),
        15s);
}

QCoro::Task<ControlConnectionPayload> ControlOps::setControlConnection(QString channelId, QString kind,
                                                                       std::int64_t port,
                                                                       ControlConnectionSettings settings) {
    Payload payload;
    payload.put("channelId", channelId).put("kind", kind).put("port", port);
    if (settings.clearHost) {
        payload.putNull("host");
    } else {
        payload.putIfGiven("host", settings.host);
    }
    payload.putIfGiven("password", settings.password).putIfGiven("controlHost", settings.controlHost);
    if (settings.config) payload.put("config", settings.config->json());
    if (settings.headers) {
        Json headers = Json::array();
        for (const ControlConnectionHeader& header : *settings.headers) headers.push_back(headerWire(header));
        payload.put("headers", headers);
    }
    return request(QStringLiteral("control:connection:set"), payload,
                   &ops::readRecord<ControlConnectionPayload>);
}

QCoro::Task<Json> ControlOps::removeControlConnection(QString channelId, QString kind) {
    return ack(QStringLiteral("control:connection:remove"), connection(channelId, kind));
}

QCoro::Task<ControlTestResult> ControlOps::testControlConnection(QString channelId, QString kind) {
    return request(QStringLiteral("control:connection:test"), connection(channelId, kind),
                   &ops::readRecord<ControlTestResult>, 15s);
}

QCoro::Task<ControlJournalPage> ControlOps::controlJournal(QString channelId, std::optional<QString> userId,
                                                           std::optional<QString> scenarioId,
                                                           std::optional<QString> before) {
    return request(QStringLiteral("control:journal:list"),
                   Payload()
                       .put("channelId", channelId)
                       .putIfGiven("userId", userId)
                       .putIfGiven("scenarioId", scenarioId)
                       .putIfGiven("before", before),
                   &readJournalPage);
}

}  // namespace talemo::net
