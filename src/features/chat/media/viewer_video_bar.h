#pragma once

// The phone viewer's video bar: the elapsed time, a seek track with its buffered and played parts and a
// thumb, the length, a sound button, the rate chip, room for extra buttons and the rotate button. It works
// on a video page through `ViewerVideoControls`: it reads the playback, seeks on a tap, and while the track
// is dragged asks the page to preview the point and tells the viewer where it is (`onScrub`), so that the
// viewer can show a `ViewerScrubPreview` over the track. The scrub arithmetic is in whole milliseconds.

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "features/chat/media/video_handle.h"

namespace talemo::chat {

// What a video page offers its bar; `changed` is its change signal.
class ViewerVideoControls : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual MediaVideoState playback() const = 0;
    // The playback failed, or the video could not be unsealed.
    virtual bool failed() const { return playback().failed; }
    virtual void seekTo(std::chrono::milliseconds position) = 0;
    // A point of the track while it is dragged (only the preview moves), and the end of the drag.
    virtual void scrubTo(std::chrono::milliseconds position) = 0;
    virtual void scrubEnd(std::chrono::milliseconds position) = 0;
    // The view inside the scrub preview, made for `parent`.
    virtual QWidget* buildScrubFrame(QWidget* parent) = 0;
    // Whether the page paused playback by itself (the application hidden, the stall ring's pause).
    virtual bool interrupted() const { return false; }

Q_SIGNALS:
    void changed();
};

// A scrub point: the track box in global coordinates, the fraction 0..1 under the pointer and its position.
struct ViewerScrub {
    QRectF track;
    double fraction = 0;
    std::chrono::milliseconds at{0};
    bool operator==(const ViewerScrub&) const = default;
};

// A rate as the chip writes it: "1×", "1.5×", "0.5×".
QString viewerRateLabel(double rate);

class ViewerVideoBar : public QWidget {
    Q_OBJECT
public:
    explicit ViewerVideoBar(QWidget* parent = nullptr);
    ~ViewerVideoBar() override;

    // Moves the listener to `controls`; a drag in progress is forgotten without a seek.
    void setControls(ViewerVideoControls* controls);
    ViewerVideoControls* controls() const { return controls_; }
    void setRate(double rate);
    void setMuted(bool muted);
    void setLandscape(bool landscape);
    void setLabels(QString sound, QString speed, QString rotate);
    // Extra views between the flexible space and the rotate button (the bar takes them as children).
    void setTrailing(std::vector<QWidget*> views);

    std::function<void()> onRate;
    std::function<void()> onMute;
    std::function<void()> onRotate;
    std::function<void(std::optional<ViewerScrub>)> onScrub;

    // What the bar shows.
    double playedFraction() const;
    double bufferedFraction() const;
    std::chrono::milliseconds shownTime() const;
    std::optional<double> scrub() const { return scrub_; }
    double thumbDiameter() const { return scrub_ ? 20 : 14; }

    QSize sizeHint() const override;

    // The track's pointer input, in global coordinates (the track widget calls these).
    void tapTrack(QPointF global);
    void scrubToPoint(QPointF global);
    void scrubEndDrag();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void onControls();
    std::chrono::milliseconds length() const;
    std::chrono::milliseconds at(double fraction) const;
    std::optional<QRectF> trackRect() const;
    std::optional<double> partAt(QPointF global) const;
    void relayout();
    void refresh();

    QPointer<ViewerVideoControls> controls_;
    QMetaObject::Connection listening_;
    std::optional<double> scrub_;
    double rate_ = 1;
    bool muted_ = false;
    bool landscape_ = false;
    class BarLabel* time_ = nullptr;
    class BarLabel* length_ = nullptr;
    class BarTrack* track_ = nullptr;
    class BarButton* sound_ = nullptr;
    class BarButton* rateChip_ = nullptr;
    class BarButton* rotate_ = nullptr;
    std::vector<QPointer<QWidget>> trailing_;
};

// The preview over the track while it is dragged: the frame in a 120 × 68 box and the time under it. It
// ignores the pointer.
class ViewerScrubPreview : public QWidget {
public:
    ViewerScrubPreview(QWidget* frame, std::chrono::milliseconds at, QWidget* parent);
    void setAt(std::chrono::milliseconds at);
    std::chrono::milliseconds at() const { return at_; }
    QWidget* frame() const { return frame_; }
    QString timeText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showTime();
    QPointer<QWidget> frame_;
    QWidget* box_ = nullptr;
    class BarLabel* time_ = nullptr;
    std::chrono::milliseconds at_;
};

// Where the preview goes in a viewer of `viewer` size (the scrub's track in the viewer's coordinates): its
// left edge at the scrub point − 60, kept 8 inside the sides, its bottom 22 above the track's centre line.
QPoint scrubPreviewPosition(const ViewerScrub& scrub, QSize viewer, QSize preview);

}  // namespace talemo::chat
