#include "features/voice/media/signal_client.h"

#include <QDateTime>
#include <QPointer>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>
#include <algorithm>
#include <stdexcept>

#include "core/logging/app_logger.h"
#include "features/voice/media/livekit_signal.pb.h"
#include "features/voice/media/signal_wait.h"

namespace talemo::voice::media {

namespace {

// How long a leave waits for the server to close the connection before closing it from here.
constexpr std::chrono::milliseconds kLeaveCloseGrace{1000};

const char* const kReasonNames[] = {
    "UNKNOWN_REASON",      "CLIENT_INITIATED",  "DUPLICATE_IDENTITY", "SERVER_SHUTDOWN",
    "PARTICIPANT_REMOVED", "ROOM_DELETED",      "STATE_MISMATCH",     "JOIN_FAILURE",
    "MIGRATION",           "SIGNAL_CLOSE",      "ROOM_CLOSED",        "USER_UNAVAILABLE",
    "USER_REJECTED",       "SIP_TRUNK_FAILURE", "CONNECTION_TIMEOUT", "MEDIA_FAILURE"};

QString text(const std::string& s) {
    return QString::fromStdString(s);
}
std::string bytes(const QString& s) {
    return s.toStdString();
}

TrackData trackOf(const livekit::TrackInfo& t) {
    TrackData out;
    out.sid = text(t.sid());
    out.kind = t.type() == livekit::VIDEO  ? TrackKind::video
               : t.type() == livekit::DATA ? TrackKind::data
                                           : TrackKind::audio;
    out.name = text(t.name());
    out.muted = t.muted();
    switch (t.source()) {
        case livekit::CAMERA:
            out.source = TrackSourceKind::camera;
            break;
        case livekit::MICROPHONE:
            out.source = TrackSourceKind::microphone;
            break;
        case livekit::SCREEN_SHARE:
            out.source = TrackSourceKind::screenShare;
            break;
        case livekit::SCREEN_SHARE_AUDIO:
            out.source = TrackSourceKind::screenShareAudio;
            break;
        default:
            out.source = TrackSourceKind::unknown;
            break;
    }
    out.mimeType = text(t.mime_type());
    out.mid = text(t.mid());
    return out;
}

ParticipantData participantOf(const livekit::ParticipantInfo& p) {
    ParticipantData out;
    out.sid = text(p.sid());
    out.identity = text(p.identity());
    out.name = text(p.name());
    out.metadata = text(p.metadata());
    out.disconnected = p.state() == livekit::ParticipantInfo::DISCONNECTED;
    out.canPublish = p.has_permission() ? p.permission().can_publish() : true;
    out.canSubscribe = p.has_permission() ? p.permission().can_subscribe() : true;
    for (const auto& t : p.tracks()) out.tracks.push_back(trackOf(t));
    return out;
}

livekit::TrackSource sourceOf(TrackSourceKind s) {
    switch (s) {
        case TrackSourceKind::camera:
            return livekit::CAMERA;
        case TrackSourceKind::microphone:
            return livekit::MICROPHONE;
        case TrackSourceKind::screenShare:
            return livekit::SCREEN_SHARE;
        case TrackSourceKind::screenShareAudio:
            return livekit::SCREEN_SHARE_AUDIO;
        case TrackSourceKind::unknown:
            break;
    }
    return livekit::UNKNOWN;
}

// The signalling URL: "<media url>/rtc" on ws(s), with the token and the protocol in the query; a resume
// also names the seat and why it resumes.
QUrl signalUrl(const QString& base, const QString& token, bool autoSubscribe, const QString& resumeSid = {},
               int resumeReason = 0) {
    QUrl url(base);
    if (url.scheme() == u"http") url.setScheme(QStringLiteral("ws"));
    if (url.scheme() == u"https") url.setScheme(QStringLiteral("wss"));
    QString path = url.path();
    while (path.endsWith(u'/')) path.chop(1);
    url.setPath(path + QStringLiteral("/rtc"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("access_token"), token);
    query.addQueryItem(QStringLiteral("protocol"), QStringLiteral("16"));
    query.addQueryItem(QStringLiteral("auto_subscribe"),
                       autoSubscribe ? QStringLiteral("1") : QStringLiteral("0"));
    query.addQueryItem(QStringLiteral("sdk"), QStringLiteral("cpp"));
    query.addQueryItem(QStringLiteral("version"), QStringLiteral("0.1.0"));
    query.addQueryItem(QStringLiteral("adaptive_stream"), QStringLiteral("1"));
    if (!resumeSid.isEmpty()) {
        query.addQueryItem(QStringLiteral("reconnect"), QStringLiteral("1"));
        query.addQueryItem(QStringLiteral("sid"), resumeSid);
        query.addQueryItem(QStringLiteral("reconnect_reason"), QString::number(resumeReason));
    }
    url.setQuery(query);
    return url;
}

}  // namespace

QString disconnectReasonName(int reason) {
    if (reason >= 0 && reason < int(std::size(kReasonNames)))
        return QString::fromLatin1(kReasonNames[reason]);
    return QString::number(reason);
}

int disconnectReasonValue(const QString& name) {
    for (int i = 0; i < int(std::size(kReasonNames)); ++i) {
        if (name == QLatin1String(kReasonNames[i])) return i;
    }
    return 0;
}

SignalClient::SignalClient(QObject* parent) : QObject(parent) {
    pingTimer_.setSingleShot(false);
    pongTimeout_.setSingleShot(true);
    QObject::connect(&pingTimer_, &QTimer::timeout, this, &SignalClient::sendPing);
    QObject::connect(&pongTimeout_, &QTimer::timeout, this, &SignalClient::onPongTimeout);
    closeGrace_.setSingleShot(true);
    QObject::connect(&closeGrace_, &QTimer::timeout, this, [this] { socket_->close(); });
    makeSocket();
}

// A resume needs a socket of its own: the old one (closed, or aborted after a ping time-out) is let go
// without its signals.
void SignalClient::makeSocket() {
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
        socket_->deleteLater();
    }
    auto* socket = new QWebSocket(QString(), {}, this);
    socket_ = socket;
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, this, &SignalClient::onBinary);
    // The server seats the participant as the socket opens, and only a leave lets it go at once (a socket
    // closed without one keeps its seat for a resume): a leave asked for while it opened goes out now.
    QObject::connect(socket, &QWebSocket::connected, this, [this] {
        const std::optional<int> reason = std::exchange(leaveOnOpen_, std::nullopt);
        if (!reason) return;
        // The close grace a leave started still closes the socket after it.
        const bool grace = closeGrace_.isActive();
        sendLeave(*reason);
        if (grace) closeGrace_.start(kLeaveCloseGrace);
    });
    QObject::connect(socket, &QWebSocket::disconnected, this, &SignalClient::socketClosed);
    QObject::connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        stopTimers();
        if (!joined_) {
            if (joinError_.isEmpty()) {
                joinError_ = QStringLiteral("signal connection closed: ") + socket->closeReason();
                if (socket->error() != QAbstractSocket::UnknownSocketError)
                    joinError_ += socket->errorString();
            }
            Q_EMIT joinSettled();
            return;
        }
        if (!closing_) {
            closing_ = true;
            Q_EMIT closed(QStringLiteral("signal closed"));
        }
    });
}

