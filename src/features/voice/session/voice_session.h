#pragma once

// The voice session: puts the user into one voice channel or direct call at a time (a seat from the
// gateway, then the media room through the transport) and takes them out again, serialised by an operation
// queue, with a generation that makes late results harmless; stands down when the server says the user may
// no longer stay. It is also where the gateway's voice events meet the presence store: it routes the
// adapter's presence events into the store (joins of the signed-in user into another channel than the one
// the session is in are refused), fetches the voice snapshots of servers (debounced per server, dropped and
// asked again when the generation moved on meanwhile) and never shows the user anywhere but the channel it
// is in.

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QCoroTask>
#include <deque>
#include <exception>

#include "core/contracts/voice.gen.h"
#include "core/state/alive_token.h"
#include "features/voice/mic/mic_gate.h"
#include "features/voice/presence/voice_presence_store.h"
#include "features/voice/session/voice_session_types.h"
#include "features/voice/transport/voice_transport.h"

namespace talemo::state {
class Clock;
class ClockTimer;
}  // namespace talemo::state

namespace talemo::voice {

class VoiceGatewayAdapter;
struct VoiceAccessLost;

enum class VoiceSessionPhase { idle, joining, switching, joined, rejoining, leaving };

struct VoiceSessionState {
    VoiceSessionPhase phase = VoiceSessionPhase::idle;
    std::optional<ActiveVoiceChannel> active = std::nullopt;
    VoiceConnectionState connection = VoiceConnectionState::idle;
    bool muted = false;  // always true while deafened
    bool deafened = false;
    std::optional<contracts::VoiceError> error = std::nullopt;
    int reconnectAttempt = 0;
    std::optional<QString> selfIdentity = std::nullopt;
    bool listenOnly = false;
    std::optional<QString> listenOnlyReason = std::nullopt;
    bool pttHeld = false;
    MicCaptureState micCapture = MicCaptureState::idle;
    // The network path the media takes and its round-trip time, probed while connected.
    std::optional<contracts::VoiceMediaPath> mediaPath = std::nullopt;
    std::optional<std::int64_t> rttMs = std::nullopt;
    bool operator==(const VoiceSessionState&) const = default;

    // A fresh idle record that keeps the self state.
    VoiceSessionState idle(std::optional<contracts::VoiceError> withError = std::nullopt) const;
};

// The connected media room the session holds, and how to give it back: the user's traces in the presence
// first (unless told otherwise), then the acquisition's steps in reverse order.
class VoiceRoomHandle {
public:
    using Step = std::function<QCoro::Task<>()>;
    explicit VoiceRoomHandle(std::function<void()> residue) : residue_(std::move(residue)) {}
    TransportDisconnectReason reason = TransportDisconnectReason::sessionEnd;
    void addRelease(Step step) { releases_.push_back(std::move(step)); }
    // Every step runs; a failing one is logged and the rest still run.
    QCoro::Task<> dispose(bool residue = true);

private:
    std::function<void()> residue_;
    std::vector<Step> releases_;
    bool disposed_ = false;
};

// The interface sounds a session asks for.
// join, leave and the stream sounds also play for the other participants of the place the user is in.
enum class VoiceSessionSound { join, leave, muteOn, muteOff, deafenOn, deafenOff, streamStart, streamStop };

// What the voice controller hands the session: the microphone gate it attaches to each room, the sound
// player, where the self state is kept, and why the user may only listen in a channel.
// One reading of the media path from the room's statistics.
struct VoiceMediaPathProbe {
    contracts::VoiceMediaPath path;
    std::optional<std::int64_t> rttMs;
};

struct VoiceSessionHooks {
    MicGate* micGate = nullptr;
    std::function<void(VoiceSessionSound)> playSound = nullptr;
    std::function<void(bool muted, bool deafened, std::optional<bool> mutedBeforeDeafen)> onSelfState =
        nullptr;
    std::function<std::optional<QString>(const QString& serverId, const QString& channelId)> listenOnlyCause =
        nullptr;
    // The call's acknowledgement says the other side is being rung.
    std::function<void(const QString& conversationId)> beginOutgoingRing = nullptr;
    // A recovery gave the seat back (a full rejoin, or a re-registration after the gateway socket moved):
    // the server's roster of the channel as it answered.
    std::function<void(const ActiveVoiceChannel& channel, const Roster& participants)> onSeatRecovered =
        nullptr;
    // Reads the media path from the current room's statistics; none when they name no path.
    std::function<QCoro::Task<std::optional<VoiceMediaPathProbe>>()> readMediaPath = nullptr;
};

class VoiceSession {
public:
    static constexpr std::chrono::milliseconds snapshotDebounce{300};
    // At most one re-registration after a lost seat per this period.
    static constexpr std::chrono::seconds seatLostPatience{30};
    // How long the server's view of the user's mute and deafen must disagree before it is sent again.
    static constexpr std::chrono::milliseconds selfSeatPatience{1500};
    // The wait before a media reconnect or a gateway re-registration after `attempts` earlier ones:
    // 1 s, 2 s, 4 s, then 6 s for every later one.
    static std::chrono::milliseconds reconnectBackoff(int attempts);

