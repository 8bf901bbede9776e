#include "core/net/deadline.h"

#include "core/state/clock.h"

namespace talemo::net {

using namespace std::chrono_literals;

Deadline::Deadline(state::Clock& clock, std::chrono::milliseconds duration, std::function<void()> callback)
    : clock_(clock), due_(clock.bootNow() + duration), callback_(std::move(callback)) {
    timer_ = clock_.createTimer([this] { fire(); });
    timer_->start(duration);
}

Deadline::~Deadline() = default;

void Deadline::cancel() {
    timer_->stop();
}

void Deadline::fire() {
    if (!extended_ && clock_.bootNow() - due_ > 1s) {
        extended_ = true;
        timer_->start(1s);
        return;
    }
    // The callback may destroy this deadline: run a copy and touch nothing afterwards.
    auto callback = callback_;
    if (callback) callback();
}

}  // namespace talemo::net
