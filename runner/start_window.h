#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "core/theme/start_look.h"

namespace talemo::runner {

// The program's main window as it first appears, before the application library is loaded: frameless, named
// "RootWindow", placed where the client puts a new window, and painted at once with what the sign-in screen
// shows under its controls (the title bar's ground with the logo at its place, the window's glow). The
// client then builds its interface into this same window, over the backdrop; once its first frame is
// painted it sets the window's property "clientPainted", and from then on only the background colour is
// painted under it.
class StartWindow : public QWidget {
public:
    // `logoFile`: the logo's raster, decoded and scaled on a thread of its own, started here. `iconFiles`:
    // the application's icon (all its sizes) from the first of them that has a picture, read on that thread
    // too. Both are the window's as soon as they are read: at `waitForArt`, else when the event loop next
    // runs.
    StartWindow(theme::StartLook look, QString logoFile, QStringList iconFiles = {});
    // The icon files a start tries, in order: the one the profile's client last put on its windows (kept in
    // `profileFolder`), then the program's own beside it in `programFolder`.
    static QStringList iconFiles(const QString& profileFolder, const QString& programFolder);
    ~StartWindow() override;

    // Before the window maps: delivers events for at most `bound` until the thread's pictures are the
    // window's (the logos of its first frame, the application's icon that the window maps with). Answers
    // whether they are.
    bool waitForArt(std::chrono::milliseconds bound);

    // Called once, after the first frame has been painted.
    void setOnFirstFrame(std::function<void()> done) { onFirstFrame_ = std::move(done); }
    bool painted() const { return painted_; }
    // The program cannot go on: from now on the window shows `text` on its background alone (no logos), in
    // a colour that reads on it, with the system's frame so that it can be closed.
    void showFailure(const QString& text);
    const QString& failureText() const { return failure_; }
    // The text colour on the kept background: light on a dark ground, dark on a light one.
    static QColor textColourOn(const QColor& background);
    const theme::StartLook& look() const { return look_; }

    // Where the logo is painted in the window: the title bar's, and the loading screen's (the client's first
    // screen, in the content below the title bar) in a window of `size`.
    static QRect logoRect();
    static QRect brandRect(const QSize& size);
    static int contentTop();
    // Paints the backdrop of a window of `size` (the logos when they are given).
    static void paintBackdrop(QPainter& painter, const QSize& size, const theme::StartLook& look,
                              const QImage& logo, const QImage& brand);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What the decoding thread read; guarded by `artLock_` until `artRead_`.
    struct Art {
        QImage logo, brand;
        QList<QImage> icon;
    };
    void takeArt();

    theme::StartLook look_;
    QImage logo_, brand_;
    bool artTaken();
    std::mutex artLock_;
    bool artRead_ = false;
    bool artTaken_ = false;
    Art art_;
    std::thread decoder_;
    bool painted_ = false;
    QString failure_;
    std::function<void()> onFirstFrame_;
};

// The rectangle the window takes: the kept place where it is still visible on a screen and fits in the
// primary screen's work area, else `size` (the kept one, cut to the work area, or the default) centred in
// that area, as the client places a new window.
QRect launchRectangle(const std::optional<theme::StartLook::Place>& kept);

}  // namespace talemo::runner
