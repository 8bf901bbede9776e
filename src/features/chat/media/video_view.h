#pragma once

// What shows a video handle: the surface that paints its frames fitted inside its box, and our own control
// bar (play and pause, seek with the buffered part, mute, time, full screen).

#include <QPointer>
#include <QWidget>
#include <functional>

class QPainter;
class QRectF;

namespace talemo::chat {

class MediaVideoHandle;

class VideoSurface : public QWidget {
public:
    VideoSurface(MediaVideoHandle* handle, QColor ground, QWidget* parent);
    void setHandle(MediaVideoHandle* handle);
    MediaVideoHandle* handle() const { return handle_; }
    // Covers the box (cropping) instead of fitting inside it.
    void setCover(bool cover) { cover_ = cover; }
    // Painted over the ground while the handle has no frame yet (a poster).
    void setStandIn(std::function<void(QPainter&, const QRectF&)> standIn) { standIn_ = std::move(standIn); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<MediaVideoHandle> handle_;
    QColor ground_;
    bool cover_ = false;
    std::function<void(QPainter&, const QRectF&)> standIn_;
    QMetaObject::Connection frames_;
};

// The control bar; keys as named: "video-play", "video-seek", "video-time", "video-mute" and, when a
// full-screen action is given, `fullScreenKey`.
class VideoControls : public QWidget {
public:
    VideoControls(MediaVideoHandle* handle, QWidget* parent);
    void setHandle(MediaVideoHandle* handle);
    // Called before playback starts from the bar (the one-sound rule claims its slot there).
    std::function<void()> beforePlay;
    void setFullScreen(QString key, std::function<void()> action);
    void togglePlay();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    void seekTo(double x);
    QRectF seekRect() const;

    QPointer<MediaVideoHandle> handle_;
    QMetaObject::Connection changes_;
    class VideoBarButton* play_ = nullptr;
    class VideoBarButton* mute_ = nullptr;
    class VideoBarButton* full_ = nullptr;
    QWidget* seek_ = nullptr;
    QWidget* time_ = nullptr;
    std::function<void()> fullScreen_;
    bool muted_ = false;
    bool scrubbing_ = false;
};

}  // namespace talemo::chat
