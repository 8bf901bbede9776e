#pragma once

// The on-screen part of a card block of a message row (the card itself is painted with the row): it
// carries the card's buttons and keys, and follows the card's lookup. A subclass shows its state in
// `refresh`, which runs when the lookup answers (if the widget still shows that card) and on a resize.

#include <QPointer>
#include <QResizeEvent>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <functional>

#include "features/chat/list/cards/card_frame.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::chat {

class CardLiveWidget : public QWidget {
public:
    explicit CardLiveWidget(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TranslucentBackground);
        marker_ = new QWidget(this);
        marker_->setAttribute(Qt::WA_TransparentForMouseEvents);
        marker_->hide();
        // The card's frame as a widget of its own (it paints nothing: the list paints the frame).
        box_ = new QWidget(this);
        box_->setAttribute(Qt::WA_TransparentForMouseEvents);
        box_->setAttribute(Qt::WA_NoSystemBackground);
        box_->lower();
    }

protected:
    // Shows the card of a new binding: `request` starts (or joins) the lookup and calls its argument when
    // the answer is there; an answer for an earlier binding is ignored.
    void follow(const std::function<void(std::function<void()> answered)>& request) {
        ++generation_;
        request(answeredNow());
        refresh();
    }
    // The callback that repaints this binding's card when its lookup answers.
    std::function<void()> answeredNow() {
        QPointer<CardLiveWidget> self(this);
        const int generation = generation_;
        return [self, generation] {
            if (!self || self->generation_ != generation) return;
            self->refresh();
            self->repaintCard();
        };
    }
    // Ends the binding: answers still on their way are ignored.
    void release() { ++generation_; }
    // The painted card under this widget is painted again.
    void repaintCard() {
        if (QWidget* list = parentWidget()) list->update(geometry());
    }
    // A hidden child whose key names the card's state ("invite-card-invalid:…"; empty: none). It stays
    // hidden, so that naming a state never shows or hides a widget over the list.
    void setMarker(const QString& key) { marker_->setObjectName(key); }
    // The key of the card's frame ("invite-card-box", "contact-card-box").
    void setBoxKey(const QString& key) { box_->setObjectName(key); }

    virtual void refresh() = 0;
    void resizeEvent(QResizeEvent*) override {
        box_->setGeometry(rect());
        refresh();
    }

private:
    QWidget* marker_;
    QWidget* box_;
    int generation_ = 0;
};

// A card block of a message row whose on-screen part is `Widget` (which binds to the block, `Self`): its
// size (the card width offered, at most 380; the phone's action row under the body) and the live widget.
template <class Widget, class Self>
class CardBlock : public ui::RowBlock {
public:
    CardBlock(QString liveKind, bool phone) : liveKind_(std::move(liveKind)), phone_(phone) {}

    bool phone() const { return phone_; }
    void setPhone(bool phone) { phone_ = phone; }

    QSize sizeFor(int width) const override {
        return {std::min(std::max(0, width), cards::kCardMax), cards::cardHeight(phone_, true)};
    }
    QString liveKind() const override { return liveKind_; }
    QWidget* createLive(QWidget* parent) const override { return new Widget(parent); }
    void bindLive(QWidget* widget) const override {
        if (auto* w = dynamic_cast<Widget*>(widget)) w->bind(static_cast<const Self&>(*this));
    }
    void unbindLive(QWidget* widget) const override {
        if (auto* w = dynamic_cast<Widget*>(widget)) w->unbind();
    }

protected:
    QString liveKind_;
    bool phone_;
};

}  // namespace talemo::chat
