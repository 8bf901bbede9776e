#pragma once

#include <functional>

namespace talemo::state {

// Microtasks: small pieces of work that run after the current event and before the next one, in the order
// they were scheduled (FIFO). A microtask scheduled by a microtask runs in the same drain. Exceptions thrown
// by a microtask are caught and logged ("Uncaught async error: ..."); the next one still runs.
//
// The application's notify drains the queue after every outermost event (and before it, for work scheduled
// outside any event). When work is scheduled outside any event, a wake-up event is posted as well, so the
// queue drains even when nothing else happens. Code that runs outside any event (start-up before the event
// loop, a test body) should know that an event it sends synchronously (sendEvent, adding a child to a
// QObject) is an outermost event too: queued work runs before it. UI thread only.
void scheduleMicrotask(std::function<void()> task);

// Runs queued microtasks (and the checkpoint work below) until the queue is empty. For code paths and tests
// outside an event. Inside a running microtask it does nothing: the running drain goes on with the queue.
void drainMicrotasks();

// Number of microtasks waiting (tests).
int pendingMicrotasks();

namespace detail {

// Work that runs at the end of a drain, once no microtask is left (auto-dispose checks of providers). Work
// scheduled here may schedule microtasks; they run in the same drain, before any later checkpoint work.
void scheduleAfterMicrotasks(std::function<void()> task);

// Marks one event delivery on the UI thread. The outermost delivery of each event loop drains the queue
// before the event and after it. Used by the application's notify (and the manual test clock); a no-op
// on other threads. A block of start-up code may hold one to run as a single event.
class MicrotaskEventScope {
public:
    MicrotaskEventScope();
    ~MicrotaskEventScope();
    MicrotaskEventScope(const MicrotaskEventScope&) = delete;
    MicrotaskEventScope& operator=(const MicrotaskEventScope&) = delete;

private:
    bool active_ = false;
    bool outermost_ = false;
};

}  // namespace detail
}  // namespace talemo::state
