#pragma once

// The frame the phone call pages stand on (the voice channel's and the direct call's): the page's one
// layout, its body, kept at the page's size; the camera capture told the page's orientation once the page
// is shown and at every resize; the running transport's remote changes followed, so that a track that
// comes or goes builds the page anew; the key of what the page shows; the controls dock that hides by
// itself 3 s after it is armed; and the placement of a picture-in-picture tile over the page.

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "features/calls/phone_voice_layout.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::state {
class ClockTimer;
}
namespace talemo::ui {
class Tween;
}
namespace talemo::voice {
class VoiceTransport;
}

namespace talemo::calls {

// Where a picture-in-picture tile of `tile` size rests in `corner` of `area`: 16 in from the sides, the
// insets from the top and the bottom.
QPointF pipRestingPosition(PipCorner corner, QSizeF area, QSizeF tile, qreal topInset, qreal bottomInset);

// The place of a picture-in-picture tile over its page: it rests in the corner (one for the whole run of
// the program) of an area, the insets from its top and bottom; dragged, it follows at once; dropped, it
// settles in the corner of the quarter that holds its centre and glides there.
class PipPlacement {
public:
    explicit PipPlacement(QWidget* tile);
    ~PipPlacement();

    static PipCorner corner();
    static void setCorner(PipCorner corner);

    void setArea(QRectF area, qreal top, qreal bottom);
    bool dragging() const { return dragging_; }
    // The tile moved by `delta` under the finger.
    void drag(QPointF delta);
    // The drag ends: the tile settles in the nearest corner.
    void drop();
    // The drag ends without a drop (the grab taken away): the tile glides back to its corner.
    void cancel();
    // Dragged, the tile follows at once; otherwise it moves to its place, gliding with `glide`.
    void place(bool glide = false);

private:
    QWidget* tile_;
    QRectF area_;
    qreal top_ = 0, bottom_ = 0;
    bool dragging_ = false;
    QPointF drag_;
    QPointF glideFrom_, glideTo_;
    std::unique_ptr<ui::Tween> glide_;
};

class PhoneCallScaffold : public ui::Screen {
public:
    bool controlsVisible() const { return controlsVisible_; }
    bool hideTimerActive() const;

protected:
    // `orientationTask` names the task that tells the camera capture the orientation.
    PhoneCallScaffold(QString orientationTask, QWidget* parent);
    ~PhoneCallScaffold() override;

    // The page's layout: the one before goes (hidden first with `hideOld`), the next fills the page.
    QWidget* body() const { return body_; }
    void dropBody(bool hideOld);
    void showBody(QWidget* body);

    // Whether `key` (all that a build shows) differs from the one shown, which it then is.
    bool takeKey(const QString& key);
    // The next refresh builds the page anew.
    void rebuildAnew();

    // Follows the running transport's remote changes: a track that comes or goes builds the page anew.
    void followTransport();
    voice::VoiceTransport* followedTransport() const;

    // Tells the camera capture the orientation of the page when it changed.
    void reportOrientation();
    // Runs at every resize and once a frame after the page shows: reports the orientation while the page
    // is visible.
    virtual void syncOrientation();

    // The controls dock: shown or not; once armed, hidden by itself 3 s later unless holdsControls() keeps
    // it (the timer then starts anew). applyControls() shows the state.
    void setControlsVisible(bool visible) { controlsVisible_ = visible; }
    void armHide();
    void stopHide();
    // Shows the dock if hidden and hides it if shown; shown again, it is armed with `rearm`.
    void flipControls(bool rearm);
    virtual bool holdsControls() const { return false; }
    virtual void applyControls() = 0;

    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QString orientationTask_;
    QWidget* body_ = nullptr;
    QString shownKey_;
    void* transport_ = nullptr;
    std::function<void()> stopTransport_;
    std::optional<bool> portrait_;
    bool controlsVisible_ = true;
    std::unique_ptr<state::ClockTimer> hideTimer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace talemo::calls
