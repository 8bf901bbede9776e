#pragma once

// A media transport for voice tests: connections succeed, fail, or wait until the test lets them go on;
// remote participants and the local speaking indication are scripted; every request is recorded.

#include <QCoroTimer>
#include <map>
#include <set>
#include <stdexcept>

#include "features/voice/transport/voice_transport.h"

namespace talemo::voice::fakes {

class FakeVoiceTransport final : public VoiceTransport {
public:
    struct Gate {
        bool open = false;
    };
    // Ends once the test opens the gate.
    static QCoro::Task<> untilOpen(std::shared_ptr<Gate> gate) {
        while (!gate->open) {
            auto tick = QCoro::sleepFor(std::chrono::milliseconds(1));
            co_await std::move(tick);
        }
    }
    QCoro::Task<> connect(QString url, QString token) override {
        connects.push_back(url);
        (void)token;
        room_ = true;
        announce(VoiceConnectionState::connecting);
        if (hold) {
            gate = std::make_shared<Gate>();
            auto opening = untilOpen(gate);
            co_await std::move(opening);
        }
        if (failWith) {
            room_ = false;
            announce(VoiceConnectionState::idle);
            for (auto& [id, s] : copySubs())
                if (s.onError) s.onError(*failWith);
            throw std::runtime_error(failWith->toStdString());
        }
        announce(VoiceConnectionState::connected);
        for (auto& [id, s] : copySubs())
            if (s.onIdentity) s.onIdentity(identity);
    }
    QCoro::Task<> disconnect(TransportDisconnectReason reason) override {
        disconnects.push_back(reason);
        room_ = false;
        mic_.reset();
        remote_.clear();
        if (holdDisconnect) {
            disconnectGate = std::make_shared<Gate>();
            auto opening = untilOpen(disconnectGate);
            co_await std::move(opening);
            ++disconnectsEnded;
            // A room joined while this one closed is the transport's state now.
            if (room_) co_return;
        }
        announce(VoiceConnectionState::idle);
        if (failDisconnect) throw std::runtime_error("disconnect failed");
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
    bool canPublish() const override { return publishAllowed; }
    std::optional<QString> localIdentity() const override {
        if (!room_) return std::nullopt;
        return identity;
    }
    std::optional<VoiceServerNodeInfo> serverNode() const override {
        if (!room_) return std::nullopt;
        return node;
    }
    bool localSpeaking() const override { return localSpeaking_; }

    ~FakeVoiceTransport() override { *gone = true; }

    QCoro::Task<LocalMicTrack> publishMicrophone(MicCaptureOptions options) override {
        publishes.push_back(options);
        if (holdPublish) {
            publishGate = std::make_shared<Gate>();
            auto opening = untilOpen(publishGate);
            co_await std::move(opening);
        }
        if (!room_) throw std::runtime_error("no room");
        if (failPublish) throw std::runtime_error(failPublish->toStdString());
        if (options.deviceId && badDevices.count(*options.deviceId)) throw std::runtime_error("device busy");
        ++trackSerial_;
        mic_ = LocalMicTrack{.sid = QStringLiteral("TR_mic"),
                             .trackId = QStringLiteral("mic-%1").arg(trackSerial_),
                             .label = capturedLabel};
        micMuted_ = false;
        const LocalMicTrack track = *mic_;  // co_return of the member would empty it
        co_return track;
    }
    QCoro::Task<> unpublishMicrophone() override {
        ++unpublishes;
        mic_.reset();
        co_return;
    }
    QCoro::Task<LocalMicTrack> restartMicrophone(MicCaptureOptions options) override {
        restarts.push_back(options);
        if (!mic_) throw std::runtime_error("no microphone track");
        if (failRestart) throw std::runtime_error("restart refused");
        if (options.deviceId && badDevices.count(*options.deviceId)) throw std::runtime_error("device busy");
        const LocalMicTrack track = *mic_;  // co_return of the member would empty it
        co_return track;
    }
    std::optional<LocalMicTrack> microphone() const override { return mic_; }
    QCoro::Task<> setMicrophoneMuted(bool muted) override {
        micMuted_ = muted;
        co_return;
    }
    bool microphoneMuted() const override { return micMuted_; }
    QCoro::Task<> setMicrophoneGain(double gain) override {
        gains.push_back(gain);
        co_return;
    }

    std::vector<RemoteParticipant> remoteParticipants() const override { return remote_; }
    std::shared_ptr<VideoFrameSource> localVideo(VoiceVideoKind kind) const override {
        const auto it = local_.find(kind);
        return it == local_.end() ? nullptr : it->second;
    }
    // The own camera or share published (a source) or unpublished (none), as the media side tells it.
    void setLocalVideo(VoiceVideoKind kind, std::shared_ptr<VideoFrameSource> frames) {
        if (frames)
            local_[kind] = std::move(frames);
        else
            local_.erase(kind);
        for (auto& [id, s] : copySubs())
            if (s.onLocalChange) s.onLocalChange();
    }
    // Decoded pictures by publication sid, as the test hands them out.
    std::map<QString, std::shared_ptr<VideoFrameSource>> videos;
    std::shared_ptr<VideoFrameSource> remoteVideo(const QString& sid) const override {
        const auto it = videos.find(sid);
        return it == videos.end() ? nullptr : it->second;
    }
    QCoro::Task<> setSubscribed(QString sid, bool subscribed) override {
        subscribeRequests.emplace_back(sid, subscribed);
        for (auto& p : remote_)
            for (auto& pub : p.publications)
                if (pub.sid == sid) {
                    pub.subscribed = subscribed;
                    pub.trackId =
                        subscribed ? std::optional<QString>(QStringLiteral("mst-") + sid) : std::nullopt;
                    pub.trackInstance = subscribed ? ++trackInstances_ : 0;
                }
        co_return;
    }
    QCoro::Task<> setTrackVolume(QString sid, double volume) override {
        volumes[sid] = volume;
        co_return;
    }
    QCoro::Task<int> silenceRemoteAudio() override {
        int live = 0;
        for (const auto& p : remote_)
            for (const auto& pub : p.publications)
                if (pub.kind == RemoteTrackKind::audio && pub.subscribed) {
                    volumes[pub.sid] = 0;
                    ++live;
                }
        co_return live;
    }
    QCoro::Task<> setActiveDevices(std::optional<QString> outputDeviceId) override {
        outputDevices.push_back(outputDeviceId);
        co_return;
    }

    // --- scripting ---
    void release() {
        if (gate) gate->open = true;
        if (publishGate) publishGate->open = true;
    }
    void setRemote(std::vector<RemoteParticipant> participants) {
        remote_ = std::move(participants);
        for (auto& [id, s] : copySubs())
            if (s.onRemoteChange) s.onRemoteChange();
    }
    // The media server changes the publish permission during the session.
    void setCanPublish(bool allowed) {
        if (allowed == publishAllowed) return;
        publishAllowed = allowed;
        for (auto& [id, s] : copySubs())
            if (s.onCanPublish) s.onCanPublish(allowed);
    }
    void setLocalSpeaking(bool speaking) {
        localSpeaking_ = speaking;
        for (auto& [id, s] : copySubs())
            if (s.onLocalSpeaking) s.onLocalSpeaking(speaking);
    }
    void announce(VoiceConnectionState next) {
        if (next == state_) return;
        state_ = next;
        for (auto& [id, s] : copySubs())
            if (s.onStateChange) s.onStateChange(next);
    }

    bool hold = false;
    bool publishAllowed = true;  // the room's publish permission for the local participant
    bool failDisconnect = false;
    std::optional<QString> failWith;
    std::optional<QString> failPublish;
    std::set<QString> badDevices;             // devices that do not open
    QString capturedLabel;                    // the device name the capture reports
    std::optional<VoiceServerNodeInfo> node;  // the media server node the room reports
    bool failRestart = false;
    QString identity = QStringLiteral("1");
    std::shared_ptr<Gate> gate;
    bool holdDisconnect = false;  // a room's close waits until the test opens `disconnectGate`
    std::shared_ptr<Gate> disconnectGate;
    int disconnectsEnded = 0;  // held closes that went on
    bool holdPublish = false;  // a microphone publish waits until the test releases it
    std::shared_ptr<Gate> publishGate;
    // Set when the transport is destroyed (a test keeps a copy to see its owner let it go).
    std::shared_ptr<bool> gone = std::make_shared<bool>(false);
    std::vector<QString> connects;
    std::vector<TransportDisconnectReason> disconnects;
    std::vector<MicCaptureOptions> publishes;
    std::vector<MicCaptureOptions> restarts;
    int unpublishes = 0;
    std::vector<double> gains;
    std::vector<std::pair<QString, bool>> subscribeRequests;
    std::map<QString, double> volumes;
    std::vector<std::optional<QString>> outputDevices;

private:
    std::map<int, VoiceTransportSubscription> copySubs() const { return subs_; }

    bool room_ = false;
    bool micMuted_ = false;
    bool localSpeaking_ = false;
    int trackSerial_ = 0;
    std::uint64_t trackInstances_ = 100;
    VoiceConnectionState state_ = VoiceConnectionState::idle;
    std::optional<LocalMicTrack> mic_;
    std::vector<RemoteParticipant> remote_;
    std::map<VoiceVideoKind, std::shared_ptr<VideoFrameSource>> local_;
    std::map<int, VoiceTransportSubscription> subs_;
    int next_ = 0;
};

}  // namespace talemo::voice::fakes
