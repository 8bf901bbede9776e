// The floor of the start-up benchmark: a plain Qt Widgets window of the client's size that prints
// "first-frame rss_kb=<resident memory>" at its first paint and ends (with TALEMO_FIRST_FRAME_SETTLE_S=<n>
// it waits n seconds and prints "settled rss_kb=<n> shared_objects=<n>" first, as the client does).
#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>

#include "core/platform/process_figures.h"

namespace {

using talemo::platform::residentKilobytes;
using talemo::platform::sharedObjectCount;

class PlainWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), QColor(0x31, 0x33, 0x38));
        if (painted_) return;
        painted_ = true;
        std::printf("first-frame rss_kb=%ld\n", residentKilobytes());
        std::fflush(stdout);
        const int settle = qEnvironmentVariableIntValue("TALEMO_FIRST_FRAME_SETTLE_S");
        QTimer::singleShot(std::chrono::seconds(std::max(0, settle)), qApp, [settle] {
            if (settle > 0) {
                std::printf("settled rss_kb=%ld shared_objects=%d\n", residentKilobytes(),
                            sharedObjectCount());
                std::fflush(stdout);
            }
            QCoreApplication::exit(0);
        });
    }

private:
    bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    PlainWindow window;
    window.resize(1400, 900);
    window.show();
    return app.exec();
}
