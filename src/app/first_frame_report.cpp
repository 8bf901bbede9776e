#include "app/first_frame_report.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QTimer>
#include <chrono>
#include <cstdio>

#include "talemo_app.h"

namespace talemo::app {

namespace {

// VmRSS of /proc/self/status in kB; 0 when it cannot be read.
long residentKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// The shared objects mapped into the process: the distinct files of /proc/self/maps named *.so*.
int sharedObjectCount() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return 0;
    QSet<QByteArray> files;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const int slash = line.indexOf('/');
        if (slash < 0) continue;
        const QByteArray path = line.mid(slash);
        if (path.contains(".so")) files.insert(path);
    }
    return int(files.size());
}

}  // namespace

void reportFirstFrameOf(QWidget* talemoApp) {
    auto* app = qobject_cast<TalemoApp*>(talemoApp);
    if (!app || qEnvironmentVariable("TALEMO_FIRST_FRAME_EXIT") != QStringLiteral("1")) return;
    const int settle = qEnvironmentVariableIntValue("TALEMO_FIRST_FRAME_SETTLE_S");
    QObject::connect(app, &TalemoApp::firstFramePainted, app, [settle] {
        std::printf("first-frame rss_kb=%ld\n", residentKilobytes());
        std::fflush(stdout);
        if (settle <= 0) {
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
            return;
        }
        QTimer::singleShot(std::chrono::seconds(settle), qApp, [] {
            std::printf("settled rss_kb=%ld shared_objects=%d\n", residentKilobytes(), sharedObjectCount());
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    });
}

}  // namespace talemo::app
