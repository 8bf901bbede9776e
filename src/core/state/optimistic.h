#pragma once

// Optimistic changes: a controller shows a change at once, then asks the server. When the request fails
// and the controller still lives, `undo` puts back only the entry the change touched (a chat, a pin
// order), so changes to other entries that arrived meanwhile stay; the failure then goes on to the caller.

#include <QCoroTask>
#include <functional>
#include <type_traits>
#include <utility>

#include "core/state/alive_token.h"

namespace talemo::state {

template <class T>
QCoro::Task<T> withRollback(AliveToken alive, QCoro::Task<T> request, std::function<void()> undo) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(request);
        } else {
            T answer = co_await std::move(request);
            co_return answer;
        }
    } catch (...) {
        if (alive && undo) undo();
        throw;
    }
}

}  // namespace talemo::state
