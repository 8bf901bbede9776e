#pragma once

// The voice engine's door to the gateway: each voice-channel and direct-call operation as one acknowledged
// request (through VoiceOps), and every voice-related pushed event decoded into plain values and handed to
// the listeners registered for its kind. Direct calls share the kinds of voice channels, with the
// conversation id in the place of the channel id. Keeps no voice state but the throttle of speaking
// reports.

#include <QCoroTask>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/user.gen.h"
#include "core/contracts/voice.gen.h"
#include "core/json/json_fwd.h"
#include "core/net/ops/voice_ops.h"
#include "features/voice/gateway/listener_set.h"

namespace talemo::net {
class GatewayPort;
struct CallRejoinAnswer;
}  // namespace talemo::net

namespace talemo::voice {

struct VoiceAccessLost {
    bool byOwner = false;
    bool callRoom = false;
    bool roomDeleted = false;
    bool self = false;
    bool staff = false;
    bool operator==(const VoiceAccessLost&) const = default;
};

struct VoiceRingOptions {
    bool callKit = false;
    std::optional<QString> ringId = std::nullopt;
    bool operator==(const VoiceRingOptions&) const = default;
};

class VoiceGatewayAdapter {
public:
    using Cancel = std::function<void()>;

    // `selfUserId` gives the signed-in user's id; `wallNowMs` the wall clock of the speaking throttle;
    // `watchConnection` subscribes a listener to the gateway's connected flag and returns its cancel
    // function.
    VoiceGatewayAdapter(std::shared_ptr<net::GatewayPort> port,
                        std::function<std::optional<QString>()> selfUserId,
                        std::function<std::int64_t()> wallNowMs,
                        std::function<Cancel(std::function<void(bool)>)> watchConnection);
    ~VoiceGatewayAdapter();
    VoiceGatewayAdapter(const VoiceGatewayAdapter&) = delete;
    VoiceGatewayAdapter& operator=(const VoiceGatewayAdapter&) = delete;

    // ---- operations
    QCoro::Task<contracts::VoiceJoinResult> join(QString channelId, bool muted, bool deafened,
                                                 bool recovery = false) const;
    QCoro::Task<contracts::CallJoinResult> callStart(QString conversationId, bool video) const;
    QCoro::Task<contracts::CallJoinResult> callAccept(QString conversationId) const;
    QCoro::Task<net::CallRejoinAnswer> callRejoin(QString conversationId) const;
    QCoro::Task<contracts::VoiceRejoinResult> rejoin(QString channelId) const;
    QCoro::Task<> leave(QString channelId) const;
    QCoro::Task<> callLeave(QString conversationId) const;
    QCoro::Task<> setState(QString channelId, bool muted, bool deafened) const;
    QCoro::Task<> callState(QString conversationId, bool muted, bool deafened) const;
    // Throttled: a changed value goes out at once, the same value at most once per 200 ms (unless forced);
    // channel and call reports share the throttle.
    QCoro::Task<> speaking(bool speaking, bool force = false);
    QCoro::Task<> callSpeaking(QString conversationId, bool speaking, bool force = false);
    QCoro::Task<contracts::VoicePresenceSnapshot> snapshot(QString serverId) const;
    QCoro::Task<> streamWatch(QString channelId, QString targetUserId, bool watching) const;
    QCoro::Task<std::vector<contracts::VoiceParticipant>> callInfo(QString conversationId) const;
    QCoro::Task<> callRingAgain(QString conversationId) const;
    // Fire and forget; nothing is sent without a socket.
    void reportTransport(const contracts::VoiceMediaPath& path) const;
    bool connected() const;

