#pragma once

// Optimistic changes: a controller shows a change at once, then asks the server. When the request fails
// and the controller still lives, `undo` puts back only the entry the change touched (a chat, a pin
// order), so changes to other entries that arrived meanwhile stay; the failure then goes on to the caller.
// The request is waited for on behalf of `owner` (see owned.h): once the owner has gone, the caller gets
// `OwnerGone` and nothing is undone.

#include <QCoroTask>
#include <functional>
#include <type_traits>
#include <utility>

#include "core/state/owned.h"

namespace talemo::state {

template <class T>
QCoro::Task<T> withRollback(Owner owner, QCoro::Task<T> request, std::function<void()> undo) {
    try {
        auto waiting = owned(std::move(owner), std::move(request));
        if constexpr (std::is_void_v<T>) {
            co_await waiting;
        } else {
            T answer = co_await waiting;
            co_return answer;
        }
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        if (undo) undo();
        throw;
    }
}

}  // namespace talemo::state