    using Listener = std::function<void(const VoiceSessionState&)>;

    // `transport` (may be null: joins then fail to connect) is the media side; the session does not own it.
    VoiceSession(VoiceGatewayAdapter& gateway, VoicePresenceStore& presence, state::Clock& clock,
                 std::function<std::optional<QString>()> selfUserId, VoiceTransport* transport = nullptr);
    // The same with a shared transport: a room being acquired keeps it alive until its own steps are done,
    // so a session disposed mid-join never reaches a transport its owner has let go.
    VoiceSession(VoiceGatewayAdapter& gateway, VoicePresenceStore& presence, state::Clock& clock,
                 std::function<std::optional<QString>()> selfUserId,
                 std::shared_ptr<VoiceTransport> transport);

    const VoiceSessionState& state() const { return state_; }
    // Called at once with the current state, then on every change; the returned function removes it.
    std::function<void()> subscribe(Listener listener);

    // Queued: of several joins asked for before the queue reaches them only the last runs; the task fails
    // with the join's failure.
    QCoro::Task<> joinChannel(QString channelId, QString channelName);
    QCoro::Task<> joinCall(QString conversationId, QString peerName, bool accept = false, bool video = false);
    QCoro::Task<> leaveChannel(bool forExit = false);
    // Leaving locally, without a gateway leave, because the server says the user may no longer stay.
    QCoro::Task<> standDownReplaced();
    QCoro::Task<> standDownAccessLost(bool staff);
    QCoro::Task<> standDownEnded();
    ~VoiceSession();
    VoiceSession(const VoiceSession&) = delete;
    VoiceSession& operator=(const VoiceSession&) = delete;

    void setHooks(VoiceSessionHooks hooks);

    // ---- the user's own state
    // No unmuting while deafened; each change is told to the gateway while in a channel or call.
    QCoro::Task<> setMuted(bool muted);
    // Deafening mutes; undeafening returns to the mute before (or stays muted with `keepMuted`).
    QCoro::Task<> setDeafened(bool deafened, bool keepMuted = false);
    // The stored self state, taken only while idle.
    void restoreSelfState(bool deafened, bool muted, std::optional<bool> mutedBeforeDeafen);
    void muteForMissingMicrophone();
    QCoro::Task<bool> retryMicrophone();
    void dismissError();
    const std::optional<bool>& mutedBeforeDeafen() const { return mutedBeforeDeafen_; }

    // Fetches and applies the voice presence of a server now.
    void syncServerSnapshot(const QString& serverId);
    // The same for several servers: asked in list order, applied together once every answer is in (a
    // failed one is logged and left out).
    void syncServerSnapshots(std::vector<QString> serverIds);
    // The same after 300 ms; a second request within that time restarts the wait.
    void scheduleSnapshot(const QString& serverId);

    // The channel the session is in (none while idle); each change of it moves the generation on.
    const std::optional<QString>& activeChannelId() const { return active_; }
    void setActiveChannel(std::optional<QString> channelId);
    std::uint64_t generation() const { return generation_; }

private:
    QCoro::Task<> followMove(QString channelId, QString channelName);
    void schedulePathProbe(std::chrono::milliseconds delay);
    QCoro::Task<> probeMediaPath(std::uint64_t generation);
    struct Turn;
    struct SeatWait;
    QCoro::Task<> enqueue(std::function<QCoro::Task<>()> op);
    // Ends a turn: the next operation in the queue runs (once per turn).
    void passOn(const std::shared_ptr<Turn>& turn);
    void abandonSeatWait();
    QCoro::Task<> doJoin(QString id, QString name, VoiceSurfaceKind kind, bool accept, bool video);
    QCoro::Task<> doLeave(bool forExit);
    QCoro::Task<> standDown(std::optional<contracts::VoiceError> error);
    QCoro::Task<std::shared_ptr<VoiceRoomHandle>> acquireRoom(QString channelId, std::uint64_t generation,
                                                              QString token, QString url);
    void releaseResidue(const QString& channelId, bool keepSelf);
    QCoro::Task<> sendLeave(QString id, VoiceSurfaceKind kind);
    void setState(VoiceSessionState next);
    std::uint64_t bumpGeneration();
    void applyMicIntent();
    void notifySelfState();
    void play(VoiceSessionSound sound);
    QCoro::Task<> sendSurfaceState();
    void sendSpeaking(bool speaking, bool force = false);
    MicGateCallbacks micCallbacks();
    void onCanPublish(bool allowed);
    void setListenOnly(bool on, QString reason = {});

