#include "shared/widgets/avatar_motion.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <unordered_set>

namespace talemo::ui {

namespace {

bool& animateFlag() {
    static bool on = true;
    return on;
}

std::unordered_set<AvatarMotion*>& motions() {
    static std::unordered_set<AvatarMotion*> all;
    return all;
}

// A frame shorter than this is shown this long (as browsers do for a zero or tiny delay).
constexpr int kShortestFrameMs = 20;
constexpr int kDefaultFrameMs = 100;

}  // namespace

state::Plug<void(const QString& url, int pixels,
                 std::function<void(std::shared_ptr<const AvatarAnimation>)> done)>
    avatarAnimationLoader;

void setAvatarsAnimate(bool on) {
    if (animateFlag() == on) return;
    animateFlag() = on;
    // A motion may go away while another repaints; walk a copy and check each is still there.
    const std::vector<AvatarMotion*> all(motions().begin(), motions().end());
    for (AvatarMotion* motion : all) {
        if (motions().count(motion)) motion->follow(on);
    }
}

bool avatarsAnimate() {
    return animateFlag();
}

AvatarMotion::AvatarMotion(QWidget* owner) : QObject(owner), owner_(owner) {
    motions().insert(this);
    // The clock runs only while the picture is on screen: hidden (or under a hidden parent) it rests on
    // its frame and goes on from there when shown again.
    owner->installEventFilter(this);
}

bool AvatarMotion::eventFilter(QObject* watched, QEvent* event) {
    if (watched == owner_) {
        if (event->type() == QEvent::Hide) {
            stop();
        } else if (event->type() == QEvent::Show) {
            resume();
        }
    }
    return false;
}

AvatarMotion::~AvatarMotion() {
    motions().erase(this);
}

void AvatarMotion::load(const QString& url, int pixels) {
    if (url == url_ && pixels == pixels_) return;  // asked already (or playing)
    url_ = url;
    pixels_ = pixels;
    stop();
    animation_.reset();
    ++generation_;
    if (!url_.isEmpty() && avatarsAnimate()) request();
}

void AvatarMotion::request() {
    if (!avatarAnimationLoader || url_.isEmpty() || pixels_ <= 0) return;
    const int generation = ++generation_;
    QPointer<AvatarMotion> self(this);
    avatarAnimationLoader(url_, pixels_,
                          [self, generation](std::shared_ptr<const AvatarAnimation> animation) {
                              // The widget may be gone or showing another picture by now.
                              if (!self || self->generation_ != generation) return;
                              if (!animation || animation->frames.size() < 2 || !avatarsAnimate()) return;
                              self->animation_ = std::move(animation);
                              self->start();
                          });
}

QImage AvatarMotion::frame() const {
    if (!animation_ || !avatarsAnimate()) return {};
    return animation_->frames[static_cast<std::size_t>(frame_)];
}

bool AvatarMotion::playing() const {
    return animation_ && timer_ && timer_->isActive();
}

void AvatarMotion::follow(bool on) {
    if (on) {
        if (!animation_)
            request();
        else
            start();
    } else {
        stop();
        frame_ = 0;
    }
    if (owner_) owner_->update();
}

void AvatarMotion::start() {
    if (!animation_) return;
    frame_ = 0;
    loopsLeft_ = animation_->loopCount < 0 ? -1 : animation_->loopCount;
    stop();
    resume();
    if (owner_) owner_->update();
}

void AvatarMotion::resume() {
    if (!animation_ || !avatarsAnimate() || !owner_ || !owner_->isVisible()) return;
    const int count = static_cast<int>(animation_->frames.size());
    if (frame_ + 1 >= count && loopsLeft_ == 0) return;  // played through
    if (!timer_) {
        timer_ = new QTimer(this);
        timer_->setSingleShot(true);
        connect(timer_, &QTimer::timeout, this, [this] { next(); });
    }
    if (timer_->isActive()) return;
    const auto index = static_cast<std::size_t>(frame_);
    const int delay = index < animation_->delaysMs.size() ? animation_->delaysMs[index] : kDefaultFrameMs;
    timer_->start(std::max(kShortestFrameMs, delay));
}

void AvatarMotion::stop() {
    if (timer_) timer_->stop();
}

void AvatarMotion::next() {
    if (!animation_) return;
    const int count = static_cast<int>(animation_->frames.size());
    if (frame_ + 1 >= count) {
        if (loopsLeft_ == 0) return;  // played through: the last frame stays
        if (loopsLeft_ > 0) --loopsLeft_;
        frame_ = 0;
    } else {
        ++frame_;
    }
    const auto index = static_cast<std::size_t>(frame_);
    const int delay = index < animation_->delaysMs.size() ? animation_->delaysMs[index] : kDefaultFrameMs;
    timer_->start(std::max(kShortestFrameMs, delay));
    if (owner_) owner_->update();
}

}  // namespace talemo::ui
