#pragma once

// The server rail: the narrow column at the left edge of the desktop shell. Top to bottom: the home coin,
// the direct chats with unread messages, a separator, the servers and folders, the add-server button, and
// fixed at the bottom the assistant's button.

#include <QWidget>
#include <memory>

#include "shared/widgets/kit/keyed.h"
#include "shared/widgets/kit/screen.h"

class QScrollArea;

namespace talemo::ui {
class Tween;
}  // namespace talemo::ui

namespace talemo::shell {

class RailCell;
class RailGlyphButton;
class RailPlaces;

// The home coin's button: the face of the personal side, turning half a turn for every counted flip.
class HomeCoinButton : public ui::Screen {
public:
    explicit HomeCoinButton(QWidget* parent);
    ~HomeCoinButton() override;
    RailGlyphButton* button() const { return button_; }

protected:
    void refresh() override;

private:
    void turnTo(int flips);
    RailCell* cell_;
    RailGlyphButton* button_;
    std::unique_ptr<ui::Tween> tween_;
    int seenFlips_ = -1;
    int fromSide_ = 0;
    int side_ = 0;
    double start_ = 0;
    int target_ = 0;
    double angle_ = 0;
};

// Up to three direct chats with unread messages, newest first, and "+N" for the rest.
class DmUnreadRail : public ui::Screen {
public:
    explicit DmUnreadRail(QWidget* parent);
    ~DmUnreadRail() override;

protected:
    void refresh() override;
    // The cells hold still while the pointer is over them (a click opens the chat it was aimed at); they
    // take the order of their unread chats again once it has left.
    void leaveEvent(QEvent* event) override;

private:
    std::unique_ptr<ui::KeyedList<QWidget>> cells_;
    std::vector<QString> shownIds_;  // the chats of the cells shown, in their order
};

class ServerRail : public ui::Screen {
public:
    explicit ServerRail(QWidget* parent);
    QScrollArea* scroll() const { return scroll_; }
    RailPlaces* places() const { return places_; }

protected:
    void refresh() override;
    void paintEvent(QPaintEvent*) override;

private:
    QScrollArea* scroll_;
    RailPlaces* places_;
    RailCell* aiCell_;
    RailGlyphButton* ai_;
};

// Registers the rail as the shell's server rail slot.
void registerRailScreens();

}  // namespace talemo::shell