SignalClient::~SignalClient() {
    stopTimers();
    socket_->disconnect(this);
    socket_->abort();
}

bool SignalClient::socketActive() const {
    return socket_->state() != QAbstractSocket::UnconnectedState;
}

bool SignalClient::isOpen() const {
    return joined_ && !closing_ && socket_->state() == QAbstractSocket::ConnectedState;
}

QCoro::Task<JoinData> SignalClient::connect(QString url, QString token, SignalOptions options) {
    joined_ = false;
    closing_ = false;
    leaveOnOpen_.reset();
    joinError_.clear();
    join_.reset();
    const QUrl target = signalUrl(url, token, options.autoSubscribe);
    logging::AppLogger::root().info(QStringLiteral("voice.signal.connect url=") +
                                    target.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo));
    token.fill(u'\0');
    QPointer<SignalClient> self(this);
    socket_->open(target);
    SignalWait settled(this, &SignalClient::joinSettled, std::chrono::milliseconds(options.joinTimeoutMs));
    const bool answered = co_await std::move(settled);
    if (!self) throw std::runtime_error("signal client ended while joining");
    if (!answered && !join_) {
        socket_->abort();
        throw std::runtime_error("could not establish signal connection: join timed out");
    }
    if (!join_) {
        socket_->abort();
        throw std::runtime_error(("could not establish signal connection: " + joinError_).toStdString());
    }
    JoinData data = *join_;
    co_return data;
}

