#pragma once

#include <QPainter>
#include <QRectF>

#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::logs {

// The check box of the logs screens (the facet checks, the send form's parts): filled in the accent with a
// tick when on, an outline in the muted colour when off.
inline void paintLogCheckBox(QPainter& p, const QRectF& box, bool on, const ui::Tokens& t, qreal radius = 3) {
    p.setRenderHint(QPainter::Antialiasing);
    if (on) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.accent);
        p.drawRoundedRect(box, radius, radius);
        ui::paintAppIcon(p, box.adjusted(2, 2, -2, -2), ui::AppIconName::checkBold, box.width() - 3, t.bg);
    } else {
        p.setPen(QPen(t.step(500), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, radius, radius);
    }
}

}  // namespace talemo::logs
