#pragma once

// The install dialog: puts the current version of a package into controls of the open server. Each slot of
// the package is mapped to a control that can take it (or the reasons why none can are shown), the
// package's settings are answered, and the install makes the scenarios (switched off) and shows the
// installed toast.

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

#include "core/contracts/workshop.gen.h"

class QWidget;

namespace talemo::control {

// `originId`: the control the workshop was opened from. The install's result, or none when closed without.
QCoro::Task<std::optional<contracts::WorkshopInstallResult>> showWorkshopInstallDialog(
    QWidget* context, QString originId, std::shared_ptr<const contracts::WorkshopItemPage> page);

}  // namespace talemo::control
