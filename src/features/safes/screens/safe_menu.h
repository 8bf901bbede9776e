#pragma once

// The context menu of a safe (its row in the home sidebar, the more button of its header): pin or unpin
// (not from the header), and delete (after asking, with the safes' own confirmation).

#include <QCoroTask>
#include <QPoint>
#include <QRectF>
#include <optional>

#include "core/contracts/social.gen.h"

class QWidget;

namespace talemo::ui {
class Layer;
}  // namespace talemo::ui

namespace talemo::safes {

// At the pointer or beside a rectangle (global), 240 wide, titled with the safe's title as a phone sheet
// (keys "safe-menu:pin" / "safe-menu:unpin", "safe-menu:delete"; no pin item from the header). Returns the
// menu's layer.
ui::Layer* showSafeContextMenu(QWidget* context, const contracts::DmPayload& safe,
                               std::optional<QPoint> globalPosition, std::optional<QRectF> anchorRect = {},
                               bool header = false);

}  // namespace talemo::safes
