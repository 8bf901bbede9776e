#pragma once

// One start at a time for the camera and the screen share. Every start is a wish with a number; a start
// while another runs waits for it and then runs only if it is still the newest wish; a stop supersedes the
// start in flight, which then releases what it took. The state is shared with the running starts, so a
// manager that goes away leaves none of them pointing at it.

#include <QCoroTask>
#include <QtGlobal>
#include <memory>
#include <utility>
#include <vector>

#include "core/net/completer.h"

namespace talemo::voice {

class SingleFlight {
public:
    SingleFlight() = default;
    SingleFlight(const SingleFlight&) = delete;
    SingleFlight& operator=(const SingleFlight&) = delete;
    // The owner is going away: a start that gets its turn later runs nothing.
    ~SingleFlight() { state_->gone = true; }

    // A later start or a stop came after `wish`.
    bool superseded(quint64 wish) const { return wish != state_->wish; }
    // A stop: the start in flight (and any waiting one) no longer applies.
    void supersede() { ++state_->wish; }
    quint64 latest() const { return state_->wish; }
    // A start that stops what ran before it made one wish of its own doing: it is no wish of the user's.
    void forgive(quint64 before) {
        if (state_->wish == before + 1) state_->wish = before;
    }

    // Runs `once(wish)` as the only start in flight once every earlier start has settled; answers
    // `superseded` without running it when a newer wish came meanwhile or the owner went away.
    template <typename T, typename Once>
    QCoro::Task<T> run(Once once, T superseded) {
        auto state = state_;
        const quint64 wish = ++state->wish;
        while (state->starting) {
            auto turn = std::make_shared<net::Completer<bool>>();
            state->waiting.push_back(turn);
            co_await *turn;
            if (state->gone) co_return superseded;
        }
        if (state->gone || wish != state->wish) co_return superseded;
        state->starting = true;
        try {
            auto running = once(wish);
            T result = co_await running;
            settle(state);
            co_return result;
        } catch (...) {
            settle(state);
            throw;
        }
    }

private:
    struct State {
        quint64 wish = 0;
        bool starting = false;
        bool gone = false;
        std::vector<std::shared_ptr<net::Completer<bool>>> waiting;
    };
    static void settle(const std::shared_ptr<State>& state) {
        state->starting = false;
        auto waiting = std::exchange(state->waiting, {});
        for (auto& turn : waiting) turn->complete(true);
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace talemo::voice
