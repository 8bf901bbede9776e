#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace talemo::state {

// Resumes a waiting coroutine from the event loop (at once when no application runs), so whoever completed
// its awaited value finishes first and never runs the waiter inside its own call.
inline void resumeFromEventLoop(std::coroutine_handle<> handle) {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            app, [handle] { handle.resume(); }, Qt::QueuedConnection);
    } else {
        handle.resume();
    }
}

// A one-shot result that a callback provides and one coroutine awaits (`co_await *completer`). The first
// `complete` or `fail` wins; later ones are ignored. The waiting coroutine is resumed from the event loop,
// never from inside the callback that completed it, so completing from a socket or timer callback cannot
// run the caller's code in the middle of that callback. Hold it through a shared_ptr for as long as the
// coroutine awaits it.
template <typename T>
class Completer {
public:
    Completer() = default;
    Completer(const Completer&) = delete;
    Completer& operator=(const Completer&) = delete;

    bool isCompleted() const { return done_; }

    bool complete(T value) {
        if (done_) return false;
        done_ = true;
        value_.emplace(std::move(value));
        resumeWaiter();
        return true;
    }

    bool fail(std::exception_ptr error) {
        if (done_) return false;
        done_ = true;
        error_ = std::move(error);
        resumeWaiter();
        return true;
    }

    struct Awaiter {
        Completer* self;
        bool await_ready() const noexcept { return self->done_; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { self->waiter_ = handle; }
        T await_resume() {
            if (self->error_) std::rethrow_exception(self->error_);
            return std::move(*self->value_);
        }
    };
    Awaiter operator co_await() noexcept { return Awaiter{this}; }

private:
    void resumeWaiter() {
        if (!waiter_) return;
        resumeFromEventLoop(std::exchange(waiter_, {}));
    }

    bool done_ = false;
    std::optional<T> value_;
    std::exception_ptr error_;
    std::coroutine_handle<> waiter_;
};

}  // namespace talemo::state