    // ---- recovery: media drops rejoin in full on a back-off; a gateway drop re-registers the seat
    struct FullRejoin {
        bool requested = false;            // the recovery acknowledgement was asked for
        std::optional<int> ackEpoch = {};  // the socket epoch when it came back
    };
    void onTransportState(VoiceConnectionState connection);
    void scheduleReconnect();
    QCoro::Task<> runFullRejoin(std::uint64_t generation);
    void onSocketChange(bool connected);
    void onWsReconnected();
    QCoro::Task<> runGwReconcile(std::uint64_t generation);
    void scheduleGwReconcile();
    void onSeatLost(const QString& channelId);
    void reassertSelfState(const Roster& participants);
    void reassertSpeaking(const QString& via);
    void sendSurfaceStateQuietly();
    // Whether a failure's text says the user may not come back; runs the matching stand-down.
    std::optional<QCoro::Task<>> standDownFor(const QString& text, VoiceSurfaceKind kind);
    // ---- the server's view of the user's own seat
    struct SelfSeatDisagreement {
        QString channelId;
        bool serverMuted = false, serverDeafened = false, localMuted = false, localDeafened = false;
        bool operator==(const SelfSeatDisagreement&) const = default;
    };
    std::optional<SelfSeatDisagreement> selfSeatDisagreement(const VoicePresenceState& presence) const;
    void watchSelfSeat(const VoicePresenceState& presence);
    void onSelfServerMute(const QString& serverId, bool muted);

    void applyServerSnapshots(std::vector<QString> serverIds, std::uint64_t generation);
    // Presence events that arrive while an acknowledgement or snapshot is in flight are applied at once and
    // once more after its result was written, so that a result computed before the event cannot undo it.
    // Opened before the await; closing (also by going out of scope) replays what the buffer caught.
    class BroadcastReplay {
    public:
        explicit BroadcastReplay(VoiceSession& session);
        ~BroadcastReplay() { close(); }
        BroadcastReplay(const BroadcastReplay&) = delete;
        BroadcastReplay& operator=(const BroadcastReplay&) = delete;
        void close();

    private:
        VoiceSession* session_;
        state::AliveToken alive_;
        std::shared_ptr<std::vector<std::function<void()>>> buffer_;
    };
    // Applies a presence event now and records it in every open replay buffer.
    void applyBuffered(std::function<void()> apply);
    // A participant other than the user joined, left or started or stopped a stream where the user is.
    void notifyRemote(const QString& channelId, const QString& userId, VoiceSessionSound sound);
    // A room event about a channel the session has already stood down from.
    void roomWordsLate(const QString& channelId, const VoiceAccessLost& details);
    std::vector<std::pair<QString, Roster>> withoutMovingSelf(
        std::vector<std::pair<QString, Roster>> lists) const;
    // Where the user's own seat belongs: the channel or call a running join or switch heads to (the server
    // may have seated the user there already, as after a move), else the one the session is in.
    std::optional<QString> selfPlace() const;

    VoiceGatewayAdapter& gateway_;
    VoicePresenceStore& presence_;
    state::Clock& clock_;
    std::function<std::optional<QString>()> selfUserId_;
    std::shared_ptr<VoiceTransport> transport_;
    VoiceSessionState state_;
    std::map<std::uint64_t, std::shared_ptr<Listener>> listeners_;
    std::uint64_t nextListener_ = 0;
    std::deque<std::shared_ptr<Turn>> queue_;
    std::shared_ptr<Turn> runningTurn_;  // the turn whose operation runs now
    std::uint64_t opTicket_ = 0;
    // The join of the running turn while it waits for the gateway's seat, and the place of one a leave gave
    // up (given back by that leave).
    std::shared_ptr<SeatWait> seatWait_;
    std::optional<std::pair<QString, VoiceSurfaceKind>> abandonedSeat_;
    std::shared_ptr<VoiceRoomHandle> room_;
    bool standingDown_ = false;
    std::optional<contracts::VoiceError> standDownError_;
    std::optional<QString> stoodDownChannelId_;
    std::vector<std::shared_ptr<std::vector<std::function<void()>>>> broadcastBuffers_;
    std::optional<QString> active_;
    std::optional<QString> joiningId_;  // the target of the last join started
    std::uint64_t generation_ = 0;
    std::map<QString, std::unique_ptr<state::ClockTimer>> snapshotTimers_;
    std::vector<std::function<void()>> cancels_;
    VoiceSessionHooks hooks_;
    std::optional<bool> mutedBeforeDeafen_;
    std::optional<QString> pendingListenOnlyReason_;
    std::function<void()> transportSub_;
    int reconnectAttempts_ = 0;
    std::unique_ptr<state::ClockTimer> reconnectTimer_;
    std::unique_ptr<state::ClockTimer> pathProbeTimer_;
    std::shared_ptr<FullRejoin> fullRejoin_;
    bool socketConnected_ = false;
    int socketEpoch_ = 0;
    bool gwReconcileNeeded_ = false;
    bool gwReconcileRunning_ = false;
    int gwReconcileAttempts_ = 0;
    std::unique_ptr<state::ClockTimer> gwReconcileTimer_;
    std::optional<std::chrono::milliseconds> lastSeatLost_;
    std::unique_ptr<state::ClockTimer> selfSeatTimer_;
    std::optional<SelfSeatDisagreement> lastSelfSeatReassert_;
    state::Lifetime alive_;
};

}  // namespace talemo::voice
