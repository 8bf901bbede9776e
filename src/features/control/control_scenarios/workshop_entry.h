#pragma once

// Where a control's scenarios reach the workshop, whose screens are built above them: the workshop's
// screens register how they open and how the empty list's suggestions strip is made, at start.

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace talemo::control {

using WorkshopOpener = std::function<void(QWidget* from, QString channelId, std::optional<QString> itemId)>;
// The strip of suggested packages for an empty scenario list (none: nothing is shown).
using WorkshopSuggestionsMaker = std::function<QWidget*(QString channelId, bool canManage, QWidget* parent)>;

void setWorkshopEntry(WorkshopOpener opener, WorkshopSuggestionsMaker suggestions);
// Opens the workshop for the control; nothing without a registered opener.
void openWorkshopFrom(QWidget* from, const QString& channelId, std::optional<QString> itemId = std::nullopt);
bool workshopEntryRegistered();
QWidget* makeWorkshopSuggestions(const QString& channelId, bool canManage, QWidget* parent);

}  // namespace talemo::control
