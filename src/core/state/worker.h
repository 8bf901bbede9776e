#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <variant>

#include "core/state/named_pool.h"

namespace talemo::state {

// Hands `job` to `post` (which runs what it is given on another thread) and waits for it: the awaiting
// coroutine resumes on its own thread with the job's result, or its exception rethrown. The job owns what it
// captures and touches no widget.
template <typename Post, typename F>
auto runPosted(Post post, F job) -> QCoro::Task<std::invoke_result_t<F>> {
    using T = std::invoke_result_t<F>;
    using Outcome = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    using Carried = std::variant<std::monostate, Outcome, std::exception_ptr>;
    auto promise = std::make_shared<QPromise<Carried>>();
    QFuture<Carried> future = promise->future();
    promise->start();
    post(std::function<void()>([promise, job = std::move(job)]() mutable {
        Carried carried;
        try {
            if constexpr (std::is_void_v<T>) {
                job();
                carried.template emplace<1>();
            } else {
                carried.template emplace<1>(job());
            }
        } catch (...) {
            carried.template emplace<2>(std::current_exception());
        }
        promise->addResult(std::move(carried));
        promise->finish();
    }));
    Carried carried = co_await future;
    if (carried.index() == 2) std::rethrow_exception(std::get<2>(carried));
    if constexpr (!std::is_void_v<T>) co_return std::move(std::get<1>(carried));
}

// Runs `job` on a thread of the application's worker pool (work the UI thread must not wait for: an encode,
// a decode, a listing of a folder).
template <typename F>
auto runInWorker(F job) -> QCoro::Task<std::invoke_result_t<F>> {
    auto post = [](std::function<void()> run) { workerPool().start(std::move(run)); };
    return runPosted(post, std::move(job));
}

}  // namespace talemo::state
