#pragma once

// The voice state that screens read, and the voice controller behind it: the one object of the voice engine
// that screens talk to. It mirrors the session (where the user is, mute, deafen, push-to-talk, the
// microphone capture, errors) and the presence into one record, feeds the settings into the microphone
// gate, routes the user's commands (join, leave, mute, deafen, push-to-talk, away, direct calls) to the
// session and the gate, rings for direct calls in both directions, and plays the interface sounds.

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/voice.gen.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"
#include "features/friends/peer_voice.h"
#include "features/voice/mic/mic_gate.h"
#include "features/voice/presence/voice_affinity.h"
#include "features/voice/presence/voice_presence_state.h"
#include "features/voice/session/voice_session.h"
#include "features/voice/session/voice_session_types.h"
#include "features/voice/transport/screen_share_quality.h"
#include "features/voice/video/own_media_state.h"

namespace talemo::state {
class ClockTimer;
}

namespace talemo::voice {

enum class OutgoingRingState { ringing, declined, noAnswer };

// A direct call that rings for this user.
struct IncomingCall {
    QString conversationId;
    QString userId;
    std::optional<QString> displayName = std::nullopt;
    std::optional<QString> avatarId = std::nullopt;
    std::optional<QString> discriminator = std::nullopt;  // none for the wire's "0000"
    bool video = false;
    std::optional<QString> ringId = std::nullopt;
    bool operator==(const IncomingCall&) const = default;
};

// The voice state that screens watch. The session's fields are copied from the session on each of its
// notifications, `presence` from the presence store; the rest belong to the controller's own commands.
struct VoiceUiState {
    VoiceSessionPhase phase = VoiceSessionPhase::idle;
    std::optional<ActiveVoiceChannel> active = std::nullopt;  // the channel or call the user is in
    VoiceConnectionState connection = VoiceConnectionState::idle;
    bool muted = false;     // the own microphone is muted
    bool deafened = false;  // the own sound is off
    std::optional<contracts::VoiceError> error = std::nullopt;
    // Who sits in which voice channel (or direct call), who speaks, and the watched and ended streams.
    VoicePresenceState presence = {};
    bool pttHeld = false;
    MicCaptureState micCapture = MicCaptureState::idle;
    int reconnectAttempt = 0;
    std::optional<QString> selfIdentity = std::nullopt;
    // The network path of the media connection, its round-trip time and the media server node in use.
    std::optional<contracts::VoiceMediaPath> mediaPath = std::nullopt;
    std::optional<std::int64_t> rttMs = std::nullopt;
    std::optional<contracts::VoiceServerNode> serverNode = std::nullopt;
    bool listenOnly = false;  // the session only listens
    std::optional<QString> listenOnlyReason = std::nullopt;
    QSet<QString> previewUserIds = {};  // streams previewed on hover
    std::optional<std::int64_t> popoutWindowId = std::nullopt;
    bool recordingVoiceNote = false;  // a voice note is being held or locked
    bool afkSpeaking = false;         // away and talking
    // The own screen share and camera, mirrored from their managers.
    ScreenShareState screenShare = {};
    CameraState camera = {};
    std::optional<IncomingCall> incomingCall = std::nullopt;
    std::optional<OutgoingRingState> outgoingRing = std::nullopt;
    // The call view's stage: whose stream or camera is shown large (none: the grid), and whether the strip
    // of the other tiles under it is hidden (false at start: the strip shows).
    std::optional<QString> focusedStreamUserId = std::nullopt;
    bool focusedStripVisible = false;
    bool ownStreamShown = false;  // the own screen-share preview tile is shown
    // The stream shown full screen and the one in the pop-out window.
    std::optional<QString> fullscreenStreamUserId = std::nullopt;
    std::optional<QString> poppedOutStreamUserId = std::nullopt;

