#include "features/voice/media/livekit_transport.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <QElapsedTimer>
#include <QPointer>
#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/json/map.h"
#include "core/json/value.h"
#include "core/logging/app_logger.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "core/state/worker.h"
#include "features/voice/media/livekit_own_media.h"
#include "features/voice/media/media_pipeline.h"
#include "features/voice/transport/video_frame_source.h"

namespace talemo::voice::media {

namespace {

// How long a closing room waits for the server to let go of it: shorter when the application quits.
constexpr std::chrono::milliseconds kLeaveWait{5000};
constexpr std::chrono::milliseconds kExitLeaveWait{1500};

const auto& log() {
    return logging::AppLogger::root();
}

// The `count` frames of the calling thread's stack below the function that asks, one line each ("module(
// function+offset) [address]", the function's name demangled where it has one), so that a log line can say
// who called it.
QStringList callerFrames(int count) {
    void* frames[32];
    const int depth = ::backtrace(frames, std::min(count + 2, 32));
    QStringList out;
    char** symbols = ::backtrace_symbols(frames, depth);
    if (!symbols) return out;
    // Frame 0 is this function, frame 1 the one that asks.
    for (int i = 2; i < depth; ++i) {
        QString line = QString::fromLocal8Bit(symbols[i]);
        const auto open = line.indexOf(u'(');
        const auto plus = line.indexOf(u'+', open);
        if (open >= 0 && plus > open + 1) {
            int status = 0;
            char* plain = abi::__cxa_demangle(line.mid(open + 1, plus - open - 1).toLatin1().constData(),
                                              nullptr, nullptr, &status);
            if (status == 0 && plain) line = line.left(open + 1) + QString::fromUtf8(plain) + line.mid(plus);
            std::free(plain);
        }
        out << line;
    }
    std::free(symbols);
    return out;
}

QString reasonName(TransportDisconnectReason reason) {
    switch (reason) {
        case TransportDisconnectReason::switchChannel:
            return QStringLiteral("TransportDisconnectReason.switchChannel");
        case TransportDisconnectReason::sessionEnd:
            return QStringLiteral("TransportDisconnectReason.sessionEnd");
        case TransportDisconnectReason::userLeave:
            return QStringLiteral("TransportDisconnectReason.userLeave");
        case TransportDisconnectReason::appExit:
            return QStringLiteral("TransportDisconnectReason.appExit");
    }
    return {};
}

RemoteTrackSource sourceOf(TrackSourceKind s) {
    switch (s) {
        case TrackSourceKind::microphone:
            return RemoteTrackSource::microphone;
        case TrackSourceKind::camera:
            return RemoteTrackSource::camera;
        case TrackSourceKind::screenShare:
            return RemoteTrackSource::screenShare;
        case TrackSourceKind::screenShareAudio:
            return RemoteTrackSource::screenShareAudio;
        case TrackSourceKind::unknown:
            break;
    }
    return RemoteTrackSource::unknown;
}

CaptureOptions captureOf(const MicCaptureOptions& o) {
    return {.deviceId = o.deviceId.value_or(QString()),
            .echoCancellation = o.echoCancellation,
            .noiseSuppression = o.noiseSuppression,
            .autoGainControl = o.autoGainControl};
}

// The microphone track's label: the device the capture really opened, so a chosen device that the
// system gave to something else shows.
QString capturedLabel(const LiveKitRoom* room) {
    return room && room->media() ? room->media()->microphoneDeviceName() : QString();
}

}  // namespace

LiveKitTransport::LiveKitTransport(LiveKitTransportOptions options, QObject* parent)
    : QObject(parent),
      options_(options),
      ownMedia_(std::make_shared<LiveKitOwnMedia>(
          OwnMediaOptions{.media = options.media,
                          .loopbackOnly = options.loopbackOnly,
                          .testSource = qEnvironmentVariableIntValue("TALEMO_VIDEO_TEST_SOURCE") == 1})) {
    QPointer<LiveKitTransport> self(this);
    ownMedia_->setLocalChangeHandler([self] {
        if (self) self->notifyLocal();
    });
}

LiveKitTransport::~LiveKitTransport() {
    detach();
    if (room_) {
        LiveKitRoom* room = room_;
        room_ = nullptr;
        room->disconnect();
        delete room;
    }
}

LiveKitTransportOptions LiveKitTransport::optionsFromEnvironment() {
    LiveKitTransportOptions out;
    out.loopbackOnly = qEnvironmentVariableIntValue("TALEMO_MEDIA_LOOPBACK") == 1;
    // Without sound (tests, TALEMO_DISABLE_SOUND=1) the rooms carry signalling only.
    out.media = qEnvironmentVariableIntValue("TALEMO_MEDIA_OFF") != 1 &&
                qEnvironmentVariableIntValue("TALEMO_DISABLE_SOUND") != 1;
    return out;
}

std::function<void()> LiveKitTransport::subscribe(VoiceTransportSubscription subscription) {
    const int id = ++nextId_;
    subscribers_.push_back({id, subscription});
    if (subscription.onStateChange) subscription.onStateChange(state_);
    QPointer<LiveKitTransport> self(this);
    return [self, id] {
        if (!self) return;
        auto& list = self->subscribers_;
        list.erase(std::remove_if(list.begin(), list.end(), [id](const Entry& e) { return e.id == id; }),
                   list.end());
    };
}

void LiveKitTransport::announce(VoiceConnectionState state) {
    if (state == state_) return;
    state_ = state;
    const auto list = subscribers_;
    for (const auto& e : list) {
        if (e.subscription.onStateChange) e.subscription.onStateChange(state);
    }
}

void LiveKitTransport::notifyRemote() {
    const auto list = subscribers_;
    for (const auto& e : list) {
        if (e.subscription.onRemoteChange) e.subscription.onRemoteChange();
    }
}

void LiveKitTransport::notifyLocal() {
    const auto list = subscribers_;
    for (const auto& e : list) {
        if (e.subscription.onLocalChange) e.subscription.onLocalChange();
    }
}

void LiveKitTransport::attach(LiveKitRoom* room) {
    ++roomSerial_;
    detach();
    // Until the room has joined no permission is stated; the joined participant's replaces it.
    canPublish_ = true;
    localSpeaking_ = false;
    roomListeners_.push_back(
        QObject::connect(room, &LiveKitRoom::disconnected, this, [this, room](const QString& why) {
            if (room != room_) return;
            log().warning(QStringLiteral("voice.livekit.disconnected: ") + why);
            announce(VoiceConnectionState::disconnected);
        }));
    roomListeners_.push_back(
        QObject::connect(room, &LiveKitRoom::stateChanged, this, [this, room](RoomState s) {
            if (room != room_) return;
            if (s == RoomState::reconnecting)
                announce(VoiceConnectionState::reconnecting);
            else if (s == RoomState::connected && state_ == VoiceConnectionState::reconnecting) {
                announce(VoiceConnectionState::connected);
            }
        }));
    roomListeners_.push_back(
        QObject::connect(room, &LiveKitRoom::canPublishChanged, this, [this, room](bool can) {
            if (room != room_ || can == canPublish_) return;
            canPublish_ = can;
            log().info(QStringLiteral("voice.livekit.canPublish=") +
                       (can ? QStringLiteral("true") : QStringLiteral("false")));
            const auto list = subscribers_;
            for (const auto& e : list) {
                if (e.subscription.onCanPublish) e.subscription.onCanPublish(can);
            }
        }));
    roomListeners_.push_back(QObject::connect(room, &LiveKitRoom::remoteChanged, this, [this, room] {
        if (room == room_) notifyRemote();
    }));
    roomListeners_.push_back(QObject::connect(room, &LiveKitRoom::speakersChanged, this, [this, room] {
        if (room != room_) return;
        std::vector<std::pair<QString, double>> speakers;
        bool local = false;
        for (const auto& s : room->speakers()) {
            if (s.sid == room->localSid()) {
                local = true;
                speakers.emplace_back(room->localIdentity(), s.level);
                continue;
            }
            for (const auto& p : room->remoteParticipants()) {
                if (p.sid == s.sid) speakers.emplace_back(p.identity, s.level);
            }
        }
        const auto list = subscribers_;
        for (const auto& e : list) {
            if (e.subscription.onSpeakers) e.subscription.onSpeakers(speakers);
        }
        if (local != localSpeaking_) {
            localSpeaking_ = local;
            for (const auto& e : list) {
                if (e.subscription.onLocalSpeaking) e.subscription.onLocalSpeaking(local);
            }
        }
    }));
}

void LiveKitTransport::detach() {
    for (const auto& c : roomListeners_) QObject::disconnect(c);
    roomListeners_.clear();
}

QCoro::Task<> LiveKitTransport::connect(QString url, QString token) {
    QPointer<LiveKitTransport> self(this);
    if (room_) {
        auto previous = disconnect(TransportDisconnectReason::switchChannel);
        co_await previous;
        if (!self) co_return;
    }
    RoomOptions roomOptions;
    roomOptions.media = options_.media;
    roomOptions.loopbackOnly = options_.loopbackOnly;
    roomOptions.autoSubscribe = true;
    roomOptions.connectTimeoutMs = 10000;
    roomOptions.outputDevice = outputDevice_;
    QPointer<LiveKitRoom> room(new LiveKitRoom(roomOptions));
    attach(room);
    room_ = room;
    announce(VoiceConnectionState::connecting);
    QString failure;
    try {
        auto joining = room->connect(url, token);
        co_await joining;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) {
        delete room.data();
        throw std::runtime_error("voice transport: disposed while connecting");
    }
    if (!room) throw std::runtime_error("voice transport: the room was closed while connecting");
    if (!failure.isEmpty()) {
        if (room_ == room) {
            detach();
            room_ = nullptr;
            announce(VoiceConnectionState::idle);
        }
        state::spawnFor(this)(tearDown(room, kLeaveWait), QStringLiteral("voice.livekit.teardown"));
        const auto list = subscribers_;
        for (const auto& e : list) {
            if (e.subscription.onError) e.subscription.onError(failure);
        }
        throw std::runtime_error(failure.toStdString());
    }
    if (room_ != room) {
        log().warning(QStringLiteral("voice.livekit.connect.roomReplaced: current=") +
                      (room_ ? QStringLiteral("other") : QStringLiteral("null")));
        co_return;
    }
    // The baseline later permission updates are compared with: the permission the room joined with.
    canPublish_ = room->canPublish();
    announce(VoiceConnectionState::connected);
    if (!room->localIdentity().isEmpty()) {
        const auto list = subscribers_;
        for (const auto& e : list) {
            if (e.subscription.onIdentity) e.subscription.onIdentity(room->localIdentity());
        }
    }
}

QCoro::Task<> LiveKitTransport::disconnect(TransportDisconnectReason reason) {
    if (!room_) co_return;
    log().info(QStringLiteral("voice.livekit.disconnect: ") + reasonName(reason));
    if (state_ == VoiceConnectionState::connecting) {
        log().warning(QStringLiteral("voice.livekit.disconnect.whileConnecting: ") + reasonName(reason) +
                      QLatin1Char('\n') + callerFrames(6).join(QLatin1Char('\n')));
    }
    LiveKitRoom* room = room_;
    detach();
    room_ = nullptr;
    QPointer<LiveKitTransport> self(this);
    auto down = tearDown(room, reason == TransportDisconnectReason::appExit ? kExitLeaveWait : kLeaveWait);
    co_await std::move(down);
    // A room joined while the old one was leaving is the transport's state now: its connecting or connected
    // stands.
    if (self && !room_) announce(VoiceConnectionState::idle);
}

// The leave goes out and the socket is closed from our side; the server's close ends the wait. A server
// that never answers costs at most the leave wait. The room object goes with the next event-loop turn,
// after its own callers.
QCoro::Task<> LiveKitTransport::tearDown(LiveKitRoom* room, std::chrono::milliseconds leaveWait) {
    QElapsedTimer watch;
    watch.start();
    QPointer<LiveKitRoom> held(room);
    auto leaving = room->leave(1, leaveWait);
    const bool left = co_await std::move(leaving);
    if (!left)
        log().warning(
            QStringLiteral("voice.livekit.disconnect.failed: no close within %1 ms").arg(leaveWait.count()));
    const qint64 leftMs = watch.elapsed();
    if (held) held->deleteLater();
    log().info(QStringLiteral("voice.livekit.teardown leftMs=") + QString::number(leftMs) +
               QStringLiteral(" totalMs=") + QString::number(watch.elapsed()));
}

QCoro::Task<> LiveKitTransport::dispose() {
    subscribers_.clear();
    auto down = disconnect(TransportDisconnectReason::sessionEnd);
    co_await down;
}

std::optional<QString> LiveKitTransport::localIdentity() const {
    if (!room_ || room_->localIdentity().isEmpty()) return std::nullopt;
    return room_->localIdentity();
}

std::optional<VoiceServerNodeInfo> LiveKitTransport::serverNode() const {
    if (!room_) return std::nullopt;
    const auto info = room_->serverInfo();
    if (!info || info->nodeId.isEmpty()) return std::nullopt;
    const QString region = info->region.isEmpty() ? room_->joinRegion() : info->region;
    const QString version = info->version.isEmpty() ? room_->joinVersion() : info->version;
    VoiceServerNodeInfo node{.id = info->nodeId};
    if (!region.isEmpty()) node.region = region;
    if (!version.isEmpty()) node.version = version;
    return node;
}

bool LiveKitTransport::localSpeaking() const {
    return localSpeaking_;
}

QCoro::Task<LocalMicTrack> LiveKitTransport::publishMicrophone(MicCaptureOptions options) {
    if (!room_) throw std::runtime_error("voice transport: no room");
    QPointer<LiveKitRoom> room(room_);
    auto publishing = room->publishMicrophone(captureOf(options), false);
    const QString sid = co_await publishing;
    if (!room) throw std::runtime_error("voice transport: the room closed while publishing");
    LocalMicTrack track{.sid = sid, .trackId = room->microphoneCid(), .label = capturedLabel(room)};
    co_return track;
}

QCoro::Task<> LiveKitTransport::unpublishMicrophone() {
    if (room_) room_->unpublishMicrophone();
    co_return;
}

QCoro::Task<LocalMicTrack> LiveKitTransport::restartMicrophone(MicCaptureOptions options) {
    if (!room_ || room_->microphoneSid().isEmpty())
        throw std::runtime_error("voice transport: no microphone");
    room_->restartMicrophone(captureOf(options));
    LocalMicTrack track{
        .sid = room_->microphoneSid(), .trackId = room_->microphoneCid(), .label = capturedLabel(room_)};
    co_return track;
}

std::optional<LocalMicTrack> LiveKitTransport::microphone() const {
    if (!room_ || room_->microphoneSid().isEmpty()) return std::nullopt;
    return LocalMicTrack{
        .sid = room_->microphoneSid(), .trackId = room_->microphoneCid(), .label = capturedLabel(room_)};
}

QCoro::Task<> LiveKitTransport::setMicrophoneMuted(bool muted) {
    if (room_) room_->setMicrophoneMuted(muted);
    co_return;
}

bool LiveKitTransport::microphoneMuted() const {
    return room_ && room_->microphoneMuted();
}

QCoro::Task<> LiveKitTransport::setMicrophoneGain(double gain) {
    if (room_) room_->setMicrophoneGain(std::clamp(gain, 0.0, 4.0));
    co_return;
}

std::vector<RemoteParticipant> LiveKitTransport::remoteParticipants() const {
    std::vector<RemoteParticipant> out;
    if (!room_) return out;
    const QStringList playing = room_->playingTracks();
    // Track instances are numbered per room: another room's track is another track.
    if (instancesRoom_ != roomSerial_) {
        trackInstances_.clear();
        instancesRoom_ = roomSerial_;
    }
    for (const auto& p : room_->remoteParticipants()) {
        RemoteParticipant participant{.identity = p.identity};
        for (const auto& t : p.tracks) {
            if (t.kind == TrackKind::data) continue;
            RemotePublication pub;
            pub.sid = t.sid;
            pub.kind = t.kind == TrackKind::video ? RemoteTrackKind::video : RemoteTrackKind::audio;
            pub.source = sourceOf(t.source);
            pub.name = t.name;
            // A paused track counts as not received: the server sends nothing for it.
            pub.subscribed = room_->isSubscribed(t.sid) && room_->isTrackEnabled(t.sid);
            if (pub.subscribed) {
                pub.trackId = t.sid;
                auto known = trackInstances_.find(t.sid);
                if (known == trackInstances_.end())
                    known = trackInstances_.insert(t.sid, ++nextTrackInstance_);
                pub.trackInstance = known.value();
            } else {
                trackInstances_.remove(t.sid);
            }
            if (!t.mid.isEmpty()) pub.mid = t.mid;
            participant.publications.push_back(pub);
        }
        out.push_back(participant);
    }
    return out;
}

// Stopping a received track pauses it through the track settings instead of unsubscribing: webrtcbin
// cannot take back an m-line the server has set inactive, and all RTP would stop.
QCoro::Task<> LiveKitTransport::setSubscribed(QString sid, bool subscribed) {
    if (!room_) throw std::runtime_error("voice transport: no room");
    if (subscribed && !room_->isSubscribed(sid)) room_->setSubscribed(sid, true);
    const bool changed = room_->isTrackEnabled(sid) != subscribed;
    room_->setTrackEnabled(sid, subscribed);
    if (changed) notifyRemote();
    co_return;
}

QCoro::Task<> LiveKitTransport::setTrackVolume(QString sid, double volume) {
    if (room_) room_->setTrackVolume(sid, std::clamp(volume, 0.0, maxTrackVolume));
    co_return;
}

QCoro::Task<int> LiveKitTransport::silenceRemoteAudio() {
    int count = 0;
    if (room_) {
        for (const auto& sid : room_->playingTracks()) {
            room_->setTrackVolume(sid, 0.0);
            ++count;
        }
    }
    co_return count;
}

QCoro::Task<> LiveKitTransport::setActiveDevices(std::optional<QString> outputDeviceId) {
    if (!outputDeviceId || outputDeviceId->isEmpty()) co_return;
    try {
        // Only an output the system lists is taken; an unknown id leaves the playback where it is. The
        // system's list comes from a device monitor, whose start waits for the sound server: on a worker.
        QStringList known;
        if (options_.outputIds) {
            known = options_.outputIds();
        } else {
            QPointer<LiveKitTransport> self(this);
            ensureMediaGst();
            auto listing = state::runInWorker([] { return systemAudioOutputIds(); });
            known = co_await std::move(listing);
            if (!self) co_return;
        }
        if (!known.contains(*outputDeviceId)) {
            log().fine(QStringLiteral("voice.livekit.setOutputDevice.unknown id=\"") + *outputDeviceId +
                       QStringLiteral("\""));
            co_return;
        }
        outputDevice_ = *outputDeviceId;
        if (room_) room_->setOutputDevice(*outputDeviceId);
    } catch (const std::exception& e) {
        log().warning(QStringLiteral("voice.livekit.setOutputDevice.failed: ") + QString::fromUtf8(e.what()));
    }
}

std::shared_ptr<VideoFrameSource> LiveKitTransport::remoteVideo(const QString& sid) const {
    if (!room_) return nullptr;
    const auto owner = room_->participantOfTrack(sid);
    if (!owner) return nullptr;
    for (const auto& t : owner->tracks) {
        if (t.sid == sid && t.kind != TrackKind::video) return nullptr;
    }
    return room_->remoteVideo(sid);
}

std::shared_ptr<VideoFrameSource> LiveKitTransport::localVideo(VoiceVideoKind kind) const {
    return ownMedia_ ? ownMedia_->localFrames(kind) : nullptr;
}

namespace {

contracts::VoiceStatsReport statsReportOf(const MediaStatsReport& r) {
    std::vector<std::pair<QString, json::Value>> values;
    values.reserve(size_t(r.values.size()));
    for (auto it = r.values.cbegin(); it != r.values.cend(); ++it) {
        const QVariant& v = it.value();
        Json j;
        switch (v.typeId()) {
            case QMetaType::Bool:
                j = v.toBool();
                break;
            case QMetaType::LongLong:
                j = v.toLongLong();
                break;
            case QMetaType::Double:
                j = v.toDouble();
                break;
            default:
                j = v.toString().toStdString();
                break;
        }
        values.emplace_back(it.key(), json::Value(std::move(j)));
    }
    return contracts::VoiceStatsReport{
        .id = r.id, .type = r.type, .timestamp = r.timestamp, .values = std::move(values)};
}

}  // namespace

QCoro::Task<contracts::VoiceStatsFrame> LiveKitTransport::statsFrame() {
    contracts::VoiceStatsFrame frame;
    if (!room_ || !room_->media()) co_return frame;
    QPointer<LiveKitRoom> room(room_);
    // Both connections are read at the same time; each answer comes from the event loop.
    auto sending = room->stats(SignalTargetKind::publisher);
    auto receiving = room->stats(SignalTargetKind::subscriber);
    std::vector<MediaStatsReport> sent = co_await std::move(sending);
    const std::vector<MediaStatsReport> received = co_await std::move(receiving);
    if (!room) co_return frame;
    // While nothing is sent (a closed microphone gate, nobody else in the room) no receiver report brings a
    // round trip back; the pair then carries the round trip of the signalling pings to the same server.
    if (const qint64 signalRtt = room->signalRoundTripMs(); signalRtt > 0)
        for (MediaStatsReport& r : sent)
            if (r.type == u"candidate-pair" && !r.values.contains(QStringLiteral("currentRoundTripTime")))
                r.values.insert(QStringLiteral("currentRoundTripTime"), double(signalRtt) / 1000.0);
    std::vector<contracts::VoiceStatsReport> publisher;
    std::vector<contracts::VoiceStatsReport> subscriber;
    for (const auto& r : sent) publisher.push_back(statsReportOf(r));
    for (const auto& r : received) subscriber.push_back(statsReportOf(r));
    frame.publisher = std::move(publisher);
    frame.subscriber = std::move(subscriber);
    co_return frame;
}

void registerLiveKitTransport() {
    voiceTransportFactory.set([]() -> std::unique_ptr<VoiceTransport> {
        return std::make_unique<LiveKitTransport>(LiveKitTransport::optionsFromEnvironment());
    });
    ownMediaClientFactory.set([](VoiceTransport* transport) -> std::shared_ptr<OwnMediaClient> {
        auto* livekit = dynamic_cast<LiveKitTransport*>(transport);
        if (livekit) return livekit->ownMedia();
        return std::make_shared<LiveKitOwnMedia>(LiveKitOwnMedia::optionsFromEnvironment());
    });
}

}  // namespace talemo::voice::media
