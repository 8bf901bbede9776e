#pragma once

// Equal nested values read on one thread share one copy: the author of a message, its mentions and its
// reaction counts repeat from message to message and from page to page of a chat, and a record that holds
// a value shared this way holds only a pointer to it. Used by the generated readers of fields marked
// `shared`; include in sources only.

#include <array>
#include <cstddef>

#include "core/json/hashing.h"

namespace talemo::json {

// Forgets the values this thread shares (values still held by records stay with them).
void releaseSharedValues();

namespace detail {
// Lets releaseSharedValues() reach a pool of this thread.
void registerSharedValuesPool(void (*clear)());
}  // namespace detail

// A few hundred recent values of one type V (json::Optional<R>, std::optional<json::List<R>>), by hash:
// share(v) gives an earlier equal value, whose storage v's holder then shares, or keeps v for later reads.
// The pool is bounded: a slot holds the last value whose hash fell on it.
template <class V>
class SharedValues {
public:
    static constexpr std::size_t kSlots = 256;

    static V share(V value) {
        if (!value) return value;
        Pool& pool = local();
        V& slot = pool.slots[hashOf(value) & (kSlots - 1)];
        if (slot && slot == value) return slot;
        slot = value;
        return value;
    }

private:
    struct Pool {
        Pool() { detail::registerSharedValuesPool(&SharedValues::clear); }
        std::array<V, kSlots> slots{};
    };

    static Pool& local() {
        thread_local Pool pool;
        return pool;
    }
    static void clear() { local().slots.fill(V{}); }
};

}  // namespace talemo::json
