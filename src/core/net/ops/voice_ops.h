#pragma once

// Voice operations of the gateway: sessions in a server's voice channels ("voice:"), one-to-one calls in a
// direct conversation ("call:") and the temporary voice rooms of a server. The gateway only signals; audio
// and video go through the media server, for which some of these operations fetch tokens. Media-server
// tokens are secrets: the results that carry them have no text form of their own, and the records' text
// forms mask them.

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/net/gateway/gateway_area.h"
#include "core/state/provider.h"

namespace talemo::contracts {
struct VoiceJoinResult;
struct VoiceRejoinResult;
struct CallJoinResult;
struct VoiceParticipant;
struct VoicePresenceSnapshot;
struct VoiceAffinityPayload;
struct VoiceStreamPublisherToken;
struct VoiceStreamViewerToken;
struct VoiceStreamState;
struct ChannelPayload;
}  // namespace talemo::contracts

namespace talemo::net {

// Its own results, declared in voice_results.records: include "core/net/ops/voice_results.gen.h" to use them.
struct CallRejoinAnswer;
struct VoiceRoomAnswer;

class VoiceOps : public GatewayArea {
public:
    using GatewayArea::GatewayArea;

    // ---- voice channels
    // "recovery" is sent only when set: the join restores a session after a restart or a lost connection.
    QCoro::Task<contracts::VoiceJoinResult> voiceJoin(QString channelId, bool muted, bool deafened,
                                                      bool recovery = false) const;
    QCoro::Task<contracts::VoiceRejoinResult> voiceRejoin(QString channelId) const;
    QCoro::Task<> voiceLeave(QString channelId) const;
    QCoro::Task<> voiceState(QString channelId, bool muted, bool deafened) const;
    // The server knows the user's channel: no channel id.
    QCoro::Task<> voiceSpeaking(bool speaking) const;
    QCoro::Task<> voiceVideo(QString channelId, bool videoOn) const;
    QCoro::Task<contracts::VoicePresenceSnapshot> voiceSnapshot(QString serverId) const;
    QCoro::Task<contracts::VoiceAffinityPayload> voiceAffinity() const;
    // The media connection's chosen path, as a plain emit: never waits, never fails, sends nothing without a
    // socket. Absent values are left out, so the event may carry an empty object.
    void voiceTransport(std::optional<QString> candidateType = std::nullopt,
                        std::optional<QString> protocol = std::nullopt,
                        std::optional<QString> relayProtocol = std::nullopt) const;
    QCoro::Task<contracts::VoiceStreamPublisherToken> voiceCameraPublisherToken(QString channelId) const;
    QCoro::Task<contracts::VoiceStreamPublisherToken> voiceStreamPublisherToken(QString channelId) const;
    QCoro::Task<contracts::VoiceStreamViewerToken> voiceStreamViewerToken(QString channelId) const;
    // The running share the server announced ("stream"); "resume" is sent only when set.
    QCoro::Task<contracts::VoiceStreamState> voiceStreamStart(
        QString channelId, bool resume = false, std::optional<QString> sourceType = std::nullopt,
        std::optional<QString> title = std::nullopt) const;
    QCoro::Task<> voiceStreamStop(QString channelId) const;
    // Starts or stops watching the screen share of `targetUserId`.
    QCoro::Task<> voiceStreamWatch(QString channelId, QString targetUserId, bool watching) const;
    // Moves a member to the voice channel `channelId`.
    QCoro::Task<> moveVoiceMember(QString serverId, QString userId, QString channelId) const;

    // ---- direct calls, named by their conversation
    QCoro::Task<contracts::CallJoinResult> callStart(QString conversationId, bool video) const;
    QCoro::Task<contracts::CallJoinResult> callAccept(QString conversationId) const;
    QCoro::Task<CallRejoinAnswer> callRejoin(QString conversationId) const;
    QCoro::Task<> callDecline(QString conversationId) const;
    QCoro::Task<> callLeave(QString conversationId) const;
    QCoro::Task<> callRingAgain(QString conversationId) const;
    QCoro::Task<> callState(QString conversationId, bool muted, bool deafened) const;
    QCoro::Task<> callSpeaking(QString conversationId, bool speaking) const;
    QCoro::Task<> callVideo(QString conversationId, bool videoOn) const;
    // The participants; elements that are not objects are skipped, a value that is not a list is empty.
    QCoro::Task<std::vector<contracts::VoiceParticipant>> callInfo(QString conversationId) const;
    QCoro::Task<contracts::VoiceStreamPublisherToken> callCameraPublisherToken(QString conversationId) const;
    QCoro::Task<contracts::VoiceStreamPublisherToken> callStreamPublisherToken(QString conversationId) const;
    // Calls have no resumed shares: never sends "resume".
    QCoro::Task<contracts::VoiceStreamState> callStreamStart(
        QString conversationId, std::optional<QString> sourceType = std::nullopt,
        std::optional<QString> title = std::nullopt) const;
    QCoro::Task<> callStreamStop(QString conversationId) const;

    // ---- temporary rooms of a server
    // A room made from the room-making channel `entryId`.
    QCoro::Task<VoiceRoomAnswer> createRoom(QString entryId, QString name) const;
    // `clearLimit` removes the user limit ("userLimit": null) and ignores `userLimit`; otherwise the limit is
    // sent only when given.
    QCoro::Task<contracts::ChannelPayload> updateRoom(
        QString serverId, QString channelId, std::optional<QString> name = std::nullopt,
        bool clearLimit = false, std::optional<std::int64_t> userLimit = std::nullopt) const;
};

// The area on the container's gateway port.
extern const state::Provider<VoiceOps> voiceOpsProvider;

}  // namespace talemo::net
