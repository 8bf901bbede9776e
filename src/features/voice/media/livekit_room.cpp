#include "features/voice/media/livekit_room.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QUuid>
#include <stdexcept>

#include "core/logging/app_logger.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/voice/media/signal_client.h"
#include "features/voice/media/signal_wait.h"

namespace talemo::voice::media {

namespace {

const auto& log() {
    return logging::AppLogger::root();
}

QString errorText(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

}  // namespace

LiveKitRoom::LiveKitRoom(RoomOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)), signal_(std::make_unique<SignalClient>()) {
    wireSignal();
}

LiveKitRoom::~LiveKitRoom() {
    teardown();
}

void LiveKitRoom::setState(RoomState state) {
    if (state_ == state) return;
    state_ = state;
    Q_EMIT stateChanged(state);
}

void LiveKitRoom::wireSignal() {
    SignalClient* s = signal_.get();
    // An offer or a candidate read together with the join answer arrives before the pipeline is made: it
    // waits for it, else the subscriber connection would never come up and nothing would be heard.
    const auto early = [this] { return !media_ && options_.media && state_ == RoomState::connecting; };
    QObject::connect(s, &SignalClient::offerReceived, this, [this, early](const QString& sdp, quint32 id) {
        if (media_) {
            state::spawnFor(this)(answerOffer(sdp, id), QStringLiteral("voice.media.answer"));
        } else if (early()) {
            early_.push_back([this, sdp, id] {
                if (media_) {
                    const state::Owner owner(this);
                    state::spawnFor(owner)(answerOffer(sdp, id), QStringLiteral("voice.media.answer"));
                }
            });
        }
    });
    QObject::connect(s, &SignalClient::answerReceived, this, [this](const QString& sdp, quint32) {
        if (media_) {
            const state::Owner owner(this);
            state::spawnFor(owner)(takeAnswer(sdp), QStringLiteral("voice.media.takeAnswer"));
        }
    });
    QObject::connect(s, &SignalClient::trickleReceived, this,
                     [this, early](const QString& json, SignalTargetKind target) {
                         if (media_) {
                             media_->addRemoteCandidate(target, json);
                         } else if (early()) {
                             early_.push_back([this, json, target] {
                                 if (media_) media_->addRemoteCandidate(target, json);
                             });
                         }
                     });
    QObject::connect(s, &SignalClient::participantsUpdated, this, &LiveKitRoom::onParticipants);
    QObject::connect(s, &SignalClient::trackSubscribed, this, [this](const QString& sid) {
        if (!subscribed_.contains(sid)) {
            subscribed_.insert(sid);
            Q_EMIT remoteChanged();
        }
    });
    QObject::connect(s, &SignalClient::trackUnpublished, this, [this](const QString& sid) {
        if (sid == micSid_) micSid_.clear();
    });
    QObject::connect(s, &SignalClient::muteRequested, this, [this](const QString& sid, bool muted) {
        if (sid == micSid_) {
            micMuted_ = muted;
            if (media_) media_->setMicrophoneMuted(muted);
        }
    });
    // The server sends the speakers that changed: an active one is added or updated, an inactive one goes.
    QObject::connect(s, &SignalClient::speakersChanged, this, [this](const std::vector<SpeakerData>& list) {
        for (const auto& speaker : list) {
            std::erase_if(speakers_, [&](const SpeakerData& known) { return known.sid == speaker.sid; });
            if (speaker.active) speakers_.push_back(speaker);
        }
        Q_EMIT speakersChanged();
    });
    QObject::connect(s, &SignalClient::leaveRequested, this, [this](const QString& reason, bool, int action) {
        // Action 1: the server asks for a resume of the signalling; any other leave ends the room.
        if (action == 1)
            signalLost(reason, disconnectReasonValue(reason));
        else
            lost(reason);
    });
    QObject::connect(s, &SignalClient::closed, this, [this](const QString& why) {
        signalLost(why, disconnectReasonValue(QStringLiteral("SIGNAL_CLOSE")));
    });
}

QCoro::Task<> LiveKitRoom::connect(QString url, QString token) {
    if (state_ != RoomState::disconnected) throw std::logic_error("media room: already connected");
    setState(RoomState::connecting);
    early_.clear();
    QPointer<LiveKitRoom> self(this);
    QElapsedTimer started;
    started.start();
    JoinData join;
    try {
        auto joining = signal_->connect(
            url, token,
            {.autoSubscribe = options_.autoSubscribe, .joinTimeoutMs = options_.connectTimeoutMs});
        join = co_await joining;
    } catch (...) {
        if (self) setState(RoomState::disconnected);
        throw;
    }
    if (!self) co_return;
    url_ = url;
    token_ = token;
    join_ = std::make_unique<JoinData>(join);
    local_ = join.participant;
    if (options_.media) {
        // What the server sends for the media connections while the pipeline starts waits in `early_`
        // (the pipeline is the room's only once it plays).
        std::unique_ptr<MediaPipeline> media;
        try {
            media = std::make_unique<MediaPipeline>(options_.loopbackOnly);
            QObject::connect(
                media.get(), &MediaPipeline::localCandidate, this,
                [this](SignalTargetKind target, const QString& json) { signal_->sendTrickle(json, target); });
            QObject::connect(media.get(), &MediaPipeline::remoteTrackPlaying, this,
                             &LiveKitRoom::trackPlaying);
            QObject::connect(media.get(), &MediaPipeline::failed, this, [](const QString& error) {
                log().warning(QStringLiteral("voice.media.error: ") + error);
            });
            QObject::connect(media.get(), &MediaPipeline::videoEnded, this, [this](const QString& cid) {
                for (auto it = videoCids_.cbegin(); it != videoCids_.cend(); ++it) {
                    if (it.value() == cid) {
                        Q_EMIT videoEnded(it.key());
                        return;
                    }
                }
            });
            auto starting = media->startPlaying(options_.outputDevice, options_.playback);
            co_await std::move(starting);
            if (!self) co_return;
            // Closed while the media started: that pipeline stops with this step.
            if (state_ != RoomState::connecting)
                throw std::runtime_error("media room: closed while connecting");
            media_ = std::move(media);
        } catch (const std::exception& e) {
            if (!self) throw;
            early_.clear();
            media_.reset();
            signal_->leave(disconnectReasonValue(QStringLiteral("MEDIA_FAILURE")));
            setState(RoomState::disconnected);
            throw;
        }
    }
    for (auto& step : std::exchange(early_, {})) step();
    onParticipants(join.otherParticipants);
    // With the subscriber connection as the primary one, the room is up once that connection is:
    // the server offers it at once, and the connect's time-out covers it.
    if (join.subscriberPrimary && media_) {
        while (self && media_ && !media_->isConnected(SignalTargetKind::subscriber) &&
               started.elapsed() < options_.connectTimeoutMs) {
            const auto left = std::chrono::milliseconds(options_.connectTimeoutMs - started.elapsed());
            SignalWait up(media_.get(), &MediaPipeline::connectionChanged, left);
            co_await std::move(up);
        }
        if (!self) co_return;
        if (!media_ || !media_->isConnected(SignalTargetKind::subscriber)) {
            log().warning(QStringLiteral("voice.media.subscriberPrimary.timeout"));
            teardown();
            signal_->leave(disconnectReasonValue(QStringLiteral("CONNECTION_TIMEOUT")));
            setState(RoomState::disconnected);
            throw std::runtime_error(
                "could not establish media connection: the subscriber connection did not come up");
        }
    }
    setState(RoomState::connected);
}

QCoro::Task<> LiveKitRoom::answerOffer(QString sdp, quint32 id) {
    QPointer<LiveKitRoom> self(this);
    QPointer<MediaPipeline> media(media_.get());
    try {
        auto answering = media->answerSubscriberOffer(sdp);
        const QString answer = co_await std::move(answering);
        // The room (or its pipeline) that went meanwhile has nobody to answer.
        if (!self || !media || media_.get() != media) co_return;
        signal_->sendAnswer(answer, id);
    } catch (const std::exception& e) {
        if (self && media)
            log().warning(QStringLiteral("voice.media.subscriber.answerFailed: ") + errorText(e));
    }
}

QCoro::Task<> LiveKitRoom::takeAnswer(QString sdp) {
    QPointer<MediaPipeline> media(media_.get());
    try {
        auto taking = media->setPublisherAnswer(sdp);
        co_await std::move(taking);
    } catch (const std::exception& e) {
        if (media) log().warning(QStringLiteral("voice.media.publisher.answerFailed: ") + errorText(e));
    }
}

QCoro::Task<> LiveKitRoom::withdrawOffer(QString trackSid) {
    QPointer<LiveKitRoom> self(this);
    QPointer<MediaPipeline> media(media_.get());
    if (!media) co_return;
    try {
        auto offering = media->createPublisherOffer();
        const QString offer = co_await std::move(offering);
        if (!self || !media || media_.get() != media) co_return;
        signal_->sendOffer(offer, ++offerId_);
    } catch (const std::exception& e) {
        if (!self || !media) co_return;
        log().warning(QStringLiteral("voice.media.unpublish.failed: ") + errorText(e));
        signal_->sendMute(trackSid, true);
    }
}

void LiveKitRoom::onParticipants(const std::vector<ParticipantData>& list) {
    bool changed = false;
    for (const auto& p : list) {
        if (p.sid == local_.sid) {
            const bool could = local_.canPublish;
            local_ = p;
            if (could != p.canPublish) Q_EMIT canPublishChanged(p.canPublish);
            continue;
        }
        const auto previous = remotes_.constFind(p.sid);
        QSet<QString> before;
        if (previous != remotes_.constEnd()) {
            for (const auto& t : previous->tracks) before.insert(t.sid);
        }
        if (p.disconnected) {
            if (previous != remotes_.constEnd()) {
                for (const auto& sid : before) {
                    subscribed_.remove(sid);
                    disabled_.remove(sid);
                }
                remotes_.remove(p.sid);
                changed = true;
            }
            continue;
        }
        QSet<QString> after;
        for (const auto& t : p.tracks) after.insert(t.sid);
        if (previous == remotes_.constEnd() || before != after) changed = true;
        for (const auto& sid : after - before) {
            if (options_.autoSubscribe) subscribed_.insert(sid);
        }
        for (const auto& sid : before - after) {
            subscribed_.remove(sid);
            disabled_.remove(sid);
        }
        remotes_.insert(p.sid, p);
    }
    if (changed) Q_EMIT remoteChanged();
}

void LiveKitRoom::lost(const QString& reason) {
    if (state_ == RoomState::disconnected) return;
    log().warning(QStringLiteral("voice.media.roomLost: ") + reason);
    teardown();
    setState(RoomState::disconnected);
    Q_EMIT disconnected(reason);
}

void LiveKitRoom::signalLost(const QString& why, int reason) {
    if (state_ != RoomState::connected || local_.sid.isEmpty() || token_.isEmpty() ||
        options_.resumeDelaysMs.empty()) {
        lost(why);
        return;
    }
    log().warning(QStringLiteral("voice.media.signalLost: ") + why);
    setState(RoomState::reconnecting);
    state::spawnFor(this)(resumeSignal(why, reason, ++resumeEpisode_), QStringLiteral("voice.media.resume"));
}

// Each try waits first (also the first, so that the lost socket's own signal has returned), and ends early
// when the room leaves the reconnecting state (a disconnect, or the room's end).
QCoro::Task<> LiveKitRoom::resumeSignal(QString why, int reason, quint64 episode) {
    QPointer<LiveKitRoom> self(this);
    const auto current = [&] {
        return self && state_ == RoomState::reconnecting && episode == resumeEpisode_;
    };
    const std::vector<int> delays = options_.resumeDelaysMs;
    for (const int delay : delays) {
        SignalWait pause(this, &LiveKitRoom::stateChanged, std::chrono::milliseconds(delay));
        co_await std::move(pause);
        if (!current()) co_return;
        auto resuming = signal_->resume(
            url_, token_, local_.sid, reason,
            {.autoSubscribe = options_.autoSubscribe, .joinTimeoutMs = options_.resumeTimeoutMs});
        const ResumeResult result = co_await std::move(resuming);
        if (!current()) {
            // The room was closed while the server took the seat back: give it up again.
            if (self && result == ResumeResult::resumed) signal_->leave(1);
            co_return;
        }
        if (result == ResumeResult::resumed) {
            syncAfterResume();
            log().info(QStringLiteral("voice.media.resumed"));
            setState(RoomState::connected);
            co_return;
        }
        if (result == ResumeResult::refused) break;
    }
    if (current()) lost(why);
}

// What changed while the signalling was down went nowhere (requests are dropped without a socket): the
// sync state tells the server the room's view of it.
void LiveKitRoom::syncAfterResume() {
    SyncStateData sync;
    if (media_) sync.answerSdp = media_->subscriberAnswerSdp();
    for (const auto& sid : subscribed_) sync.subscribed.push_back(sid);
    for (const auto& sid : disabled_) sync.disabled.push_back(sid);
    if (!micSid_.isEmpty()) {
        TrackData mic;
        mic.sid = micSid_;
        mic.name = QStringLiteral("microphone");
        mic.muted = micMuted_;
        mic.source = TrackSourceKind::microphone;
        sync.published.emplace_back(micCid_, mic);
    }
    for (auto it = videoCids_.cbegin(); it != videoCids_.cend(); ++it) {
        TrackData video;
        video.sid = it.key();
        video.kind = TrackKind::video;
        video.source = videoSources_.value(it.key(), TrackSourceKind::unknown);
        sync.published.emplace_back(it.value(), video);
    }
    signal_->sendSyncState(sync);
}

void LiveKitRoom::teardown() {
    token_.fill(u'\0');
    token_.clear();
    if (media_) media_->stop();
    media_.reset();
    early_.clear();
    remotes_.clear();
    subscribed_.clear();
    disabled_.clear();
    dimensions_.clear();
    micSid_.clear();
    videoCids_.clear();
    videoSources_.clear();
}

void LiveKitRoom::disconnect(int reason) {
    if (state_ == RoomState::disconnected && !signal_->isOpen()) return;
    signal_->leave(reason);
    teardown();
    setState(RoomState::disconnected);
}

QCoro::Task<bool> LiveKitRoom::leave(int reason, std::chrono::milliseconds wait) {
    SignalClient* signal = signal_.get();
    const bool open = signal->socketActive();
    if (open) signal->sendLeave(reason);
    teardown();
    setState(RoomState::disconnected);
    if (!open || !signal->socketActive()) co_return true;
    // The room (and with it the signalling client) may go while this waits: the wait then ends at once.
    SignalWait closing(signal, &SignalClient::socketClosed, wait);
    const bool closed = co_await std::move(closing);
    co_return closed;
}

std::optional<ServerInfoData> LiveKitRoom::serverInfo() const {
    if (!join_) return std::nullopt;
    return join_->serverInfo;
}

std::vector<ParticipantData> LiveKitRoom::remoteParticipants() const {
    std::vector<ParticipantData> out;
    out.reserve(size_t(remotes_.size()));
    for (const auto& p : remotes_) out.push_back(p);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.identity < b.identity; });
    return out;
}

