#pragma once

// The media side of a voice session: one connection to a media-server room at a time, with its connection
// state, errors, the local participant's identity and whether it may publish; the local microphone track
// that the microphone gate publishes, mutes and reconfigures; the remote participants with their track
// publications, which the voice controller subscribes and unsubscribes one by one and plays at a volume of
// their own; and the audio output device. The media client implements it and registers a factory with
// `voiceTransportFactory`; tests use a fake.

#include <QCoroTask>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/contracts/voice.gen.h"
#include "core/state/plug.h"
#include "features/voice/session/voice_session_types.h"
#include "features/voice/voice_video_kind.gen.h"

namespace talemo::voice {

class VideoFrameSource;

enum class TransportDisconnectReason { switchChannel, sessionEnd, userLeave, appExit };

// The user id of a media identity: the text before the first "#" ("42#camera" is user 42's camera).
QString voiceUserIdFromIdentity(const QString& identity);

enum class RemoteTrackKind { audio, video };
enum class RemoteTrackSource { unknown, microphone, camera, screenShare, screenShareAudio };

// One track publication of a remote participant, as the media client last saw it.
struct RemotePublication {
    QString sid;  // the publication's id in the room
    RemoteTrackKind kind = RemoteTrackKind::audio;
    RemoteTrackSource source = RemoteTrackSource::unknown;
    QString name = {};                    // the publication's name ("screen-share-audio" for stream audio)
    bool subscribeAllowed = true;         // the server lets this participant receive it
    bool subscribed = false;              // a track is being received for it
    std::optional<QString> trackId = {};  // the received media track's id, while subscribed
    std::optional<QString> mid = {};      // the transceiver's media id, when known
    // The received track itself, while subscribed: a new number whenever the publication is received
    // anew (a resubscription, another room), so that a volume set on an earlier track is set again.
    std::uint64_t trackInstance = 0;
    bool operator==(const RemotePublication&) const = default;
    // Stream audio: the screen-share audio source, or the name "screen-share-audio".
    bool isStreamAudio() const;
};

struct RemoteParticipant {
    QString identity;  // user id, optionally followed by "#camera" or "#screen"
    std::vector<RemotePublication> publications = {};
    bool operator==(const RemoteParticipant&) const = default;
};

// The media server node of the current room.
struct VoiceServerNodeInfo {
    QString id;
    std::optional<QString> region = std::nullopt;
    std::optional<QString> version = std::nullopt;
    bool operator==(const VoiceServerNodeInfo&) const = default;
};

// How the microphone is captured. Device ids are PulseAudio source names; none is the system default.
struct MicCaptureOptions {
    std::optional<QString> deviceId = std::nullopt;
    bool echoCancellation = false;
    bool noiseSuppression = true;
    bool autoGainControl = false;
    bool operator==(const MicCaptureOptions&) const = default;
};

// What `VoiceTransport::updateMicrophoneProcessing` throws where the running capture's processing cannot
// change without a restart.
class AudioProcessingRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The published local microphone track.
struct LocalMicTrack {
    QString sid;         // the publication's id in the room
    QString trackId;     // the local media track's id
    QString label = {};  // the captured device as the media track names it; may be empty
    bool operator==(const LocalMicTrack&) const = default;
};

// Every callback is optional; all of them are called on the UI thread.
struct VoiceTransportSubscription {
    // At subscription with the current state, then at every change.
    std::function<void(VoiceConnectionState)> onStateChange = nullptr;
    // When a connect fails, with the failure's text.
    std::function<void(const QString&)> onError = nullptr;
    // After each successful connect, with the local participant's identity.
    std::function<void(const QString&)> onIdentity = nullptr;
    // When the local participant's publish permission changes.
    std::function<void(bool)> onCanPublish = nullptr;
    // A remote participant joined or left, or a remote track was published, unpublished, subscribed or
    // unsubscribed; read `remoteParticipants()` again.
    std::function<void()> onRemoteChange = nullptr;
    // The own camera or screen share was published or unpublished; read `localVideo()` again.
    std::function<void()> onLocalChange = nullptr;
    // The media server's speaking indication for the local participant changed.
    std::function<void(bool)> onLocalSpeaking = nullptr;
    // The media server's active speakers changed: identities with their audio level 0..1.
    std::function<void(const std::vector<std::pair<QString, double>>&)> onSpeakers = nullptr;
};

class VoiceTransport {
public:
    // The greatest playout volume a remote track takes (GStreamer's `volume` element accepts 0..10).
    static constexpr double maxTrackVolume = 10.0;

    virtual ~VoiceTransport() = default;

