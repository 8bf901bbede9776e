#pragma once

// What the editor prepares on every redraw besides the layouts: the display names that node views and the
// properties panel show for the ids held in properties (scenarios, controls, webhooks, channels, cards,
// roles), and the choices the properties' pick lists offer. Both are made from what the page watches.

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/contracts/control/control_scenario.gen.h"
#include "core/contracts/server.gen.h"

namespace talemo::control {

using NamedIds = std::vector<std::pair<QString, QString>>;  // id, name; in the order shown

struct ChoiceChannel {
    QString id;
    QString name;
    bool voice = false;
    bool operator==(const ChoiceChannel&) const = default;
};

struct PropChoices {
    NamedIds roles;  // the server's roles but its default one, highest position first
    QString serverId;
    NamedIds cards;
    std::vector<ChoiceChannel> channels;  // text and voice, in the server's order
    NamedIds webhooks;
    // Makes a webhook and gives its id; absent while webhooks are not served.
    std::function<QCoro::Task<std::optional<QString>>()> newWebhook;
    NamedIds textChannels;
    std::vector<contracts::ControlScenarioRef> scenarios;
    QString controlId;
    QString controlName;
};

// What labels and choices are made from.
struct ChoiceSources {
    const contracts::ServerDetailPayload* server = nullptr;  // the active server, or none
    const std::vector<contracts::ControlScenarioRef>* refs = nullptr;
    NamedIds cards;
    NamedIds webhooks;
    QString controlId;
    QString controlName;
};

// Id to display name; a later source wins over an earlier one with the same id: scenario references (their
// names, then their controls' names), webhooks, channels ("# name" for a text channel, the plain name for a
// voice one), cards, roles.
QHash<QString, QString> propLabels(const ChoiceSources& from);
PropChoices propChoices(const ChoiceSources& from);

}  // namespace talemo::control