std::optional<ParticipantData> LiveKitRoom::participantOfTrack(const QString& trackSid) const {
    for (const auto& p : remotes_) {
        for (const auto& t : p.tracks) {
            if (t.sid == trackSid) return p;
        }
    }
    return std::nullopt;
}

QCoro::Task<QString> LiveKitRoom::addTrack(QString cid, QString name, TrackKind kind, TrackSourceKind source,
                                           bool muted, int width, int height,
                                           std::vector<VideoLayerData> layers) {
    QPointer<LiveKitRoom> self(this);
    // The answer is kept in a state of its own: the connections never point into this frame.
    struct Answer {
        QString sid;
        QString refusal;
    };
    auto answer = std::make_shared<Answer>();
    auto published = QObject::connect(signal_.get(), &SignalClient::trackPublished, this,
                                      [answer, cid](const QString& got, const TrackData& track) {
                                          if (got == cid) answer->sid = track.sid;
                                      });
    auto refused = QObject::connect(signal_.get(), &SignalClient::requestRefused, this,
                                    [answer](const QString& message) { answer->refusal = message; });
    signal_->sendAddTrack(cid, name, kind, source, muted, width, height, layers);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.connectTimeoutMs);
    while (self && answer->sid.isEmpty() && answer->refusal.isEmpty() &&
           std::chrono::steady_clock::now() < deadline) {
        SignalWait next(signal_.get(), &SignalClient::trackPublished, std::chrono::milliseconds(200));
        co_await std::move(next);
    }
    QObject::disconnect(published);
    QObject::disconnect(refused);
    if (!self) co_return QString();
    if (!answer->refusal.isEmpty())
        throw std::runtime_error("media room: publish refused: " + answer->refusal.toStdString());
    if (answer->sid.isEmpty()) throw std::runtime_error("media room: the server did not publish the track");
    QString sid = answer->sid;
    co_return sid;
}

