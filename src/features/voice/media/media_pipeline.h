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
// queued signals.

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace talemo::voice::media {

enum class SignalTargetKind;

struct CaptureOptions {
    QString deviceId;  // empty: the system default source
    bool echoCancellation = true;
    bool noiseSuppression = true;
    bool autoGainControl = true;
};

class MediaPipeline : public QObject {
    Q_OBJECT
public:
    explicit MediaPipeline(bool loopbackOnly, QObject* parent = nullptr);
    ~MediaPipeline() override;

    // Starts the pipeline; throws std::runtime_error when GStreamer or an element is missing.
    void start(const QString& outputDevice);
    void stop();

    // Subscriber connection: answers the server's offer (the answer's SDP text).
    QString answerSubscriberOffer(const QString& sdp);
    // Publisher connection: adds the microphone branch whose msid is `cid`, then returns the new offer.
    void addMicrophone(const QString& cid, const CaptureOptions& options);
    void removeMicrophone();
    bool hasMicrophone() const;
    QString createPublisherOffer();
    void setPublisherAnswer(const QString& sdp);
    // A remote candidate as the protocol sends it (JSON text of an RTCIceCandidateInit).
    void addRemoteCandidate(SignalTargetKind target, const QString& candidateJson);

    void setMicrophoneMuted(bool muted);
    bool microphoneMuted() const;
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

Q_SIGNALS:
    void localCandidate(talemo::voice::media::SignalTargetKind target, QString candidateJson);
    void remoteTrackPlaying(QString trackSid);
    void failed(QString error);

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace talemo::voice::media
