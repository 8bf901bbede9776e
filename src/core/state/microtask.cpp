#include "core/state/microtask.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <deque>
#include <stdexcept>
#include <vector>

#include "core/state/spawn.h"

namespace talemo::state {
namespace {

bool onUiThread() {
    const auto* app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}

int currentLoopLevel() {
    return QThread::currentThread()->loopLevel();
}

const QEvent::Type kPumpEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Receives the wake-up event posted when work is scheduled outside any event.
class MicrotaskPump final : public QObject {
public:
    using QObject::QObject;
    bool event(QEvent* event) override;
};

struct Queue {
    std::deque<std::function<void()>> tasks;
    std::vector<std::function<void()>> checkpoint;
    std::vector<std::function<void()>> spareCheckpoint;  // an emptied batch whose room the next one reuses
    std::vector<int> frameLevels;  // event loop level of each outermost event being delivered
    int drainLevel = -1;           // event loop level of the running drain; -1 when none runs
    bool pumpPosted = false;
    MicrotaskPump* pump = nullptr;  // lives as long as the process
};

Queue& queue() {
    static Queue q;
    return q;
}

void runGuarded(const std::function<void()>& task) {
    try {
        task();
    } catch (...) {
        logUncaughtAsyncError({}, std::current_exception());
    }
}

void requireUiThread() {
    if (!onUiThread()) throw std::logic_error("microtasks: used off the UI thread");
}

// Makes sure a drain happens soon when work is queued while no event is being delivered and no drain runs.
void wakeIfIdle() {
    Queue& q = queue();
    if (q.pumpPosted || !q.frameLevels.empty() || q.drainLevel >= 0) return;
    auto* app = QCoreApplication::instance();
    if (app == nullptr) return;
    // No parent: adding a child sends an event, which would drain right here.
    if (!q.pump) q.pump = new MicrotaskPump();
    q.pumpPosted = true;
    QCoreApplication::postEvent(q.pump, new QEvent(kPumpEvent), Qt::HighEventPriority);
}

bool MicrotaskPump::event(QEvent* event) {
    if (event->type() != kPumpEvent) return QObject::event(event);
    queue().pumpPosted = false;
    drainMicrotasks();
    return true;
}

}  // namespace

void scheduleMicrotask(std::function<void()> task) {
    requireUiThread();
    queue().tasks.push_back(std::move(task));
    wakeIfIdle();
}

void detail::scheduleAfterMicrotasks(std::function<void()> task) {
    requireUiThread();
    queue().checkpoint.push_back(std::move(task));
    wakeIfIdle();
}

int pendingMicrotasks() {
    return static_cast<int>(queue().tasks.size());
}

void drainMicrotasks() {
    requireUiThread();
    Queue& q = queue();
    // A drain runs to the end before another starts, except inside a nested event loop (a modal loop started
    // by a microtask), whose events would otherwise never see their microtasks run.
    const int level = currentLoopLevel();
    if (q.drainLevel >= level) return;
    const int outerLevel = q.drainLevel;
    q.drainLevel = level;
    for (;;) {
        while (!q.tasks.empty()) {
            auto task = std::move(q.tasks.front());
            q.tasks.pop_front();
            runGuarded(task);
        }
        if (q.checkpoint.empty()) break;
        std::vector<std::function<void()>> batch;
        batch.swap(q.spareCheckpoint);
        batch.swap(q.checkpoint);
        for (const auto& task : batch) runGuarded(task);
        batch.clear();
        if (batch.capacity() > q.spareCheckpoint.capacity()) q.spareCheckpoint.swap(batch);
    }
    q.drainLevel = outerLevel;
}

namespace detail {

MicrotaskEventScope::MicrotaskEventScope() {
    if (!onUiThread()) return;
    Queue& q = queue();
    const int level = currentLoopLevel();
    active_ = true;
    outermost_ = q.frameLevels.empty() || level > q.frameLevels.back();
    if (outermost_) {
        // Work scheduled outside any event runs before this event.
        if (!q.tasks.empty() || !q.checkpoint.empty()) drainMicrotasks();
        q.frameLevels.push_back(level);
    }
}

MicrotaskEventScope::~MicrotaskEventScope() {
    if (!active_ || !outermost_) return;
    Queue& q = queue();
    q.frameLevels.pop_back();
    if (!q.tasks.empty() || !q.checkpoint.empty()) drainMicrotasks();
}

}  // namespace detail
}  // namespace talemo::state
