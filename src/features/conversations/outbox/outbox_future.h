#pragma once

// A one-shot result that any number of parties may wait for: by callback (`then`, run synchronously when
// the result is set, or at once when it already is) or by `co_await` (resumed from the event loop, never
// inside the call that set the result). A failure that nobody observes is not reported anywhere.

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "core/net/completer.h"

namespace talemo::conversations {

using Done = std::monostate;

template <typename T>
class OutboxFuture {
public:
    struct State {
        std::optional<T> value;
        std::exception_ptr error;
        std::vector<std::function<void()>> listeners;
        bool ready() const { return value.has_value() || error != nullptr; }
    };

    OutboxFuture() : state_(std::make_shared<State>()) {}
    explicit OutboxFuture(std::shared_ptr<State> state) : state_(std::move(state)) {}

    static OutboxFuture completed(T value) {
        OutboxFuture f;
        f.state_->value.emplace(std::move(value));
        return f;
    }
    static OutboxFuture failed(std::exception_ptr error) {
        OutboxFuture f;
        f.state_->error = std::move(error);
        return f;
    }

    bool isReady() const { return state_->ready(); }
    bool hasError() const { return state_->error != nullptr; }
    std::exception_ptr error() const { return state_->error; }
    const T& value() const { return *state_->value; }

    // Runs `listener` once the result is there (at once when it is).
    void then(std::function<void()> listener) const {
        if (state_->ready()) {
            listener();
            return;
        }
        state_->listeners.push_back(std::move(listener));
    }

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->ready(); }
        void await_suspend(std::coroutine_handle<> handle) {
            state->listeners.push_back([handle] { net::resumeFromEventLoop(handle); });
        }
        T await_resume() const {
            if (state->error) std::rethrow_exception(state->error);
            return *state->value;
        }
    };
    Awaiter operator co_await() const noexcept { return Awaiter{state_}; }

    // Waits for the result without copying it; read it then with value() or takeValue().
    struct Settled {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->ready(); }
        void await_suspend(std::coroutine_handle<> handle) {
            state->listeners.push_back([handle] { net::resumeFromEventLoop(handle); });
        }
        void await_resume() const noexcept {}
        // What state::owned awaits.
        Settled operator co_await() const noexcept { return *this; }
    };
    Settled settled() const noexcept { return Settled{state_}; }

    // Moves the value out (a large result that only this party reads); later readers find it empty.
    T takeValue() const { return std::move(*state_->value); }

    const std::shared_ptr<State>& state() const { return state_; }

private:
    std::shared_ptr<State> state_;
};

template <typename T>
class OutboxPromise {
public:
    OutboxPromise() : state_(std::make_shared<typename OutboxFuture<T>::State>()) {}
    OutboxFuture<T> future() const { return OutboxFuture<T>(state_); }
    bool isReady() const { return state_->ready(); }
    bool complete(T value) {
        if (state_->ready()) return false;
        state_->value.emplace(std::move(value));
        fire();
        return true;
    }
    bool fail(std::exception_ptr error) {
        if (state_->ready()) return false;
        state_->error = std::move(error);
        fire();
        return true;
    }

private:
    void fire() {
        auto listeners = std::move(state_->listeners);
        state_->listeners.clear();
        for (auto& listener : listeners) listener();
    }
    std::shared_ptr<typename OutboxFuture<T>::State> state_;
};

}  // namespace talemo::conversations
