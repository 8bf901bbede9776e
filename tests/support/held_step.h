#pragma once

// A step of a worker's task that a test holds (standing for a slow disk or decoder): the worker waits in
// pass() until the test lets it go (or ten seconds pass), and the test sees whether it came and on which
// thread.

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "run_task.h"

namespace talemo::test {

class HeldStep {
public:
    // On the worker: waits to be let go.
    void pass() {
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) onUiThread_ = true;
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.wait_for(lock, std::chrono::seconds(10), [this] { return released_; });
    }
    bool entered() {
        std::lock_guard lock(mutex_);
        return entered_;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }
    bool ranOnUiThread() const { return onUiThread_; }
    // While the step is held: true once the UI loop has gone round `turns` times (a 10 ms timer).
    bool loopTicksWhileHeld(int turns = 5) {
        int ticks = 0;
        QTimer loop;
        QObject::connect(&loop, &QTimer::timeout, [&] { ++ticks; });
        loop.start(10);
        return spinUntil([&] { return ticks >= turns; }) && !released_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool released_ = false;
    std::atomic<bool> onUiThread_{false};
};

}  // namespace talemo::test
