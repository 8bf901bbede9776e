#pragma once

#include <QWidget>

namespace talemo::app {

// A layer of the root application that follows whether the window is visible (shown and not minimised, as
// the window visibility state tells it). As the content gate it stops painting the content and lets no
// pointer input reach it while the window is not visible; as the animation switch it tells the content's
// animations to stand still meanwhile (animationsStopped). The content keeps its layout and state.
class HiddenWindowGate : public QWidget {
public:
    enum class Role { contentGate, animationSwitch };

    HiddenWindowGate(Role role, QWidget* child);

    bool windowVisible() const { return windowVisible_; }
    void setWindowVisible(bool visible);
    // True when an animation switch above `widget` holds its animations.
    static bool animationsStopped(const QWidget* widget);

private:
    Role role_;
    bool windowVisible_ = true;
};

}  // namespace talemo::app
