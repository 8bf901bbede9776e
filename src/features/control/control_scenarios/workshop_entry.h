#pragma once

// Where a control's scenarios reach the workshop, whose screens are built above them: the workshop's
// screens register how they open and how the empty list's suggestions strip is made, at start.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace talemo::contracts {
struct ControlScenarioSummary;
}

namespace talemo::control {

using WorkshopOpener = std::function<void(QWidget* from, QString channelId, std::optional<QString> itemId)>;
// The strip of suggested packages for an empty scenario list (none: nothing is shown).
using WorkshopSuggestionsMaker = std::function<QWidget*(QString channelId, bool canManage, QWidget* parent)>;

void setWorkshopEntry(WorkshopOpener opener, WorkshopSuggestionsMaker suggestions);
// Opens the workshop for the control; nothing without a registered opener.
void openWorkshopFrom(QWidget* from, const QString& channelId, std::optional<QString> itemId = std::nullopt);
bool workshopEntryRegistered();
QWidget* makeWorkshopSuggestions(const QString& channelId, bool canManage, QWidget* parent);

// What a control's scenarios do with packages once the workshop's dialogs are there: publish one scenario
// or a set, update one installed scenario or all of them, and the bar that counts the offered updates.
struct WorkshopActions {
    std::function<void(QWidget* from, QString channelId, QStringList scenarioIds, bool set)> publish;
    std::function<void(QWidget* from, QString channelId, const contracts::ControlScenarioSummary& scenario)>
        update;
    std::function<void(QWidget* from, QString channelId)> updateAll;
    // The updates bar over the list (`hidden`: it listens but shows nothing).
    std::function<QWidget*(QString channelId, bool hidden, QWidget* parent)> updatesBar;
};
void setWorkshopActions(WorkshopActions actions);
// The registered actions; each may be empty.
const WorkshopActions& workshopActions();

}  // namespace talemo::control
