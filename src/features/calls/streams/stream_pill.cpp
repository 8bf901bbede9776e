#include "features/calls/streams/stream_pill.h"

#include <QPainter>

#include "features/calls/streams/stream_screens_metrics.h"

namespace talemo::calls {

namespace {

QFont pillFont(const QFont& base, int px) {
    QFont f = base;
    f.setPixelSize(px);
    f.setWeight(QFont::DemiBold);
    return f;
}

}  // namespace

StreamPill::StreamPill(const QString& key, QWidget* parent) : QAbstractButton(parent) {
    setObjectName(key);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void StreamPill::setLook(Look look) {
    look_ = std::move(look);
    setText(look_.label);
    setAccessibleName(look_.label);
    const QFontMetrics fm(pillFont(font(), look_.textPx));
    int w = 0;
    if (look_.icon) w += look_.iconSize;
    using M = StreamPillMetrics;
    if (!look_.label.isEmpty()) w += (look_.icon ? M::iconGap : 0) + fm.horizontalAdvance(look_.label);
    w += look_.label.isEmpty() ? (look_.height - look_.iconSize) : M::labelPadding;
    setFixedSize(std::max(w, look_.height), look_.height);
    update();
}

void StreamPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = look_.fill;
    if (isDown())
        fill = fill.lighter(150);
    else if (underMouse())
        fill = fill.lighter(130);
    if (!isEnabled()) p.setOpacity(0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), look_.radius, look_.radius);
    const QFont f = pillFont(font(), look_.textPx);
    const QFontMetrics fm(f);
    const int textW = look_.label.isEmpty() ? 0 : fm.horizontalAdvance(look_.label);
    const int content =
        (look_.icon ? look_.iconSize : 0) + (look_.icon && textW ? StreamPillMetrics::iconGap : 0) + textW;
    qreal x = (width() - content) / 2.0;
    if (look_.icon) {
        ui::paintAppIcon(p, QRectF(x, (height() - look_.iconSize) / 2.0, look_.iconSize, look_.iconSize),
                         *look_.icon, look_.iconSize, look_.ink);
        x += look_.iconSize + (textW ? StreamPillMetrics::iconGap : 0);
    }
    if (textW) {
        p.setFont(f);
        p.setPen(look_.ink);
        p.drawText(QRectF(x, 0, textW + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, look_.label);
    }
}

void StreamPill::enterEvent(QEnterEvent* event) {
    update();
    QAbstractButton::enterEvent(event);
}

void StreamPill::leaveEvent(QEvent* event) {
    update();
    QAbstractButton::leaveEvent(event);
}

}  // namespace talemo::calls
