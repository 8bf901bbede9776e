#pragma once

// Where a control's scenarios reach the workshop, whose screens are built above them: the workshop's
// screens register how they open and how the empty list's suggestions strip is made, at start.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "core/state/plug.h"

class QWidget;

namespace talemo::contracts {
struct ControlScenarioSummary;
}

namespace talemo::control {

// Opens the workshop for the control (on the item `itemId` when given); nothing without a registered opener.
extern state::Plug<void(QWidget* from, QString channelId, std::optional<QString> itemId)> workshopOpener;
// The strip of suggested packages for an empty scenario list (none: nothing is shown).
extern state::Plug<QWidget*(QString channelId, bool canManage, QWidget* parent)> workshopSuggestionsMaker;

// What a control's scenarios do with packages once the workshop's dialogs are there: publish one scenario
// or a set, update one installed scenario or all of them, and the bar that counts the offered updates.
// Each may be unregistered.
struct WorkshopActions {
    state::Plug<void(QWidget* from, QString channelId, QStringList scenarioIds, bool set)> publish;
    state::Plug<void(QWidget* from, QString channelId, const contracts::ControlScenarioSummary& scenario)>
        update;
    state::Plug<void(QWidget* from, QString channelId)> updateAll;
    // The updates bar over the list (`hidden`: it listens but shows nothing).
    state::Plug<QWidget*(QString channelId, bool hidden, QWidget* parent)> updatesBar;
};
extern WorkshopActions workshopActions;

}  // namespace talemo::control