    // The fields to change in a copy: a field left out keeps its value; a clear flag empties its optional
    // field and wins over a value given for it.
    struct Changes {
        std::optional<VoiceSessionPhase> phase = std::nullopt;
        std::optional<ActiveVoiceChannel> active = std::nullopt;
        std::optional<VoiceConnectionState> connection = std::nullopt;
        std::optional<bool> muted = std::nullopt;
        std::optional<bool> deafened = std::nullopt;
        std::optional<contracts::VoiceError> error = std::nullopt;
        std::optional<VoicePresenceState> presence = std::nullopt;
        std::optional<bool> pttHeld = std::nullopt;
        std::optional<MicCaptureState> micCapture = std::nullopt;
        std::optional<int> reconnectAttempt = std::nullopt;
        std::optional<QString> selfIdentity = std::nullopt;
        std::optional<contracts::VoiceMediaPath> mediaPath = std::nullopt;
        std::optional<std::int64_t> rttMs = std::nullopt;
        std::optional<contracts::VoiceServerNode> serverNode = std::nullopt;
        std::optional<bool> listenOnly = std::nullopt;
        std::optional<QString> listenOnlyReason = std::nullopt;
        std::optional<QSet<QString>> previewUserIds = std::nullopt;
        std::optional<std::int64_t> popoutWindowId = std::nullopt;
        std::optional<bool> recordingVoiceNote = std::nullopt;
        std::optional<bool> afkSpeaking = std::nullopt;
        std::optional<ScreenShareState> screenShare = std::nullopt;
        std::optional<CameraState> camera = std::nullopt;
        std::optional<IncomingCall> incomingCall = std::nullopt;
        std::optional<OutgoingRingState> outgoingRing = std::nullopt;
        std::optional<QString> focusedStreamUserId = std::nullopt;
        std::optional<bool> focusedStripVisible = std::nullopt;
        std::optional<bool> ownStreamShown = std::nullopt;
        std::optional<QString> fullscreenStreamUserId = std::nullopt;
        std::optional<QString> poppedOutStreamUserId = std::nullopt;
        bool clearActive = false;
        bool clearError = false;
        bool clearFocused = false;  // focusedStreamUserId
        bool clearFullscreen = false;
        bool clearIncomingCall = false;
        bool clearListenOnlyReason = false;
        bool clearMediaPath = false;
        bool clearOutgoingRing = false;
        bool clearPopoutWindowId = false;
        bool clearPoppedOut = false;  // poppedOutStreamUserId
        bool clearRttMs = false;
        bool clearServerNode = false;
    };
    VoiceUiState copyWith(const Changes& changes) const;

    // Nobody is heard speaking while deafened.
    bool isSpeaking(const QString& userId) const {
        return !deafened && presence.speakingUserIds.contains(userId);
    }
    // The media path goes over TCP or a relay.
    bool degradedPath() const { return mediaPath && mediaPath->degraded(); }
    // The roster of a channel or call, empty when none is known.
    std::vector<contracts::VoiceParticipant> rosterOf(const QString& channelId) const;
    // The roster of the place the user is in.
    std::vector<contracts::VoiceParticipant> activeRoster() const;
    bool operator==(const VoiceUiState&) const = default;
    std::size_t hash() const;
};

// The ids of a presence set as a set of the toolkit.
QSet<QString> idSetOf(const IdSet& ids);

// Where a user sits in voice: the channel and its server.
struct VoiceSeatRecord {
    QString channelId;
    QString serverId;
    bool operator==(const VoiceSeatRecord&) const = default;
};
// The first channel, in the presence's order, whose roster lists the user.
std::optional<QString> voiceSeatOf(const RosterMap& byChannel, const QString& userId);
// The own seat: the channel where the presence lists the user, with the presence's server of it (or the
// active channel's when that is the channel); none when either is unknown.
std::optional<VoiceSeatRecord> voiceSeatOfSelf(const VoiceUiState& state,
                                               const std::optional<QString>& userId);

class VoiceEngine;
struct VoiceRingOptions;
class ScreenShareManager;
class CameraManager;

class VoiceController : public state::Notifier<VoiceUiState> {
public:
    static constexpr std::chrono::seconds outgoingRingTimeout{45};
    static constexpr std::chrono::milliseconds deafenGuardDelay{600};

