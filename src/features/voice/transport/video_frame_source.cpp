#include "features/voice/transport/video_frame_source.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <vector>

namespace talemo::voice {

void VideoFrameSource::push(QImage frame) {
    // An ended source takes no more pictures (a capture may still be stopping).
    if (ended_.load()) return;
    {
        std::lock_guard lock(mutex_);
        latest_ = std::move(frame);
    }
    ++count_;
    wake();
}

void VideoFrameSource::end() {
    {
        std::lock_guard lock(mutex_);
        onShownChange_ = nullptr;
    }
    if (ended_.exchange(true)) return;
    wake();
}

void VideoFrameSource::endAndRelease() {
    {
        std::lock_guard lock(mutex_);
        latest_ = QImage();
        onShownChange_ = nullptr;
    }
    if (ended_.exchange(true)) return;
    wake();
}

QImage VideoFrameSource::latest() const {
    std::lock_guard lock(mutex_);
    return latest_;
}

QSize VideoFrameSource::frameSize() const {
    std::lock_guard lock(mutex_);
    return latest_.size();
}

std::function<void()> VideoFrameSource::listen(std::function<void()> onFrame) {
    const int id = nextListener_++;
    listeners_.emplace(id, std::move(onFrame));
    std::weak_ptr<VideoFrameSource> weak = weak_from_this();
    return [weak, id] {
        if (auto self = weak.lock()) self->listeners_.erase(id);
    };
}

void VideoFrameSource::setShownBox(const void* viewer, ShownBox box) {
    std::function<void()> onChange;
    {
        std::lock_guard lock(mutex_);
        const auto it = shown_.find(viewer);
        if (box.box.isEmpty()) {
            if (it == shown_.end()) return;
            shown_.erase(it);
        } else {
            if (it != shown_.end() && it->second == box) return;
            shown_[viewer] = box;
        }
        onChange = onShownChange_;
    }
    if (onChange) onChange();
}

std::vector<ShownBox> VideoFrameSource::shownBoxes() const {
    std::lock_guard lock(mutex_);
    std::vector<ShownBox> out;
    out.reserve(shown_.size());
    for (const auto& [viewer, box] : shown_) out.push_back(box);
    return out;
}

void VideoFrameSource::onShownChange(std::function<void()> onChange) {
    if (ended_.load()) return;
    std::lock_guard lock(mutex_);
    onShownChange_ = std::move(onChange);
}

void VideoFrameSource::wake() {
    if (wakePending_.exchange(true)) return;
    auto* app = QCoreApplication::instance();
    if (!app) {
        wakePending_ = false;
        return;
    }
    std::weak_ptr<VideoFrameSource> weak = weak_from_this();
    QMetaObject::invokeMethod(
        app,
        [weak] {
            if (auto self = weak.lock()) self->deliver();
        },
        Qt::QueuedConnection);
}

void VideoFrameSource::deliver() {
    wakePending_ = false;
    // A listener may end its own or another listening while it runs: call a copy of the current set.
    std::vector<int> ids;
    ids.reserve(listeners_.size());
    for (const auto& [id, fn] : listeners_) ids.push_back(id);
    for (int id : ids) {
        auto it = listeners_.find(id);
        if (it != listeners_.end() && it->second) it->second();
    }
}

}  // namespace talemo::voice
