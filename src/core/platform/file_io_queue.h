#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace talemo::platform {

// One background thread for blocking disk work (reads, fsync, renames) of the stores. Jobs run one after
// the other in the order they were queued, so a write queued after another lands after it; the awaiting
// coroutine resumes on its own thread with the job's result or exception.
class FileIoQueue {
public:
    // Queues `job` and waits for it.
    template <typename F>
    static auto run(F job) -> QCoro::Task<std::invoke_result_t<F>> {
        using T = std::invoke_result_t<F>;
        using Outcome = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
        using Carried = std::variant<std::monostate, Outcome, std::exception_ptr>;
        auto promise = std::make_shared<QPromise<Carried>>();
        QFuture<Carried> future = promise->future();
        post([promise, job = std::move(job)]() mutable {
            promise->start();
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
        });
        Carried carried = co_await future;
        if (carried.index() == 2) std::rethrow_exception(std::get<2>(carried));
        if constexpr (!std::is_void_v<T>) co_return std::move(std::get<1>(carried));
    }

    // Blocks until every job queued so far has run (tests, shutdown).
    static void drain();

private:
    static void post(std::function<void()> job);
};

}  // namespace talemo::platform
