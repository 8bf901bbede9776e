#pragma once

// A card over the window (a pop-over, a centred dialog card, a bottom sheet): a layer whose card is placed
// by the layer's own rule whenever the window changes size, the layer shows, or the card's layout asks for
// it; a press on the layer outside the card closes it. With a look set, the layer draws the card's ring
// shadow under it and, with a fill, its rounded box with a 1 px border.

#include <QPointer>
#include <QRect>

#include "shared/widgets/kit/layers.h"

class QPainter;

namespace talemo::ui {

class PopoverCard : public Layer {
public:
    explicit PopoverCard(QString route);

protected:
    // The ground of the card's box drawn under it.
    enum class CardFill { none, surface, ground };

    // Takes `card` as the layer's card (a child of the layer), shows it and places it (once pushed).
    void setCard(QWidget* card);
    QWidget* card() const { return card_.data(); }
    // The card is placed again (after the current event) whenever `widget`'s layout asks for room.
    void followLayoutOf(QWidget* widget);
    // Where the card goes in the layer.
    virtual QRect placeCard(QWidget& card) = 0;
    // Places the card now.
    void place();
    // A press on the layer outside the card: closes the layer.
    virtual void pressedOutside() { close(); }

    // The look drawn under the card: the panel shadow of a `radius` box, and its rounded box in `fill`.
    void setCardLook(qreal radius, CardFill fill);
    void paintCardLook(QPainter& painter) const;

    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    QPointer<QWidget> card_;
    QPointer<QWidget> follows_;
    qreal radius_ = 0;
    CardFill fill_ = CardFill::none;
    bool looks_ = false;
};

}  // namespace talemo::ui
