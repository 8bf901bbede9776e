#include "shared/widgets/popover_card.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/surfaces.h"

namespace talemo::ui {

PopoverCard::PopoverCard(QString route) : Layer(std::move(route)) {}

void PopoverCard::setCard(QWidget* card) {
    card_ = card;
    if (card->parentWidget() != this) card->setParent(this);
    card->show();
    // A layer not yet pushed is placed when it shows.
    if (parentWidget()) place();
}

void PopoverCard::followLayoutOf(QWidget* widget) {
    follows_ = widget;
    widget->installEventFilter(this);
}

void PopoverCard::place() {
    if (!card_) {
        placeAround();
        return;
    }
    card_->setGeometry(placeCard(*card_));
    placeAround();
    update();
}

bool PopoverCard::pressCloses(QPoint at) const {
    return card_ && !card_->geometry().contains(at);
}

void PopoverCard::paintBackdrop(QPainter& painter) const {
    if (backdrop_) painter.fillRect(rect(), *backdrop_);
}

void PopoverCard::setCardLook(qreal radius, CardFill fill) {
    radius_ = radius;
    fill_ = fill;
    looks_ = true;
}

void PopoverCard::paintCardLook(QPainter& painter) const {
    if (!card_ || !looks_) return;
    const Tokens& t = tokensOf(this);
    const QRectF box(card_->geometry());
    paintRingShadow(painter, box, radius_, t.panelShadow);
    if (fill_ == CardFill::none) return;
    paintRoundedBox(painter, box.adjusted(0.5, 0.5, -0.5, -0.5), radius_,
                    fill_ == CardFill::surface ? t.surface : t.bg, t.step(800));
}

bool PopoverCard::eventFilter(QObject* watched, QEvent* event) {
    if (follows_ && watched == follows_ && event->type() == QEvent::LayoutRequest)
        QTimer::singleShot(0, this, [this] { place(); });
    return Layer::eventFilter(watched, event);
}

void PopoverCard::paintEvent(QPaintEvent*) {
    if (!backdrop_ && (!card_ || !looks_)) return;
    QPainter p(this);
    paintBackdrop(p);
    if (!card_ || !looks_) return;
    p.setRenderHint(QPainter::Antialiasing);
    paintCardLook(p);
}

void PopoverCard::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (pressCloses(event->position().toPoint())) pressedOutside();
}

void PopoverCard::resizeEvent(QResizeEvent*) {
    place();
}

void PopoverCard::showEvent(QShowEvent*) {
    place();
}

}  // namespace talemo::ui