QCoro::Task<ResumeResult> SignalClient::resume(QString url, QString token, QString participantSid, int reason,
                                               SignalOptions options) {
    stopTimers();
    makeSocket();
    joined_ = false;
    closing_ = false;
    leaveOnOpen_.reset();
    resuming_ = true;
    resumed_ = false;
    refused_ = false;
    joinError_.clear();
    const QUrl target = signalUrl(url, token, options.autoSubscribe, participantSid, reason);
    logging::AppLogger::root().info(QStringLiteral("voice.signal.resume url=") +
                                    target.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo) +
                                    QStringLiteral(" reason=") + QString::number(reason));
    token.fill(u'\0');
    QPointer<SignalClient> self(this);
    socket_->open(target);
    SignalWait settled(this, &SignalClient::joinSettled, std::chrono::milliseconds(options.joinTimeoutMs));
    co_await std::move(settled);
    if (!self) co_return ResumeResult::failed;
    resuming_ = false;
    if (resumed_) co_return ResumeResult::resumed;
    const bool refused = refused_;
    const QString why = joinError_.isEmpty() ? QStringLiteral("no answer") : joinError_;
    // Settled without the seat: nothing of this socket may count as the room's any more.
    joined_ = false;
    closing_ = true;
    socket_->disconnect(this);
    socket_->abort();
    logging::AppLogger::root().warning(QStringLiteral("voice.signal.resume.failed: ") + why);
    co_return refused ? ResumeResult::refused : ResumeResult::failed;
}

void SignalClient::sendSyncState(const SyncStateData& state) {
    livekit::SignalRequest request;
    auto* sync = request.mutable_sync_state();
    if (!state.answerSdp.isEmpty()) {
        sync->mutable_answer()->set_type("answer");
        sync->mutable_answer()->set_sdp(bytes(state.answerSdp));
        sync->mutable_answer()->set_id(state.answerId);
    }
    auto* subscription = sync->mutable_subscription();
    subscription->set_subscribe(true);
    for (const auto& sid : state.subscribed) subscription->add_track_sids(bytes(sid));
    for (const auto& [cid, track] : state.published) {
        auto* published = sync->add_publish_tracks();
        published->set_cid(bytes(cid));
        auto* info = published->mutable_track();
        info->set_sid(bytes(track.sid));
        info->set_name(bytes(track.name));
        info->set_muted(track.muted);
        info->set_type(track.kind == TrackKind::video ? livekit::VIDEO : livekit::AUDIO);
        info->set_source(sourceOf(track.source));
    }
    for (const auto& sid : state.disabled) sync->add_track_sids_disabled(bytes(sid));
    sendRequest(request.SerializeAsString());
}