    VoiceController();
    ~VoiceController() override;
    VoiceUiState build() override;

    // ---- joining and leaving
    // Never fails: a failure is logged and shown through the state's error.
    QCoro::Task<> joinChannel(QString channelId, QString channelName);
    // The same join, telling its outcome: none once joined, else the failure's code ("voice_unavailable",
    // "microphone_blocked", or the error's text).
    QCoro::Task<std::optional<QString>> tryJoinChannel(QString channelId, QString channelName);
    // The next join, when it is of this channel, closes the microphone before it connects (a join that came
    // from a link from outside); any other join drops the mark.
    void closeMicOnJoin(QString channelId);
    // Whether the next join of this channel closes the microphone before it connects.
    bool closesMicOnJoin(const QString& channelId) const { return micClosedFor_ == channelId; }
    // Leaves the voice channel or direct call of the session (the task of `leave`, started).
    void leaveChannel();
    QCoro::Task<> leave();
    QCoro::Task<> leaveForExit();

    // ---- own state
    void toggleMute();
    void toggleDeafen();
    QCoro::Task<> toggleMuteTask();
    QCoro::Task<> setSelfMuted(bool muted);
    QCoro::Task<> setSelfDeafened(bool deafened);
    QCoro::Task<> handleLeaveHotkey();
    QCoro::Task<> handleDeafenHotkey();
    // Away on or off ("user:update" with status "idle" or "online").
    void setAfk(bool afk);
    void handleAfkHotkey();
    void dismissError();

    // ---- push-to-talk inputs (global keys and buttons from the shell, the on-screen hold button)
    void handleGlobalKeyDown(const QString& code, int heldModifiers);
    void handleGlobalKeyUp(const QString& code);
    void handlePointerDown(int button, int heldModifiers);
    void handlePointerUp(int button);
    void releasePttIfHeld();
    void setPttPressed(bool pressed);

    // ---- direct calls
    QCoro::Task<> startDmCall(QString conversationId, QString title, bool video = false);
    QCoro::Task<> acceptIncomingCall(bool video = false);
    QCoro::Task<> declineIncomingCall();
    QCoro::Task<> ringAgain();
    // Reloads the active direct call's roster from the server ("call:info"); an answer for a call that is
    // no longer the active one, or an empty one, changes nothing.
    QCoro::Task<> refreshCallRoster();
    void ringFromSystem(IncomingCall call);

    // ---- the voice-note recorder holds the voice mute while it records
    QCoro::Task<> beginVoiceNoteHold();
    QCoro::Task<> endVoiceNoteHold();
    bool voiceNoteHoldActive() const { return holdActive_; }

    void syncServerPresence(const std::vector<QString>& serverIds);

    // ---- own media: screen share and camera (never fail: failures become the state's error)
    QCoro::Task<> startScreenShare(ScreenShareSource source);
    QCoro::Task<> stopScreenShare();
    QCoro::Task<> setScreenShareAudioSent(bool value);
    QCoro::Task<> reconfigureScreenShare(int frameRate, ScreenSharePreset preset);
    std::optional<ScreenShareSource> activeShareSource() const;
    bool guestStreamCapped();
    QCoro::Task<> toggleCamera();
    QCoro::Task<> flipCamera();
    QCoro::Task<> switchCameraDevice(QString deviceId);
    QCoro::Task<> setCameraCaptureOrientation(bool portrait);
    // After a recovery: the server may have lost the own streaming and video marks and which streams
    // the user watches.
    void reassertOwnMedia(const ActiveVoiceChannel& channel, const Roster& participants);
    // ---- sign-out
    // A step of the sign-out teardown, run before the leave in the order added (closing the stream
    // pop-out, stopping the own screen share and the camera).
    using TeardownStep = std::function<QCoro::Task<>()>;
    void addSignOutStep(QString name, TeardownStep step);
    // Runs every step and then leaves; each step is guarded: a failure is logged and the next one runs, so
    // an account signed out never keeps its share, camera or seat. Never throws.
    QCoro::Task<> teardownAfterSignOut();

