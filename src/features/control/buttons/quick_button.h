#pragma once

// A quick button: one RCON command with fields in braces, turned into a whole button scenario graph, and
// the command read back out of a graph for a button's tooltip.

#include <QString>
#include <QStringList>
#include <optional>

#include "features/control/scenario_graph.h"

namespace talemo::control {

// The field names of a command in order of first appearance, each once, reserved pin names left out.
QStringList quickButtonFields(const QString& command);
// With fields, the first brace group that is not one of them ("{0}", "{in}", "{a b}"): the text formatter
// would fill or break it, so such a command is refused. None without fields or without such a group.
std::optional<QString> quickButtonStrayGroup(const QString& command);

struct QuickButtonFlags {
    bool confirm = false;
    // The answer goes back to the person who pressed (card buttons); ignored with an answer channel.
    bool presser = false;
};

ScenarioGraph quickButtonGraph(const std::optional<QString>& channelId, const QString& channelName,
                               const QString& command, const QString& failedText, const QString& label,
                               QuickButtonFlags flags = {});

// The variable that holds the answer channel, named after the channel and clear of the fields.
QString quickButtonChannelVariable(const QString& channelName, const QStringList& fields);

// The command of the first RCON node with its fields back in braces, or none.
std::optional<QString> firstRconCommand(const ScenarioGraph& graph);

}  // namespace talemo::control