void SignalClient::onBinary(const QByteArray& raw) {
    livekit::SignalResponse response;
    if (!response.ParseFromArray(raw.constData(), int(raw.size()))) {
        logging::AppLogger::root().warning(QStringLiteral("voice.signal.unreadable bytes=") +
                                           QString::number(raw.size()));
        return;
    }
    using R = livekit::SignalResponse;
    switch (response.message_case()) {
        case R::kJoin: {
            // A join answered after the room was left (its leave went out as the socket opened) is not one.
            if (joined_ || resuming_ || closing_) break;
            const auto& j = response.join();
            auto data = std::make_unique<JoinData>();
            data->roomSid = text(j.room().sid());
            data->roomName = text(j.room().name());
            data->participant = participantOf(j.participant());
            for (const auto& p : j.other_participants()) data->otherParticipants.push_back(participantOf(p));
            data->serverVersion = text(j.server_version());
            data->serverRegion = text(j.server_region());
            data->subscriberPrimary = j.subscriber_primary();
            data->pingIntervalS = j.ping_interval();
            data->pingTimeoutS = j.ping_timeout();
            data->serverInfo.nodeId = text(j.server_info().node_id());
            data->serverInfo.region = text(j.server_info().region());
            data->serverInfo.version = text(j.server_info().version());
            data->serverInfo.protocol = j.server_info().protocol();
            join_ = std::move(data);
            joined_ = true;
            startPingTimers();
            Q_EMIT joinSettled();
            break;
        }
        case R::kReconnect:
            if (!resuming_ || joined_ || !join_) break;
            joined_ = true;
            resumed_ = true;
            startPingTimers();
            Q_EMIT joinSettled();
            break;
        case R::kOffer:
            Q_EMIT offerReceived(text(response.offer().sdp()), response.offer().id());
            break;
        case R::kAnswer:
            Q_EMIT answerReceived(text(response.answer().sdp()), response.answer().id());
            break;
        case R::kTrickle:
            Q_EMIT trickleReceived(text(response.trickle().candidateinit()),
                                   response.trickle().target() == livekit::SUBSCRIBER
                                       ? SignalTargetKind::subscriber
                                       : SignalTargetKind::publisher);
            break;
        case R::kUpdate: {
            std::vector<ParticipantData> list;
            for (const auto& p : response.update().participants()) list.push_back(participantOf(p));
            Q_EMIT participantsUpdated(std::move(list));
            break;
        }
        case R::kTrackPublished:
            Q_EMIT trackPublished(text(response.track_published().cid()),
                                  trackOf(response.track_published().track()));
            break;
        case R::kTrackUnpublished:
            Q_EMIT trackUnpublished(text(response.track_unpublished().track_sid()));
            break;
        case R::kTrackSubscribed:
            Q_EMIT trackSubscribed(text(response.track_subscribed().track_sid()));
            break;
        case R::kMute:
            Q_EMIT muteRequested(text(response.mute().sid()), response.mute().muted());
            break;
        case R::kSpeakersChanged: {
            std::vector<SpeakerData> list;
            for (const auto& s : response.speakers_changed().speakers()) {
                list.push_back({text(s.sid()), s.level(), s.active()});
            }
            Q_EMIT speakersChanged(std::move(list));
            break;
        }
        case R::kSubscriptionPermissionUpdate: {
            const auto& u = response.subscription_permission_update();
            Q_EMIT subscriptionPermissionChanged(text(u.participant_sid()), text(u.track_sid()), u.allowed());
            break;
        }
        case R::kRequestResponse:
            Q_EMIT requestRefused(text(response.request_response().message()));
            break;
        case R::kLeave: {
            const auto& l = response.leave();
            if (!joined_) {
                joinError_ = QStringLiteral("server refused the join: ") + disconnectReasonName(l.reason());
                refused_ = true;
                socket_->abort();
                break;
            }
            closing_ = true;
            stopTimers();
            Q_EMIT leaveRequested(disconnectReasonName(l.reason()), l.can_reconnect(), int(l.action()));
            break;
        }
        case R::kPongResp:
            rttMs_ = QDateTime::currentMSecsSinceEpoch() - response.pong_resp().last_ping_timestamp();
            if (join_ && join_->pingTimeoutS > 0) pongTimeout_.start(join_->pingTimeoutS * 1000);
            break;
        case R::kPong:
            if (join_ && join_->pingTimeoutS > 0) pongTimeout_.start(join_->pingTimeoutS * 1000);
            break;
        default:
            break;
    }
}

void SignalClient::sendRequest(const std::string& data) {
    if (socket_->state() != QAbstractSocket::ConnectedState) return;
    socket_->sendBinaryMessage(QByteArray(data.data(), qsizetype(data.size())));
}

void SignalClient::sendPing() {
    livekit::SignalRequest request;
    request.mutable_ping_req()->set_timestamp(QDateTime::currentMSecsSinceEpoch());
    request.mutable_ping_req()->set_rtt(rttMs_);
    sendRequest(request.SerializeAsString());
}

void SignalClient::onPongTimeout() {
    if (closing_) return;
    logging::AppLogger::root().warning(QStringLiteral("voice.signal.pingTimeout"));
    closing_ = true;
    stopTimers();
    socket_->abort();
    Q_EMIT closed(QStringLiteral("ping timeout"));
}

// Pings at the join's interval; without an answer for the join's time-out the connection counts as lost.
void SignalClient::startPingTimers() {
    if (!join_ || join_->pingIntervalS <= 0) return;
    pingTimer_.start(join_->pingIntervalS * 1000);
    if (join_->pingTimeoutS > 0) pongTimeout_.start(join_->pingTimeoutS * 1000);
}

void SignalClient::stopTimers() {
    pingTimer_.stop();
    pongTimeout_.stop();
    closeGrace_.stop();
}

