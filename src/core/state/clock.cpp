#include "core/state/clock.h"

#include <QDateTime>
#include <QTimer>
#include <algorithm>
#include <ctime>

namespace talemo::state {
namespace {

std::chrono::milliseconds readClock(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return std::chrono::milliseconds(static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

// The toolkit's timer holds its interval as an int of milliseconds (24.8 days): a longer one-shot wait is
// run in steps of a day, so that a far end (a month-long mute) still fires.
constexpr std::chrono::milliseconds kLongestStep = std::chrono::hours(24);

class QtClockTimer final : public ClockTimer {
public:
    explicit QtClockTimer(std::function<void()> onFire) : onFire_(std::move(onFire)) {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (left_ > std::chrono::milliseconds::zero()) {
                step();
                return;
            }
            // Copy: the callback may destroy this timer.
            auto fire = onFire_;
            if (fire) fire();
        });
    }
    void start(std::chrono::milliseconds interval, bool repeating) override {
        timer_.setSingleShot(!repeating);
        left_ = std::chrono::milliseconds::zero();
        if (repeating || interval <= kLongestStep) {
            timer_.start(interval);
            return;
        }
        left_ = interval;
        step();
    }
    void stop() override {
        left_ = std::chrono::milliseconds::zero();
        timer_.stop();
    }
    bool isActive() const override { return timer_.isActive(); }

private:
    void step() {
        const auto next = std::min(left_, kLongestStep);
        left_ -= next;
        timer_.start(next);
    }

    QTimer timer_;
    std::function<void()> onFire_;
    std::chrono::milliseconds left_{0};
};

class SystemClock final : public Clock {
public:
    Millis monotonicNow() const override { return readClock(CLOCK_MONOTONIC); }
    Millis bootNow() const override { return readClock(CLOCK_BOOTTIME); }
    std::int64_t wallNowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
    std::unique_ptr<ClockTimer> createTimer(std::function<void()> onFire) override {
        return std::make_unique<QtClockTimer>(std::move(onFire));
    }
};

}  // namespace

Clock& systemClock() {
    static SystemClock clock;
    return clock;
}

}  // namespace talemo::state
