#include "app/first_frame_report.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>

#include "core/platform/process_figures.h"
#include "talemo_app.h"

namespace talemo::app {

using platform::residentKilobytes;
using platform::sharedObjectCount;

void reportFirstFrameOf(QWidget* talemoApp) {
    auto* app = qobject_cast<TalemoApp*>(talemoApp);
    if (!app || qEnvironmentVariable("TALEMO_FIRST_FRAME_EXIT") != QStringLiteral("1")) return;
    const int settle = qEnvironmentVariableIntValue("TALEMO_FIRST_FRAME_SETTLE_S");
    QObject::connect(app, &TalemoApp::firstFramePainted, app, [settle] {
        int windows = 0;
        for (const QWidget* top : QApplication::topLevelWidgets()) windows += top->isVisible() ? 1 : 0;
        std::printf("screen-frame rss_kb=%ld windows=%d\n", residentKilobytes(), windows);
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
