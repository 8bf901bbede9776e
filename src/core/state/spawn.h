#pragma once

#include <QCoroTask>
#include <QString>
#include <exception>

namespace talemo::state {

// Logs an exception that escaped a task nobody awaits: "Uncaught async error: ...".
void logUncaughtAsyncError(const QString& context, std::exception_ptr error);

namespace detail {
template <typename T>
QCoro::Task<> runDetached(QCoro::Task<T> task, QString context) {
    try {
        co_await std::move(task);
    } catch (...) {
        logUncaughtAsyncError(context, std::current_exception());
    }
}
}  // namespace detail

// Starts a task that nobody awaits. QCoro drops exceptions of such tasks silently; this logs them instead.
// The task keeps running after this call returns and frees itself when it finishes.
template <typename T>
void spawn(QCoro::Task<T> task, QString context = {}) {
    detail::runDetached(std::move(task), std::move(context));
}

}  // namespace talemo::state
