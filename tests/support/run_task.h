#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace talemo::test {

// Runs the events that are ready, or sleeps until one comes or `most` has passed. (processEvents with a
// time limit drops WaitForMoreEvents and returns at once when nothing is pending, so a wait built on it
// keeps a core busy for as long as it waits.)
void waitForEvents(std::chrono::milliseconds most);

// Drives the event loop until `predicate` holds or `timeout` passes; returns whether it held.
template <typename Pred>
bool spinUntil(Pred predicate, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    QDeadlineTimer deadline(timeout);
    while (!predicate()) {
        if (deadline.hasExpired()) return false;
        waitForEvents(std::min<std::chrono::milliseconds>(
            std::chrono::milliseconds(20),
            std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime()))));
    }
    return true;
}

// Drives the event loop for `duration` (lets pending network traffic and timers run).
void spinFor(std::chrono::milliseconds duration);

namespace detail {
template <typename T>
struct TaskOutcome {
    bool done = false;
    std::exception_ptr error;
    std::optional<T> value;
};
template <>
struct TaskOutcome<void> {
    bool done = false;
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<> collect(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> out) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            out->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}
}  // namespace detail

// Runs the event loop until `task` finishes and returns its result (rethrowing its exception). A task that
// is still running after `timeout` fails the test.
template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto out = std::make_shared<detail::TaskOutcome<T>>();
    detail::collect(std::move(task), out);
    if (!spinUntil([&] { return out->done; }, timeout)) {
        ADD_FAILURE() << "runTask: the task did not finish within " << timeout.count() << " ms";
        throw std::runtime_error("runTask timed out");
    }
    if (out->error) std::rethrow_exception(out->error);
    if constexpr (!std::is_void_v<T>) return std::move(*out->value);
}

}  // namespace talemo::test