    // ---- the stream pop-out window's messages to the main window (installed with this controller's owner
    // token, cleared only by it)
    void onPopoutCommand(std::function<void(const QString& message, const QString& argument)> handler);

    // ---- the call view: streams watched in place, the stage's focus and its strip
    void setFocusedStream(std::optional<QString> userId);
    void toggleFocusedStrip();
    void watchStream(const QString& userId);
    void stopWatchingStream(const QString& userId);
    void dismissEndedStream(const QString& userId);
    void beginStreamPreview(const QString& userId);
    void endStreamPreview(const QString& userId);
    // None or the empty text leaves full screen.
    void setFullscreenStream(std::optional<QString> userId);
    void setOwnStreamShown(bool shown);
    // The pop-out window: opened (or re-targeted) for a participant of the active channel, and closed to
    // its standby. Failures are logged; the state stays as it was.
    QCoro::Task<> popOutStream(QString userId);
    QCoro::Task<> closeStreamPopout();
    // A command of the pop-out window (the decoded "streamPopout:command" object).
    void handlePopoutCommand(const QVariantMap& command);

private:
    // Asks for the microphone; without it the session goes on muted and the state shows why. False when
    // the controller went away meanwhile.
    QCoro::Task<bool> micAllowedOrMuted();
    QCoro::Task<> cameraOnForCall();
    void composeOwnMedia();
    void releaseOwnMedia();
    VoiceUiState compose() const;
    VoiceUiState base() const;
    void put(VoiceUiState next);
    void reportAffinitySeat(const std::optional<ActiveVoiceChannel>& active);
    void onSession(const VoiceSessionState& s);
    void onPresence();
    void announceWatching(const QString& userId, bool watching);
    void applyCaptureSettings();
    void applyOutputDevice();
    void reconcileRemote();
    void applyParticipantAudio();
    // The guard silences every remote audio receiver shortly after deafening ("deafen") or an output
    // device change ("output").
    void scheduleDeafenGuard(QString reason);
    QCoro::Task<> guardDeafen(QString reason);
    void onRing(const QString& conversationId, const contracts::VoiceParticipant& from, bool video,
                const VoiceRingOptions& options);
    void onRingStop(const QString& conversationId, const QString& reason);
    void onCallEnded(const QString& conversationId);
    void onMove(const QString& from, const QString& to);
    void beginOutgoingRing(const QString& conversationId);
    void clearOutgoingRing();
    void reconcileOutgoingTone();
    // Reports a change of the own voice seat to the servers controller, when it exists.
    void syncSeat();
    void dropStaleFocus(VoiceUiState& next) const;
    void dropStaleStreams(VoiceUiState& next) const;
    void onPopoutMessage(const QString& message, const QString& argument);
    QCoro::Task<> standbyPopoutWindow();
    void pushPopoutState();
    void syncPopout();
    void setOutgoingTone(bool on);
    void setRingtone(bool on);
    void play(int soundEvent);
    void persistSelfState(bool muted, bool deafened, std::optional<bool> mutedBeforeDeafen);