QCoro::Task<QString> LiveKitRoom::publishVideo(VideoCaptureSpec spec, QString name, TrackSourceKind source,
                                               std::shared_ptr<VideoFrameSource> selfView) {
    if (state_ != RoomState::connected) throw std::runtime_error("media room: not connected");
    if (!local_.canPublish) throw std::runtime_error("media room: publishing is not allowed");
    QPointer<LiveKitRoom> self(this);
    const QString cid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // A simulcast video announces its layers with the track, so that the server can pick one per viewer.
    auto layers = spec.simulcast ? simulcastLayers(spec) : std::vector<VideoLayerData>{};
    auto adding =
        addTrack(cid, name, TrackKind::video, source, false, spec.width, spec.height, std::move(layers));
    const QString sid = co_await adding;
    if (!self) co_return QString();
    if (media_) {
        media_->addVideo(cid, spec, std::move(selfView));
        auto offering = media_->createPublisherOffer();
        const QString offer = co_await std::move(offering);
        if (!self) co_return QString();
        signal_->sendOffer(offer, ++offerId_);
    }
    videoCids_.insert(sid, cid);
    videoSources_.insert(sid, source);
    log().info(QStringLiteral("voice.media.videoPublished sid=") + sid + QStringLiteral(" name=") + name);
    co_return sid;
}

