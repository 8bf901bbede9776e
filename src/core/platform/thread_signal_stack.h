#pragma once

#include <signal.h>
#include <sys/mman.h>
#include <cstddef>

namespace talemo::platform {

// Gives the calling thread an alternate signal stack of its own for as long as it runs. A fatal-signal
// handler installed with SA_ONSTACK (the host's crash dumps) runs on it, so a stack overflow on this thread
// still leaves a dump; without one the handler would fault again on the exhausted stack. Each thread the
// program starts calls this first thing; a thread that already has one (given earlier, or by a sanitizer)
// keeps it. Header only, so that the host program and every layer can use it without a link dependency.
namespace detail {

// One thread's alternate signal stack; taken back when the thread ends.
struct ThreadSignalStack {
    static constexpr size_t kSize = 64 * 1024;
    void* memory = nullptr;

    ThreadSignalStack() {
        stack_t current{};
        if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
        memory =
            ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (memory == MAP_FAILED) {
            memory = nullptr;
            return;
        }
        stack_t own{};
        own.ss_sp = memory;
        own.ss_size = kSize;
        if (::sigaltstack(&own, nullptr) != 0) {
            ::munmap(memory, kSize);
            memory = nullptr;
        }
    }
    ~ThreadSignalStack() {
        if (!memory) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        ::munmap(memory, kSize);
    }
    ThreadSignalStack(const ThreadSignalStack&) = delete;
    ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;
};

}  // namespace detail

inline void useOwnSignalStack() {
    thread_local detail::ThreadSignalStack stack;
    (void)stack;
}

}  // namespace talemo::platform