    VoiceEngine* engine_ = nullptr;
    bool built_ = false;
    std::optional<AffinitySeat> affinitySeat_;  // the seat last told to the affinity scores
    std::optional<VoiceUiState> pending_;
    std::vector<std::function<void()>> cancels_;
    std::unique_ptr<state::ClockTimer> ringTimer_;
    std::unique_ptr<state::ClockTimer> deafenGuardTimer_;
    QString deafenGuardReason_;
    bool wasDeafened_ = false;
    bool holdActive_ = false;
    std::optional<QString> micClosedFor_;  // the channel whose next join closes the microphone
    bool holdMuted_ = false;               // the hold muted the user itself
    bool holdMuting_ = false;              // the hold is changing the mute: no sounds meanwhile
    bool localMutedBeforeDeafen_ = false;  // without an engine: the mute to give back on undeafen
    std::shared_ptr<void> ringtone_;
    std::shared_ptr<void> outgoingTone_;
    // The last volume pushed per received audio publication, with the track it was pushed to.
    struct PushedVolume {
        std::uint64_t track = 0;
        double volume = 0;
    };
    std::map<QString, PushedVolume> pushedVolumes_;
    std::unique_ptr<ScreenShareManager> share_;
    std::unique_ptr<CameraManager> camera_;
    std::optional<QString> ownMediaChannel_;  // the channel whose room the own media belongs to
    QSet<QString> pendingSubscriptions_;
    std::vector<std::pair<QString, TeardownStep>> signOutSteps_;
    std::uint64_t popoutOwner_ = 0;
    std::shared_ptr<std::function<void(const QString&, const QString&)>> popoutCommand_;
    std::optional<std::int64_t> keptPopoutWindow_;  // the last pop-out window made, kept while hidden
    // Every pop-out and close takes the next number; one that finds a later number after an await was
    // overtaken and leaves the window and the state to the later one.
    std::uint64_t popoutGeneration_ = 0;
    QSet<QString> previews_;
    std::optional<VoiceSeatRecord> lastSeat_;
};

extern const state::NotifierProvider<VoiceController> voiceControllerProvider;

// The signed-in user is away (the presence status "idle"): the voice bars and tiles mark it.
extern const state::Provider<bool> afkProvider;

// The moment the direct call of a conversation connected: kept while the call stays joined (or switching),
// cleared by any other phase.
struct DmCallConnected {
    QString channelId;
    std::int64_t connectedAtMs = 0;  // wall time
    std::int64_t connectedAtMonoMs =
        0;  // the same moment on the monotonic clock, which the call clocks count from
    bool operator==(const DmCallConnected&) const = default;
};
class DmCallConnectedClock : public state::Notifier<std::optional<DmCallConnected>> {
public:
    std::optional<DmCallConnected> build() override;
};
extern const state::NotifierProvider<DmCallConnectedClock> dmCallConnectedProvider;
// The call id of a voice state that counts as connected, none otherwise.
std::optional<QString> connectedCallId(const VoiceUiState& state);

// Why a voice note being recorded stops when the voice state goes from `previous` to `next`: "call" (a
// call started ringing), "voiceLeft" (the surface the user was in is left, for none or another one),
// "voiceDropped" (the media connection went from connected to anything else while still in voice); none
// when the recording may go on.
std::optional<QString> voiceNoteInterruption(const VoiceUiState& previous, const VoiceUiState& next);

struct VoicePresenceState;
// The presence in the form of the friends' voice helpers; `active` is the session's channel.
friends::VoicePresence friendsPresenceOf(const VoicePresenceState& presence,
                                         const std::optional<QString>& active);

// The voice channels where friends talk now, ranked; empty while no voice presence is known.
extern const state::Provider<std::vector<friends::NowVoiceCard>> nowVoiceCardsProvider;
// All of those cards (the home block shows the first three of them).
extern const state::Provider<std::vector<friends::NowVoiceCard>> friendsNowCardsProvider;

// The engage and release sounds of push-to-talk: "pttOn" when it engages in a call, "pttOff" when it
// releases after that; a press outside a call is silent, and so is its release.
class PttBeeper {
public:
    explicit PttBeeper(std::function<void(bool on)> play) : play_(std::move(play)) {}
    void onHeldChange(bool held, bool inCall);

private:
    std::function<void(bool on)> play_;
    bool on_ = false;
};
// Plays the push-to-talk sounds from the voice state for the life of the account's container (read when
// the container starts).
extern const state::Provider<bool> pttSoundReactorProvider;

}  // namespace talemo::voice