void LiveKitRoom::unpublishVideo(const QString& trackSid) {
    const QString cid = videoCids_.take(trackSid);
    videoSources_.remove(trackSid);
    if (cid.isEmpty()) return;
    withdraw(trackSid, [&] { media_->removeVideo(cid); });
}

// A published track goes: its sender leaves the publisher connection and the new offer tells the server,
// which unpublishes it. Without media there is nothing to renegotiate, and a mute is all the server hears.
template <typename Remove>
void LiveKitRoom::withdraw(const QString& trackSid, Remove remove) {
    if (!media_) {
        signal_->sendMute(trackSid, true);
        return;
    }
    remove();
    state::spawnFor(this)(withdrawOffer(trackSid), QStringLiteral("voice.media.withdraw"));
}

std::shared_ptr<VideoFrameSource> LiveKitRoom::remoteVideo(const QString& trackSid) const {
    return media_ ? media_->remoteVideo(trackSid) : nullptr;
}

QCoro::Task<std::vector<MediaStatsReport>> LiveKitRoom::stats(SignalTargetKind target) const {
    if (!media_) co_return std::vector<MediaStatsReport>{};
    // The pipeline's own read checks that the pipeline is still there when its answer comes.
    auto reading = media_->stats(target);
    co_return co_await std::move(reading);
}

