#include "manual_clock.h"

#include <vector>

#include "core/state/microtask.h"

namespace talemo::test {

struct ManualClock::Entry {
    std::function<void()> onFire;
    bool active = false;
    bool repeating = false;
    Millis interval{0};
    Millis due{0};
    std::uint64_t seq = 0;  // start order; breaks ties between timers due at the same time
};

class ManualTimer final : public state::ClockTimer {
public:
    ManualTimer(ManualClock* clock, std::function<void()> onFire)
        : clock_(clock), clockAlive_(clock->alive_), id_(clock->nextSeq_++) {
        entry_.onFire = std::move(onFire);
        clock_->entries_[id_] = &entry_;
    }
    // A timer may outlive its clock: an object a test made can be released by a coroutine that finishes
    // only after the test (and its clock) are gone.
    ~ManualTimer() override {
        if (!clockAlive_.expired()) clock_->entries_.erase(id_);
    }
    void start(std::chrono::milliseconds interval, bool repeating) override {
        if (clockAlive_.expired()) return;
        entry_.active = true;
        entry_.repeating = repeating;
        entry_.interval = interval;
        entry_.due = clock_->monotonic_ + interval;
        entry_.seq = clock_->nextSeq_++;
    }
    void stop() override { entry_.active = false; }
    bool isActive() const override { return entry_.active; }

private:
    ManualClock* clock_;
    std::weak_ptr<const bool> clockAlive_;
    std::uint64_t id_;
    ManualClock::Entry entry_;
};

ManualClock::ManualClock() = default;
ManualClock::~ManualClock() = default;

std::unique_ptr<state::ClockTimer> ManualClock::createTimer(std::function<void()> onFire) {
    return std::make_unique<ManualTimer>(this, std::move(onFire));
}

int ManualClock::activeTimers() const {
    int n = 0;
    for (const auto& [id, e] : entries_) n += e->active ? 1 : 0;
    return n;
}

void ManualClock::advance(Millis by) {
    const Millis target = monotonic_ + by;
    for (;;) {
        std::uint64_t bestId = 0;
        const Entry* best = nullptr;
        for (const auto& [id, e] : entries_) {
            if (!e->active || e->due > target) continue;
            if (!best || e->due < best->due || (e->due == best->due && e->seq < best->seq)) {
                best = e;
                bestId = id;
            }
        }
        if (!best) break;
        const Millis step = best->due - monotonic_;
        monotonic_ += step;
        boot_ += step;
        wallMs_ += step.count();
        Entry* e = entries_.at(bestId);
        if (e->repeating && e->interval.count() > 0) {
            e->due += e->interval;
            e->seq = nextSeq_++;
        } else {
            e->active = false;
        }
        auto fire = e->onFire;  // the callback may destroy the timer
        if (fire) {
            // Each fire is delivered like a timer event: microtasks it queues run before the next timer.
            state::detail::MicrotaskEventScope event;
            fire();
        }
    }
    const Millis rest = target - monotonic_;
    monotonic_ += rest;
    boot_ += rest;
    wallMs_ += rest.count();
}

void ManualClock::suspend(Millis by) {
    boot_ += by;
    wallMs_ += by.count();
}

}  // namespace talemo::test
