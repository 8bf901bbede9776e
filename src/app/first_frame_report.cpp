#include "app/first_frame_report.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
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

}  // namespace

void reportFirstFrameOf(QWidget* talemoApp) {
    auto* app = qobject_cast<TalemoApp*>(talemoApp);
    if (!app || qEnvironmentVariable("TALEMO_FIRST_FRAME_EXIT") != QStringLiteral("1")) return;
    QObject::connect(app, &TalemoApp::firstFramePainted, app, [] {
        std::printf("first-frame rss_kb=%ld\n", residentKilobytes());
        std::fflush(stdout);
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    });
}

}  // namespace talemo::app
