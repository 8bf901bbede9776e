#pragma once

#include <QPointer>
#include <QWidget>

namespace talemo::app {

// A layer of the root application that follows whether the window is visible (shown and not minimised).
// As the content gate it stops painting the content and lets no pointer input reach it while the window is
// not visible; as the animation switch it tells the content's animations to stand still meanwhile
// (animationsStopped). The content keeps its layout and state either way.
class HiddenWindowGate : public QWidget {
public:
    enum class Role { contentGate, animationSwitch };

    HiddenWindowGate(Role role, QWidget* child);

    bool windowVisible() const { return windowVisible_; }
    // True when an animation switch above `widget` holds its animations.
    static bool animationsStopped(const QWidget* widget);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    void apply(bool visible);

    Role role_;
    QPointer<QWidget> watchedWindow_;
    bool windowVisible_ = true;
};

}  // namespace talemo::app
