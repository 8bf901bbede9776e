#pragma once

// One video track's newest picture, shared by every screen that shows it: the media client pushes decoded
// frames from its streaming thread, and the screens (call tiles, the stage, the pop-out, previews) read the
// newest one on the UI thread when they are told a new one arrived. Frames nobody painted in time are
// simply replaced: a slow screen never queues pictures.

#include <QImage>
#include <QSize>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace talemo::voice {

// Where a screen shows a source: its box in device pixels, and whether the picture fills the box (cropped)
// or fits inside it.
struct ShownBox {
    QSize box;
    bool fill = false;
    bool operator==(const ShownBox&) const = default;
};

// Always owned by a std::shared_ptr (std::make_shared): the wakes and the listening hold weak references.
class VideoFrameSource : public std::enable_shared_from_this<VideoFrameSource> {
public:
    VideoFrameSource() = default;
    VideoFrameSource(const VideoFrameSource&) = delete;
    VideoFrameSource& operator=(const VideoFrameSource&) = delete;

    // Any thread. Keeps `frame` as the newest picture and wakes the listeners once on the UI thread; pushes
    // that arrive before that wake are folded into it.
    void push(QImage frame);
    // Any thread. The track ended: the listeners are woken once more and `ended()` turns true.
    void end();
    // Any thread. As `end`, and the last picture is let go too: a decoded picture holds its decoder's
    // buffer (and the buffer its pool) for as long as it is kept.
    void endAndRelease();

    // Any thread. The newest picture (null before the first), its size, how many were pushed in all.
    QImage latest() const;
    QSize frameSize() const;
    quint64 frameCount() const { return count_.load(); }
    // Any thread. A picture was pushed that the listeners have not been woken for yet: the screens still
    // hold the one before it, so a producer that makes another now only holds one picture more.
    bool pictureWaiting() const { return wakePending_.load(); }
    bool ended() const { return ended_.load(); }

    // UI thread. `onFrame` runs on the UI thread after new pictures or the end; the returned function
    // ends the listening (safe to call after the source is gone).
    std::function<void()> listen(std::function<void()> onFrame);

    // UI thread. The box `viewer` shows the pictures in now; an empty box withdraws it (a hidden or gone
    // screen). The producer may make its pictures at the size the largest of these needs.
    void setShownBox(const void* viewer, ShownBox box);
    // Any thread. The boxes the screens show the pictures in.
    std::vector<ShownBox> shownBoxes() const;
    // Any thread (the producer, once). `onChange` runs on the UI thread after the shown boxes changed;
    // the source lets it go when it ends.
    void onShownChange(std::function<void()> onChange);

private:
    void wake();
    void deliver();

    mutable std::mutex mutex_;
    QImage latest_;
    std::atomic<quint64> count_{0};
    std::atomic<bool> ended_{false};
    std::atomic<bool> wakePending_{false};
    std::map<int, std::function<void()>> listeners_;  // UI thread only
    std::map<const void*, ShownBox> shown_;           // under mutex_
    std::function<void()> onShownChange_;             // under mutex_
    int nextListener_ = 0;
};

}  // namespace talemo::voice