qint64 LiveKitRoom::signalRoundTripMs() const {
    return signal_ ? signal_->rttMs() : 0;
}

QCoro::Task<QString> LiveKitRoom::publishMicrophone(CaptureOptions options, bool muted) {
    if (state_ != RoomState::connected) throw std::runtime_error("media room: not connected");
    if (!local_.canPublish) throw std::runtime_error("media room: publishing is not allowed");
    if (!micSid_.isEmpty()) throw std::runtime_error("media room: the microphone is already published");
    QPointer<LiveKitRoom> self(this);
    const QString cid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    micCid_ = cid;
    auto adding = addTrack(cid, QStringLiteral("microphone"), TrackKind::audio, TrackSourceKind::microphone,
                           muted, 0, 0);
    const QString sid = co_await adding;
    if (!self || sid.isEmpty()) co_return QString();
    micSid_ = sid;
    micMuted_ = muted;
    if (media_) {
        media_->setMicrophoneMuted(muted);
        media_->addMicrophone(cid, options);
        auto offering = media_->createPublisherOffer();
        const QString offer = co_await std::move(offering);
        if (!self) co_return QString();
        signal_->sendOffer(offer, ++offerId_);
    }
    log().info(QStringLiteral("voice.media.published sid=") + sid + QStringLiteral(" muted=") +
               (muted ? QStringLiteral("true") : QStringLiteral("false")));
    co_return sid;
}

