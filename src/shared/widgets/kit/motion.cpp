#include "shared/widgets/kit/motion.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/state/clock.h"

namespace talemo::ui {

double CubicBezier::valueAt(double t) const {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    auto bez = [](double a, double b, double s) {
        const double u = 1 - s;
        return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
    };
    auto slope = [](double a, double b, double s) {
        const double u = 1 - s;
        return 3 * u * u * a + 6 * u * s * (b - a) + 3 * s * s * (1 - b);
    };
    // Solve x(s) = t for s: Newton steps, then bisection when the slope is too flat.
    double s = t;
    for (int i = 0; i < 8; ++i) {
        const double err = bez(x1_, x2_, s) - t;
        if (std::abs(err) < 1e-7) return bez(y1_, y2_, s);
        const double d = slope(x1_, x2_, s);
        if (std::abs(d) < 1e-6) break;
        s -= err / d;
    }
    double lo = 0, hi = 1;
    s = t;
    for (int i = 0; i < 40; ++i) {
        const double x = bez(x1_, x2_, s);
        if (std::abs(x - t) < 1e-7) break;
        (x < t ? lo : hi) = s;
        s = (lo + hi) / 2;
    }
    return bez(y1_, y2_, s);
}

namespace {
bool gReduced = false;
state::Clock* gClock = nullptr;
}  // namespace

bool reducedMotion() {
    return gReduced;
}
void setReducedMotion(bool on) {
    gReduced = on;
}
state::Clock& kitClock() {
    return gClock ? *gClock : state::systemClock();
}
void setKitClock(state::Clock* clock) {
    gClock = clock;
}

namespace {
// One timer per clock (tests install clocks of their own; a listener keeps the clock it started on).
struct SecondTicks {
    state::Clock* clock = nullptr;
    std::unique_ptr<state::ClockTimer> timer;
    std::vector<SecondTick*> listeners;
};
std::vector<std::unique_ptr<SecondTicks>>& secondTicks() {
    static std::vector<std::unique_ptr<SecondTicks>> ticks;
    return ticks;
}
SecondTicks* secondTicksOf(const state::Clock* clock) {
    for (const auto& ticks : secondTicks())
        if (ticks->clock == clock) return ticks.get();
    return nullptr;
}
}  // namespace

SecondTick::SecondTick(std::function<void()> onTick) : onTick_(std::move(onTick)), clock_(&kitClock()) {
    if (SecondTicks* ticks = secondTicksOf(clock_)) {
        ticks->listeners.push_back(this);
        return;
    }
    auto ticks = std::make_unique<SecondTicks>();
    ticks->clock = clock_;
    ticks->listeners.push_back(this);
    state::Clock* clock = clock_;
    ticks->timer = clock_->createTimer([clock] {
        // A listener may end others, itself or the last one (and with it this timer: the clocks' timers
        // allow that) from its tick: the listeners are looked up again before each call.
        const state::Clock* const on = clock;
        const SecondTicks* before = secondTicksOf(on);
        if (!before) return;
        const std::vector<SecondTick*> now = before->listeners;
        for (SecondTick* listener : now) {
            const SecondTicks* current = secondTicksOf(on);
            if (!current) return;
            if (std::find(current->listeners.begin(), current->listeners.end(), listener) ==
                current->listeners.end())
                continue;
            if (listener->onTick_) listener->onTick_();
        }
    });
    ticks->timer->start(std::chrono::seconds(1), true);
    secondTicks().push_back(std::move(ticks));
}

SecondTick::~SecondTick() {
    SecondTicks* ticks = secondTicksOf(clock_);
    if (!ticks) return;
    std::erase(ticks->listeners, this);
    if (ticks->listeners.empty())
        std::erase_if(secondTicks(), [ticks](const auto& t) { return t.get() == ticks; });
}

bool SecondTick::running() {
    return secondTicksOf(&kitClock()) != nullptr;
}

Tween::Tween(std::function<void(double)> onStep) : onStep_(std::move(onStep)) {}
Tween::~Tween() = default;

void Tween::start(double from, double to, std::chrono::milliseconds duration, CubicBezier curve) {
    stop();
    from_ = from;
    to_ = to;
    curve_ = curve;
    duration_ = duration;
    if (reducedMotion() || duration.count() <= 0 || from == to) {
        value_ = to;
        onStep_(value_);
        return;
    }
    started_ = kitClock().monotonicNow();
    value_ = from;
    timer_ = kitClock().createTimer([this] { tick(); });
    timer_->start(std::chrono::milliseconds(16), true);
    onStep_(value_);
}

void Tween::stop() {
    if (timer_) timer_->stop();
    timer_.reset();
}

bool Tween::running() const {
    return timer_ && timer_->isActive();
}

void Tween::tick() {
    const double elapsed = static_cast<double>((kitClock().monotonicNow() - started_).count());
    const double t = std::min(1.0, elapsed / static_cast<double>(duration_.count()));
    value_ = from_ + (to_ - from_) * curve_.valueAt(t);
    if (t >= 1) {
        value_ = to_;
        timer_->stop();
    }
    onStep_(value_);
}

namespace {

// Waits for the window's next paint, then hands the callback to the event loop.
class FrameWaiter : public QObject {
public:
    FrameWaiter(QWidget* widget, std::function<void()> callback)
        : QObject(widget), widget_(widget), callback_(std::move(callback)) {
        widget->window()->installEventFilter(this);
        // The widget's own repaint makes the window's next frame (its update request): a repaint of the
        // whole window for it cost a frame and more at a large scale. A widget that shows nothing asks the
        // window.
        if (widget->isVisible() && !widget->size().isEmpty())
            widget->update();
        else
            widget->window()->update();
    }
    bool eventFilter(QObject*, QEvent* event) override {
        // The window's own paint, or the update request that paints it: under a page that covers it all the
        // window itself paints nothing, and its frame is the request's (the callback runs after it).
        if ((event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest) && !fired_) {
            fired_ = true;
            QTimer::singleShot(0, this, [this] {
                auto callback = std::move(callback_);
                deleteLater();
                if (widget_) callback();
            });
        }
        return false;
    }

private:
    QPointer<QWidget> widget_;
    std::function<void()> callback_;
    bool fired_ = false;
};

}  // namespace

void afterNextFrame(QWidget* widget, std::function<void()> callback) {
    if (!widget) return;
    if (!widget->window()->isVisible()) {
        QTimer::singleShot(0, widget, std::move(callback));
        return;
    }
    new FrameWaiter(widget, std::move(callback));
}

}  // namespace talemo::ui
