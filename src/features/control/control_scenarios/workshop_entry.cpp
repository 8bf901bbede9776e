#include "features/control/control_scenarios/workshop_entry.h"

namespace talemo::control {

namespace {
WorkshopOpener& opener() {
    static WorkshopOpener fn;
    return fn;
}
WorkshopSuggestionsMaker& suggestionsMaker() {
    static WorkshopSuggestionsMaker fn;
    return fn;
}
WorkshopActions& actions() {
    static WorkshopActions all;
    return all;
}
}  // namespace

void setWorkshopActions(WorkshopActions all) {
    actions() = std::move(all);
}

const WorkshopActions& workshopActions() {
    return actions();
}

void setWorkshopEntry(WorkshopOpener open, WorkshopSuggestionsMaker suggestions) {
    opener() = std::move(open);
    suggestionsMaker() = std::move(suggestions);
}

void openWorkshopFrom(QWidget* from, const QString& channelId, std::optional<QString> itemId) {
    if (opener()) opener()(from, channelId, std::move(itemId));
}

bool workshopEntryRegistered() {
    return static_cast<bool>(opener());
}

QWidget* makeWorkshopSuggestions(const QString& channelId, bool canManage, QWidget* parent) {
    return suggestionsMaker() ? suggestionsMaker()(channelId, canManage, parent) : nullptr;
}

}  // namespace talemo::control
