#pragma once

#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>

class QWidget;

namespace talemo::state {
class Clock;
class ClockTimer;
}  // namespace talemo::state

namespace talemo::ui {

// A cubic Bézier timing curve from (0, 0) to (1, 1) with the control points (x1, y1) and (x2, y2).
class CubicBezier {
public:
    constexpr CubicBezier(double x1, double y1, double x2, double y2) : x1_(x1), y1_(y1), x2_(x2), y2_(y2) {}
    // The progress at time fraction t in [0, 1].
    double valueAt(double t) const;

private:
    double x1_, y1_, x2_, y2_;
};

// The named curves of the kit (the toolkit's control points, not Qt's presets of the same names).
namespace curves {
inline constexpr CubicBezier linear{0, 0, 1, 1};
inline constexpr CubicBezier easeOut{0, 0, 0.58, 1};
inline constexpr CubicBezier easeInOut{0.42, 0, 0.58, 1};
inline constexpr CubicBezier easeOutCubic{0.215, 0.61, 0.355, 1};
}  // namespace curves

// The short transition of the kit.
inline constexpr std::chrono::milliseconds kShortTransition{120};

// Reduced motion: transitions jump to their end and indicators stop. Tests switch it on.
bool reducedMotion();
void setReducedMotion(bool on);

// The clock of the kit's timers and animations (the system clock unless a test installs its own; pass
// nullptr to go back).
state::Clock& kitClock();
void setKitClock(state::Clock* clock);

// A value moving from one number to another over a duration along a curve, ticking on the kit clock
// (about 60 times a second). `onStep` gets each value and is told the end; under reduced motion, or with a
// zero duration, the value jumps at once.
class Tween {
public:
    explicit Tween(std::function<void(double)> onStep);
    ~Tween();
    void start(double from, double to, std::chrono::milliseconds duration,
               CubicBezier curve = curves::easeOut);
    void stop();
    bool running() const;
    double value() const { return value_; }

private:
    void tick();
    std::function<void(double)> onStep_;
    std::unique_ptr<state::ClockTimer> timer_;
    double from_ = 0, to_ = 0, value_ = 0;
    std::chrono::milliseconds started_{0}, duration_{0};
    CubicBezier curve_ = curves::easeOut;
};

// The one 1 s tick of the kit clock that every widget showing a running time (a waiting clock, a
// countdown) moves on, so that all of them turn together and one timer serves them. The timer runs while
// anyone listens and goes with the last listener, and with it the clock it was made on. A listener
// destroyed during a tick is not called on it. A listener keeps the kit clock it started on.
class SecondTick {
public:
    explicit SecondTick(std::function<void()> onTick);
    ~SecondTick();
    SecondTick(const SecondTick&) = delete;
    SecondTick& operator=(const SecondTick&) = delete;

    // Whether the shared timer of the kit clock runs (anyone listens).
    static bool running();

private:
    std::function<void()> onTick_;
    state::Clock* clock_;
};

// Runs `callback` once after the widget's window has drawn its next frame (at once from the event loop
// when the widget has no window on screen). Nothing runs when the widget is gone by then.
void afterNextFrame(QWidget* widget, std::function<void()> callback);

}  // namespace talemo::ui
