#pragma once

// The publish dialog: turns scenarios of the user's controls into a workshop item, a new one or a new
// version of one of the user's own. Opened for one scenario (its row menu, the editor's header) or as a set
// picked from every control of the open server that the user manages.

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/contracts/workshop.gen.h"

class QWidget;

namespace talemo::control {

// The server's answer when publishing succeeded; none when the dialog was closed without.
QCoro::Task<std::optional<contracts::WorkshopPublishResult>> showWorkshopPublishDialog(
    QWidget* context, QString channelId, QStringList scenarioIds = {}, bool set = false);

}  // namespace talemo::control
