#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

struct mpv_handle;
class QObject;

namespace talemo::media {

class MpvBytesSource;

// A libmpv failure, with the library's error text.
class MpvError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One libmpv player, driven from the thread that made it: options are given at creation, properties and
// commands are synchronous and throw MpvError, and the player's events are delivered through the event loop
// of that thread (a handler must not destroy the player it is called by; defer that). Without a picture: "vo"
// is null and video is off; nothing reads the user's mpv configuration. In-memory files play through the
// "talemo-bytes://" protocol (openBytes).
class MpvPlayer {
public:
    struct Events {
        std::function<void(const QString& error)> onError;  // playback of the file failed
        std::function<void()> onEndOfFile;                  // playback reached the end of the file
    };

    // `options` are libmpv options set before initialisation ("ao" = "null" in tests).
    explicit MpvPlayer(const std::vector<std::pair<QString, QString>>& options = {});
    ~MpvPlayer();
    MpvPlayer(const MpvPlayer&) = delete;
    MpvPlayer& operator=(const MpvPlayer&) = delete;

    void setEvents(Events events);
    // On the owning thread: no event reaches it from now on (wake-ups already queued are dropped). The
    // player may then be stopped and destroyed on another thread.
    void quiet();
    void setProperty(const QString& name, const QString& value);
    QString property(const QString& name) const;
    void command(const QStringList& args);
    // Opens a file or URL for playback.
    void load(const QString& locator);
    // Opens bytes held in memory.
    void openBytes(const QByteArray& bytes);
    // The frame shown now ("screenshot-raw" of the video alone): none while no frame has been drawn yet, a
    // null image when the answer cannot be read.
    std::optional<QImage> screenshot() const;
    // The "name" of every entry of "audio-device-list", in order.
    QStringList audioDeviceNames() const;

    mpv_handle* handle() const { return handle_; }

private:
    void drain();

    mpv_handle* handle_ = nullptr;
    std::unique_ptr<QObject> context_;  // receives the wake-ups on the owning thread
    Events events_;
    std::unique_ptr<MpvBytesSource> bytes_;  // the in-memory file being played
};

// The file a libmpv handle opens at "talemo-bytes://memory": set on the owning thread, copied by libmpv's
// opener on its threads. It must outlive the handle it is added to.
class MpvBytesSource {
public:
    static constexpr const char* kLocator = "talemo-bytes://memory";
    // Adds the protocol to `handle` (after its initialisation); the libmpv status (negative on failure).
    int addTo(mpv_handle* handle);
    void set(QByteArray bytes);
    QByteArray current();

private:
    std::mutex mutex_;
    QByteArray current_;
};

}  // namespace talemo::media
