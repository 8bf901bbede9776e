// Typed operations: voice channels, direct calls and temporary voice rooms.
#include "core/net/ops/voice_ops.h"

#include "core/contracts/server.gen.h"
#include "core/contracts/voice.gen.h"
#include "core/net/gateway/gateway_ops.h"
#include "core/net/ops/voice_results.gen.h"

namespace talemo::net {

using namespace contracts;
using ops::Payload;

const state::Provider<VoiceOps> voiceOpsProvider = ops::areaProvider<VoiceOps>("voiceOpsProvider");

namespace {

// A lenient text of the answer: absent or null is empty, other values in their text form.
QString lenientText(const Json& data, const char* key) {
    const Json& v = ops::field(data, key);
    if (v.is_null()) return {};
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    return QString::fromStdString(v.dump());
}

}  // namespace

CallRejoinAnswer CallRejoinAnswer::fromJson(const Json& data) {
    return CallRejoinAnswer{.participants = ops::readFilteredListAt<VoiceParticipant, "participants">(data),
                            .token = lenientText(data, "token"),
                            .url = lenientText(data, "url")};
}

// ---- voice channels

QCoro::Task<VoiceJoinResult> VoiceOps::voiceJoin(QString channelId, bool muted, bool deafened,
                                                 bool recovery) const {
    return request(QStringLiteral("voice:join"),
                   Payload()
                       .put("channelId", channelId)
                       .put("muted", muted)
                       .put("deafened", deafened)
                       .putFlagIfTrue("recovery", recovery),
                   &ops::readRecord<VoiceJoinResult>);
}

QCoro::Task<VoiceRejoinResult> VoiceOps::voiceRejoin(QString channelId) const {
    return request(QStringLiteral("voice:rejoin"), ops::channel(channelId),
                   &ops::readRecord<VoiceRejoinResult>);
}

QCoro::Task<> VoiceOps::voiceLeave(QString channelId) const {
    return requestNone(QStringLiteral("voice:leave"), ops::channel(channelId));
}

QCoro::Task<> VoiceOps::voiceState(QString channelId, bool muted, bool deafened) const {
    return requestNone(QStringLiteral("voice:state"),
                       Payload().put("channelId", channelId).put("muted", muted).put("deafened", deafened));
}

QCoro::Task<> VoiceOps::voiceSpeaking(bool speaking) const {
    return requestNone(QStringLiteral("voice:speaking"), Payload().put("speaking", speaking));
}

QCoro::Task<> VoiceOps::voiceVideo(QString channelId, bool videoOn) const {
    return requestNone(QStringLiteral("voice:video"),
                       Payload().put("channelId", channelId).put("videoOn", videoOn));
}

QCoro::Task<VoicePresenceSnapshot> VoiceOps::voiceSnapshot(QString serverId) const {
    return request(QStringLiteral("voice:snapshot"), Payload().put("serverId", serverId),
                   &ops::readRecord<VoicePresenceSnapshot>);
}

QCoro::Task<VoiceAffinityPayload> VoiceOps::voiceAffinity() const {
    return request(QStringLiteral("voice:affinity"), Payload(), &ops::readRecord<VoiceAffinityPayload>);
}

void VoiceOps::voiceTransport(std::optional<QString> candidateType, std::optional<QString> protocol,
                              std::optional<QString> relayProtocol) const {
    emit(QStringLiteral("voice:transport"), Payload()
                                                .putIfGiven("candidateType", candidateType)
                                                .putIfGiven("protocol", protocol)
                                                .putIfGiven("relayProtocol", relayProtocol));
}

QCoro::Task<VoiceStreamPublisherToken> VoiceOps::voiceCameraPublisherToken(QString channelId) const {
    return request(QStringLiteral("voice:camera-publisher-token"), ops::channel(channelId),
                   &ops::readRecord<VoiceStreamPublisherToken>);
}

QCoro::Task<VoiceStreamPublisherToken> VoiceOps::voiceStreamPublisherToken(QString channelId) const {
    return request(QStringLiteral("voice:stream-publisher-token"), ops::channel(channelId),
                   &ops::readRecord<VoiceStreamPublisherToken>);
}

QCoro::Task<VoiceStreamViewerToken> VoiceOps::voiceStreamViewerToken(QString channelId) const {
    return request(QStringLiteral("voice:stream-viewer-token"), ops::channel(channelId),
                   &ops::readRecord<VoiceStreamViewerToken>);
}

QCoro::Task<VoiceStreamState> VoiceOps::voiceStreamStart(QString channelId, bool resume,
                                                         std::optional<QString> sourceType,
                                                         std::optional<QString> title) const {
    return request(QStringLiteral("voice:stream:start"),
                   Payload()
                       .put("channelId", channelId)
                       .putIfGiven("sourceType", sourceType)
                       .putIfGiven("title", title)
                       .putFlagIfTrue("resume", resume),
                   &ops::readRecordAt<VoiceStreamState, "stream">);
}

QCoro::Task<> VoiceOps::voiceStreamStop(QString channelId) const {
    return requestNone(QStringLiteral("voice:stream:stop"), ops::channel(channelId));
}

QCoro::Task<> VoiceOps::voiceStreamWatch(QString channelId, QString targetUserId, bool watching) const {
    return requestNone(
        QStringLiteral("voice:stream:watch"),
        Payload().put("channelId", channelId).put("targetUserId", targetUserId).put("watching", watching));
}

QCoro::Task<> VoiceOps::moveVoiceMember(QString serverId, QString userId, QString channelId) const {
    return requestNone(QStringLiteral("voice:move"),
                       Payload().put("serverId", serverId).put("userId", userId).put("channelId", channelId));
}

// ---- direct calls

QCoro::Task<CallJoinResult> VoiceOps::callStart(QString conversationId, bool video) const {
    return request(QStringLiteral("call:start"),
                   Payload().put("conversationId", conversationId).put("video", video),
                   &ops::readRecord<CallJoinResult>);
}

QCoro::Task<CallJoinResult> VoiceOps::callAccept(QString conversationId) const {
    return request(QStringLiteral("call:accept"), ops::conversation(conversationId),
                   &ops::readRecord<CallJoinResult>);
}

QCoro::Task<CallRejoinAnswer> VoiceOps::callRejoin(QString conversationId) const {
    return request(QStringLiteral("call:rejoin"), ops::conversation(conversationId),
                   &CallRejoinAnswer::fromJson);
}

QCoro::Task<> VoiceOps::callDecline(QString conversationId) const {
    return requestNone(QStringLiteral("call:decline"), ops::conversation(conversationId));
}

QCoro::Task<> VoiceOps::callLeave(QString conversationId) const {
    return requestNone(QStringLiteral("call:leave"), ops::conversation(conversationId));
}

QCoro::Task<> VoiceOps::callRingAgain(QString conversationId) const {
    return requestNone(QStringLiteral("call:ring-again"), ops::conversation(conversationId));
}

QCoro::Task<> VoiceOps::callState(QString conversationId, bool muted, bool deafened) const {
    return requestNone(
        QStringLiteral("call:state"),
        Payload().put("conversationId", conversationId).put("muted", muted).put("deafened", deafened));
}

QCoro::Task<> VoiceOps::callSpeaking(QString conversationId, bool speaking) const {
    return requestNone(QStringLiteral("call:speaking"),
                       Payload().put("conversationId", conversationId).put("speaking", speaking));
}

QCoro::Task<> VoiceOps::callVideo(QString conversationId, bool videoOn) const {
    return requestNone(QStringLiteral("call:video"),
                       Payload().put("conversationId", conversationId).put("videoOn", videoOn));
}

QCoro::Task<std::vector<VoiceParticipant>> VoiceOps::callInfo(QString conversationId) const {
    return request(QStringLiteral("call:info"), ops::conversation(conversationId),
                   &ops::readFilteredListAt<VoiceParticipant, "participants">);
}

QCoro::Task<VoiceStreamPublisherToken> VoiceOps::callCameraPublisherToken(QString conversationId) const {
    return request(QStringLiteral("call:camera-publisher-token"), ops::conversation(conversationId),
                   &ops::readRecord<VoiceStreamPublisherToken>);
}

QCoro::Task<VoiceStreamPublisherToken> VoiceOps::callStreamPublisherToken(QString conversationId) const {
    return request(QStringLiteral("call:stream-publisher-token"), ops::conversation(conversationId),
                   &ops::readRecord<VoiceStreamPublisherToken>);
}

QCoro::Task<VoiceStreamState> VoiceOps::callStreamStart(QString conversationId,
                                                        std::optional<QString> sourceType,
                                                        std::optional<QString> title) const {
    return request(QStringLiteral("call:stream:start"),
                   Payload()
                       .put("conversationId", conversationId)
                       .putIfGiven("sourceType", sourceType)
                       .putIfGiven("title", title),
                   &ops::readRecordAt<VoiceStreamState, "stream">);
}

QCoro::Task<> VoiceOps::callStreamStop(QString conversationId) const {
    return requestNone(QStringLiteral("call:stream:stop"), ops::conversation(conversationId));
}

// ---- temporary rooms

QCoro::Task<VoiceRoomAnswer> VoiceOps::createRoom(QString entryId, QString name) const {
    return request(QStringLiteral("voice:room:create"), Payload().put("entryId", entryId).put("name", name),
                   &ops::readRecord<VoiceRoomAnswer>);
}

QCoro::Task<ChannelPayload> VoiceOps::updateRoom(QString serverId, QString channelId,
                                                 std::optional<QString> name, bool clearLimit,
                                                 std::optional<std::int64_t> userLimit) const {
    Payload payload;
    payload.put("serverId", serverId).put("channelId", channelId).putIfGiven("name", name);
    if (clearLimit) {
        payload.putNull("userLimit");
    } else {
        payload.putIfGiven("userLimit", userLimit);
    }
    return request(QStringLiteral("room:update"), payload, &ops::readRecord<ChannelPayload>);
}

}  // namespace talemo::net
