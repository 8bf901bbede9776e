#pragma once

// A GIF in a message plays as the short muted looping video the server made of it, through the client's
// video player, within the budget of GIFs that animate at once. The player of one GIF view lives in a
// `GifPlayback`: started when the view is painted and may play (the window has the focus, unless the
// user lets GIFs play unfocused, and the view holds a place of the budget), let go when the view leaves
// the screen or its place of the budget, paused while the window is unfocused and let go after 30 s so;
// a later start plays from the beginning.

#include <QImage>
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/state/provider_container.h"
#include "features/expressions/expression_pictures.h"

namespace talemo::state {
class ClockTimer;
}

namespace talemo::expressions {

// One muted looping video player of a GIF (the client's video player, or a test's fake).
class GifVideoPlayer {
public:
    virtual ~GifVideoPlayer() = default;
    // The first call opens the video; later calls resume it.
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual bool playing() const = 0;
    // The first frame is there / the video could not be played.
    virtual bool started() const = 0;
    virtual bool failed() const = 0;
    virtual QImage frame() const = 0;
    // Frames of about this size in device pixels.
    virtual void setFrameSize(QSize size) = 0;
    // Called on the UI thread on every new frame and change of state.
    std::function<void()> onChange;
};

class GifPlayback {
public:
    static constexpr std::chrono::seconds kDisposeAfter{30};
    // How long a view not painted still counts as on screen.
    static constexpr std::chrono::milliseconds kUnpaintedGrace{400};

    // `stickerBudget`: the view plays within the budget of animated stickers instead of the GIFs'.
    // Without `budgeted` it takes no place of a budget (the GIF tab's tile under the pointer).
    GifPlayback(GifVideoMaker maker, ExpressionEnv env, const void* viewId, bool stickerBudget = false,
                bool budgeted = true);
    ~GifPlayback();
    GifPlayback(const GifPlayback&) = delete;
    GifPlayback& operator=(const GifPlayback&) = delete;

    // Called by the view's paint on `widget` (at `place` in its coordinates): starts or resumes the player
    // when the view may play, pauses it when not. The frame to draw (the last one while paused), or a null
    // image while the poster shows.
    QImage frameFor(QWidget* widget, QRect place, QSize pixelSize);
    // The view left the screen: its player is let go.
    void leave();
    // The video cannot be played: the view draws the GIF itself.
    bool failed() const { return player_ && player_->failed(); }
    bool hasPlayer() const { return player_ != nullptr; }
    bool playing() const { return player_ && player_->playing(); }
    // How many players of GIF views (or of sticker views) are alive: never more than the kind's budget
    // and two.
    static int livePlayers(bool stickerBudget);

private:
    bool focusAllows() const;
    void pause();
    void letGo();
    void onPlayerChange();
    void onFocus(bool focused);
    // A player for this view, after the views of its kind painted least recently let theirs go when the
    // kind's players are all taken (a view scrolled away is painted no more and may still hold one).
    void makePlayer();
    void dropPlayer();

    GifVideoMaker maker_;
    ExpressionEnv env_;
    const void* viewId_;
    bool stickerBudget_;
    bool budgeted_;
    std::unique_ptr<GifVideoPlayer> player_;
    QPointer<QWidget> widget_;
    QRect place_;
    qint64 paintedMs_ = 0;
    std::unique_ptr<state::ClockTimer> disposal_;
    bool watching_ = false;
    std::optional<state::ProviderSubscription> focusWatch_;
    std::optional<state::ProviderSubscription> settingsWatch_;
};

}  // namespace talemo::expressions
