#include "features/voice/gateway/voice_gateway_adapter.h"

#include <nlohmann/json.hpp>

#include "core/net/gateway/gateway_port.h"
#include "core/net/ops/voice_results.gen.h"
#include "features/voice/gateway/event_fields.h"

namespace talemo::voice {

using contracts::VoiceParticipant;
using contracts::VoiceStreamState;

namespace {

constexpr std::int64_t speakingRepeatMs = 200;

std::optional<VoiceStreamState> streamOf(const Json& p) {
    const Json* s = eventMap(p, "stream");
    if (!s) return std::nullopt;
    return VoiceStreamState::fromJson(*s);
}

QCoro::Task<> nothingToSend() {
    co_return;
}

}  // namespace

VoiceGatewayAdapter::VoiceGatewayAdapter(std::shared_ptr<net::GatewayPort> port,
                                         std::function<std::optional<QString>()> selfUserId,
                                         std::function<std::int64_t()> wallNowMs,
                                         std::function<Cancel(std::function<void(bool)>)> watchConnection)
    : port_(std::move(port)),
      ops_(port_),
      selfUserId_(std::move(selfUserId)),
      wallNowMs_(std::move(wallNowMs)),
      watchConnection_(std::move(watchConnection)) {
    subscribe("voice:joined", &VoiceGatewayAdapter::onJoinedEvent);
    subscribe("voice:left", &VoiceGatewayAdapter::onLeftEvent);
    subscribe("voice:count", &VoiceGatewayAdapter::onCountEvent);
    subscribe("voice:session-replaced", &VoiceGatewayAdapter::onSessionReplacedEvent);
    subscribe("voice:access-lost", &VoiceGatewayAdapter::onAccessLostEvent);
    subscribe("voice:move", &VoiceGatewayAdapter::onMoveEvent);
    subscribe("channel:permissions-updated", &VoiceGatewayAdapter::onVisibilityEvent);
    subscribe("role:updated", &VoiceGatewayAdapter::onVisibilityEvent);
    subscribe("role:deleted", &VoiceGatewayAdapter::onVisibilityEvent);
    subscribe("member:roles-updated", &VoiceGatewayAdapter::onVisibilityEvent);
    subscribe("channel:updated", &VoiceGatewayAdapter::onVoiceChannelUpdatedEvent);
    subscribe("channel:deleted", &VoiceGatewayAdapter::onChannelDeletedEvent);
    subscribe("voice:state", &VoiceGatewayAdapter::onStateEvent);
    subscribe("voice:speaking", &VoiceGatewayAdapter::onSpeakingEvent);
    subscribe("voice:stream-state", &VoiceGatewayAdapter::onStreamStateEvent);
    subscribe("voice:video-state", &VoiceGatewayAdapter::onVideoStateEvent);
    subscribe("voice:stream-viewers", &VoiceGatewayAdapter::onStreamViewersEvent);
    subscribe("voice:seat", &VoiceGatewayAdapter::onSeatEvent);
    subscribe("server:voice-mute", &VoiceGatewayAdapter::onServerVoiceMuteEvent);
    subscribe("user:updated", &VoiceGatewayAdapter::onUserUpdatedEvent);
    subscribe("call:joined", &VoiceGatewayAdapter::onCallJoinedEvent);
    subscribe("call:left", &VoiceGatewayAdapter::onCallLeftEvent);
    subscribe("call:state", &VoiceGatewayAdapter::onCallStateEvent);
    subscribe("call:speaking", &VoiceGatewayAdapter::onCallSpeakingEvent);
    subscribe("call:stream-state", &VoiceGatewayAdapter::onCallStreamStateEvent);
    subscribe("call:video-state", &VoiceGatewayAdapter::onCallVideoStateEvent);
    subscribe("call:ring", &VoiceGatewayAdapter::onRingEvent);
    subscribe("call:ring-stop", &VoiceGatewayAdapter::onRingStopEvent);
    subscribe("call:ended", &VoiceGatewayAdapter::onCallEndedEvent);
}

VoiceGatewayAdapter::~VoiceGatewayAdapter() {
    dispose();
}

void VoiceGatewayAdapter::subscribe(const char* event, void (VoiceGatewayAdapter::*handler)(const Json&)) {
    subscriptions_.push_back(port_->on(QString::fromLatin1(event), [this, handler](const Json& payload) {
        if (!payload.is_object()) return;
        (this->*handler)(payload);
    }));
}

void VoiceGatewayAdapter::dispose() {
    auto subscriptions = std::move(subscriptions_);
    subscriptions_.clear();
    for (auto& end : subscriptions) end();
    joined_.clear();
    left_.clear();
    count_.clear();
    state_.clear();
    speaking_.clear();
    streamState_.clear();
    videoState_.clear();
    streamViewers_.clear();
    seat_.clear();
    userUpdated_.clear();
    selfServerMute_.clear();
    sessionReplaced_.clear();
    accessLost_.clear();
    move_.clear();
    visibility_.clear();
    channelDeleted_.clear();
    ring_.clear();
    ringStop_.clear();
    callEnded_.clear();
}

// ---- operations

QCoro::Task<contracts::VoiceJoinResult> VoiceGatewayAdapter::join(QString channelId, bool muted,
                                                                  bool deafened, bool recovery) const {
    return ops_.voiceJoin(std::move(channelId), muted, deafened, recovery);
}
QCoro::Task<contracts::CallJoinResult> VoiceGatewayAdapter::callStart(QString conversationId,
                                                                      bool video) const {
    return ops_.callStart(std::move(conversationId), video);
}
QCoro::Task<contracts::CallJoinResult> VoiceGatewayAdapter::callAccept(QString conversationId) const {
    return ops_.callAccept(std::move(conversationId));
}
QCoro::Task<net::CallRejoinAnswer> VoiceGatewayAdapter::callRejoin(QString conversationId) const {
    return ops_.callRejoin(std::move(conversationId));
}
QCoro::Task<contracts::VoiceRejoinResult> VoiceGatewayAdapter::rejoin(QString channelId) const {
    return ops_.voiceRejoin(std::move(channelId));
}
QCoro::Task<> VoiceGatewayAdapter::leave(QString channelId) const {
    return ops_.voiceLeave(std::move(channelId));
}
QCoro::Task<> VoiceGatewayAdapter::callLeave(QString conversationId) const {
    return ops_.callLeave(std::move(conversationId));
}
QCoro::Task<> VoiceGatewayAdapter::setState(QString channelId, bool muted, bool deafened) const {
    return ops_.voiceState(std::move(channelId), muted, deafened);
}
QCoro::Task<> VoiceGatewayAdapter::callState(QString conversationId, bool muted, bool deafened) const {
    return ops_.callState(std::move(conversationId), muted, deafened);
}

bool VoiceGatewayAdapter::throttled(bool value, bool force) {
    const std::int64_t now = wallNowMs_();
    const bool send = force || lastSpeaking_ != value || now - lastSpeakingAt_ >= speakingRepeatMs;
    if (!send) return true;
    lastSpeaking_ = value;
    lastSpeakingAt_ = now;
    return false;
}

QCoro::Task<> VoiceGatewayAdapter::speaking(bool speaking, bool force) {
    if (throttled(speaking, force)) return nothingToSend();
    return ops_.voiceSpeaking(speaking);
}

QCoro::Task<> VoiceGatewayAdapter::callSpeaking(QString conversationId, bool speaking, bool force) {
    if (throttled(speaking, force)) return nothingToSend();
    return ops_.callSpeaking(std::move(conversationId), speaking);
}

QCoro::Task<contracts::VoicePresenceSnapshot> VoiceGatewayAdapter::snapshot(QString serverId) const {
    return ops_.voiceSnapshot(std::move(serverId));
}
QCoro::Task<> VoiceGatewayAdapter::streamWatch(QString channelId, QString targetUserId, bool watching) const {
    return ops_.voiceStreamWatch(std::move(channelId), std::move(targetUserId), watching);
}
QCoro::Task<std::vector<VoiceParticipant>> VoiceGatewayAdapter::callInfo(QString conversationId) const {
    return ops_.callInfo(std::move(conversationId));
}
QCoro::Task<> VoiceGatewayAdapter::callRingAgain(QString conversationId) const {
    return ops_.callRingAgain(std::move(conversationId));
}

void VoiceGatewayAdapter::reportTransport(const contracts::VoiceMediaPath& path) const {
    ops_.voiceTransport(path.candidateType, path.protocol, path.relay);
}

bool VoiceGatewayAdapter::connected() const {
    return port_->connected();
}

// ---- events

void VoiceGatewayAdapter::onJoinedEvent(const Json& p) {
    const auto channelId = eventText(p, "channelId");
    const Json* participant = eventMap(p, "participant");
    if (!channelId || !participant) return;
    const auto decoded = VoiceParticipant::fromJson(*participant);
    joined_.notify(*channelId, decoded, eventText(p, "serverId"));
}

void VoiceGatewayAdapter::onLeftEvent(const Json& p) {
    const auto channelId = eventText(p, "channelId");
    const auto userId = eventText(p, "userId");
    if (channelId && userId) left_.notify(*channelId, *userId);
}

void VoiceGatewayAdapter::onCountEvent(const Json& p) {
    const auto serverId = eventText(p, "serverId");
    const auto channelId = eventText(p, "channelId");
    if (!serverId || !channelId || !p.contains("count") || !p["count"].is_number()) return;
    const Json& c = p["count"];
    const int count =
        c.is_number_float() ? static_cast<int>(c.get<double>()) : static_cast<int>(c.get<std::int64_t>());
    count_.notify(*serverId, *channelId, count);
}

void VoiceGatewayAdapter::onSessionReplacedEvent(const Json& p) {
    if (const auto channelId = eventText(p, "channelId")) sessionReplaced_.notify(*channelId);
}

void VoiceGatewayAdapter::onAccessLostEvent(const Json& p) {
    const auto channelId = eventText(p, "channelId");
    if (!channelId) return;
    const auto reason = eventText(p, "reason");
    const VoiceAccessLost details{.byOwner = eventFlag(p, "byOwner"),
                                  .callRoom = reason == QStringLiteral("call_room"),
                                  .roomDeleted = reason == QStringLiteral("room_deleted"),
                                  .self = eventFlag(p, "self"),
                                  .staff = reason == QStringLiteral("staff")};
    accessLost_.notify(*channelId, details);
}

void VoiceGatewayAdapter::onMoveEvent(const Json& p) {
    const auto from = eventText(p, "fromChannelId");
    const auto to = eventText(p, "channelId");
    if (!from || !to) return;
    move_.notify(*from, *to, eventText(p, "channelName").value_or(QString()));
}

void VoiceGatewayAdapter::onVisibilityEvent(const Json& p) {
    if (const auto serverId = eventText(p, "serverId")) visibility_.notify(*serverId);
}

void VoiceGatewayAdapter::onVoiceChannelUpdatedEvent(const Json& p) {
    if (eventText(p, "type") != QStringLiteral("voice")) return;
    onVisibilityEvent(p);
}

void VoiceGatewayAdapter::onChannelDeletedEvent(const Json& p) {
    auto id = eventText(p, "id");
    if (!id) id = eventText(p, "channelId");
    if (id) channelDeleted_.notify(*id);
}

void VoiceGatewayAdapter::onStateEvent(const Json& p) {
    const auto channelId = eventText(p, "channelId");
    const auto userId = eventText(p, "userId");
    if (channelId && userId)
        state_.notify(*channelId, *userId, eventFlag(p, "muted"), eventFlag(p, "deafened"));
}

void VoiceGatewayAdapter::onSpeakingEvent(const Json& p) {
    const auto channelId = eventText(p, "channelId");
    const auto userId = eventText(p, "userId");
    if (channelId && userId) speaking_.notify(*channelId, *userId, eventFlag(p, "speaking"));
}

void VoiceGatewayAdapter::onStreamStateEvent(const Json& p) {
    const auto channelId = eventText(p, "channelId");
    const auto userId = eventText(p, "userId");
    if (!channelId || !userId) return;
    const auto stream = streamOf(p);
    streamState_.notify(*channelId, *userId, eventFlag(p, "streaming"), stream);
}

void VoiceGatewayAdapter::onVideoStateEvent(const Json& p) {
    const auto channelId = eventText(p, "channelId");
    const auto userId = eventText(p, "userId");
    if (channelId && userId) videoState_.notify(*channelId, *userId, eventFlag(p, "videoOn"));
}

void VoiceGatewayAdapter::onStreamViewersEvent(const Json& p) {
    const auto channelId = eventText(p, "channelId");
    const auto userId = eventText(p, "userId");
    if (!channelId || !userId) return;
    std::vector<QString> viewers;
    if (p.contains("viewerIds") && p["viewerIds"].is_array()) {
        for (const Json& v : p["viewerIds"])
            if (v.is_string()) viewers.push_back(QString::fromStdString(v.get<std::string>()));
    }
    streamViewers_.notify(*channelId, *userId, viewers);
}

void VoiceGatewayAdapter::onSeatEvent(const Json& p) {
    const auto channelId = eventText(p, "channelId");
    const auto userId = eventText(p, "userId");
    if (channelId && userId) seat_.notify(*channelId, *userId, eventFlag(p, "hidden"));
}

void VoiceGatewayAdapter::onServerVoiceMuteEvent(const Json& p) {
    const auto serverId = eventText(p, "serverId");
    const auto userId = eventText(p, "userId");
    if (!serverId || !userId || *userId != selfUserId_()) return;
    selfServerMute_.notify(*serverId, eventFlag(p, "voiceMuted"));
}

void VoiceGatewayAdapter::onUserUpdatedEvent(const Json& p) {
    const auto user = contracts::UserPayload::fromJson(p);
    userUpdated_.notify(user);
}

void VoiceGatewayAdapter::onCallJoinedEvent(const Json& p) {
    const auto conversationId = eventText(p, "conversationId");
    const Json* participant = eventMap(p, "participant");
    if (!conversationId || !participant) return;
    const auto decoded = VoiceParticipant::fromJson(*participant);
    joined_.notify(*conversationId, decoded, std::optional<QString>());
}

void VoiceGatewayAdapter::onCallLeftEvent(const Json& p) {
    const auto conversationId = eventText(p, "conversationId");
    const auto userId = eventText(p, "userId");
    if (conversationId && userId) left_.notify(*conversationId, *userId);
}

void VoiceGatewayAdapter::onCallStateEvent(const Json& p) {
    const auto conversationId = eventText(p, "conversationId");
    const auto userId = eventText(p, "userId");
    if (conversationId && userId)
        state_.notify(*conversationId, *userId, eventFlag(p, "muted"), eventFlag(p, "deafened"));
}

void VoiceGatewayAdapter::onCallSpeakingEvent(const Json& p) {
    const auto conversationId = eventText(p, "conversationId");
    const auto userId = eventText(p, "userId");
    if (conversationId && userId) speaking_.notify(*conversationId, *userId, eventFlag(p, "speaking"));
}

void VoiceGatewayAdapter::onCallStreamStateEvent(const Json& p) {
    const auto conversationId = eventText(p, "conversationId");
    const auto userId = eventText(p, "userId");
    if (!conversationId || !userId) return;
    const auto stream = streamOf(p);
    streamState_.notify(*conversationId, *userId, eventFlag(p, "streaming"), stream);
}

void VoiceGatewayAdapter::onCallVideoStateEvent(const Json& p) {
    const auto conversationId = eventText(p, "conversationId");
    const auto userId = eventText(p, "userId");
    if (conversationId && userId) videoState_.notify(*conversationId, *userId, eventFlag(p, "videoOn"));
}

void VoiceGatewayAdapter::onRingEvent(const Json& p) {
    const auto conversationId = eventText(p, "conversationId");
    const Json* from = eventMap(p, "from");
    if (!conversationId || !from) return;
    const auto caller = VoiceParticipant::fromJson(*from);
    const VoiceRingOptions options{.callKit = eventFlag(p, "callKit"), .ringId = eventText(p, "ringId")};
    ring_.notify(*conversationId, caller, eventFlag(p, "video"), options);
}

void VoiceGatewayAdapter::onRingStopEvent(const Json& p) {
    const auto conversationId = eventText(p, "conversationId");
    if (!conversationId) return;
    ringStop_.notify(*conversationId, eventText(p, "reason").value_or(QStringLiteral("cancelled")));
}

void VoiceGatewayAdapter::onCallEndedEvent(const Json& p) {
    if (const auto conversationId = eventText(p, "conversationId")) callEnded_.notify(*conversationId);
}

}  // namespace talemo::voice
