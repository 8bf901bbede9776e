#include "shared/widgets/control_state_dot.h"

#include <QPainter>

#include "shared/widgets/kit/tokens.h"

namespace talemo::ui {

QColor controlStateColor(const Tokens& tokens, QStringView state) {
    if (state == u"connected") return tokens.online;
    if (state == u"connecting" || state == u"down") return tokens.idleDot;
    return tokens.step(500);
}

void paintControlStateDot(QPainter& painter, const QRectF& box, const Tokens& tokens, QStringView state) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(controlStateColor(tokens, state));
    painter.drawEllipse(box);
    painter.restore();
}

}  // namespace talemo::ui
