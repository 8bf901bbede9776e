#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariant>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/platform/broadcast.h"

namespace talemo::platform {

// The guard around every native modal dialog (file dialogs, the tray's menu). While a dialog runs, global
// hotkeys and push-to-talk are suspended (`hooksSuspended`), and the host is told "begin" and "end" on
// "talemo/native_modal" so that it holds back input and audio events of its own. Dialogs run one after
// the other, in the order they were asked for; one that fails does not block the next.
//
// A host that never answers "begin" or "end" would otherwise keep the hotkeys suspended and queue every
// later dialog for the rest of the run: each of the two calls gives up after `callTimeout()` (10 s by
// default), logs "nativeModal.<method>.timedOut", and the guard goes on. The dialog itself has no time
// limit (the user may take as long as they like).
//
// Whatever the host held back while the dialog was open (setting and device changes) is made up for when
// it closes: `closed()` tells its listeners after every guarded run, and the clients of those channels ask
// again. UI thread only.
class NativeModal {
public:
    // Runs `action` (a function returning a QCoro::Task) under the guard and gives its result; its failure
    // reaches the caller after the guard is closed.
    template <class Action>
    static auto run(Action action) -> decltype(action()) {
        using Result = typename decltype(action())::value_type;
        co_await enter();
        std::exception_ptr failure;
        if constexpr (std::is_void_v<Result>) {
            try {
                auto task = action();
                co_await std::move(task);
            } catch (...) {
                failure = std::current_exception();
            }
            co_await leave();
            if (failure) std::rethrow_exception(failure);
        } else {
            std::optional<Result> result;
            try {
                auto task = action();
                result.emplace(co_await std::move(task));
            } catch (...) {
                failure = std::current_exception();
            }
            co_await leave();
            if (failure) std::rethrow_exception(failure);
            co_return std::move(*result);
        }
    }

    // True from the start of a guarded run until its "end" was answered (or timed out).
    static bool hooksSuspended();
    // Every change of hooksSuspended.
    static Broadcast<bool>& suspendedChanges();
    // Told after each guarded run has ended.
    static Broadcast<int>& closed();

    static std::chrono::milliseconds callTimeout();
    static void setCallTimeout(std::chrono::milliseconds timeout);

    // The two halves of a guarded run (run uses them; exposed for callers that cannot wrap a task).
    // enter waits for its turn, suspends the hooks and says "begin"; leave says "end", logs what the
    // host's guard caught, resumes the hooks and lets the next run in. Neither throws.
    static QCoro::Task<> enter();
    static QCoro::Task<> leave();
};

}  // namespace talemo::platform
