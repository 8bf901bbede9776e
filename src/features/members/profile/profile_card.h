#pragma once

// The profile card: a small floating card that shows a person (banner, avatar, name and tag, status,
// roles, the actions on the person) next to an anchor or next to the pointer.

#include <QCoroTask>
#include <QPointF>
#include <QRectF>
#include <optional>

#include "core/contracts/user.gen.h"

class QWidget;

namespace talemo::ui {
class Layer;
}

namespace talemo::members {

// Opens the card on the window of `context`: beside `anchor` (global, 8 apart; on its left side when
// `preferLeft` and that fits, else on its right, and the other way round without `preferLeft`) or,
// without one, 12 to the left of `position`. Route name "profile-card-route".
ui::Layer* openProfileCard(QWidget* context, std::optional<QRectF> anchor, QPointF position,
                           contracts::ServerMemberPayload member, bool preferLeft = true);
// The same, completing when the card closes.
QCoro::Task<> showProfileCard(QWidget* context, std::optional<QRectF> anchor, QPointF position,
                              contracts::ServerMemberPayload member, bool preferLeft = true);

}  // namespace talemo::members
