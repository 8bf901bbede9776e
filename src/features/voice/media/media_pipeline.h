#pragma once

// The media of one room on GStreamer: a publisher and a subscriber webrtcbin in one pipeline. Remote Opus
// tracks of the subscriber connection are decoded, measured and played through a volume each into one
// mix on the chosen PulseAudio output (with the echo probe of the capture's processing); the microphone
// branch captures from PulseAudio through webrtcdsp (echo cancellation, noise suppression, gain) into
// Opus for the publisher connection. Mute drops the branch's buffers before the encoder, so nothing is
// sent. With `loopbackOnly` both ICE agents gather on 127.0.0.1 only and remote candidates on any other
// address are ignored.
//
// Every method runs on the thread that created the pipeline; GStreamer's threads report back through
// queued signals. What webrtcbin answers by a promise (the SDP steps, the statistics) is never waited for:
// its answer comes on webrtcbin's thread and the awaiting coroutine is resumed from this thread's event
// loop, so the thread goes on with its events meanwhile.

#include <QCoroTask>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <vector>

namespace talemo::voice {
class VideoFrameSource;
struct ShownBox;
}  // namespace talemo::voice

namespace talemo::voice::media {

enum class SignalTargetKind;

// The system's audio outputs by their PulseAudio names, as GStreamer's device monitor lists them.
QStringList systemAudioOutputIds();
// Starts GStreamer once, on the calling thread (the UI thread, before a worker lists the outputs).
void ensureMediaGst();

struct CaptureOptions {
    QString deviceId;  // empty: the system default source
    bool echoCancellation = true;
    bool noiseSuppression = true;
    bool autoGainControl = true;
};

// What a published video captures, and how it is encoded (VP8).
struct VideoCaptureSpec {
    enum class Source { test, camera, screen, window };
    Source source = Source::test;
    QString device = {};      // camera: the V4L2 device path; empty: the first camera
    quint64 window = 0;       // window: the X11 window id
    QRect area = {};          // screen: the part of the X screen (empty: all of it)
    bool showPointer = true;  // screen and window captures
    QString pattern = {};     // test: the videotestsrc pattern ("ball", "smpte", ...)
    int width = 1280;
    int height = 720;
    int frameRate = 30;
    int maxBitrate = 1'200'000;
    // Simulcast: the picture is also encoded at lower sizes (`simulcastLayers`), each an RTP stream of
    // its own in the one m-line, for the server to forward the one a viewer asks for.
    bool simulcast = false;
    bool screenContent = false;  // a screen share's picture, whatever captures it (its layers differ)
};

struct VideoLayerData;
// The layers a published video is sent in, lowest first: without simulcast only the picture itself;
// with it also half its size and, for a camera, a quarter (as the media client's default layers do:
// 180p and 360p under a 720p camera, half the size under a screen), each at least 90 pixels high.
std::vector<VideoLayerData> simulcastLayers(const VideoCaptureSpec& spec);

// The size a received video is converted to for its screens: the decoded picture (`source` pixels, each
// `pixelAspect` wide for one high) at the scale the largest of `shown` needs, in square pixels and never
// larger than the picture itself (a box at least as large gets the whole picture). `current` is the size in
// use for this picture (empty: none yet); it is kept while it is large enough and not much too large, so
// that a screen resized by a drag does not change it for every pixel. With no screen showing the video the
// size in use stays (the whole picture before any screen asked).
QSize shownVideoSize(QSize source, double pixelAspect, const std::vector<ShownBox>& shown, QSize current);

// One statistics report of a webrtcbin, in the W3C names ("inbound-rtp", "packetsReceived").
struct MediaStatsReport {
    QString id;
    QString type;
    double timestamp = 0;
    QVariantMap values;
};

// A capture of its own for a local preview (the camera check before it goes live): the picture of `capture`
// scaled to its size and handed to `frames`, never encoded or sent. The constructor fails (throws
// std::runtime_error) when the source does not open; stopping (or destroying) releases the device.
class PreviewCapture {
public:
    PreviewCapture(const VideoCaptureSpec& capture, std::shared_ptr<VideoFrameSource> frames);
    ~PreviewCapture();
    PreviewCapture(const PreviewCapture&) = delete;
    PreviewCapture& operator=(const PreviewCapture&) = delete;
    void stop();

private:
    void* pipeline_ = nullptr;  // GstElement*
};

class MediaPipeline : public QObject {
    Q_OBJECT
public:
    explicit MediaPipeline(bool loopbackOnly, QObject* parent = nullptr);
    ~MediaPipeline() override;

