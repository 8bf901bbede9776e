#include "shared/widgets/kit/motion.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cmath>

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
        widget->window()->update();
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !fired_) {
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
