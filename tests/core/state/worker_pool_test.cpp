// The application's background work runs in a pool of its own: the toolkit's painter, which fills large
// areas in parallel in the shared pool while the UI thread waits, never waits for a long job of the
// application's.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "core/state/named_pool.h"
#include "core/state/spawn.h"
#include "core/state/worker.h"
#include "run_task.h"

namespace talemo::state {
namespace {

TEST(WorkerPool, APaintNeverWaitsForTheApplicationsBackgroundWork) {
    // Every worker held by a long job (a slow disk, a decoder), until the paint below has ended.
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::atomic<int> entered{0};
    std::atomic<int> ended{0};
    const int workers = workerPool().threads();
    for (int i = 0; i < workers; ++i) {
        workerPool().start([&] {
            ++entered;
            std::unique_lock lock(mutex);
            changed.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
            ++ended;
        });
    }
    ASSERT_TRUE(test::spinUntil([&] { return entered == workers; }));
    // A window-sized fill, as a paint of the whole window makes.
    QImage frame(1400, 900, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&frame);
        painter.fillRect(frame.rect(), QColor(30, 31, 34));
        painter.fillRect(QRect(100, 100, 1200, 700), QColor(49, 51, 56, 200));
    }
    EXPECT_EQ(ended, 0) << "the paint waited for the application's background work";
    EXPECT_EQ(frame.pixelColor(50, 50), QColor(30, 31, 34));
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    waitForWorkers();
    EXPECT_EQ(ended, workers);
}

// What runInWorker runs goes to the application's pool, not the shared one.
TEST(WorkerPool, RunInWorkerUsesTheApplicationsPool) {
    auto onWhich =
        runInWorker([] { return QThreadPool::globalInstance()->contains(QThread::currentThread()); });
    EXPECT_FALSE(test::runTask(std::move(onWhich)));
}

}  // namespace
}  // namespace talemo::state
