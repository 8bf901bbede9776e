#include "core/state/clock.h"

#include <QDateTime>
#include <QTimer>
#include <ctime>

namespace talemo::state {
namespace {

std::chrono::milliseconds readClock(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return std::chrono::milliseconds(static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

class QtClockTimer final : public ClockTimer {
public:
    explicit QtClockTimer(std::function<void()> onFire) : onFire_(std::move(onFire)) {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // Copy: the callback may destroy this timer.
            auto fire = onFire_;
            if (fire) fire();
        });
    }
    void start(std::chrono::milliseconds interval, bool repeating) override {
        timer_.setSingleShot(!repeating);
        timer_.start(interval);
    }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
    std::function<void()> onFire_;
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
