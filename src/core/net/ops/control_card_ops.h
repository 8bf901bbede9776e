#pragma once

// Operations on a control's interactive cards (listing, editing, pressing, previewing the parsing of a
// sample, watching a conversation's cards), the user's pinned scenario buttons, the rights and access levels
// of roles on a control and on one scenario, and a control's quick commands.

#include <QSet>
#include <QString>
#include <optional>
#include <vector>

#include "core/json/list.h"
#include "core/json/map.h"
#include "core/json/value.h"
#include "core/net/gateway/gateway_area.h"
#include "core/state/provider.h"

namespace talemo::contracts {
struct ControlCardFull;
struct ControlCardField;
struct ControlCardParse;
struct ControlCardValue;
struct ControlCardSample;
struct ControlPinsPayload;
struct ControlPinItemPayload;
struct ControlRightsRow;
struct ControlRolePreview;
struct ControlQuickCommand;
}  // namespace talemo::contracts

namespace talemo::net {

// Its own results, declared in control_card_results.records: include
// "core/net/ops/control_card_results.gen.h" to use them.
struct ControlCardPreview;

class ControlCardOps : public GatewayArea {
public:
    using GatewayArea::GatewayArea;

    // ---- cards
    QCoro::Task<std::vector<contracts::ControlCardFull>> listControlCards(QString controlId);
    QCoro::Task<contracts::ControlCardFull> getControlCard(QString cardId);
    // `card`: the card object as the card editor wrote it.
    QCoro::Task<contracts::ControlCardFull> saveControlCard(QString controlId, json::Object card);
    QCoro::Task<contracts::ControlCardFull> enableControlCard(QString cardId, bool enabled);
    // `scenarios`: delete the card's own scenarios as well.
    QCoro::Task<> deleteControlCard(QString cardId, bool scenarios = true);
    QCoro::Task<> refreshControlCard(QString cardId);
    // The id of the run the press started; empty when the reply names none.
    QCoro::Task<QString> pressControlCard(QString cardId, QString buttonId, json::Object inputs);
    // `parse`: none sends no parse (the sample is read as JSON).
    QCoro::Task<ControlCardPreview> previewControlCard(QString controlId,
                                                       json::List<contracts::ControlCardField> fields,
                                                       QString sample,
                                                       std::optional<contracts::ControlCardParse> parse);
    // Samples the output of `command` over the connection of kind `connection` (25 s), or, when a scenario
    // is given, runs that scenario for the sample instead (32 s; `connection` and `command` are not sent).
    QCoro::Task<contracts::ControlCardSample> sampleControlCard(
        QString controlId, QString connection, QString command,
        std::optional<QString> scenarioId = std::nullopt);
    // A plain emit without acknowledgement; without a socket nothing is sent.
    void watchControlCards(const QString& conversationId);
    // The ids of the channel's scenarios the user may run; empty for any reply of another shape.
    QCoro::Task<QSet<QString>> pressableScenarios(QString channelId);

    // ---- pins
    QCoro::Task<contracts::ControlPinsPayload> getControlPins();
    // Stores the user's pins in this order; the stored pins come back whole.
    QCoro::Task<contracts::ControlPinsPayload> setControlPins(
        json::List<contracts::ControlPinItemPayload> items);

    // ---- rights, access and quick commands
    // `level`: an access level word ("none", "view", "buttons", "console", "edit"). The acknowledged data,
    // unread.
    QCoro::Task<Json> setControlAccess(QString channelId, QString roleId, QString level);
    // `rows`: the control's complete rights rows. The stored rows; empty for a reply of another shape.
    QCoro::Task<std::vector<contracts::ControlRightsRow>> setControlRights(
        QString channelId, json::List<contracts::ControlRightsRow> rows);
    // `rows`: the scenario's complete rights rows. Read as for setControlRights.
    QCoro::Task<std::vector<contracts::ControlRightsRow>> setScenarioRights(
        QString channelId, QString scenarioId, json::List<contracts::ControlRightsRow> rows);
    QCoro::Task<contracts::ControlRolePreview> controlRolePreview(QString channelId, QString roleId);
    QCoro::Task<std::vector<contracts::ControlQuickCommand>> setControlQuickCommands(
        QString channelId, json::List<contracts::ControlQuickCommand> commands);
};

// The area on the container's gateway port.
extern const state::Provider<ControlCardOps> controlCardOpsProvider;

}  // namespace talemo::net
