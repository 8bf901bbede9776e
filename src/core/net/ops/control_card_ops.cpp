// Typed operations: control cards, pinned scenario buttons, rights and access levels, quick commands.
#include "core/net/ops/control_card_ops.h"

#include "core/contracts/control/control.gen.h"
#include "core/contracts/control/control_card.gen.h"
#include "core/contracts/control/control_pin.gen.h"
#include "core/contracts/control/control_scenario.gen.h"
#include "core/json/codec.h"
#include "core/net/gateway/gateway_ops.h"
#include "core/net/ops/control_card_results.gen.h"

namespace talemo::net {

using namespace std::chrono_literals;
using namespace contracts;
using ops::Payload;

namespace {

Json cardRef(const QString& cardId) {
    return Payload().put("cardId", cardId);
}

// The rights rows the server stored; a reply of any other shape has none.
std::vector<ControlRightsRow> readRightsRows(const Json& data) {
    if (!data.is_object()) return {};
    return ops::readFilteredList<ControlRightsRow>(ops::field(data, "rows"));
}

QSet<QString> readPressable(const Json& data) {
    QSet<QString> out;
    if (!data.is_object()) return out;
    for (const QString& id : ops::textElements(ops::field(data, "runs"))) out.insert(id);
    return out;
}

// One pin as "control:pins:set" sends it: a single pinned scenario, or a folder (its id only once stored).
Json pinItemWire(const ControlPinItemPayload& item) {
    if (!item.folder) return Payload().putOrNull("scenarioId", item.scenarioId);
    const ControlPinFolderPayload& f = *item.folder;
    Payload folder;
    if (!f.id.isEmpty()) folder.put("id", f.id);
    folder.put("name", f.name).putOrNull("color", f.color).put("scenarioIds", f.scenarioIds);
    return Payload().put("folder", folder.json());
}

}  // namespace

const state::Provider<ControlCardOps> controlCardOpsProvider =
    ops::areaProvider<ControlCardOps>("controlCardOpsProvider");

// ---- cards

QCoro::Task<std::vector<ControlCardFull>> ControlCardOps::listControlCards(QString controlId) {
    return request(QStringLiteral("control:card:list"), Payload().put("controlId", controlId),
                   &ops::readFilteredListAt<ControlCardFull, "cards">);
}

QCoro::Task<ControlCardFull> ControlCardOps::getControlCard(QString cardId) {
    return request(QStringLiteral("control:card:get"), cardRef(cardId), &ops::readRecord<ControlCardFull>);
}

QCoro::Task<ControlCardFull> ControlCardOps::saveControlCard(QString controlId, json::Object card) {
    return request(QStringLiteral("control:card:save"),
                   Payload().put("controlId", controlId).put("card", card.json()),
                   &ops::readRecord<ControlCardFull>);
}

QCoro::Task<ControlCardFull> ControlCardOps::enableControlCard(QString cardId, bool enabled) {
    return request(QStringLiteral("control:card:enable"),
                   Payload().put("cardId", cardId).put("enabled", enabled),
                   &ops::readRecord<ControlCardFull>);
}

QCoro::Task<> ControlCardOps::deleteControlCard(QString cardId, bool scenarios) {
    return requestNone(QStringLiteral("control:card:delete"),
                       Payload().put("cardId", cardId).put("scenarios", scenarios));
}

QCoro::Task<> ControlCardOps::refreshControlCard(QString cardId) {
    return requestNone(QStringLiteral("control:card:refresh"), cardRef(cardId));
}

QCoro::Task<QString> ControlCardOps::pressControlCard(QString cardId, QString buttonId, json::Object inputs) {
    return request(QStringLiteral("control:card:press"),
                   Payload().put("cardId", cardId).put("buttonId", buttonId).put("inputs", inputs.json()),
                   &ops::textFormAt<"runId">);
}

QCoro::Task<ControlCardPreview> ControlCardOps::previewControlCard(QString controlId,
                                                                   json::List<ControlCardField> fields,
                                                                   QString sample,
                                                                   std::optional<ControlCardParse> parse) {
    return request(QStringLiteral("control:card:preview"),
                   Payload()
                       .put("controlId", controlId)
                       .put("fields", fields)
                       .put("sample", sample)
                       .putIfGiven("parse", parse),
                   &ops::readRecord<ControlCardPreview>);
}

QCoro::Task<ControlCardSample> ControlCardOps::sampleControlCard(QString controlId, QString connection,
                                                                 QString command,
                                                                 std::optional<QString> scenarioId) {
    Payload payload;
    payload.put("controlId", controlId);
    if (scenarioId) {
        payload.put("scenarioId", *scenarioId);
    } else {
        payload.put("connection", connection).put("command", command);
    }
    // Running a scenario for the sample takes longer than one console command.
    return request(QStringLiteral("control:card:sample"), payload, &ops::readRecord<ControlCardSample>,
                   scenarioId ? 32s : 25s);
}

void ControlCardOps::watchControlCards(const QString& conversationId) {
    emit(QStringLiteral("control:card:watch"), Payload().put("conversationId", conversationId));
}

QCoro::Task<QSet<QString>> ControlCardOps::pressableScenarios(QString channelId) {
    return request(QStringLiteral("control:scenario:mine"), Payload().put("channelId", channelId),
                   &readPressable);
}

// ---- pins

QCoro::Task<ControlPinsPayload> ControlCardOps::getControlPins() {
    return request(QStringLiteral("control:pins:get"), Payload(), &ops::readRecord<ControlPinsPayload>);
}

QCoro::Task<ControlPinsPayload> ControlCardOps::setControlPins(json::List<ControlPinItemPayload> items) {
    Json wire = Json::array();
    for (const ControlPinItemPayload& item : items) wire.push_back(pinItemWire(item));
    return request(QStringLiteral("control:pins:set"), Payload().put("items", wire),
                   &ops::readRecord<ControlPinsPayload>);
}

// ---- rights, access and quick commands

QCoro::Task<Json> ControlCardOps::setControlAccess(QString channelId, QString roleId, QString level) {
    return ack(QStringLiteral("control:access:set"),
               Payload().put("channelId", channelId).put("roleId", roleId).put("level", level));
}

QCoro::Task<std::vector<ControlRightsRow>> ControlCardOps::setControlRights(
    QString channelId, json::List<ControlRightsRow> rows) {
    return request(QStringLiteral("control:rights:set"),
                   Payload().put("channelId", channelId).put("rows", rows), &readRightsRows);
}

QCoro::Task<std::vector<ControlRightsRow>> ControlCardOps::setScenarioRights(
    QString channelId, QString scenarioId, json::List<ControlRightsRow> rows) {
    return request(QStringLiteral("control:scenario:rights:set"),
                   Payload().put("channelId", channelId).put("scenarioId", scenarioId).put("rows", rows),
                   &readRightsRows);
}

QCoro::Task<ControlRolePreview> ControlCardOps::controlRolePreview(QString channelId, QString roleId) {
    return request(QStringLiteral("control:rights:preview"),
                   Payload().put("channelId", channelId).put("roleId", roleId),
                   &ops::readRecord<ControlRolePreview>);
}

QCoro::Task<std::vector<ControlQuickCommand>> ControlCardOps::setControlQuickCommands(
    QString channelId, json::List<ControlQuickCommand> commands) {
    return request(QStringLiteral("control:quick:set"),
                   Payload().put("channelId", channelId).put("commands", commands),
                   &ops::readFilteredListAt<ControlQuickCommand, "quickCommands">);
}

}  // namespace talemo::net