    // ---- notifications (each returns the function that removes the listener)
    Cancel onJoined(
        std::function<void(const QString&, const contracts::VoiceParticipant&, const std::optional<QString>&)>
            l) {
        return joined_.add(std::move(l));
    }
    Cancel onLeft(std::function<void(const QString&, const QString&)> l) { return left_.add(std::move(l)); }
    Cancel onCount(std::function<void(const QString&, const QString&, int)> l) {
        return count_.add(std::move(l));
    }
    Cancel onState(std::function<void(const QString&, const QString&, bool, bool)> l) {
        return state_.add(std::move(l));
    }
    Cancel onSpeaking(std::function<void(const QString&, const QString&, bool)> l) {
        return speaking_.add(std::move(l));
    }
    Cancel onStreamState(std::function<void(const QString&, const QString&, bool,
                                            const std::optional<contracts::VoiceStreamState>&)>
                             l) {
        return streamState_.add(std::move(l));
    }
    Cancel onVideoState(std::function<void(const QString&, const QString&, bool)> l) {
        return videoState_.add(std::move(l));
    }
    Cancel onStreamViewers(
        std::function<void(const QString&, const QString&, const std::vector<QString>&)> l) {
        return streamViewers_.add(std::move(l));
    }
    Cancel onSeat(std::function<void(const QString&, const QString&, bool)> l) {
        return seat_.add(std::move(l));
    }
    Cancel onUserUpdated(std::function<void(const contracts::UserPayload&)> l) {
        return userUpdated_.add(std::move(l));
    }
    Cancel onSelfServerMute(std::function<void(const QString&, bool)> l) {
        return selfServerMute_.add(std::move(l));
    }
    Cancel onSessionReplaced(std::function<void(const QString&)> l) {
        return sessionReplaced_.add(std::move(l));
    }
    Cancel onAccessLost(std::function<void(const QString&, const VoiceAccessLost&)> l) {
        return accessLost_.add(std::move(l));
    }
    Cancel onMove(std::function<void(const QString&, const QString&, const QString&)> l) {
        return move_.add(std::move(l));
    }
    Cancel onVisibilityChanged(std::function<void(const QString&)> l) {
        return visibility_.add(std::move(l));
    }
    Cancel onChannelDeleted(std::function<void(const QString&)> l) {
        return channelDeleted_.add(std::move(l));
    }
    Cancel onRing(
        std::function<void(const QString&, const contracts::VoiceParticipant&, bool, const VoiceRingOptions&)>
            l) {
        return ring_.add(std::move(l));
    }
    Cancel onRingStop(std::function<void(const QString&, const QString&)> l) {
        return ringStop_.add(std::move(l));
    }
    Cancel onCallEnded(std::function<void(const QString&)> l) { return callEnded_.add(std::move(l)); }
    Cancel onConnectionChange(std::function<void(bool)> l) { return watchConnection_(std::move(l)); }

    // Ends every event subscription and forgets every listener.
    void dispose();

private:
    void subscribe(const char* event, void (VoiceGatewayAdapter::*handler)(const Json&));
    void onJoinedEvent(const Json& p);
    void onLeftEvent(const Json& p);
    void onCountEvent(const Json& p);
    void onSessionReplacedEvent(const Json& p);
    void onAccessLostEvent(const Json& p);
    void onMoveEvent(const Json& p);
    void onVisibilityEvent(const Json& p);
    void onVoiceChannelUpdatedEvent(const Json& p);
    void onChannelDeletedEvent(const Json& p);
    void onStateEvent(const Json& p);
    void onSpeakingEvent(const Json& p);
    void onStreamStateEvent(const Json& p);
    void onVideoStateEvent(const Json& p);
    void onStreamViewersEvent(const Json& p);
    void onSeatEvent(const Json& p);
    void onServerVoiceMuteEvent(const Json& p);
    void onUserUpdatedEvent(const Json& p);
    void onCallJoinedEvent(const Json& p);
    void onCallLeftEvent(const Json& p);
    void onCallStateEvent(const Json& p);
    void onCallSpeakingEvent(const Json& p);
    void onCallStreamStateEvent(const Json& p);
    void onCallVideoStateEvent(const Json& p);
    void onRingEvent(const Json& p);
    void onRingStopEvent(const Json& p);
    void onCallEndedEvent(const Json& p);
    bool throttled(bool value, bool force);

    std::shared_ptr<net::GatewayPort> port_;
    net::VoiceOps ops_;
    std::function<std::optional<QString>()> selfUserId_;
    std::function<std::int64_t()> wallNowMs_;
    std::function<Cancel(std::function<void(bool)>)> watchConnection_;
    std::vector<std::function<void()>> subscriptions_;
    std::optional<bool> lastSpeaking_;
    std::int64_t lastSpeakingAt_ = 0;

    ListenerSet<const QString&, const contracts::VoiceParticipant&, const std::optional<QString>&> joined_;
    ListenerSet<const QString&, const QString&> left_;
    ListenerSet<const QString&, const QString&, int> count_;
    ListenerSet<const QString&, const QString&, bool, bool> state_;
    ListenerSet<const QString&, const QString&, bool> speaking_;
    ListenerSet<const QString&, const QString&, bool, const std::optional<contracts::VoiceStreamState>&>
        streamState_;
    ListenerSet<const QString&, const QString&, bool> videoState_;
    ListenerSet<const QString&, const QString&, const std::vector<QString>&> streamViewers_;
    ListenerSet<const QString&, const QString&, bool> seat_;
    ListenerSet<const contracts::UserPayload&> userUpdated_;
    ListenerSet<const QString&, bool> selfServerMute_;
    ListenerSet<const QString&> sessionReplaced_;
    ListenerSet<const QString&, const VoiceAccessLost&> accessLost_;
    ListenerSet<const QString&, const QString&, const QString&> move_;
    ListenerSet<const QString&> visibility_;
    ListenerSet<const QString&> channelDeleted_;
    ListenerSet<const QString&, const contracts::VoiceParticipant&, bool, const VoiceRingOptions&> ring_;
    ListenerSet<const QString&, const QString&> ringStop_;
    ListenerSet<const QString&> callEnded_;
};

}  // namespace talemo::voice
