#include "features/expressions/gifs/gif_video.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "core/platform/window_state.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "features/expressions/media/expression_media.h"
#include "features/preferences/settings_controller.h"

namespace talemo::expressions {

namespace {

// The views of each kind that hold a player now.
std::vector<GifPlayback*>& holders(bool sticker) {
    static std::vector<GifPlayback*> gifs;
    static std::vector<GifPlayback*> stickers;
    return sticker ? stickers : gifs;
}

// The budget's places, and two for views that just gave theirs up or take none (the GIF tab's tile under
// the pointer) while a view that took one starts.
int playerLimit(bool sticker) {
    return (sticker ? AnimationBudget::kStickerBudget : AnimationBudget::kGifBudget) + 2;
}

}  // namespace

int GifPlayback::livePlayers(bool stickerBudget) {
    return int(holders(stickerBudget).size());
}

void GifPlayback::makePlayer() {
    auto& list = holders(stickerBudget_);
    while (int(list.size()) >= playerLimit(stickerBudget_)) {
        auto oldest = std::min_element(list.begin(), list.end(), [](GifPlayback* a, GifPlayback* b) {
            return a->paintedMs_ < b->paintedMs_;
        });
        if (oldest == list.end() || *oldest == this) break;
        (*oldest)->letGo();
    }
    player_ = maker_();
    if (!player_) return;
    list.push_back(this);
    player_->onChange = [this] { onPlayerChange(); };
}

void GifPlayback::dropPlayer() {
    std::erase(holders(stickerBudget_), this);
}

GifPlayback::GifPlayback(GifVideoMaker maker, ExpressionEnv env, const void* viewId, bool stickerBudget,
                         bool budgeted)
    : maker_(std::move(maker)),
      env_(std::move(env)),
      viewId_(viewId),
      stickerBudget_(stickerBudget),
      budgeted_(budgeted) {}

GifPlayback::~GifPlayback() {
    if (focusWatch_) focusWatch_->close();
    if (settingsWatch_) settingsWatch_->close();
    if (player_) player_->onChange = nullptr;
    dropPlayer();
}

bool GifPlayback::focusAllows() const {
    if (!env_.usable()) return false;
    // A container without the settings or the window's focus (tests) keeps the default: focused only, and
    // focused.
    bool onlyFocused = true;
    try {
        onlyFocused = env_.container->read(preferences::settingsControllerProvider).gifsOnlyWhenFocused;
    } catch (...) {
    }
    if (!onlyFocused) return true;
    try {
        return env_.container->read(platform::windowFocusProvider);
    } catch (...) {
        return true;
    }
}

QImage GifPlayback::frameFor(QWidget* widget, QRect place, QSize pixelSize) {
    // A picture painted into an image (a drag's flight, a review) starts nothing.
    if (!widget || !maker_ || !env_.usable())
        return player_ && player_->started() ? player_->frame() : QImage();
    widget_ = widget;
    place_ = place;
    paintedMs_ = AnimationBudget::nowMs();
    if (!watching_) {
        watching_ = true;
        // The window's focus and the setting come back to the view as a repaint, where it resumes.
        try {
            focusWatch_.emplace(env_.container->listen(
                platform::windowFocusProvider, [this](const bool*, const bool& focused) { onFocus(focused); },
                false));
        } catch (...) {
        }
        try {
            settingsWatch_.emplace(env_.container->listen(
                preferences::settingsControllerProvider,
                [this](const preferences::SettingsState* before, const preferences::SettingsState& now) {
                    if (!before || before->gifsOnlyWhenFocused != now.gifsOnlyWhenFocused)
                        onFocus(focusAllows());
                },
                false));
        } catch (...) {
        }
    }
    const bool allowed =
        focusAllows() &&
        (!budgeted_ ||
         AnimationBudget::instance().hold(
             stickerBudget_ ? AnimationBudget::Kind::sticker : AnimationBudget::Kind::gif, viewId_));
    if (allowed) {
        if (disposal_) disposal_->stop();
        if (!player_) makePlayer();
        if (player_) {
            player_->setFrameSize(pixelSize);
            if (!player_->playing() && !player_->failed()) player_->play();
        }
    } else if (player_ && !focusAllows()) {
        // Unfocused: paused, and let go only when it stays so for long.
        if (player_->playing()) pause();
    } else if (player_) {
        // Its place of the budget went to another view: the player is let go at once.
        letGo();
    }
    if (player_ && player_->started() && !player_->failed()) return player_->frame();
    return {};
}

void GifPlayback::leave() {
    letGo();
}

void GifPlayback::letGo() {
    if (!player_) return;
    if (disposal_) disposal_->stop();
    player_->onChange = nullptr;
    player_->pause();
    dropPlayer();
    // Freed after the current event: this may run inside the player's own change report.
    std::shared_ptr<GifVideoPlayer> gone(std::move(player_));
    if (QCoreApplication::instance()) QTimer::singleShot(0, QCoreApplication::instance(), [gone] {});
}

void GifPlayback::pause() {
    if (!player_) return;
    player_->pause();
    // Paused for long, the player is let go: a later start plays from the beginning.
    if (!disposal_ && env_.usable()) {
        disposal_ = env_.container->read(state::clockProvider)->createTimer([this] {
            if (!player_ || player_->playing()) return;
            player_->onChange = nullptr;
            player_.reset();
            dropPlayer();
            if (widget_) widget_->update();
        });
    }
    if (disposal_) disposal_->start(std::chrono::milliseconds(kDisposeAfter));
}

void GifPlayback::onPlayerChange() {
    if (!player_) return;
    // A view that is no longer painted (scrolled away, its window hidden) lets its player go: a paused
    // player off screen would keep its decoder and buffers for nothing.
    if (player_->playing() && AnimationBudget::nowMs() - paintedMs_ > kUnpaintedGrace.count()) {
        letGo();
        return;
    }
    if (widget_) widget_->update(place_);
}

void GifPlayback::onFocus(bool focused) {
    if (!focused || !focusAllows()) {
        if (player_ && player_->playing()) pause();
        return;
    }
    if (widget_) widget_->update();
}

}  // namespace talemo::expressions
