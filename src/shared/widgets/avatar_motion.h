#pragma once

// Animated avatar and server pictures. The still picture of an avatar or a server tile comes from the
// avatar picture loader; when the picture holds an animation and the user lets avatars move (the settings'
// "animate avatars"), its frames come from the animation loader, which the host wires to the media cache
// (decoded off the UI thread at the tile's size), and play in the widget that shows it.

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "core/state/plug.h"

class QTimer;
class QWidget;

namespace talemo::ui {

struct AvatarAnimation {
    std::vector<QImage> frames;  // scaled to cover the asked pixels
    std::vector<int> delaysMs;
    int loopCount = -1;  // the runs after the first; -1: without end
};

// `done` may run later or never; none (or fewer than two frames) means nothing to play.
extern state::Plug<void(const QString& url, int pixels,
                        std::function<void(std::shared_ptr<const AvatarAnimation>)> done)>
    avatarAnimationLoader;

// Whether animated avatars and server icons play (the settings' flag; on until the host says otherwise).
// Turning it off stops every playing picture on its first frame; turning it on starts them again.
void setAvatarsAnimate(bool on);
bool avatarsAnimate();

// The frames of one animated picture played for one widget, which it repaints on every frame.
class AvatarMotion : public QObject {
public:
    explicit AvatarMotion(QWidget* owner);
    ~AvatarMotion() override;

    // Asks for the animation of `url` at `pixels` (when the flag and the loader allow it); an empty url
    // stops and forgets.
    void load(const QString& url, int pixels);
    // The frame to paint now, or a null image when there is no animation to show.
    QImage frame() const;
    bool playing() const;
    int frameIndex() const { return frame_; }

    // Called by the flag's setter for every motion.
    void follow(bool on);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void request();
    void start();
    void resume();
    void stop();
    void next();

    QPointer<QWidget> owner_;
    QString url_;
    int pixels_ = 0;
    std::shared_ptr<const AvatarAnimation> animation_;
    int frame_ = 0;
    int loopsLeft_ = -1;
    int generation_ = 0;
    QTimer* timer_ = nullptr;
};

}  // namespace talemo::ui
