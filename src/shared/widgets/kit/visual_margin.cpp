#include "shared/widgets/kit/visual_margin.h"

#include <QEvent>
#include <QPainter>

namespace talemo::ui {

VisualMargin::VisualMargin(QWidget* target, QMargins margins, Paint paint)
    : QWidget(target->parentWidget()), target_(target), margins_(margins), paint_(std::move(paint)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    target->installEventFilter(this);
    follow();
}

void VisualMargin::follow() {
    if (!target_) return;
    if (parentWidget() != target_->parentWidget()) setParent(target_->parentWidget());
    setGeometry(target_->geometry().marginsAdded(margins_));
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
