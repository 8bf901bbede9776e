#pragma once

// The context menu of a safe's row: pin or unpin, and delete (after asking, with the safes' own
// confirmation).

#include <QCoroTask>
#include <QPoint>
#include <QRectF>
#include <optional>

#include "core/contracts/social.gen.h"

class QWidget;

namespace talemo::ui {
class Layer;
}  // namespace talemo::ui

namespace talemo::home {

// At the pointer or beside a rectangle (global), 240 wide, titled with the safe's title as a phone sheet
// (keys "safe-menu:pin" / "safe-menu:unpin", "safe-menu:delete"). Returns the menu's layer.
ui::Layer* showSafeContextMenu(QWidget* context, const contracts::DmPayload& safe,
                               std::optional<QPoint> globalPosition, std::optional<QRectF> anchorRect = {});

}  // namespace talemo::home
