#pragma once

#include <QCoroTask>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace talemo::state {

// One shared run of an asynchronous job: while a run is pending, every caller of `run` joins it and gets its
// outcome (value or exception); the next call after it ends starts a new run. `forget` detaches the pending
// run: it still completes for those who joined it, and the next call starts a fresh one.
template <typename T>
class SingleFlight {
public:
    SingleFlight() : slot_(std::make_shared<std::shared_ptr<Flight>>()) {}
    SingleFlight(const SingleFlight&) = delete;
    SingleFlight& operator=(const SingleFlight&) = delete;

    bool pending() const { return static_cast<bool>(*slot_); }
    void forget() { slot_->reset(); }

    // Joins the pending run, or starts `start()` (a callable giving a QCoro::Task<T>) as the new one.
    template <typename Start>
    QCoro::Task<T> run(Start start) {
        std::shared_ptr<Flight> flight = *slot_;
        if (!flight) {
            flight = std::make_shared<Flight>();
            *slot_ = flight;
            std::optional<QCoro::Task<T>> task;
            try {
                task.emplace(start());
            } catch (...) {
                slot_->reset();
                throw;
            }
            drive(slot_, flight, std::move(*task));
        }
        // Named, not a temporary: GCC 12 destroys braced temporaries of a co_await expression twice.
        Join join{flight};
        co_return co_await join;
    }

private:
    struct Flight {
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };
    using Slot = std::shared_ptr<Flight>;

    struct Join {
        std::shared_ptr<Flight> flight;
        bool await_ready() const noexcept { return flight->done; }
        void await_suspend(std::coroutine_handle<> h) { flight->waiters.push_back(h); }
        T await_resume() {
            if (flight->error) std::rethrow_exception(flight->error);
            return *flight->value;
        }
    };

    static QCoro::Task<> drive(std::weak_ptr<Slot> slot, std::shared_ptr<Flight> flight,
                               QCoro::Task<T> task) {
        try {
            flight->value.emplace(co_await std::move(task));
        } catch (...) {
            flight->error = std::current_exception();
        }
        flight->done = true;
        if (auto s = slot.lock(); s && *s == flight) s->reset();
        auto waiters = std::move(flight->waiters);
        flight->waiters.clear();
        for (auto h : waiters) h.resume();
    }

    std::shared_ptr<Slot> slot_;
};

}  // namespace talemo::state
