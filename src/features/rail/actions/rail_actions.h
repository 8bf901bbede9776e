#pragma once

// What the user does to the rail as a whole: every layout change goes through editRail, which explains a
// failed save with a toast, and a folder's servers are marked read in one go.

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>

#include "features/rail/rail_rules.h"

namespace talemo::state {
class ProviderContainer;
}  // namespace talemo::state

namespace talemo::rail {

// The joined servers in server-list order.
QStringList joinedServerIds(state::ProviderContainer& container);

// Saves `change` of the layout; true when it was saved or changed nothing. A failure logs a warning, shows
// the toast with the text of `orElse` and yields false; the rail then shows the backend's layout again.
QCoro::Task<bool> editRail(state::ProviderContainer* container, std::function<RailLayout(RailLayout)> change,
                           QString orElse = QStringLiteral("folders.saveFailed"));

// Reads every unread channel and every unread notification of those servers: at most four channel
// acknowledgements in flight, the notifications in one request alongside.
QCoro::Task<> markServersRead(state::ProviderContainer* container, QStringList serverIds);

}  // namespace talemo::rail
