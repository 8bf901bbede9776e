#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/platform/native_channels.h"

namespace talemo::platform {

// A stream of values with any number of listeners, each told of every value, error and the end, in the
// order they listened. The first listener and the last one leaving can be observed (a channel client
// listens to the host only while somebody listens to it). Listeners may listen or leave while a value is
// delivered: the walk goes over a copy and skips listeners that left. UI thread only.
template <class T>
class Broadcast {
    // Declared ahead of Subscription, which names it (a compiler may look the name up at definition).
    struct State;

public:
    struct Listener {
        std::function<void(const T&)> onData;
        std::function<void(const ChannelError&)> onError;
        std::function<void()> onDone;
    };

    // Ends its listen when it ends or is reset.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&& other) noexcept
            : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}
        Subscription& operator=(Subscription&& other) noexcept {
            if (this != &other) {
                reset();
                state_ = std::move(other.state_);
                id_ = std::exchange(other.id_, 0);
            }
            return *this;
        }
        ~Subscription() { reset(); }
        void reset() {
            if (id_ == 0) return;
            if (auto state = state_.lock()) state->remove(std::exchange(id_, 0));
            id_ = 0;
        }
        bool active() const {
            auto state = state_.lock();
            return id_ != 0 && state && state->has(id_);
        }

    private:
        friend class Broadcast;
        Subscription(std::weak_ptr<typename Broadcast::State> state, std::uint64_t id)
            : state_(std::move(state)), id_(id) {}
        std::weak_ptr<typename Broadcast::State> state_;
        std::uint64_t id_ = 0;
    };

    Broadcast() : state_(std::make_shared<State>()) {}
    Broadcast(const Broadcast&) = delete;
    Broadcast& operator=(const Broadcast&) = delete;

    // Called when the count of listeners goes from 0 to 1 and from 1 to 0.
    void setActivityHooks(std::function<void()> onFirstListen, std::function<void()> onLastCancel) {
        state_->onFirst = std::move(onFirstListen);
        state_->onLast = std::move(onLastCancel);
    }

    // A listen on a closed stream is told the end at once and stays inactive.
    [[nodiscard]] Subscription listen(Listener listener) {
        if (state_->closed) {
            if (listener.onDone) listener.onDone();
            return {};
        }
        const std::uint64_t id = state_->nextId++;
        state_->listeners.push_back({id, std::move(listener)});
        if (state_->listeners.size() == 1 && state_->onFirst) {
            auto hook = state_->onFirst;
            hook();
        }
        return Subscription(state_, id);
    }
    [[nodiscard]] Subscription listen(std::function<void(const T&)> onData) {
        return listen(Listener{std::move(onData), {}, {}});
    }

    void add(const T& value) {
        walk([&value](const Listener& l) {
            if (l.onData) l.onData(value);
        });
    }
    void addError(const ChannelError& error) {
        walk([&error](const Listener& l) {
            if (l.onError) l.onError(error);
        });
    }
    // Tells every listener the end and drops them (no last-cancel hook runs).
    void close() {
        if (state_->closed) return;
        state_->closed = true;
        auto copy = std::exchange(state_->listeners, {});
        for (const auto& [id, l] : copy) {
            if (l.onDone) l.onDone();
        }
    }

    bool closed() const { return state_->closed; }
    std::size_t listenerCount() const { return state_->listeners.size(); }

private:
    struct State {
        std::uint64_t nextId = 1;
        std::vector<std::pair<std::uint64_t, Listener>> listeners;
        std::function<void()> onFirst, onLast;
        bool closed = false;

        bool has(std::uint64_t id) const {
            for (const auto& entry : listeners) {
                if (entry.first == id) return true;
            }
            return false;
        }
        void remove(std::uint64_t id) {
            const auto before = listeners.size();
            std::erase_if(listeners, [id](const auto& entry) { return entry.first == id; });
            if (before == 1 && listeners.empty() && onLast) {
                auto hook = onLast;
                hook();
            }
        }
    };

    template <class F>
    void walk(F deliver) {
        // Hold the state: a listener may end the stream's owner while it runs.
        auto state = state_;
        auto copy = state->listeners;
        for (const auto& [id, l] : copy) {
            if (state->has(id)) deliver(l);
        }
    }

    std::shared_ptr<State> state_;
};

}  // namespace talemo::platform
