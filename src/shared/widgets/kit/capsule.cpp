#include "shared/widgets/kit/capsule.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>

#include "shared/widgets/kit/tokens.h"

namespace talemo::ui {

Capsule::Capsule(QWidget* parent, qreal radius) : QWidget(parent), radius_(radius) {}

void Capsule::setField(QWidget* field) {
    if (field_) field_->removeEventFilter(this);
    field_ = field;
    if (field_) field_->installEventFilter(this);
    update();
}

void Capsule::setTopInset(int inset) {
    topInset_ = inset;
    update();
}

bool Capsule::focusedLook() const {
    return field_ && field_->hasFocus();
}

void Capsule::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tokens& t = tokensOf(this);
    const QRectF box = QRectF(rect()).adjusted(0.5, topInset_ + 0.5, -0.5, -0.5);
    const qreal radius = std::min<qreal>(radius_, box.height() / 2);
    p.setBrush(t.surface);
    p.setPen(QPen(focusedLook() ? t.accent : t.divider, 1));
    p.drawRoundedRect(box, radius, radius);
}

bool Capsule::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

}  // namespace talemo::ui
