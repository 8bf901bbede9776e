#pragma once

// What an incoming poke shows: the card naming who poked (over the desktop shell's content, 24 from its
// right and bottom edges, for 6 s of focused, unhovered time) and the shake of the whole window content.

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "core/platform/broadcast.h"
#include "features/notifications/poke_controller.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::state {
class ClockTimer;
}
namespace talemo::ui {
class Avatar;
class TextBox;
class Tween;
}  // namespace talemo::ui

namespace talemo::notifications {

// The shift of the shaken content at animation value v (0 ... 1) for the phase a; zero at v = 1.
QPointF shakeOffset(double v, double a);

// The card of one poke (key "poke-card"): the poker's avatar, "poke.received" with their name and a
// pointing hand; a widening accent ring ("poke-card-glow") runs for 1600 ms when it is first shown and
// again for each new generation (none under reduced motion). The widget keeps room around the card for
// the ring.
class PokeCard : public ui::Screen {
public:
    static constexpr int kGlowRoom = 18;
    static constexpr std::chrono::milliseconds kGlow{1600};

    PokeCard(QWidget* parent, std::function<void()> onTap);
    ~PokeCard() override;
    void show(const PokeEvent& event, int generation);
    // The card itself, without the ring's room.
    QRect cardRect() const;
    double glow() const { return glow_; }

protected:
    void refresh() override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void layoutCard();

    std::function<void()> onTap_;
    std::optional<PokeEvent> event_;
    int generation_ = -1;
    double glow_ = 1;  // the ring's animation value; 1: no ring
    std::unique_ptr<ui::Tween> tween_;
    ui::Avatar* avatar_ = nullptr;
    ui::TextBox* text_ = nullptr;
    QWidget* hand_ = nullptr;
    bool pressed_ = false;
};

// Placed over the desktop shell's content (the pokeCardHost slot); shows the newest poke's card. Only the
// card takes presses. The 6 s count down in steps of 100 ms while the window has the focus, the pointer
// is off the card and no layer lies above the shell; leaving the card leaves at least 1.5 s.
class PokeCardHost : public ui::Screen {
public:
    static constexpr std::chrono::milliseconds kShowFor{6000};
    static constexpr std::chrono::milliseconds kStep{100};
    static constexpr std::chrono::milliseconds kAfterHover{1500};
    static constexpr int kInset = 24;

    explicit PokeCardHost(QWidget* parent);
    ~PokeCardHost() override;

    PokeCard* card() const { return card_; }
    std::chrono::milliseconds left() const { return left_; }

protected:
    void bind() override;
    void refresh() override {}
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showPoke(const PokeEvent& event);
    void step();
    void dismiss();
    void open();
    void place();

    platform::Broadcast<PokeEvent>::Subscription pokes_;
    PokeCard* card_ = nullptr;
    std::optional<PokeEvent> shown_;
    int generation_ = 0;
    std::unique_ptr<state::ClockTimer> timer_;
    std::chrono::milliseconds left_{0};
    bool hovered_ = false;
};

// Wraps the whole window content and shakes it for 650 ms on every poke (a new poke restarts the shake):
// the child moves, it is not laid out again. No shake under reduced motion.
// While it shakes, a picture of the content (the child and its descendants alone, never what lies above the
// layer in the window, such as a modal's scrim or the forced cover; at the start a copy of the window's last
// frame with the areas under such widgets painted anew) stands in front of the child at the child's place,
// so a frame repaints a picture rather than the whole window. Presses and keys still reach
// the real widgets (the picture lets the pointer through); after such input, and when the layer is resized,
// the picture is taken again; a scroll area that scrolls (a smooth wheel scroll goes on after its wheel
// step) is painted into it again. The areas of widgets marked with keepLive (the poke card and its ring) are
// painted into the picture again on every frame. At the end the picture is dropped and the live content
// shows.
class ShakeLayer : public ui::Screen {
public:
    static constexpr std::chrono::milliseconds kShake{650};

    explicit ShakeLayer(QWidget* child);
    ~ShakeLayer() override;
    QPointF shift() const { return shift_; }
    bool shaking() const;
    // Whether the picture stands in for the content now.
    bool showsPicture() const;
    // Marks a widget inside the content that changes on its own while a shake runs.
    static void keepLive(QWidget* widget);

protected:
    void bind() override;
    void refresh() override {}
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Picture;

    void shake();
    void apply(double v);
    void takePicture();
    void paintLive();
    bool copyShownFrame(QImage& into, qreal ratio) const;
    QRegion coveredFromAbove() const;
    void fillGround(QImage& into, const QRegion& region) const;
    void paintContent(QImage& into, const QRegion& region, bool whole);
    void followScrolls();
    void endShake();

    QPointer<QWidget> child_;
    Picture* picture_ = nullptr;
    platform::Broadcast<PokeEvent>::Subscription pokes_;
    std::unique_ptr<ui::Tween> tween_;
    double phase_ = 0;
    QPointF shift_;
    bool stale_ = true;
    bool watching_ = false;
    QRegion live_;      // the live areas painted on the last frame, in the child's coordinates
    QRegion scrolled_;  // the scroll areas that scrolled since the last frame, in the child's coordinates
    std::vector<QMetaObject::Connection> scrolls_;
};

// Registers the poke card's shell slot.
void registerPokeScreens();

}  // namespace talemo::notifications
