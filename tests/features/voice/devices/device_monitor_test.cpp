// The process's device list is read on a worker: a device monitor that hangs (a sound server that does not
// answer) holds the worker, never the UI thread.
#include <gtest/gtest.h>

#include <QTimer>
#include <condition_variable>
#include <mutex>

#include "core/state/spawn.h"
#include "features/voice/devices/audio_device_service.h"
#include "run_task.h"

using namespace talemo;
using namespace talemo::voice;

namespace {

TEST(DeviceMonitor, TheLoopKeepsTickingWhileTheMonitorHangs) {
    std::mutex mutex;
    std::condition_variable changed;
    bool listing = false;
    bool answer = false;
    deviceLister.set([&] {
        std::unique_lock lock(mutex);
        listing = true;
        changed.notify_all();
        changed.wait(lock, [&] { return answer; });
        MediaDeviceInfo mic;
        mic.kind = QStringLiteral("audioinput");
        mic.id = QStringLiteral("hush.monitor-free");
        mic.label = QStringLiteral("Microphone");
        return std::vector<MediaDeviceInfo>{mic};
    });
    std::optional<std::vector<MediaDeviceInfo>> listed;
    state::spawn([](std::optional<std::vector<MediaDeviceInfo>>& out) -> QCoro::Task<> {
        auto enumerate = AudioDeviceDeps::real()->enumerate();
        out = co_await std::move(enumerate);
    }(listed));
    ASSERT_TRUE(test::spinUntil([&] {
        std::lock_guard lock(mutex);
        return listing;
    }));
    int ticks = 0;
    QTimer loop;
    QObject::connect(&loop, &QTimer::timeout, [&] { ++ticks; });
    loop.start(10);
    // The UI thread goes round its loop while the monitor keeps the worker waiting.
    ASSERT_TRUE(test::spinUntil([&] { return ticks >= 5; }));
    EXPECT_FALSE(listed.has_value());
    {
        std::lock_guard lock(mutex);
        answer = true;
    }
    changed.notify_all();
    ASSERT_TRUE(test::spinUntil([&] { return listed.has_value(); }));
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().label, QStringLiteral("Microphone"));
    deviceLister.reset();
}

}  // namespace