void LiveKitRoom::unpublishMicrophone() {
    if (micSid_.isEmpty()) return;
    withdraw(micSid_, [&] { media_->removeMicrophone(); });
    micSid_.clear();
}

void LiveKitRoom::setMicrophoneMuted(bool muted) {
    micMuted_ = muted;
    if (media_) media_->setMicrophoneMuted(muted);
    if (!micSid_.isEmpty()) signal_->sendMute(micSid_, muted);
}

bool LiveKitRoom::microphoneMuted() const {
    return micMuted_;
}

void LiveKitRoom::restartMicrophone(const CaptureOptions& options) {
    if (media_) media_->restartMicrophone(options);
}

void LiveKitRoom::setMicrophoneGain(double gain) {
    if (media_) media_->setMicrophoneGain(gain);
}

void LiveKitRoom::setSubscribed(const QString& trackSid, bool subscribed) {
    if (subscribed == subscribed_.contains(trackSid)) return;
    if (subscribed)
        subscribed_.insert(trackSid);
    else
        subscribed_.remove(trackSid);
    signal_->sendSubscription({trackSid}, subscribed);
    Q_EMIT remoteChanged();
}

void LiveKitRoom::setTrackEnabled(const QString& trackSid, bool enabled) {
    if (enabled == !disabled_.contains(trackSid)) return;
    if (enabled)
        disabled_.remove(trackSid);
    else
        disabled_.insert(trackSid);
    sendTrackSettings(trackSid);
}

void LiveKitRoom::setTrackDimensions(const QString& trackSid, int width, int height) {
    const QSize size = width > 0 && height > 0 ? QSize(width, height) : QSize();
    if (dimensions_.value(trackSid) == size) return;
    if (size.isValid())
        dimensions_.insert(trackSid, size);
    else
        dimensions_.remove(trackSid);
    sendTrackSettings(trackSid);
}

void LiveKitRoom::sendTrackSettings(const QString& trackSid) {
    const QSize size = dimensions_.value(trackSid);
    signal_->sendTrackSettings({trackSid}, disabled_.contains(trackSid), size.width(), size.height());
}

void LiveKitRoom::setTrackVolume(const QString& trackSid, double volume) {
    if (media_) media_->setTrackVolume(trackSid, volume);
}

std::optional<double> LiveKitRoom::trackLevelDb(const QString& trackSid) const {
    return media_ ? media_->trackLevelDb(trackSid) : std::nullopt;
}

QStringList LiveKitRoom::playingTracks() const {
    return media_ ? media_->playingTracks() : QStringList();
}

void LiveKitRoom::setOutputDevice(const QString& device) {
    options_.outputDevice = device;
    if (media_) media_->setOutputDevice(device);
}

}  // namespace talemo::voice::media
