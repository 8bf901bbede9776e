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

#include "core/state/worker.h"

namespace talemo::platform {

// One background thread for blocking disk work (reads, fsync, renames) of the stores. Jobs run one after
// the other in the order they were queued, so a write queued after another lands after it; the awaiting
// coroutine resumes on its own thread with the job's result or exception.
class FileIoQueue {
public:
    // Queues `job` and waits for it.
    template <typename F>
    static auto run(F job) -> QCoro::Task<std::invoke_result_t<F>> {
        return state::runPosted(&FileIoQueue::post, std::move(job));
    }

    // Blocks until every job queued so far has run (tests, shutdown).
    static void drain();

private:
    static void post(std::function<void()> job);
};

}  // namespace talemo::platform
