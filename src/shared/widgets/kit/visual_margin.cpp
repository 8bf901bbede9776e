#include "shared/widgets/kit/visual_margin.h"

#include <QEvent>
#include <QPainter>

namespace talemo::ui {

VisualMargin::VisualMargin(QWidget* target, QMargins margins, Paint paint)
    : QWidget(target->parentWidget() ? target->parentWidget() : target),
      target_(target),
      margins_(margins),
      paint_(std::move(paint)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    target->installEventFilter(this);
    follow();
    // A child made under a shown parent stays hidden until shown: show it with a shown target.
    if (target->isVisible()) show();
}

void VisualMargin::follow() {
    if (!target_) return;
    // On the target's parent when it has one (so it can paint outside the target), else on the target.
    QWidget* host = target_->parentWidget() ? target_->parentWidget() : target_.data();
    if (parentWidget() != host) {
        const bool shown = isVisibleTo(parentWidget());
        setParent(host);
        setVisible(shown);
    }
    const QRect box = host == target_ ? target_->rect() : target_->geometry();
    setGeometry(box.marginsAdded(margins_));
    raise();
}

void VisualMargin::paintEvent(QPaintEvent*) {
    if (!target_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paint_(painter, QRectF(margins_.left(), margins_.top(), target_->width(), target_->height()));
}

bool VisualMargin::eventFilter(QObject* watched, QEvent* event) {
    if (watched == target_) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::ParentChange:
            case QEvent::ZOrderChange:
                follow();
                break;
            case QEvent::Show:  // a decoration made while its target was hidden shows with it
                follow();
                show();
                break;
            case QEvent::Hide:
                hide();
                break;
            default:
                break;
        }
    }
    return false;
}

}  // namespace talemo::ui
