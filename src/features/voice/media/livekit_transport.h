#pragma once

// The voice transport on our media-server client: one `LiveKitRoom` at a time, its events turned into the
// engine's connection states and notifications, and the microphone, remote audio and output device of the
// room behind the transport's operations. `registerLiveKitTransport` makes it the transport every voice
// engine creates.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "features/voice/media/livekit_room.h"
#include "features/voice/transport/voice_transport.h"

namespace talemo::voice::media {

struct LiveKitTransportOptions {
    bool media = true;
    bool loopbackOnly = false;
    // The system's audio output ids a chosen output must be among; unset: GStreamer's device monitor.
    std::function<QStringList()> outputIds = nullptr;
};

class LiveKitTransport : public QObject, public VoiceTransport {
    Q_OBJECT
public:
    explicit LiveKitTransport(LiveKitTransportOptions options = {}, QObject* parent = nullptr);
    ~LiveKitTransport() override;

    QCoro::Task<> connect(QString url, QString token) override;
    QCoro::Task<> disconnect(TransportDisconnectReason reason) override;
    VoiceConnectionState state() const override { return state_; }
    bool hasRoom() const override { return room_ != nullptr; }
    std::function<void()> subscribe(VoiceTransportSubscription subscription) override;
    QCoro::Task<> dispose() override;

    bool canPublish() const override { return canPublish_; }
    std::optional<QString> localIdentity() const override;
    std::optional<VoiceServerNodeInfo> serverNode() const override;
    bool localSpeaking() const override;

    QCoro::Task<LocalMicTrack> publishMicrophone(MicCaptureOptions options) override;
    QCoro::Task<> unpublishMicrophone() override;
    QCoro::Task<LocalMicTrack> restartMicrophone(MicCaptureOptions options) override;
    std::optional<LocalMicTrack> microphone() const override;
    QCoro::Task<> setMicrophoneMuted(bool muted) override;
    bool microphoneMuted() const override;
    QCoro::Task<> setMicrophoneGain(double gain) override;

    std::vector<RemoteParticipant> remoteParticipants() const override;
    QCoro::Task<> setSubscribed(QString sid, bool subscribed) override;
    QCoro::Task<> setTrackVolume(QString sid, double volume) override;
    QCoro::Task<int> silenceRemoteAudio() override;
    QCoro::Task<> setActiveDevices(std::optional<QString> outputDeviceId) override;

    std::shared_ptr<VideoFrameSource> remoteVideo(const QString& sid) const override;
    std::shared_ptr<VideoFrameSource> localVideo(VoiceVideoKind kind) const override;
    QCoro::Task<contracts::VoiceStatsFrame> statsFrame() override;

    LiveKitRoom* room() const { return room_; }
    // The own camera and share of this transport's user.
    std::shared_ptr<class LiveKitOwnMedia> ownMedia() const { return ownMedia_; }

    // Environment: TALEMO_MEDIA_LOOPBACK=1 turns loopback-only ICE on; TALEMO_MEDIA_OFF=1 or
    // TALEMO_DISABLE_SOUND=1 give signalling only.
    static LiveKitTransportOptions optionsFromEnvironment();

private:
    void announce(VoiceConnectionState state);
    void attach(LiveKitRoom* room);
    void detach();
    void notifyRemote();
    void notifyLocal();
    // Leaves the room, waits at most `leaveWait` for the server to let go, then disposes of the room.
    static QCoro::Task<> tearDown(LiveKitRoom* room, std::chrono::milliseconds leaveWait);

    struct Entry {
        int id;
        VoiceTransportSubscription subscription;
    };
    LiveKitTransportOptions options_;
    std::vector<Entry> subscribers_;
    int nextId_ = 0;
    QPointer<LiveKitRoom> room_;
    std::uint64_t roomSerial_ = 0;  // counts the rooms attached
    // The received tracks of the current room by publication, each with its instance number.
    mutable QHash<QString, std::uint64_t> trackInstances_;
    mutable std::uint64_t instancesRoom_ = 0;
    mutable std::uint64_t nextTrackInstance_ = 0;
    std::vector<QMetaObject::Connection> roomListeners_;
    VoiceConnectionState state_ = VoiceConnectionState::idle;
    bool canPublish_ = true;
    bool localSpeaking_ = false;
    QString outputDevice_;
    std::shared_ptr<LiveKitOwnMedia> ownMedia_;
};

// Makes `LiveKitTransport` (with the environment's options) the transport of every voice engine, and its
// own-media client the one of the camera and share managers.
void registerLiveKitTransport();

}  // namespace talemo::voice::media
