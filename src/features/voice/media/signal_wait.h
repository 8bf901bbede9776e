#pragma once

// Waiting in a coroutine for one emission of a Qt signal, or a time-out, whichever comes first.
//
// The wait owns a small shared state: the connection to the signal and the time-out timer both settle it,
// once; settling disconnects the signal and stops the timer, and the waiting coroutine is resumed from a
// posted call, never from inside the emission. A signal that arrives after the time-out (or after the
// waiting coroutine is gone) reaches only the state, which knows it has settled, never a freed frame.

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <memory>
#include <utility>

namespace talemo::voice::media {

namespace detail {

struct SignalWaitState {
    std::coroutine_handle<> waiting;
    QMetaObject::Connection connection;
    QMetaObject::Connection gone;
    std::unique_ptr<QTimer> timer;
    bool settled = false;
    bool signalled = false;

    ~SignalWaitState() { disconnect(); }

    void disconnect() {
        QObject::disconnect(connection);
        QObject::disconnect(gone);
    }

    static void settle(const std::shared_ptr<SignalWaitState>& state, bool bySignal) {
        if (!state || state->settled) return;
        state->settled = true;
        state->signalled = bySignal;
        state->disconnect();
        if (state->timer) state->timer->stop();
        if (!state->waiting) return;
        // Resume from the event loop: the emitter's stack and the timer's own callback stay untouched.
        auto* loop = QCoreApplication::instance();
        if (!loop) {
            std::exchange(state->waiting, {}).resume();
            return;
        }
        QMetaObject::invokeMethod(
            loop,
            [state] {
                if (auto waiting = std::exchange(state->waiting, {})) waiting.resume();
            },
            Qt::QueuedConnection);
    }
};

}  // namespace detail

// `co_await` yields true when the signal came, false on the time-out or when the sender is already gone.
// A negative time-out waits for the signal only.
template <typename Sender, typename Signal>
class SignalWait {
public:
    SignalWait(Sender* sender, Signal signal, std::chrono::milliseconds timeout)
        : sender_(sender),
          signal_(signal),
          timeout_(timeout),
          state_(std::make_shared<detail::SignalWaitState>()) {}
    SignalWait(const SignalWait&) = delete;
    SignalWait& operator=(const SignalWait&) = delete;
    // Movable before it is awaited (the coroutine promise may take the awaitable by value).
    SignalWait(SignalWait&& other) noexcept
        : sender_(std::move(other.sender_)),
          signal_(other.signal_),
          timeout_(other.timeout_),
          state_(std::move(other.state_)) {}
    SignalWait& operator=(SignalWait&&) = delete;
    // A coroutine destroyed while it waits leaves a state that can no longer resume anything.
    ~SignalWait() {
        if (!state_) return;
        state_->waiting = {};
        state_->settled = true;
        state_->disconnect();
        if (state_->timer) state_->timer->stop();
    }

    bool await_ready() const noexcept { return sender_.isNull(); }

    void await_suspend(std::coroutine_handle<> waiting) {
        state_->waiting = waiting;
        state_->timer = std::make_unique<QTimer>();
        state_->timer->setSingleShot(true);
        std::weak_ptr<detail::SignalWaitState> weak = state_;
        // The timer is the connection's context: the connection ends with the state at the latest.
        state_->connection =
            QObject::connect(sender_.data(), signal_, state_->timer.get(),
                             [weak](auto&&...) { detail::SignalWaitState::settle(weak.lock(), true); });
        // A sender that goes away ends the wait at once instead of leaving it to the time-out.
        state_->gone = QObject::connect(sender_.data(), &QObject::destroyed, state_->timer.get(),
                                        [weak] { detail::SignalWaitState::settle(weak.lock(), false); });
        QObject::connect(state_->timer.get(), &QTimer::timeout, state_->timer.get(),
                         [weak] { detail::SignalWaitState::settle(weak.lock(), false); });
        if (timeout_.count() >= 0) state_->timer->start(timeout_);
    }

    bool await_resume() const noexcept { return state_->signalled; }

private:
    QPointer<Sender> sender_;
    Signal signal_;
    std::chrono::milliseconds timeout_;
    std::shared_ptr<detail::SignalWaitState> state_;
};

template <typename Sender, typename Signal>
SignalWait(Sender*, Signal, std::chrono::milliseconds) -> SignalWait<Sender, Signal>;

}  // namespace talemo::voice::media
