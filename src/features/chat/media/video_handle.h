#pragma once

// The one way the client plays a video file: a handle over one libmpv player, hardened before anything is
// loaded (the demuxer limited to the container formats of attachment video, a received address fetched by the
// fetch service and streamed in, no unsafe playlists, no URL resolver; a failure there refuses the load), its
// frames drawn in software into images that views paint, and its playback published as one state record.

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/state/provider.h"

namespace talemo::media {
class MediaDownloader;
}

namespace talemo::chat {

struct MediaVideoState {
    std::chrono::milliseconds position{0};
    std::chrono::milliseconds duration{0};
    std::chrono::milliseconds buffered{0};
    bool playing = false;
    bool buffering = false;
    bool started = false;  // the first frame is known
    bool ended = false;
    // The file could not be played (before its first frame), or its fetched body ended before it was whole.
    bool failed = false;
    bool operator==(const MediaVideoState&) const = default;
};

// What a handle may open: an http or https address that passes the rules for outside content, or, for
// the user's own pending items only, a local file; or a sealed video that the safe's own server on
// 127.0.0.1 serves decrypted (played from there, never through the outside fetch).
enum class MediaSource { received, ownLocal, safeLoopback };

class MediaVideoHandle : public QObject {
    Q_OBJECT
public:
    ~MediaVideoHandle() override;

    virtual void open(QString address, bool autoplay, MediaSource source = MediaSource::received) = 0;
    // Opens a video held in memory (a video sticker the media cache holds), restricted as a sticker file.
    virtual void openBytes(QByteArray bytes, bool autoplay) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seek(std::chrono::milliseconds position) = 0;
    virtual void setRate(double rate) = 0;
    virtual void setLoop(bool loop) = 0;
    virtual void setMuted(bool muted) = 0;
    virtual void setVolume(int percent) = 0;
    // Lets the player decode on the graphics hardware where that is known to be safe (animated stickers);
    // other players decode in software. A player without such a choice ignores it.
    virtual void preferHardwareDecoding() {}
    // Releases the player; later commands do nothing. A second call does nothing.
    virtual void dispose() = 0;

    // The position at this moment (not the last published one).
    virtual std::chrono::milliseconds position() const = 0;
    virtual std::optional<QSize> videoSize() const = 0;
    virtual QImage frame() const = 0;
    // Asks for frames of about this size in device pixels (the view's box).
    virtual void setFrameSize(QSize size) = 0;

    const MediaVideoState& state() const { return state_; }
    bool disposed() const { return disposed_; }

Q_SIGNALS:
    void stateChanged();
    void frameChanged();

protected:
    // Publishes a new state; listeners hear of it only when it differs. Nothing after disposal.
    void set(MediaVideoState next);
    bool disposed_ = false;

private:
    MediaVideoState state_;
};

// Makes a new handle for each playback; the caller owns and disposes it.
using MediaVideoFactory = std::function<std::unique_ptr<MediaVideoHandle>()>;
extern const state::Provider<MediaVideoFactory> mediaVideoFactoryProvider;

// The handle on libmpv (what the provider makes).
// A handle over libmpv; received addresses are fetched by `downloader` (by default one of the video kind's
// limits without link refreshes) and streamed into the player.
std::unique_ptr<MediaVideoHandle> makeMpvVideoHandle(
    std::shared_ptr<media::MediaDownloader> downloader = nullptr);
// Tests: properties every handle must also take when it restricts its player before loading (a property
// libmpv refuses shows that a failed restriction loads nothing). Empty by default.
void setExtraVideoRestrictions(std::vector<std::pair<QString, QString>> properties);
// Tests: called on the worker that makes each player before it is made (`making` true), and on the one that
// ends it before it is ended (false): a slow start or end. Empty by default.
void setVideoPlayerWorkerHook(std::function<void(bool making)> hook);

// Formats a duration as m:ss (h:mm:ss past an hour).
QString formatVideoTime(std::chrono::milliseconds t);
// A video's length on its card: whole minutes, then the seconds as two digits; hours are not split off
// (75 minutes read 75:00).
QString formatVideoLength(std::chrono::milliseconds t);

}  // namespace talemo::chat
