#include "features/control/cards/editor/editor_parts.h"

#include <QPainter>

#include "shared/widgets/kit/tokens.h"

namespace talemo::control {

void CardFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(this);
    p.setPen(QPen(t.divider, 1));
    p.setBrush(ui::tint(t.surface, 0.5));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
}

}  // namespace talemo::control
