#pragma once

// A card over the window (a pop-over, a centred dialog card, a bottom sheet): a layer whose card is placed
// by the layer's own rule whenever the window changes size, the layer shows, or the card's layout asks for
// it; a press on the layer outside the card closes it. With a look set, the layer draws the card's ring
// shadow under it and, with a fill, its rounded box with a 1 px border. With a backdrop, the layer's whole
// area is filled under the card; a layer may also stand as a backdrop alone, with no card, placing its own
// widgets in placeAround().

#include <QColor>
#include <QPointer>
#include <QRect>
#include <optional>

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
    // Where the card goes in the layer (never asked of a layer without a card).
    virtual QRect placeCard(QWidget& card) = 0;
    // Places the layer's other widgets, after the card (whenever the card is placed, and without a card
    // when the layer is placed).
    virtual void placeAround() {}
    // Places the card now.
    void place();
    // Whether a press that reaches the layer at `at` closes it: outside the card.
    virtual bool pressCloses(QPoint at) const;
    // A press on the layer that closes it: closes the layer.
    virtual void pressedOutside() { close(); }

    // The colour the layer's whole area is filled with under the card.
    void setBackdrop(QColor colour) { backdrop_ = colour; }
    void paintBackdrop(QPainter& painter) const;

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
    std::optional<QColor> backdrop_;
    qreal radius_ = 0;
    CardFill fill_ = CardFill::none;
    bool looks_ = false;
};

}  // namespace talemo::ui