void SignalClient::leave(int reason) {
    const bool open = socket_->state() == QAbstractSocket::ConnectedState ||
                      socket_->state() == QAbstractSocket::ConnectingState;
    sendLeave(reason);
    if (open)
        closeGrace_.start(kLeaveCloseGrace);
    else
        socket_->close();
}

void SignalClient::sendLeave(int reason) {
    if (socket_->state() == QAbstractSocket::ConnectedState) {
        livekit::SignalRequest request;
        request.mutable_leave()->set_reason(livekit::DisconnectReason(reason));
        request.mutable_leave()->set_action(livekit::LeaveRequest::DISCONNECT);
        sendRequest(request.SerializeAsString());
        socket_->flush();
    } else if (socket_->state() == QAbstractSocket::ConnectingState) {
        leaveOnOpen_ = reason;
    }
    closing_ = true;
    stopTimers();
}

void SignalClient::abort() {
    closing_ = true;
    stopTimers();
    socket_->abort();
}

void SignalClient::sendOffer(const QString& sdp, quint32 id) {
    livekit::SignalRequest request;
    request.mutable_offer()->set_type("offer");
    request.mutable_offer()->set_sdp(bytes(sdp));
    request.mutable_offer()->set_id(id);
    sendRequest(request.SerializeAsString());
}

void SignalClient::sendAnswer(const QString& sdp, quint32 id) {
    livekit::SignalRequest request;
    request.mutable_answer()->set_type("answer");
    request.mutable_answer()->set_sdp(bytes(sdp));
    request.mutable_answer()->set_id(id);
    sendRequest(request.SerializeAsString());
}

void SignalClient::sendTrickle(const QString& candidateJson, SignalTargetKind target) {
    livekit::SignalRequest request;
    request.mutable_trickle()->set_candidateinit(bytes(candidateJson));
    request.mutable_trickle()->set_target(target == SignalTargetKind::subscriber ? livekit::SUBSCRIBER
                                                                                 : livekit::PUBLISHER);
    sendRequest(request.SerializeAsString());
}

void SignalClient::sendAddTrack(const QString& cid, const QString& name, TrackKind kind,
                                TrackSourceKind source, bool muted, int width, int height,
                                const std::vector<VideoLayerData>& layers) {
    livekit::SignalRequest request;
    auto* add = request.mutable_add_track();
    add->set_cid(bytes(cid));
    add->set_name(bytes(name));
    add->set_type(kind == TrackKind::video ? livekit::VIDEO : livekit::AUDIO);
    add->set_source(sourceOf(source));
    add->set_muted(muted);
    if (width > 0) add->set_width(quint32(width));
    if (height > 0) add->set_height(quint32(height));
    for (const auto& layer : layers) {
        auto* l = add->add_layers();
        l->set_quality(livekit::VideoQuality(std::clamp(layer.quality, 0, 2)));
        l->set_width(quint32(layer.width));
        l->set_height(quint32(layer.height));
        l->set_bitrate(quint32(layer.bitrate));
        l->set_rid(bytes(layer.rid));
    }
    sendRequest(request.SerializeAsString());
}

void SignalClient::sendMute(const QString& trackSid, bool muted) {
    livekit::SignalRequest request;
    request.mutable_mute()->set_sid(bytes(trackSid));
    request.mutable_mute()->set_muted(muted);
    sendRequest(request.SerializeAsString());
}

void SignalClient::sendSubscription(const QStringList& trackSids, bool subscribe) {
    livekit::SignalRequest request;
    for (const auto& sid : trackSids) request.mutable_subscription()->add_track_sids(bytes(sid));
    request.mutable_subscription()->set_subscribe(subscribe);
    sendRequest(request.SerializeAsString());
}

void SignalClient::sendTrackSettings(const QStringList& trackSids, bool disabled, int width, int height) {
    livekit::SignalRequest request;
    for (const auto& sid : trackSids) request.mutable_track_setting()->add_track_sids(bytes(sid));
    request.mutable_track_setting()->set_disabled(disabled);
    if (width > 0 && height > 0) {
        request.mutable_track_setting()->set_width(quint32(width));
        request.mutable_track_setting()->set_height(quint32(height));
    }
    sendRequest(request.SerializeAsString());
}

}  // namespace talemo::voice::media
