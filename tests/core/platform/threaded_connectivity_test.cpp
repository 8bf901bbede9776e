// The system's connectivity read on a thread of its own: the load waits there while the UI loop goes on,
// and the first report and every change reach the listeners (and the network watch) on the UI thread.
#include <gtest/gtest.h>

#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/net/network_watch.h"
#include "core/platform/connectivity.h"
#include "log_capture.h"
#include "run_task.h"

using talemo::platform::ConnectivityKind;
using talemo::platform::ConnectivityReport;
using talemo::platform::ThreadedConnectivityMonitor;

namespace {

struct OwnThread {
    QThread thread;
    OwnThread() { thread.start(); }
    ~OwnThread() {
        thread.quit();
        thread.wait();
    }
};

}  // namespace

TEST(ThreadedConnectivity, LoadsOffTheUiThreadAndReportsEachChangeOnIt) {
    OwnThread own;
    QSemaphore loadMayEnd;
    std::atomic<QThread*> loadedOn = nullptr;
    ThreadedConnectivityMonitor::Changed changed;
    auto source = [&](ThreadedConnectivityMonitor::Changed onChange) -> std::optional<ConnectivityReport> {
        loadedOn = QThread::currentThread();
        changed = onChange;
        // Let go by a timer of the UI loop: a load on the UI thread would wait here in vain.
        if (!loadMayEnd.tryAcquire(1, 10000)) return ConnectivityReport{ConnectivityKind::none};
        return ConnectivityReport{ConnectivityKind::wifi};
    };
    ThreadedConnectivityMonitor monitor(source, &own.thread);
    std::vector<ConnectivityReport> heard;
    std::vector<QThread*> heardOn;
    monitor.listen(
        [&](const ConnectivityReport& report) {
            heard.push_back(report);
            heardOn.push_back(QThread::currentThread());
        },
        {});
    EXPECT_FALSE(monitor.known());
    EXPECT_THROW(monitor.checkConnectivity(), std::runtime_error);

    talemo::net::NetworkWatch watch;
    int changes = 0;
    watch.listen([&](const talemo::net::NetworkChange&) { ++changes; });
    talemo::test::LogCapture log;
    watch.start(std::shared_ptr<ThreadedConnectivityMonitor>(&monitor, [](auto*) {}));
    EXPECT_FALSE(log.has("network.watch check failed")) << "a monitor still loading is no failure";

    QTimer::singleShot(20, [&] { loadMayEnd.release(); });
    ASSERT_TRUE(talemo::test::spinUntil([&] { return !heard.empty(); }));
    EXPECT_EQ(heard.front(), ConnectivityReport{ConnectivityKind::wifi});
    EXPECT_NE(loadedOn.load(), QThread::currentThread());
    EXPECT_EQ(loadedOn.load(), &own.thread);
    EXPECT_TRUE(monitor.known());
    EXPECT_EQ(monitor.checkConnectivity(), ConnectivityReport{ConnectivityKind::wifi});
    EXPECT_TRUE(log.has("network.watch wifi")) << "the first report seeds the watch";
    EXPECT_EQ(changes, 0);

    // A network switch told from the monitor's thread reaches the watch, which tells the clients to dial.
    auto* onThread = new QObject();
    onThread->moveToThread(&own.thread);
    QMetaObject::invokeMethod(onThread, [&, onThread] {
        changed(ConnectivityReport{ConnectivityKind::ethernet});
        onThread->deleteLater();
    });
    ASSERT_TRUE(talemo::test::spinUntil([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard.back(), ConnectivityReport{ConnectivityKind::ethernet});
    for (QThread* on : heardOn) EXPECT_EQ(on, QThread::currentThread());
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(log.has("network.watch wifi → ethernet"));
}

TEST(ThreadedConnectivity, WithoutNetworkInformationTheReportIsOther) {
    using Source = ThreadedConnectivityMonitor::Source;
    const std::vector<Source> sources = {
        [](ThreadedConnectivityMonitor::Changed) { return std::optional<ConnectivityReport>(); },
        [](ThreadedConnectivityMonitor::Changed) -> std::optional<ConnectivityReport> {
            throw std::runtime_error("no system bus");
        },
    };
    for (const Source& source : sources) {
        OwnThread own;
        ThreadedConnectivityMonitor monitor(source, &own.thread);
        ASSERT_TRUE(talemo::test::spinUntil([&] { return monitor.known(); }));
        EXPECT_EQ(monitor.checkConnectivity(), ConnectivityReport{ConnectivityKind::other});
    }
}
