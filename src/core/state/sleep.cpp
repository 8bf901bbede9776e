#include "core/state/sleep.h"

#include <memory>
#include <utility>

#include "core/state/clock.h"
#include "core/state/completer.h"

namespace talemo::state {
namespace {

// Holds the started timer in its frame until it fired (destroying the frame cancels it).
QCoro::Task<> awaitTimer(std::shared_ptr<Completer<bool>> done,
                         [[maybe_unused]] std::unique_ptr<ClockTimer> timer) {
    co_await *done;
}

}  // namespace

QCoro::Task<> sleepFor(Clock& clock, std::chrono::milliseconds duration) {
    auto done = std::make_shared<Completer<bool>>();
    auto timer = clock.createTimer([done] { done->complete(true); });
    timer->start(duration);
    return awaitTimer(std::move(done), std::move(timer));
}

}  // namespace talemo::state