    // Connects to the room at `url` with the access token; fails with the media client's failure (after
    // calling every subscriber's onError). A room still open is first disconnected with switchChannel. The
    // token is a secret: implementations never log it, nor a URL that carries it.
    virtual QCoro::Task<> connect(QString url, QString token) = 0;
    // Closes the current room, if any; completes when it is torn down (at most 1.5 s of leave wait for
    // appExit, 5 s otherwise) and ends in idle.
    virtual QCoro::Task<> disconnect(TransportDisconnectReason reason) = 0;
    virtual VoiceConnectionState state() const = 0;
    // Whether a room is open (connecting, connected, reconnecting or lost but not yet disconnected).
    virtual bool hasRoom() const = 0;
    // The returned function ends the subscription. Callbacks must not subscribe or unsubscribe.
    virtual std::function<void()> subscribe(VoiceTransportSubscription subscription) = 0;
    // Drops every subscriber, then disconnects with sessionEnd.
    virtual QCoro::Task<> dispose() = 0;

    // Whether the room lets the local participant publish; true without a room or a stated permission.
    virtual bool canPublish() const { return true; }
    virtual std::optional<QString> localIdentity() const = 0;
    virtual std::optional<VoiceServerNodeInfo> serverNode() const = 0;
    virtual bool localSpeaking() const = 0;

    // --- the local microphone (one audio track at most) ---
    // Creates a capture with the options and publishes it, unmuted; fails without a room or when the
    // capture or the publish fails (the capture is released then).
    virtual QCoro::Task<LocalMicTrack> publishMicrophone(MicCaptureOptions options) = 0;
    // Unpublishes and stops the microphone track; nothing without one.
    virtual QCoro::Task<> unpublishMicrophone() = 0;
    // Restarts the published track's capture with new options (same publication); fails without one.
    // Returns the track, whose trackId may have changed.
    virtual QCoro::Task<LocalMicTrack> restartMicrophone(MicCaptureOptions options) = 0;
    // Changes the running capture's processing (echo cancellation, noise suppression, gain control) without
    // a restart; throws AudioProcessingRefused where that cannot be done (the default).
    virtual QCoro::Task<> updateMicrophoneProcessing(MicCaptureOptions options);
    virtual std::optional<LocalMicTrack> microphone() const = 0;
    // Mutes or unmutes the published track without stopping the capture, and tells the media server.
    virtual QCoro::Task<> setMicrophoneMuted(bool muted) = 0;
    virtual bool microphoneMuted() const = 0;
    // The capture's gain, 0..4 (1 is unchanged).
    virtual QCoro::Task<> setMicrophoneGain(double gain) = 0;

    // --- remote participants and their audio ---
    virtual std::vector<RemoteParticipant> remoteParticipants() const = 0;
    // Asks to receive (or stop receiving) one publication; fails with the client's failure.
    virtual QCoro::Task<> setSubscribed(QString sid, bool subscribed) = 0;
    // The playout volume of one received audio publication, 0..maxTrackVolume (callers clamp).
    virtual QCoro::Task<> setTrackVolume(QString sid, double volume) = 0;
    // Sets every audio receiver of the room to volume 0; returns how many there were.
    virtual QCoro::Task<int> silenceRemoteAudio() = 0;

    // Routes the room's audio playout to the PulseAudio sink `deviceId`; none or empty does nothing.
    // Failures are logged, not passed on.
    virtual QCoro::Task<> setActiveDevices(std::optional<QString> outputDeviceId) = 0;

    // --- video: transports that carry it override these; the rest have none ---
    // The decoded frames of a subscribed remote video publication (camera or screen), or none.
    virtual std::shared_ptr<VideoFrameSource> remoteVideo(const QString& sid) const;
    // The frames the own camera or screen share publishes (the self view), or none while it is off.
    virtual std::shared_ptr<VideoFrameSource> localVideo(VoiceVideoKind kind) const;

    // One reading of the WebRTC statistics of the room's publisher and subscriber connections, in the W3C
    // report types and value names; empty without media connections.
    virtual QCoro::Task<contracts::VoiceStatsFrame> statsFrame();
};

// The frames a call screen shows for one person's camera or screen: the own published video when `userId`
// is the local identity's user, otherwise a subscribed remote video publication of that user with the
// matching source or track name ("camera", "screen-share-video"), found on the user's "#camera" or
// "#screen" connection first, for a screen then on the user's own voice participant, then on any other
// connection of the user. None while nothing is received.
std::shared_ptr<VideoFrameSource> videoFramesOf(const VoiceTransport& transport, const QString& userId,
                                                VoiceVideoKind kind);

// The transport a voice engine creates. The media layer registers its own at start-up; without one the
// engine gets a transport that connects at once and carries no media (`makeSilentVoiceTransport`).
extern state::Plug<std::unique_ptr<VoiceTransport>()> voiceTransportFactory;
std::unique_ptr<VoiceTransport> makeVoiceTransport();
std::unique_ptr<VoiceTransport> makeSilentVoiceTransport();

}  // namespace talemo::voice
