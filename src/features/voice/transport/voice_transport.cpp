#include "features/voice/transport/voice_transport.h"

#include "features/voice/transport/video_frame_source.h"

#include <map>
#include <stdexcept>

namespace talemo::voice {

QString voiceUserIdFromIdentity(const QString& identity) {
    const auto hash = identity.indexOf(u'#');
    return hash < 0 ? identity : identity.left(hash);
}

std::shared_ptr<VideoFrameSource> VoiceTransport::remoteVideo(const QString& sid) const {
    (void)sid;
    return nullptr;
}

std::shared_ptr<VideoFrameSource> VoiceTransport::localVideo(VoiceVideoKind kind) const {
    (void)kind;
    return nullptr;
}

// The media client processes the capture with GStreamer's webrtcdsp, whose settings are fixed once the
// capture plays: a change of processing restarts the capture.
QCoro::Task<> VoiceTransport::updateMicrophoneProcessing(MicCaptureOptions options) {
    (void)options;
    throw AudioProcessingRefused("the audio processing of a running capture cannot change in place");
    co_return;
}

QCoro::Task<contracts::VoiceStatsFrame> VoiceTransport::statsFrame() {
    co_return contracts::VoiceStatsFrame{};
}

std::shared_ptr<VideoFrameSource> videoFramesOf(const VoiceTransport& transport, const QString& userId,
                                                VoiceVideoKind kind) {
    if (const auto local = transport.localIdentity(); local && voiceUserIdFromIdentity(*local) == userId)
        return transport.localVideo(kind);
    const bool camera = kind == VoiceVideoKind::camera;
    const auto wanted = camera ? RemoteTrackSource::camera : RemoteTrackSource::screenShare;
    const QLatin1String trackName = camera ? QLatin1String("camera") : QLatin1String("screen-share-video");
    // The connection that carries the picture first ("<user>#camera", "<user>#screen"), then for a screen
    // the member's own voice participant, then any other connection of the member.
    const QString own = userId + (camera ? QLatin1String("#camera") : QLatin1String("#screen"));
    const auto rank = [&](const QString& identity) {
        if (identity == own) return 0;
        if (!camera && identity == userId) return 1;
        return voiceUserIdFromIdentity(identity) == userId ? 2 : -1;
    };
    std::shared_ptr<VideoFrameSource> best;
    int bestRank = 3;
    for (const auto& participant : transport.remoteParticipants()) {
        const int r = rank(participant.identity);
        if (r < 0 || r >= bestRank) continue;
        for (const auto& publication : participant.publications) {
            if (publication.kind != RemoteTrackKind::video || !publication.subscribed ||
                (publication.source != wanted && publication.name != trackName))
                continue;
            if (auto frames = transport.remoteVideo(publication.sid)) {
                best = std::move(frames);
                bestRank = r;
                break;
            }
        }
    }
    return best;
}

bool RemotePublication::isStreamAudio() const {
    return source == RemoteTrackSource::screenShareAudio || name == QLatin1String("screen-share-audio");
}

namespace {

// Connects at once and carries no media: the engine's transport while no media layer is registered. The
// seat and the presence come from the gateway; nobody is heard.
class SilentVoiceTransport final : public VoiceTransport {
public:
    QCoro::Task<> connect(QString url, QString token) override {
        (void)url;
        (void)token;
        room_ = true;
        announce(VoiceConnectionState::connecting);
        announce(VoiceConnectionState::connected);
        co_return;
    }
    QCoro::Task<> disconnect(TransportDisconnectReason reason) override {
        (void)reason;
        if (!room_) co_return;
        room_ = false;
        mic_.reset();
        announce(VoiceConnectionState::idle);
    }
    VoiceConnectionState state() const override { return state_; }
    bool hasRoom() const override { return room_; }
    std::function<void()> subscribe(VoiceTransportSubscription subscription) override {
        const auto id = next_++;
        auto cb = subscription.onStateChange;
        subs_.emplace(id, std::move(subscription));
        if (cb) cb(state_);
        return [this, id] { subs_.erase(id); };
    }
    QCoro::Task<> dispose() override {
        subs_.clear();
        auto step = disconnect(TransportDisconnectReason::sessionEnd);
        co_await std::move(step);
    }
    std::optional<QString> localIdentity() const override { return std::nullopt; }
    std::optional<VoiceServerNodeInfo> serverNode() const override { return std::nullopt; }
    bool localSpeaking() const override { return false; }
    QCoro::Task<LocalMicTrack> publishMicrophone(MicCaptureOptions options) override {
        (void)options;
        if (!room_) throw std::runtime_error("no room");
        mic_ = LocalMicTrack{.sid = QStringLiteral("TR_silent_mic"), .trackId = QStringLiteral("silent-mic")};
        muted_ = false;
        co_return LocalMicTrack(*mic_);  // a copy: the published track stays kept
    }
    QCoro::Task<> unpublishMicrophone() override {
        mic_.reset();
        co_return;
    }
    QCoro::Task<LocalMicTrack> restartMicrophone(MicCaptureOptions options) override {
        (void)options;
        if (!mic_) throw std::runtime_error("no microphone track");
        co_return LocalMicTrack(*mic_);  // a copy: the published track stays kept
    }
    std::optional<LocalMicTrack> microphone() const override { return mic_; }
    QCoro::Task<> setMicrophoneMuted(bool muted) override {
        muted_ = muted;
        co_return;
    }
    bool microphoneMuted() const override { return muted_; }
    QCoro::Task<> setMicrophoneGain(double gain) override {
        (void)gain;
        co_return;
    }
    std::vector<RemoteParticipant> remoteParticipants() const override { return {}; }
    QCoro::Task<> setSubscribed(QString sid, bool subscribed) override {
        (void)sid;
        (void)subscribed;
        co_return;
    }
    QCoro::Task<> setTrackVolume(QString sid, double volume) override {
        (void)sid;
        (void)volume;
        co_return;
    }
    QCoro::Task<int> silenceRemoteAudio() override { co_return 0; }
    QCoro::Task<> setActiveDevices(std::optional<QString> outputDeviceId) override {
        (void)outputDeviceId;
        co_return;
    }

private:
    void announce(VoiceConnectionState next) {
        if (next == state_) return;
        state_ = next;
        auto subs = subs_;
        for (auto& [id, s] : subs)
            if (s.onStateChange) s.onStateChange(next);
    }

    bool room_ = false;
    bool muted_ = false;
    VoiceConnectionState state_ = VoiceConnectionState::idle;
    std::optional<LocalMicTrack> mic_;
    std::map<int, VoiceTransportSubscription> subs_;
    int next_ = 0;
};

}  // namespace

state::Plug<std::unique_ptr<VoiceTransport>()> voiceTransportFactory;

std::unique_ptr<VoiceTransport> makeSilentVoiceTransport() {
    return std::make_unique<SilentVoiceTransport>();
}

std::unique_ptr<VoiceTransport> makeVoiceTransport() {
    if (auto made = voiceTransportFactory()) return made;
    return makeSilentVoiceTransport();
}

}  // namespace talemo::voice
