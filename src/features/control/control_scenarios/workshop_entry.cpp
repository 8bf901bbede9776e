#include "features/control/control_scenarios/workshop_entry.h"

namespace talemo::control {

state::Plug<void(QWidget* from, QString channelId, std::optional<QString> itemId)> workshopOpener;
state::Plug<QWidget*(QString channelId, bool canManage, QWidget* parent)> workshopSuggestionsMaker;
WorkshopActions workshopActions;

}  // namespace talemo::control
