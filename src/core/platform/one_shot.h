#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace talemo::platform {

// A value that arrives once and that one coroutine awaits: `co_await OneShot<T>::wait(shot)`. The first
// `fill` (or `fail`) wins; the waiter resumes inside that call, so callers fill it from the event loop (a
// posted call, a timer, a reply), never from inside the code the waiter called. Hold it by shared_ptr for
// as long as anything may still fill it. UI thread only.
template <class T>
class OneShot {
public:
    bool done() const { return value_.has_value() || error_ != nullptr; }

    void fill(T value) {
        if (done()) return;
        value_.emplace(std::move(value));
        resume();
    }
    void fail(std::exception_ptr error) {
        if (done()) return;
        error_ = std::move(error);
        resume();
    }

    struct Awaiter {
        std::shared_ptr<OneShot> shot;
        bool await_ready() const noexcept { return shot->done(); }
        void await_suspend(std::coroutine_handle<> handle) noexcept { shot->waiter_ = handle; }
        T await_resume() {
            if (shot->error_) std::rethrow_exception(shot->error_);
            return std::move(*shot->value_);
        }
    };
    // Name the awaiter on its own line, then co_await it (GCC 12 and temporaries in co_await).
    static Awaiter wait(std::shared_ptr<OneShot> shot) { return Awaiter{std::move(shot)}; }

private:
    void resume() {
        if (waiter_) std::exchange(waiter_, {}).resume();
    }

    std::optional<T> value_;
    std::exception_ptr error_;
    std::coroutine_handle<> waiter_;
};

}  // namespace talemo::platform