    // Starts the pipeline; throws std::runtime_error when GStreamer or an element is missing.
    // Without `playback` nothing is played or mixed (a connection that only publishes). `startPlaying`
    // makes the state change (which opens the sound server's output and may wait for it) on a worker
    // thread while the caller's thread goes on with its events; `start` makes it on the calling thread
    // (for callers that may wait: tools and tests off the UI thread).
    QCoro::Task<> startPlaying(QString outputDevice, bool playback = true);
    void start(const QString& outputDevice, bool playback = true);
    // Stops at once: nothing of the connection reaches this object any more, and the state change to NULL
    // (which waits for a start still in progress and for the sound server), the release of the publisher's
    // pads and the pipeline's last reference are made on a worker.
    void stop();

    // Subscriber connection: answers the server's offer (the answer's SDP text). The SDP steps of a
    // connection run one after the other, in the order they were asked for; a step whose pipeline stops
    // or goes meanwhile fails (std::runtime_error), as does one that webrtcbin refuses.
    QCoro::Task<QString> answerSubscriberOffer(QString sdp);
    // A peer connection's state as last reported (DTLS and ICE up).
    bool isConnected(SignalTargetKind target) const;
    // The subscriber connection's last answer (empty before the first offer).
    QString subscriberAnswerSdp() const;
    // Publisher connection: adds the microphone branch whose msid is `cid`, then returns the new offer.
    void addMicrophone(const QString& cid, const CaptureOptions& options);
    // Removing a published branch releases its publisher pad; the next offer withdraws its m-line.
    void removeMicrophone();
    bool hasMicrophone() const;
    QCoro::Task<QString> createPublisherOffer();
    QCoro::Task<> setPublisherAnswer(QString sdp);
    // A remote candidate as the protocol sends it (JSON text of an RTCIceCandidateInit).
    void addRemoteCandidate(SignalTargetKind target, const QString& candidateJson);

    void setMicrophoneMuted(bool muted);
    bool microphoneMuted() const;
    // The name PulseAudio gives the source the capture has opened (its description, as device lists show
    // it); empty before the source opens and without a microphone.
    QString microphoneDeviceName() const;
    // The capture's gain after the processing, 0..4.
    void setMicrophoneGain(double gain);
    // Restarts the capture with new options on the same encoder and connection.
    void restartMicrophone(const CaptureOptions& options);

    // Per remote track (by track sid): playout volume 0..16, and the last decoded level (RMS, dBFS, after
    // the volume), or nullopt before the first measurement.
    void setTrackVolume(const QString& trackSid, double volume);
    double trackVolume(const QString& trackSid) const;
    std::optional<double> trackLevelDb(const QString& trackSid) const;
    QStringList playingTracks() const;
    // Moves the playback to the PulseAudio sink `device` (empty: the default sink).
    void setOutputDevice(const QString& device);
    QString outputDevice() const;

    // Video of the publisher connection: a capture branch encoded to VP8 whose msid is `cid`, with every
    // captured picture also pushed into `selfView` (the own preview). Call createPublisherOffer afterwards.
    void addVideo(const QString& cid, const VideoCaptureSpec& spec,
                  std::shared_ptr<VideoFrameSource> selfView);
    void removeVideo(const QString& cid);
    // The capture element (a GstElement*) of the video branch whose msid is `cid`, or null; benchmarks
    // steer and watch the source through it.
    void* videoCaptureElement(const QString& cid) const;
    // The decoded pictures of a received video track (by track sid); made on first use, so a screen may
    // ask before the track arrives.
    std::shared_ptr<VideoFrameSource> remoteVideo(const QString& trackSid);
    bool hasRemoteVideo(const QString& trackSid) const;
    // One reading of a connection's statistics (empty when the pipeline stops or goes meanwhile). Beside
    // webrtcbin's own reports: the microphone's "media-source" (its level) on the publisher side, and on
    // the subscriber side an "inbound-rtp" for each received stream webrtcbin leaves out, read from the
    // RTP session and the stream's jitter buffer.
    QCoro::Task<std::vector<MediaStatsReport>> stats(SignalTargetKind target);
    // The webrtcbin of a connection (a GstElement*), or null before the start; tests watch its signals.
    void* webrtcElement(SignalTargetKind target) const;

Q_SIGNALS:
    // A capture branch of `addVideo` ended on its own (the shared window closed, the camera went away).
    void videoEnded(QString cid);
    void localCandidate(talemo::voice::media::SignalTargetKind target, QString candidateJson);
    void remoteTrackPlaying(QString trackSid);
    void connectionChanged(talemo::voice::media::SignalTargetKind target, bool connected);
    void failed(QString error);

private:
    void build(const QString& outputDevice, bool playback);
    friend struct Impl;
    struct Impl;
    // Shared with the worker that ends a stopped pipeline: the streaming threads write into it until the
    // pipeline's state change to NULL has ended them.
    std::shared_ptr<Impl> d_;
};

}  // namespace talemo::voice::media
