#include <QHash>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <utility>

#include "core/logging/app_logger.h"
#include "core/media/playback/app_sound_player.h"
#include "core/net/ops/voice_ops.h"
#include "core/permissions/permissions.h"
#include "core/platform/channel_client.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/ref.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/preferences/settings_controller.h"
#include "features/servers/servers_controller.h"
#include "features/view/view_controller.h"
#include "features/voice/devices/audio_device_service.h"
#include "features/voice/diagnostics/voice_diag_derive.h"
#include "features/voice/gateway/voice_gateway_adapter.h"
#include "features/voice/mic/voice_gains.h"
#include "features/voice/presence/presence_reducer.h"
#include "features/voice/presence/voice_affinity.h"
#include "features/voice/presence/voice_presence_store.h"
#include "features/voice/ui_state/call_kit.h"
#include "features/voice/ui_state/popout_command_slot.h"
#include "features/voice/ui_state/voice_move.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "features/voice/video/camera_manager.h"
#include "features/voice/video/own_media_client.h"
#include "features/voice/video/screen_share_manager.h"
#include "features/voice/voice_engine.h"

namespace talemo::voice {

namespace {

using media::AppSoundEvent;

const logging::Logger& vlog() {
    return logging::AppLogger::root();
}

contracts::VoiceError micDeniedError() {
    return contracts::VoiceError{VoiceErrorKind::micDenied, QStringLiteral("Microphone permission denied")};
}

// The media path from one frame of the transport's statistics.
QCoro::Task<std::optional<VoiceMediaPathProbe>> mediaPathOf(VoiceTransport* transport) {
    if (!transport) co_return std::nullopt;
    auto reading = readMediaPath([transport] { return transport->statsFrame(); });
    const auto got = co_await std::move(reading);
    if (!got) co_return std::nullopt;
    co_return VoiceMediaPathProbe{.path = got->path, .rttMs = got->rttMs};
}

bool isIdleStatus(const accounts::AuthState& auth) {
    return auth.user && auth.user->status == QLatin1String("idle");
}

// The playout volume of one remote track: the person's own volume (0..4) times the master output volume,
// within what the media layer's volume element takes.
double trackVolumeFor(const contracts::VoiceParticipantAudioSettings& person, bool stream,
                      std::int64_t output) {
    const double base =
        stream ? effectiveParticipantStreamVolume(person) : effectiveParticipantVolume(person);
    const double volume = base * effectiveMicVolume(int(std::clamp<std::int64_t>(output, 0, 400)));
    if (volume > VoiceTransport::maxTrackVolume) {
        vlog().warning(QStringLiteral("voice.audio.volume.clamped from=%1 to=%2")
                           .arg(QString::number(volume, 'f', 2),
                                QString::number(VoiceTransport::maxTrackVolume, 'f', 2)));
        return VoiceTransport::maxTrackVolume;
    }
    return volume;
}

// The media client's name of a track source, as the subscription log writes it.
QString sourceName(RemoteTrackSource source) {
    switch (source) {
        case RemoteTrackSource::microphone:
            return QStringLiteral("microphone");
        case RemoteTrackSource::camera:
            return QStringLiteral("camera");
        case RemoteTrackSource::screenShare:
            return QStringLiteral("screen_share");
        case RemoteTrackSource::screenShareAudio:
            return QStringLiteral("screen_share_audio");
        case RemoteTrackSource::unknown:
            break;
    }
    return QStringLiteral("unknown");
}

// The media server node of the room while the session is connected to one (the diagnostics name it).
void setServerNode(VoiceUiState& out, VoiceTransport* transport, const VoiceSessionState& s) {
    std::optional<VoiceServerNodeInfo> node;
    if (transport && s.active && s.connection == VoiceConnectionState::connected)
        node = transport->serverNode();
    const std::optional<contracts::VoiceServerNode> before = out.serverNode;
    if (!node || node->id.isEmpty())
        out.serverNode.reset();
    else
        out.serverNode =
            contracts::VoiceServerNode{.id = node->id, .region = node->region, .version = node->version};
    if (out.serverNode != before)
        vlog().info(QStringLiteral("voice.node: ") +
                    (out.serverNode ? out.serverNode->toString() : QStringLiteral("unknown")));
}

// The session's own fields of the voice state.
void copySessionFields(VoiceUiState& out, const VoiceSessionState& s) {
    out.phase = s.phase;
    out.active = s.active;
    out.connection = s.connection;
    out.muted = s.muted;
    out.deafened = s.deafened;
    out.error = s.error;
    out.pttHeld = s.pttHeld;
    out.micCapture = s.micCapture;
    out.reconnectAttempt = s.reconnectAttempt;
    out.selfIdentity = s.selfIdentity;
    out.mediaPath = s.mediaPath;
    out.rttMs = s.rttMs;
    out.listenOnly = s.listenOnly;
    out.listenOnlyReason = s.listenOnlyReason;
    // The own preview tile belongs to the place the user is in.
    if (!s.active) out.ownStreamShown = false;
}

QCoro::Task<std::vector<MicGate::InputDevice>> recordingDevicesOf(
    std::shared_ptr<const AudioDeviceDeps> deps) {
    auto listing = deps->enumerate();
    const std::vector<MediaDeviceInfo> all = co_await std::move(listing);
    std::vector<MicGate::InputDevice> out;
    for (const auto& d : all)
        if (d.kind == QLatin1String("audioinput")) out.push_back({.id = d.id, .label = d.label});
    co_return out;
}

bool wantsAudio(const contracts::VoiceParticipantAudioSettings& person) {
    return !person.muted && std::clamp<std::int64_t>(person.volume, 0, 400) > 0;
}

}  // namespace

VoiceController::VoiceController() = default;

VoiceController::~VoiceController() {
    for (auto& cancel : cancels_) cancel();
    // The tones stop as they go.
    ringtone_.reset();
    outgoingTone_.reset();
}

// ---- composition

VoiceUiState VoiceController::compose() const {
    VoiceUiState out;
    if (!engine_) return out;
    const auto& s = engine_->session().state();
    copySessionFields(out, s);
    setServerNode(out, engine_->transport(), s);
    out.presence = engine_->presence().state();
    // The own media start at their managers' idle values; their own notifications bring what they hold.
    out.screenShare = ScreenShareManager::idleState();
    out.camera = CameraManager::idleState();
    return out;
}

VoiceUiState VoiceController::base() const {
    if (pending_) return *pending_;
    if (built_) return state();
    return compose();
}

void VoiceController::put(VoiceUiState next) {
    if (!built_) {
        pending_ = std::move(next);
        return;
    }
    setState(std::move(next));
}

VoiceUiState VoiceController::build() {
    auto& engine = ref().read(voiceEngineProvider.notifier());
    built_ = false;
    pending_.reset();
    for (auto& cancel : cancels_) cancel();
    cancels_.clear();
    // The pop-out window shows the stored stream volume and mute of its user, whoever changed them.
    ref().listen(preferences::settingsControllerProvider, [this](const preferences::SettingsState* previous,
                                                                 const preferences::SettingsState& next) {
        if (built_ && previous && !(previous->participantAudioSettings == next.participantAudioSettings))
            pushPopoutState();
    });
    if (!engine.ready()) {
        // A container whose voice engine could not start (no gateway): no session, only the own
        // microphone and sound flags, kept here.
        engine_ = nullptr;
        built_ = true;
        vlog().warning(QStringLiteral("voice.controller no voice engine: own flags only"));
        return {};
    }
    engine_ = &engine;
    // The gate checks its capture against the recording devices the system lists.
    if (auto deps = ref().read(audioDeviceDepsProvider); deps && deps->enumerate)
        engine.micGate().setInputDevices([deps] { return recordingDevicesOf(deps); });
    state::ProviderContainer* graph = &ref().container();
    const auto alive = aliveToken();
    VoiceSession& session = engine.session();
    VoiceGatewayAdapter& gateway = engine.gateway();

    session.setHooks({
        .micGate = &engine.micGate(),
        .playSound =
            [this, alive](VoiceSessionSound sound) {
                if (!alive || holdMuting_) return;
                switch (sound) {
                    case VoiceSessionSound::join:
                        play(int(AppSoundEvent::voiceJoin));
                        break;
                    case VoiceSessionSound::leave:
                        play(int(AppSoundEvent::voiceLeave));
                        break;
                    case VoiceSessionSound::muteOn:
                        play(int(AppSoundEvent::micMute));
                        break;
                    case VoiceSessionSound::muteOff:
                        play(int(AppSoundEvent::micUnmute));
                        break;
                    case VoiceSessionSound::deafenOn:
                        play(int(AppSoundEvent::deafen));
                        break;
                    case VoiceSessionSound::deafenOff:
                        play(int(AppSoundEvent::undeafen));
                        break;
                    case VoiceSessionSound::streamStart:
                        play(int(AppSoundEvent::streamStart));
                        break;
                    case VoiceSessionSound::streamStop:
                        play(int(AppSoundEvent::streamStop));
                        break;
                }
            },
        .onSelfState =
            [this, alive](bool muted, bool deafened, std::optional<bool> before) {
                if (alive && !holdActive_) persistSelfState(muted, deafened, before);
            },
        // Listen-only when the user may not speak in the channel of the server whose detail is loaded.
        .listenOnlyCause = [this, alive](const QString& serverId,
                                         const QString& channelId) -> std::optional<QString> {
            if (!alive || !ref().exists(servers::serversControllerProvider)) return std::nullopt;
            const servers::DetailPtr detail = ref().read(servers::selfRightsDetailProvider);
            const auto& auth = ref().read(accounts::authControllerProvider);
            if (!detail || detail->id != serverId || !auth.user) return std::nullopt;
            const contracts::ChannelPayload* channel = nullptr;
            for (const auto& c : detail->channels)
                if (c.id == channelId) channel = &c;
            if (!channel) return std::nullopt;
            if (permissions::ChannelRights(detail.get(), auth.user->id, channel).can(QStringLiteral("speak")))
                return std::nullopt;
            return QStringLiteral("no_speak");
        },
        .beginOutgoingRing =
            [this, alive](const QString& conversationId) {
                if (alive) beginOutgoingRing(conversationId);
            },
        .onSeatRecovered =
            [this, alive](const ActiveVoiceChannel& channel, const Roster& participants) {
                if (!alive) return;
                reassertOwnMedia(channel, participants);
            },
        .readMediaPath = [&engine] { return mediaPathOf(engine.transport()); },
    });

    // The stored self state, once the settings are read.
    const auto& settings = ref().read(preferences::settingsControllerProvider);
    if (settings.hydrated)
        session.restoreSelfState(settings.voiceSelfDeafened, settings.voiceSelfMuted,
                                 settings.voiceMutedBeforeDeafen);

    cancels_.push_back(gateway.onMove([this, alive](const QString& from, const QString& to, const QString&) {
        if (alive) onMove(from, to);
    }));
    cancels_.push_back(
        gateway.onRing([this, alive](const QString& conversationId, const contracts::VoiceParticipant& from,
                                     bool video, const VoiceRingOptions& options) {
            if (alive) onRing(conversationId, from, video, options);
        }));
    cancels_.push_back(
        gateway.onRingStop([this, alive](const QString& conversationId, const QString& reason) {
            if (alive) onRingStop(conversationId, reason);
        }));
    cancels_.push_back(gateway.onCallEnded([this, alive](const QString& conversationId) {
        if (alive) onCallEnded(conversationId);
    }));
    cancels_.push_back(session.subscribe([this, alive](const VoiceSessionState& s) {
        if (alive) onSession(s);
    }));
    cancels_.push_back(engine.presence().subscribe([this, alive](const VoicePresenceState&) {
        if (alive) onPresence();
    }));
    if (VoiceTransport* transport = engine.transport())
        cancels_.push_back(transport->subscribe({.onRemoteChange = [this, alive] {
            if (alive) reconcileRemote();
        }}));
    composeOwnMedia();

    ref().listen(
        preferences::settingsControllerProvider,
        [this, graph](const preferences::SettingsState* previous, const preferences::SettingsState& next) {
            if (!engine_) return;
            if ((!previous || !previous->hydrated) && next.hydrated)
                engine_->session().restoreSelfState(next.voiceSelfDeafened, next.voiceSelfMuted,
                                                    next.voiceMutedBeforeDeafen);
            const bool capture =
                !previous || previous->voiceMode != next.voiceMode || previous->pttKey != next.pttKey ||
                !(previous->vadThreshold == next.vadThreshold) ||
                previous->vadAutoSensitivity != next.vadAutoSensitivity ||
                previous->inputDeviceId != next.inputDeviceId ||
                previous->echoCancellation != next.echoCancellation ||
                previous->noiseSuppression != next.noiseSuppression ||
                previous->autoGainControl != next.autoGainControl || previous->micVolume != next.micVolume;
            if (capture) applyCaptureSettings();
            if (!previous || previous->outputDeviceId != next.outputDeviceId) applyOutputDevice();
            if (!previous || !(previous->participantAudioSettings == next.participantAudioSettings))
                reconcileRemote();
            if (!previous || previous->outputVolume != next.outputVolume) applyParticipantAudio();
            (void)graph;
        });
    // The effective devices: a new input re-applies the capture settings, a new output moves the playout.
    ref().listen(audioDeviceServiceProvider,
                 [this](const AudioDevicesState* previous, const AudioDevicesState& next) {
                     if (!engine_) return;
                     if (!previous || previous->effectiveInputId != next.effectiveInputId)
                         applyCaptureSettings();
                     if (!previous || previous->effectiveOutputId != next.effectiveOutputId)
                         applyOutputDevice();
                 });
    // Away: voice activity holds the microphone closed; signed out: the session ends.
    ref().listen(accounts::authControllerProvider, [this](const accounts::AuthState* previous,
                                                          const accounts::AuthState& next) {
        if (!engine_) return;
        if (!previous || isIdleStatus(*previous) != isIdleStatus(next))
            engine_->micGate().setVadSuppressed(isIdleStatus(next));
        if (previous && previous->user && !next.user) {
            const state::Owner owner(aliveToken());
            state::spawnFor(owner)(teardownAfterSignOut(), QStringLiteral("voice.signOut.teardown"));
        }
    });
    engine.micGate().setVadSuppressed(isIdleStatus(ref().read(accounts::authControllerProvider)));
    cancels_.push_back(engine.micGate().onAfkSpeaking([this, alive](bool speaking) {
        if (!alive || !built_) return;
        setState(state().copyWith({.afkSpeaking = speaking}));
    }));
    // The pop-out window's messages come to this controller until it is disposed.
    popoutCommand_ = std::make_shared<std::function<void(const QString&, const QString&)>>();
    popoutOwner_ = PopoutCommandSlot::install(
        [command = std::weak_ptr(popoutCommand_)](const QString& message, const QString& argument) {
            if (auto handler = command.lock(); handler && *handler) (*handler)(message, argument);
        });
    *popoutCommand_ = [this](const QString& message, const QString& argument) {
        onPopoutMessage(message, argument);
    };
    ref().onDispose([this] {
        // Only this controller's own handler: after an account switch the new container's stays.
        PopoutCommandSlot::clear(std::exchange(popoutOwner_, 0));
        for (auto& cancel : cancels_) cancel();
        cancels_.clear();
        ringTimer_.reset();
        deafenGuardTimer_.reset();
        setRingtone(false);
        setOutgoingTone(false);
        if (engine_) engine_->session().setHooks({});
        if (share_) share_->dispose();
        if (camera_) camera_->dispose();
        share_.reset();
        camera_.reset();
        engine_ = nullptr;
    });
    applyCaptureSettings();
    applyOutputDevice();

    VoiceUiState initial = pending_ ? *pending_ : compose();
    pending_.reset();
    built_ = true;
    return initial;
}

void VoiceController::onSession(const VoiceSessionState& s) {
    VoiceUiState next = base();
    const bool connectedNow =
        s.connection == VoiceConnectionState::connected && next.connection != VoiceConnectionState::connected;
    if (!s.active) ringTimer_.reset();
    const auto identity = next.selfIdentity;
    copySessionFields(next, s);
    // The own identity stays known between rooms.
    if (!s.selfIdentity) next.selfIdentity = identity;
    setServerNode(next, engine_ ? engine_->transport() : nullptr, s);
    if (!s.active) next.outgoingRing.reset();
    // A session change (a leave, a move, a lost room) takes the focus back to the grid as a presence change
    // does, when its picture is no longer on the stage.
    dropStaleFocus(next);
    dropStaleStreams(next);
    put(std::move(next));
    if (!built_) return;
    syncPopout();
    if (connectedNow) applyOutputDevice();
    reconcileRemote();
    if (s.deafened && !wasDeafened_) {
        wasDeafened_ = true;
        scheduleDeafenGuard(QStringLiteral("deafen"));
    } else if (!s.deafened) {
        wasDeafened_ = false;
    }
    reconcileOutgoingTone();
    syncSeat();
    reportAffinitySeat(s.active);
}

// Leaving a server channel (or moving on from it) reloads the affinity scores a moment later.
void VoiceController::reportAffinitySeat(const std::optional<ActiveVoiceChannel>& active) {
    std::optional<AffinitySeat> next;
    if (active) next = AffinitySeat{.id = active->id, .call = active->kind == VoiceSurfaceKind::call};
    if (next == affinitySeat_) return;
    const std::optional<AffinitySeat> previous = std::exchange(affinitySeat_, next);
    ref().read(voiceAffinityControllerProvider.notifier()).seatChanged(previous, next);
}

// Tells the server that the user watches (or no longer watches) a member's stream in the channel or call
// the user is in, without waiting for the answer; a failure only logs.
void VoiceController::announceWatching(const QString& userId, bool watching) {
    if (!engine_ || !state().active) return;
    state::spawnFor(aliveToken())(
        [](VoiceGatewayAdapter* gateway, QString channel, QString user, bool on) -> QCoro::Task<> {
            try {
                auto sending = gateway->streamWatch(channel, user, on);
                co_await std::move(sending);
            } catch (...) {
                vlog().fine(QStringLiteral("voice.streamWatch.failed: ") +
                            state::errorText(std::current_exception()));
            }
        }(&engine_->gateway(), state().active->id, userId, watching),
        QStringLiteral("voice.streamWatch"));
}

void VoiceController::onPresence() {
    if (!engine_) return;
    VoiceUiState next = base();
    const VoicePresenceState& now = engine_->presence().state();
    // A stream watched again from its ended card: the server hears that it is watched.
    if (built_ && next.active) {
        for (const QString& userId : next.presence.endedStreamUserIds.ids()) {
            if (!now.watchedStreamUserIds.contains(userId) ||
                next.presence.watchedStreamUserIds.contains(userId))
                continue;
            announceWatching(userId, true);
        }
    }
    next.presence = now;
    dropStaleFocus(next);
    dropStaleStreams(next);
    put(std::move(next));
    if (!built_) return;
    syncPopout();
    reconcileRemote();
    reconcileOutgoingTone();
    syncSeat();
}

void VoiceController::syncSeat() {
    if (!built_) return;
    const auto seat = voiceSeatOfSelf(state(), ref().read(accounts::selfUserIdProvider));
    if (seat == lastSeat_) return;
    const auto previous = std::exchange(lastSeat_, seat);
    // The servers controller is not made for this; a later change reports from the remembered seat.
    if (!ref().exists(servers::serversControllerProvider)) return;
    const auto asServers = [](const std::optional<VoiceSeatRecord>& s) -> std::optional<servers::VoiceSeat> {
        if (!s) return std::nullopt;
        return servers::VoiceSeat{.channelId = s->channelId, .serverId = s->serverId};
    };
    ref()
        .read(servers::serversControllerProvider.notifier())
        .voiceSeatChanged(asServers(previous), asServers(seat));
}

// ---- settings into the gate and the room

void VoiceController::applyCaptureSettings() {
    if (!engine_) return;
    const auto& s = ref().read(preferences::settingsControllerProvider);
    MicGate& gate = engine_->micGate();
    MicGateIntent intent;
    intent.mode = resolveMicGateMode(s.voiceMode);
    intent.hardMuted = gate.intent().hardMuted;
    intent.pttKey = s.pttKey.isEmpty() ? std::nullopt : std::optional<QString>(s.pttKey);
    intent.vadThreshold = s.vadThreshold;
    intent.vadAutoSensitivity = s.vadAutoSensitivity;
    // The device service's effective input (the choice, else the system default); its absence falls back
    // to the choice in the settings.
    const auto effectiveInput = ref().read(audioDeviceServiceProvider).effectiveInputId;
    intent.deviceId = effectiveInput ? effectiveInput : s.inputDeviceId;
    intent.echoCancellation = s.echoCancellation;
    intent.noiseSuppression = s.noiseSuppression;
    intent.autoGainControl = s.autoGainControl;
    intent.micVolume = int(std::clamp<std::int64_t>(s.micVolume, 0, 400));
    gate.setIntent(intent);
}

void VoiceController::applyOutputDevice() {
    if (!engine_ || !engine_->transport()) return;
    const auto effectiveOutput = ref().read(audioDeviceServiceProvider).effectiveOutputId;
    const auto device = effectiveOutput ? effectiveOutput
                                        : ref().read(preferences::settingsControllerProvider).outputDeviceId;
    const auto alive = aliveToken();
    state::spawnFor(aliveToken())(
        [](VoiceController* self, VoiceTransport* transport, std::optional<QString> device,
           state::AliveToken alive) -> QCoro::Task<> {
            try {
                auto step = state::owned(alive, transport->setActiveDevices(device));
                co_await step;
            } catch (const state::OwnerGone&) {
                throw;
            } catch (...) {
            }
            self->scheduleDeafenGuard(QStringLiteral("output"));
        }(this, engine_->transport(), device, alive),
        QStringLiteral("voice.outputDevice"));
}

void VoiceController::reconcileRemote() {
    if (!engine_ || !built_) return;
    VoiceTransport* transport = engine_->transport();
    if (!transport || !transport->hasRoom()) return;
    const bool deafened = engine_->session().state().deafened;
    const auto& watched = engine_->presence().state().watchedStreamUserIds;
    const auto& settings = ref().read(preferences::settingsControllerProvider);
    const auto alive = aliveToken();
    // The user's own camera and share come back from the media server as remote participants: they are
    // shown from the local frames, never received.
    std::optional<QString> self = ref().read(accounts::selfUserIdProvider);
    if (!self)
        self = state().selfIdentity ? std::optional<QString>(voiceUserIdFromIdentity(*state().selfIdentity))
                                    : std::nullopt;
    // A popped-out stream is received by its own window, not here as well.
    const std::optional<QString> poppedOut = state().poppedOutStreamUserId;
    QSet<QString> seen;
    for (const auto& p : transport->remoteParticipants()) {
        const QString user = voiceUserIdFromIdentity(p.identity);
        const bool own = self && user == *self;
        const bool watching = watched.contains(user) && poppedOut != user;
        const auto person = settings.participantAudio(user);
        for (const auto& pub : p.publications) {
            bool wanted = false;
            if (pub.kind == RemoteTrackKind::audio) {
                seen.insert(pub.sid);
                if (!deafened && !own)
                    wanted = pub.isStreamAudio() ? watching && !person.streamMuted && person.streamVolume > 0
                                                 : wantsAudio(person);
            } else {
                // A hover preview receives the stream's picture, not its sound.
                wanted = !own && (p.identity.endsWith(QLatin1String("#camera")) || watching ||
                                  previews_.contains(user));
            }
            const bool current = pub.subscribeAllowed && pub.subscribed;
            if (wanted == current || pendingSubscriptions_.contains(pub.sid)) continue;
            pendingSubscriptions_.insert(pub.sid);
            vlog().info(QStringLiteral("voice.subscribe sid=%1 %2 want=%3")
                            .arg(pub.sid, sourceName(pub.source), wanted ? "true" : "false"));
            state::spawnFor(aliveToken())(
                [](VoiceController* self, VoiceTransport* transport, QString sid, bool wanted,
                   state::AliveToken alive) -> QCoro::Task<> {
                    try {
                        auto step = state::owned(alive, transport->setSubscribed(sid, wanted));
                        co_await step;
                        if (self->engine_ && self->engine_->transport()) {
                            bool now = false;
                            for (const auto& p : self->engine_->transport()->remoteParticipants())
                                for (const auto& pub : p.publications)
                                    if (pub.sid == sid) now = pub.subscribeAllowed && pub.subscribed;
                            vlog().fine(QStringLiteral("voice.subscribe.done sid=%1 subscribed=%2")
                                            .arg(sid, now ? "true" : "false"));
                        }
                    } catch (const state::OwnerGone&) {
                        throw;
                    } catch (...) {
                        vlog().warning(QStringLiteral("voice.subscribe.failed sid=%1 want=%2: %3")
                                           .arg(sid, wanted ? "true" : "false",
                                                state::errorText(std::current_exception())));
                    }
                    self->pendingSubscriptions_.remove(sid);
                }(this, transport, pub.sid, wanted, alive),
                QStringLiteral("voice.subscribe"));
        }
    }
    for (auto it = pushedVolumes_.begin(); it != pushedVolumes_.end();) {
        if (!seen.contains(it->first))
            it = pushedVolumes_.erase(it);
        else
            ++it;
    }
    applyParticipantAudio();
}

void VoiceController::applyParticipantAudio() {
    if (!engine_ || !built_) return;
    VoiceTransport* transport = engine_->transport();
    if (!transport || !transport->hasRoom()) return;
    const auto& settings = ref().read(preferences::settingsControllerProvider);
    const auto alive = aliveToken();
    const auto remote = transport->remoteParticipants();
    // Publications that share one media track are named in the log with their count.
    QHash<QString, int> perTrack;
    for (const auto& p : remote)
        for (const auto& pub : p.publications)
            if (pub.kind == RemoteTrackKind::audio && pub.trackId) ++perTrack[*pub.trackId];
    for (const auto& p : remote) {
        const QString user = voiceUserIdFromIdentity(p.identity);
        const auto person = settings.participantAudio(user);
        for (const auto& pub : p.publications) {
            if (pub.kind != RemoteTrackKind::audio || !pub.trackId) continue;
            const double volume = trackVolumeFor(person, pub.isStreamAudio(), settings.outputVolume);
            // Unchanged for the same received track: not pushed again. A track received anew (another
            // room, a resubscription) plays at the player's own volume until it is told.
            const auto known = pushedVolumes_.find(pub.sid);
            if (known != pushedVolumes_.end() && known->second.track == pub.trackInstance &&
                known->second.volume == volume)
                continue;
            pushedVolumes_[pub.sid] = {.track = pub.trackInstance, .volume = volume};
            const QString line =
                QStringLiteral("voice.audio.apply user=%1 sid=%2 mst=%3#%4 mid=%5 ids=%6 %7 volume=%8")
                    .arg(user, pub.sid, *pub.trackId, QString::number(pub.trackInstance, 16),
                         pub.mid.value_or(QStringLiteral("-")))
                    .arg(perTrack.value(*pub.trackId, 1))
                    .arg(pub.isStreamAudio() ? QStringLiteral("stream") : QStringLiteral("mic"),
                         QString::number(volume, 'f', 2));
            state::spawnFor(aliveToken())(
                [](VoiceController* self, VoiceTransport* transport, QString line, QString sid,
                   std::uint64_t track, double volume, state::AliveToken alive) -> QCoro::Task<> {
                    try {
                        auto step = state::owned(alive, transport->setTrackVolume(sid, volume));
                        co_await step;
                        vlog().info(line + QStringLiteral(" ok"));
                    } catch (const state::OwnerGone&) {
                        throw;
                    } catch (...) {
                        // Forgotten only while it still names the track this push was for, so the next
                        // pass pushes again; a newer track's entry stays.
                        if (const auto entry = self->pushedVolumes_.find(sid);
                            entry != self->pushedVolumes_.end() && entry->second.track == track)
                            self->pushedVolumes_.erase(entry);
                        vlog().warning(line + QStringLiteral(" error=") +
                                       state::errorText(std::current_exception()));
                    }
                }(this, transport, line, pub.sid, pub.trackInstance, volume, alive),
                QStringLiteral("voice.audio"));
        }
    }
}

void VoiceController::scheduleDeafenGuard(QString reason) {
    if (!engine_ || !engine_->session().state().deafened) return;
    // The last reason wins.
    deafenGuardReason_ = std::move(reason);
    if (!deafenGuardTimer_)
        deafenGuardTimer_ = ref().read(state::clockProvider)->createTimer([this] {
            const state::Owner owner(aliveToken());
            state::spawnFor(owner)(guardDeafen(deafenGuardReason_), QStringLiteral("voice.deafen.guard"));
        });
    deafenGuardTimer_->start(deafenGuardDelay);
}

QCoro::Task<> VoiceController::guardDeafen(QString reason) {
    if (!engine_ || !engine_->session().state().deafened) co_return;
    VoiceTransport* transport = engine_->transport();
    if (!transport || !transport->hasRoom()) co_return;
    int live = 0;
    try {
        auto silence = state::owned(aliveToken(), transport->silenceRemoteAudio());
        live = co_await silence;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        vlog().fine(QStringLiteral("voice.deafen.guard.failed: ") +
                    state::errorText(std::current_exception()));
        co_return;
    }
    if (!engine_) co_return;
    int subscribed = 0;
    if (VoiceTransport* now = engine_->transport())
        for (const auto& p : now->remoteParticipants())
            for (const auto& pub : p.publications)
                if (pub.kind == RemoteTrackKind::audio && pub.subscribeAllowed && pub.subscribed)
                    ++subscribed;
    pushedVolumes_.clear();
    vlog().info(
        QStringLiteral("voice.deafen.guard %1 live=%2 subscribed=%3").arg(reason).arg(live).arg(subscribed));
    if (!engine_->session().state().deafened) applyParticipantAudio();
}

// ---- commands

QCoro::Task<bool> VoiceController::micAllowedOrMuted() {
    auto asking = state::owned(aliveToken(), ensureMicPermission());
    const bool granted = co_await asking;
    if (!engine_) co_return false;
    if (!granted) {
        // The join goes on, muted, and the user sees why until the session's next word.
        engine_->session().muteForMissingMicrophone();
        setState(state().copyWith({.error = micDeniedError()}));
    }
    co_return true;
}

QCoro::Task<> VoiceController::joinChannel(QString channelId, QString channelName) {
    auto join = tryJoinChannel(std::move(channelId), std::move(channelName));
    co_await std::move(join);
}

void VoiceController::closeMicOnJoin(QString channelId) {
    micClosedFor_ = std::move(channelId);
}

QCoro::Task<std::optional<QString>> VoiceController::tryJoinChannel(QString channelId, QString channelName) {
    const bool closeMic = std::exchange(micClosedFor_, std::nullopt) == channelId;
    if (!engine_) co_return QStringLiteral("voice_unavailable");
    try {
        auto checking = micAllowedOrMuted();
        if (!co_await std::move(checking)) co_return QStringLiteral("microphone_blocked");
        if (!engine_) co_return QStringLiteral("voice_unavailable");
        if (closeMic && !engine_->session().state().muted) {
            vlog().info(QStringLiteral("voice.join.micClosed"));
            auto closing = state::owned(aliveToken(), engine_->session().setMuted(true));
            co_await closing;
            if (!engine_) co_return QStringLiteral("voice_unavailable");
        }
        auto join = state::owned(aliveToken(), engine_->session().joinChannel(channelId, channelName));
        co_await join;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        const QString why = state::errorText(std::current_exception());
        vlog().warning(QStringLiteral("voice.join.failed: ") + why);
        co_return why.isEmpty() ? QStringLiteral("join_failed") : why;
    }
    co_return std::nullopt;
}

QCoro::Task<> VoiceController::leave() {
    if (!engine_) {
        VoiceUiState next = state();
        next.active.reset();
        next.ownStreamShown = false;
        next.phase = VoiceSessionPhase::idle;
        next.connection = VoiceConnectionState::idle;
        setState(std::move(next));
        co_return;
    }
    auto step = state::owned(aliveToken(), engine_->session().leaveChannel());
    co_await step;
    // The state follows the session again, also where something else had put it elsewhere.
    if (engine_) onSession(engine_->session().state());
}

void VoiceController::leaveChannel() {
    state::spawnFor(aliveToken())(leave(), QStringLiteral("voice.leave"));
}

QCoro::Task<> VoiceController::leaveForExit() {
    if (!engine_) co_return;
    auto step = engine_->session().leaveChannel(true);
    try {
        co_await std::move(step);
    } catch (const state::OwnerGone&) {
        // The session (or its account) went during the leave: nothing is left to leave, and the quit that
        // waits for this goes on at once.
    }
}

QCoro::Task<> VoiceController::toggleMuteTask() {
    if (!engine_) {
        VoiceUiState next = state();
        if (next.deafened) co_return;
        next.muted = !next.muted;
        setState(std::move(next));
        co_return;
    }
    if (holdActive_) {
        vlog().info(QStringLiteral("voice.toggleMute.refused voiceNoteHold"));
        co_return;
    }
    const VoiceUiState s = state();
    if (s.listenOnly) {
        VoiceUiState next = s;
        next.error =
            contracts::VoiceError{VoiceErrorKind::listenOnly, s.listenOnlyReason.value_or(QString())};
        setState(std::move(next));
        co_return;
    }
    if (s.muted && s.active && s.micCapture == MicCaptureState::failed) {
        auto asking = state::owned(aliveToken(), ensureMicPermission());
        const bool granted = co_await asking;
        if (!engine_) co_return;
        if (!granted) {
            setState(state().copyWith({.error = micDeniedError()}));
            co_return;
        }
        auto retry = state::owned(aliveToken(), engine_->session().retryMicrophone());
        co_await retry;
        if (!engine_) co_return;
    }
    const bool muted = engine_->session().state().muted;
    auto step = engine_->session().setMuted(!muted);
    co_await std::move(step);
}

void VoiceController::toggleMute() {
    state::spawnFor(aliveToken())(toggleMuteTask(), QStringLiteral("voice.toggleMute"));
}

QCoro::Task<> VoiceController::setSelfMuted(bool muted) {
    if (!engine_) co_return;
    if (holdActive_) {
        vlog().info(QStringLiteral("voice.setSelfMuted.refused voiceNoteHold"));
        co_return;
    }
    auto step = engine_->session().setMuted(muted);
    co_await std::move(step);
}

QCoro::Task<> VoiceController::setSelfDeafened(bool deafened) {
    if (!engine_) {
        // Deafening mutes; undeafening gives back the mute from before.
        VoiceUiState next = state();
        if (next.deafened == deafened) co_return;
        if (deafened) localMutedBeforeDeafen_ = next.muted;
        next.deafened = deafened;
        next.muted = deafened ? true : localMutedBeforeDeafen_;
        setState(std::move(next));
        co_return;
    }
    VoiceSession& session = engine_->session();
    if (!deafened && session.state().deafened && holdActive_) {
        // During a voice-note hold the user stays muted; the hold's end gives the microphone back.
        const bool before = session.mutedBeforeDeafen().value_or(session.state().muted);
        if (!before) holdMuted_ = true;
        auto step = state::owned(aliveToken(), session.setDeafened(false, !before));
        co_await step;
        co_return;
    }
    auto step = state::owned(aliveToken(), session.setDeafened(deafened));
    co_await step;
}

void VoiceController::toggleDeafen() {
    state::spawnFor(aliveToken())(setSelfDeafened(!state().deafened), QStringLiteral("voice.toggleDeafen"));
}

QCoro::Task<> VoiceController::handleLeaveHotkey() {
    if (!state().active) co_return;
    auto step = leave();
    co_await std::move(step);
}

QCoro::Task<> VoiceController::handleDeafenHotkey() {
    if (!state().active) co_return;
    auto step = setSelfDeafened(!state().deafened);
    co_await std::move(step);
}

void VoiceController::setAfk(bool afk) {
    auto& auth = ref().read(accounts::authControllerProvider.notifier());
    state::spawnFor(aliveToken())(
        auth.setManualStatus(afk ? QStringLiteral("idle") : QStringLiteral("online")),
        QStringLiteral("voice.setAfk"));
}

void VoiceController::handleAfkHotkey() {
    setAfk(!isIdleStatus(ref().read(accounts::authControllerProvider)));
}

void VoiceController::dismissError() {
    setState(state().copyWith({.clearError = true}));
    if (engine_) engine_->session().dismissError();
}

void VoiceController::handleGlobalKeyDown(const QString& code, int heldModifiers) {
    if (engine_) engine_->micGate().handleGlobalKeyDown(code, heldModifiers);
}
void VoiceController::handleGlobalKeyUp(const QString& code) {
    if (engine_) engine_->micGate().handleGlobalKeyUp(code);
}
void VoiceController::handlePointerDown(int button, int heldModifiers) {
    if (engine_) engine_->micGate().handlePointerDown(button, heldModifiers);
}
void VoiceController::handlePointerUp(int button) {
    if (engine_) engine_->micGate().handlePointerUp(button);
}
void VoiceController::releasePttIfHeld() {
    if (engine_) engine_->micGate().releasePttIfHeld();
}
void VoiceController::setPttPressed(bool pressed) {
    if (engine_) engine_->micGate().setPttPressed(pressed);
}

void VoiceController::syncServerPresence(const std::vector<QString>& serverIds) {
    if (!engine_) return;
    engine_->session().syncServerSnapshots(serverIds);
}

void VoiceController::addSignOutStep(QString name, TeardownStep step) {
    signOutSteps_.emplace_back(std::move(name), std::move(step));
}

QCoro::Task<> VoiceController::teardownAfterSignOut() {
    vlog().info(QStringLiteral("voice.signOut.teardown"));
    std::vector<std::pair<QString, TeardownStep>> steps = signOutSteps_;
    steps.emplace_back(QStringLiteral("leave"), [this] { return leave(); });
    int failed = 0;
    for (auto& [name, step] : steps) {
        try {
            auto running = state::owned(aliveToken(), step());
            co_await running;
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            ++failed;
            vlog().warning(QStringLiteral("voice.signOut.teardown failed: ") + name + QStringLiteral(": ") +
                           state::errorText(std::current_exception()));
        }
    }
    vlog().info(QStringLiteral("voice.signOut.teardown done failed=%1").arg(failed));
}

void VoiceController::onPopoutCommand(std::function<void(const QString&, const QString&)> handler) {
    if (popoutCommand_) *popoutCommand_ = std::move(handler);
}

void VoiceController::onMove(const QString& from, const QString& to) {
    const auto& s = state();
    // The session may already be on its way into the new channel when this runs.
    if (!s.active || (s.active->id != from && s.active->id != to)) return;
    const auto& view = ref().read(view::viewControllerProvider);
    if (view.view != view::AppView::server) return;
    if (const auto next = viewAfterMove(from, to, view.channelId))
        ref().read(view::viewControllerProvider.notifier()).selectChannel(*next);
}

// ---- direct calls

QCoro::Task<> VoiceController::startDmCall(QString conversationId, QString title, bool video) {
    if (!engine_) co_return;
    try {
        auto checking = micAllowedOrMuted();
        if (!co_await std::move(checking)) co_return;
        auto join =
            state::owned(aliveToken(), engine_->session().joinCall(conversationId, title, false, video));
        co_await join;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        const QString text = state::errorText(std::current_exception());
        vlog().warning(QStringLiteral("voice.callStart.failed: ") + text);
        const QString lower = text.toLower();
        std::optional<VoiceErrorKind> kind;
        if (lower.contains(QLatin1String("restricts who can video call")))
            kind = VoiceErrorKind::videoCallRestricted;
        else if (lower.contains(QLatin1String("restricts who can")) ||
                 lower.contains(QLatin1String("recipient_deleted")) ||
                 lower.contains(QLatin1String("service_chat")) ||
                 lower.contains(QLatin1String("not accepting")))
            kind = VoiceErrorKind::callRestricted;
        if (kind) {
            setState(state().copyWith({.error = contracts::VoiceError{*kind, text}}));
        }
        co_return;
    }
    reconcileOutgoingTone();
    if (video) {
        auto camera = cameraOnForCall();
        co_await std::move(camera);
    }
}

// A video call's camera: on once the call is joined (the toggle asks for the permission).
QCoro::Task<> VoiceController::cameraOnForCall() {
    if (!camera_ || camera_->state().enabled) co_return;
    const auto& s = state();
    if (!s.active || s.active->kind != VoiceSurfaceKind::call) co_return;
    auto toggling = toggleCamera();
    co_await std::move(toggling);
}

QCoro::Task<> VoiceController::acceptIncomingCall(bool video) {
    if (!engine_ || !state().incomingCall) co_return;
    const IncomingCall call = *state().incomingCall;
    setState(state().copyWith({.clearIncomingCall = true}));
    ref().read(systemRingProvider)->ringTakenInApp();
    setRingtone(false);
    try {
        auto checking = micAllowedOrMuted();
        if (!co_await std::move(checking)) co_return;
        auto join = state::owned(
            aliveToken(), engine_->session().joinCall(call.conversationId,
                                                      call.displayName.value_or(call.userId), true, video));
        co_await join;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        vlog().warning(QStringLiteral("voice.callAccept.failed: ") +
                       state::errorText(std::current_exception()));
        co_return;
    }
    if (!video) co_return;
    auto camera = cameraOnForCall();
    co_await std::move(camera);
}

QCoro::Task<> VoiceController::declineIncomingCall() {
    if (!engine_ || !state().incomingCall) co_return;
    const IncomingCall call = *state().incomingCall;
    setState(state().copyWith({.clearIncomingCall = true}));
    ref().read(systemRingProvider)->ringTakenInApp();
    setRingtone(false);
    try {
        auto decline =
            state::owned(aliveToken(), ref().read(net::voiceOpsProvider).callDecline(call.conversationId));
        co_await decline;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        vlog().warning(QStringLiteral("voice.callDecline.failed: ") +
                       state::errorText(std::current_exception()));
    }
}

QCoro::Task<> VoiceController::ringAgain() {
    if (!engine_) co_return;
    const auto surface = state().active;
    if (!surface || surface->kind != VoiceSurfaceKind::call) co_return;
    try {
        auto ring = state::owned(aliveToken(), engine_->gateway().callRingAgain(surface->id));
        co_await ring;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        vlog().warning(QStringLiteral("voice.ringAgain.failed: ") +
                       state::errorText(std::current_exception()));
        co_return;
    }
    beginOutgoingRing(surface->id);
}

QCoro::Task<> VoiceController::refreshCallRoster() {
    if (!engine_) co_return;
    const auto surface = state().active;
    if (!surface || surface->kind != VoiceSurfaceKind::call) co_return;
    const auto alive = aliveToken();
    VoiceEngine* engine = engine_;
    try {
        auto info = state::owned(alive, engine->gateway().callInfo(surface->id));
        const std::vector<contracts::VoiceParticipant> listed = co_await info;
        if (engine_ != engine) co_return;
        const auto now = state().active;
        if (listed.empty() || !now || now->id != surface->id || now->kind != VoiceSurfaceKind::call)
            co_return;
        engine->presence().replaceChannel(surface->id, Roster(listed));
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        vlog().warning(QStringLiteral("voice.callRoster.refresh.failed: ") +
                       state::errorText(std::current_exception()));
    }
}

void VoiceController::beginOutgoingRing(const QString& conversationId) {
    ringTimer_.reset();
    put(base().copyWith({.outgoingRing = OutgoingRingState::ringing}));
    ringTimer_ = ref().read(state::clockProvider)->createTimer([this, conversationId] {
        const auto& s = state();
        if (s.outgoingRing != OutgoingRingState::ringing || !s.active || s.active->id != conversationId)
            return;
        vlog().info(QStringLiteral("voice.call.ring.clientTimeout ") + conversationId);
        VoiceUiState next = s;
        next.outgoingRing = OutgoingRingState::noAnswer;
        setState(std::move(next));
        reconcileOutgoingTone();
    });
    ringTimer_->start(std::chrono::duration_cast<std::chrono::milliseconds>(outgoingRingTimeout));
    if (built_) reconcileOutgoingTone();
}

void VoiceController::clearOutgoingRing() {
    ringTimer_.reset();
    if (!state().outgoingRing) return;
    setState(state().copyWith({.clearOutgoingRing = true}));
}

void VoiceController::reconcileOutgoingTone() {
    if (!built_) return;
    const auto& s = state();
    const bool inCall = s.active && s.active->kind == VoiceSurfaceKind::call &&
                        (s.phase == VoiceSessionPhase::joined || s.phase == VoiceSessionPhase::switching);
    const std::size_t count = s.activeRoster().size();
    if (inCall && count >= 2 && s.outgoingRing) clearOutgoingRing();
    if (inCall && count <= 1 && state().outgoingRing == OutgoingRingState::ringing) {
        setOutgoingTone(true);
        return;
    }
    setOutgoingTone(false);
}

void VoiceController::onRing(const QString& conversationId, const contracts::VoiceParticipant& from,
                             bool video, const VoiceRingOptions& options) {
    if (state().active && state().active->id == conversationId) return;
    const auto& ringId = options.ringId;
    IncomingCall call{.conversationId = conversationId,
                      .userId = from.userId,
                      .displayName = from.displayName,
                      .avatarId = from.avatarId,
                      .discriminator = from.discriminator == QLatin1String("0000")
                                           ? std::nullopt
                                           : std::optional<QString>(from.discriminator),
                      .video = video,
                      .ringId = ringId};
    // A system call screen may take the ring; when it does not show it in time it rings here after all.
    const auto alive = aliveToken();
    auto fallback = [this, alive, call] {
        if (alive) ringFromSystem(call);
    };
    if (!ref().read(systemRingProvider)->deferRing(conversationId, options.callKit, std::move(fallback)))
        ringFromSystem(std::move(call));
}

void VoiceController::ringFromSystem(IncomingCall call) {
    const auto& s = state();
    if (s.active && s.active->id == call.conversationId) return;
    if (s.incomingCall && s.incomingCall->conversationId == call.conversationId &&
        (!call.ringId || call.ringId == s.incomingCall->ringId))
        return;
    VoiceUiState next = s;
    next.incomingCall = std::move(call);
    setState(std::move(next));
    setRingtone(true);
}

void VoiceController::onRingStop(const QString& conversationId, const QString& reason) {
    ref().read(systemRingProvider)->ringStopped(conversationId, reason);
    if (state().active && state().active->id == conversationId && state().outgoingRing) {
        if (reason == QLatin1String("declined") || reason == QLatin1String("timeout")) {
            ringTimer_.reset();
            setState(state().copyWith({.outgoingRing = reason == QLatin1String("declined")
                                                           ? OutgoingRingState::declined
                                                           : OutgoingRingState::noAnswer}));
        } else {
            clearOutgoingRing();
        }
    }
    setOutgoingTone(false);
    if (state().incomingCall && state().incomingCall->conversationId == conversationId) {
        setState(state().copyWith({.clearIncomingCall = true}));
        setRingtone(false);
    }
}

void VoiceController::onCallEnded(const QString& conversationId) {
    ref().read(systemRingProvider)->callEnded(conversationId);
    if (state().incomingCall && state().incomingCall->conversationId == conversationId) {
        setState(state().copyWith({.clearIncomingCall = true}));
        setRingtone(false);
    }
    if (state().active && state().active->id == conversationId &&
        state().active->kind == VoiceSurfaceKind::call) {
        clearOutgoingRing();
        setOutgoingTone(false);
        // On a later turn: after the sounds of the session's own stand-down on this event.
        QTimer::singleShot(0, [this, alive = aliveToken()] {
            if (alive) play(int(AppSoundEvent::callEnd));
        });
        // The session stands down on the same event (it listens to the adapter itself).
    }
}

// ---- sounds and attention

void VoiceController::play(int soundEvent) {
    if (holdMuting_) return;
    if (auto player = ref().read(media::appSoundPlayerProvider))
        player->play(static_cast<AppSoundEvent>(soundEvent));
}

// A looping interface sound that follows the last wish: started once while wanted, stopped when not. A
// start that gives no sound (sounds off or muted, a file that does not open) still counts as playing, so it
// is not asked for again while the wish stays on; the next wish off clears it.
class LoopedTone {
public:
    using Start = std::function<std::shared_ptr<media::LoopingSoundHandle>(AppSoundEvent)>;
    LoopedTone(AppSoundEvent event, QString name, Start start)
        : event_(event), name_(std::move(name)), start_(std::move(start)) {}
    ~LoopedTone() {
        if (auto handle = std::exchange(handle_, nullptr)) handle->stop();
    }
    LoopedTone(const LoopedTone&) = delete;
    LoopedTone& operator=(const LoopedTone&) = delete;

    void want(bool on) {
        if (on != wanted_)
            vlog().fine(QStringLiteral("sound.tone.AppSoundEvent.%1 want=%2")
                            .arg(name_, on ? QStringLiteral("true") : QStringLiteral("false")));
        wanted_ = on;
        try {
            settle();
        } catch (...) {
            vlog().warning(QStringLiteral("sound.tone.AppSoundEvent.") + name_ + QStringLiteral(": ") +
                           state::errorText(std::current_exception()));
        }
    }
    bool playing() const { return playing_; }

private:
    void settle() {
        if (wanted_ == playing_) return;
        if (wanted_) {
            playing_ = true;
            handle_ = start_ ? start_(event_) : nullptr;
            return;
        }
        playing_ = false;
        if (auto handle = std::exchange(handle_, nullptr)) handle->stop();
    }

    AppSoundEvent event_;
    QString name_;
    Start start_;
    std::shared_ptr<media::LoopingSoundHandle> handle_;
    bool playing_ = false;
    bool wanted_ = false;
};

void VoiceController::setOutgoingTone(bool on) {
    // Made on first use.
    if (!outgoingTone_) {
        if (!on) return;
        outgoingTone_ = std::make_shared<LoopedTone>(
            AppSoundEvent::callOutgoing, QStringLiteral("callOutgoing"), [this](AppSoundEvent event) {
                const auto player = ref().read(media::appSoundPlayerProvider);
                return player ? player->playLoop(event) : nullptr;
            });
    }
    std::static_pointer_cast<LoopedTone>(outgoingTone_)->want(on);
}

// A buzz every 2 s while a call rings for the user, the first at once. This desktop program has no
// vibration motor: its buzz does nothing.
class RingBuzz {
public:
    static constexpr std::chrono::seconds period{2};
    RingBuzz(state::Clock& clock, std::function<void()> buzz) : clock_(clock), buzz_(std::move(buzz)) {}
    void want(bool on) {
        if (on == bool(timer_)) return;
        if (!on) {
            timer_.reset();
            return;
        }
        fire();
        timer_ = clock_.createTimer([this] { fire(); });
        timer_->start(std::chrono::duration_cast<std::chrono::milliseconds>(period), true);
    }

private:
    void fire() {
        try {
            if (buzz_) buzz_();
        } catch (...) {
            vlog().fine(QStringLiteral("voice.ring.buzz: ") + state::errorText(std::current_exception()));
        }
    }
    state::Clock& clock_;
    std::function<void()> buzz_;
    std::unique_ptr<state::ClockTimer> timer_;
};

// What rings for an incoming call: the buzz and the ringtone.
struct Ringing {
    Ringing(state::Clock& clock, LoopedTone::Start start)
        : buzz(clock, [] {}),
          tone(AppSoundEvent::callIncoming, QStringLiteral("callIncoming"), std::move(start)) {}
    RingBuzz buzz;
    LoopedTone tone;
};

void VoiceController::setRingtone(bool on) {
    if (!ringtone_) {
        if (!on) return;
        ringtone_ = std::make_shared<Ringing>(*ref().read(state::clockProvider), [this](AppSoundEvent event) {
            const auto player = ref().read(media::appSoundPlayerProvider);
            return player ? player->playLoop(event) : nullptr;
        });
    }
    auto& ringing = *std::static_pointer_cast<Ringing>(ringtone_);
    ringing.buzz.want(on);
    ringing.tone.want(on);
}

void VoiceController::persistSelfState(bool muted, bool deafened, std::optional<bool> mutedBeforeDeafen) {
    ref()
        .read(preferences::settingsControllerProvider.notifier())
        .setVoiceSelfState(deafened, muted, mutedBeforeDeafen);
}

// ---- the voice-note hold

QCoro::Task<> VoiceController::beginVoiceNoteHold() {
    if (!engine_ || holdActive_) co_return;
    holdActive_ = true;
    { setState(state().copyWith({.recordingVoiceNote = true})); }
    vlog().info(QStringLiteral("voice.voiceNoteHold on muted=%1 active=%2")
                    .arg(state().muted ? "true" : "false", state().active ? "true" : "false"));
    if (engine_->session().state().muted) co_return;
    holdMuted_ = true;
    // Only the mute this call makes is silent: the flag goes as soon as the call returns (its sound plays
    // before that), so no other sound is lost while the gateway is told.
    holdMuting_ = true;
    auto step = engine_->session().setMuted(true);
    holdMuting_ = false;
    co_await std::move(step);
}

QCoro::Task<> VoiceController::endVoiceNoteHold() {
    if (!engine_ || !holdActive_) co_return;
    holdActive_ = false;
    { setState(state().copyWith({.recordingVoiceNote = false})); }
    vlog().info(QStringLiteral("voice.voiceNoteHold off"));
    const bool mutedByHold = std::exchange(holdMuted_, false);
    VoiceSession& session = engine_->session();
    if (!mutedByHold) {
        persistSelfState(session.state().muted, session.state().deafened, session.mutedBeforeDeafen());
        co_return;
    }
    if (session.state().deafened) {
        persistSelfState(true, true, false);
        co_return;
    }
    if (!session.state().muted) co_return;
    holdMuting_ = true;
    auto step = session.setMuted(false);
    holdMuting_ = false;
    co_await std::move(step);
}

}  // namespace talemo::voice

// ---- own media: screen share and camera

namespace talemo::voice {

namespace {

// A camera operation for a channel that is no longer the active one.
class CameraSessionGone : public std::runtime_error {
public:
    explicit CameraSessionGone(const QString& channelId)
        : std::runtime_error(("CameraSessionGone(" + channelId + ")").toStdString()) {}
};

bool isCallSurface(const VoiceUiState& s) {
    return s.active && s.active->kind == VoiceSurfaceKind::call;
}

}  // namespace

void VoiceController::composeOwnMedia() {
    const auto alive = aliveToken();
    state::Clock* clock = ref().read(state::clockProvider);
    const auto factory = ref().read(ownMediaClientFactoryProvider);
    std::shared_ptr<OwnMediaClient> client = factory ? factory(engine_->transport()) : nullptr;
    if (!client) {
        vlog().info(QStringLiteral("voice.ownMedia.none: no media client"));
        return;
    }
    const auto ops = [this] { return ref().read(net::voiceOpsProvider); };
    share_ = std::make_unique<ScreenShareManager>(
        [this, alive] {
            if (!alive) return;
            put(base().copyWith({.error = contracts::VoiceError{VoiceErrorKind::shareSourceClosed,
                                                                QStringLiteral("Shared window closed")}}));
        },
        [this, ops](QString channelId, std::optional<QString> sourceType, std::optional<QString> title,
                    bool resume) -> QCoro::Task<contracts::VoiceStreamState> {
            if (isCallSurface(base())) return ops().callStreamStart(channelId, sourceType, title);
            return ops().voiceStreamStart(channelId, resume, sourceType, title);
        },
        [this, ops](QString channelId) -> QCoro::Task<> {
            if (isCallSurface(base())) return ops().callStreamStop(channelId);
            return ops().voiceStreamStop(channelId);
        },
        [this, ops](QString channelId) -> QCoro::Task<contracts::VoiceStreamPublisherToken> {
            if (isCallSurface(base())) return ops().callStreamPublisherToken(channelId);
            return ops().voiceStreamPublisherToken(channelId);
        },
        client, clock);
    // The camera's token and video-on go to the active channel only; video-off follows the active surface.
    const auto endpointFor = [this](const QString& channelId) {
        const VoiceUiState s = base();
        const auto active = s.active ? std::optional<QString>(s.active->id) : std::nullopt;
        const auto endpoint = cameraTokenEndpoint(active, isCallSurface(s), channelId);
        if (!endpoint) throw CameraSessionGone(channelId);
        return *endpoint;
    };
    camera_ = std::make_unique<CameraManager>(
        [this, ops, endpointFor](QString channelId, bool videoOn) -> QCoro::Task<> {
            const bool call =
                videoOn ? endpointFor(channelId) == CameraTokenEndpoint::call : isCallSurface(base());
            if (call) return ops().callVideo(channelId, videoOn);
            return ops().voiceVideo(channelId, videoOn);
        },
        [ops, endpointFor](QString channelId) -> QCoro::Task<contracts::VoiceStreamPublisherToken> {
            if (endpointFor(channelId) == CameraTokenEndpoint::call)
                return ops().callCameraPublisherToken(channelId);
            return ops().voiceCameraPublisherToken(channelId);
        },
        client, clock);
    cancels_.push_back(share_->subscribe([this, alive](const ScreenShareState& share) {
        if (!alive) return;
        put(base().copyWith({.screenShare = share}));
    }));
    cancels_.push_back(camera_->subscribe([this, alive](const CameraState& camera) {
        if (!alive) return;
        put(base().copyWith({.camera = camera}));
    }));
    // Signed out: the stream pop-out closes, then the share and the camera stop with their gateway signals,
    // all before the leave.
    addSignOutStep(QStringLiteral("streamPopout"), [this] { return closeStreamPopout(); });
    addSignOutStep(QStringLiteral("screenShare"), [this] { return stopScreenShare(); });
    addSignOutStep(QStringLiteral("camera"), [this] { return camera_->stop(); });
    // The own media belong to the room the user is in: when it is released (leave, switch, stand-down)
    // both connections go without gateway signals.
    cancels_.push_back(engine_->session().subscribe([this, alive](const VoiceSessionState& s) {
        if (!alive) return;
        const auto now = s.active ? std::optional<QString>(s.active->id) : std::nullopt;
        if (ownMediaChannel_ && ownMediaChannel_ != now) releaseOwnMedia();
        ownMediaChannel_ = now;
    }));
}

void VoiceController::releaseOwnMedia() {
    if (share_ && (share_->state().live || share_->activeSource())) {
        vlog().info(QStringLiteral("voice.ownMedia.release share"));
    }
    const auto alive = aliveToken();
    auto release = [](ScreenShareManager* share, CameraManager* camera,
                      state::AliveToken alive) -> QCoro::Task<> {
        if (share) {
            auto down = state::owned(alive, share->stopLocal());
            co_await down;
        }
        if (camera) {
            auto down = camera->stopLocal();
            co_await down;
        }
    };
    state::spawnFor(aliveToken())(release(share_.get(), camera_.get(), alive),
                                  QStringLiteral("voice.ownMedia.release"));
}

QCoro::Task<> VoiceController::startScreenShare(ScreenShareSource source) {
    if (!engine_ || !share_) co_return;
    const VoiceUiState s = base();
    VoiceTransport* transport = engine_->transport();
    if (!transport || !transport->hasRoom() || !s.active ||
        (s.phase != VoiceSessionPhase::joined && s.phase != VoiceSessionPhase::switching))
        co_return;
    if (guestStreamCapped()) {
        source.quality = buildScreenShareQuality(ScreenSharePreset::p720, 15);
    }
    const auto& settings = ref().read(preferences::settingsControllerProvider);
    const QString codec = settings.screenShareCodec;
    const bool sendAudio = settings.screenShareAudio;
    vlog().info(QStringLiteral("voice.screenShare.start: codec=") + codec + QStringLiteral(" sendAudio=") +
                (sendAudio ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(" quality=") +
                source.quality.label() + u'@' + QString::number(source.quality.frameRate) +
                QStringLiteral(" maxBitrate=") + QString::number(source.quality.maxBitrate));
    try {
        auto starting = state::owned(aliveToken(), share_->start(s.active->id, source, sendAudio, codec));
        const auto started = co_await starting;
        if (started) play(int(AppSoundEvent::streamStart));
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        const QString text = state::errorText(std::current_exception());
        vlog().warning(QStringLiteral("voice.startScreenShare.failed: ") + text);
        put(base().copyWith({.error = contracts::VoiceError{VoiceErrorKind::shareFailed, text}}));
    }
}

QCoro::Task<> VoiceController::stopScreenShare() {
    if (!share_) co_return;
    const bool live = share_->state().live;
    // A start still in progress is cancelled as well.
    auto stopping = state::owned(aliveToken(), share_->stop());
    co_await stopping;
    if (live) play(int(AppSoundEvent::streamStop));
}

QCoro::Task<> VoiceController::setScreenShareAudioSent(bool value) {
    if (!share_ || !share_->state().live) co_return;
    try {
        auto setting = state::owned(aliveToken(), share_->setAudioSent(value));
        co_await setting;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        vlog().warning(QStringLiteral("voice.setScreenShareAudioSent.failed: ") +
                       state::errorText(std::current_exception()));
    }
}

QCoro::Task<> VoiceController::reconfigureScreenShare(int frameRate, ScreenSharePreset preset) {
    if (!share_ || !share_->state().live) co_return;
    const auto quality = guestStreamCapped() ? buildScreenShareQuality(ScreenSharePreset::p720, 15)
                                             : buildScreenShareQuality(preset, frameRate);
    try {
        auto restarting = state::owned(aliveToken(), share_->reconfigure(quality));
        co_await restarting;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        vlog().warning(QStringLiteral("voice.reconfigureScreenShare.failed: ") +
                       state::errorText(std::current_exception()));
    }
}

std::optional<ScreenShareSource> VoiceController::activeShareSource() const {
    return share_ ? share_->activeSource() : std::nullopt;
}

// A guest account shares at 720p and 15 fps. Guests reach voice only through call rooms, so every voice
// channel of a guest counts as one.
bool VoiceController::guestStreamCapped() {
    const VoiceUiState s = base();
    if (!s.active || s.active->kind != VoiceSurfaceKind::channel) return false;
    const auto& auth = ref().read(accounts::authControllerProvider);
    return auth.user && auth.user->guestAccount;
}

QCoro::Task<> VoiceController::toggleCamera() {
    const bool on = camera_ && camera_->state().enabled;
    vlog().info(
        QStringLiteral("voice.toggleCamera to=%1").arg(on ? QStringLiteral("off") : QStringLiteral("on")));
    if (!camera_) co_return;
    if (camera_->state().enabled) {
        auto stopping = state::owned(aliveToken(), camera_->stop());
        co_await stopping;
        co_return;
    }
    const VoiceUiState s = base();
    if (!s.active || (s.phase != VoiceSessionPhase::joined && s.phase != VoiceSessionPhase::switching))
        co_return;
    auto asking = state::owned(aliveToken(), ensureCameraPermission());
    const bool granted = co_await asking;
    if (!engine_) co_return;
    if (!granted) {
        VoiceUiState next = base();
        next.error =
            contracts::VoiceError{VoiceErrorKind::cameraDenied, QStringLiteral("Camera permission denied")};
        put(std::move(next));
        co_return;
    }
    const QString channelId = s.active->id;
    const auto device = ref().read(preferences::settingsControllerProvider).cameraDeviceId;
    try {
        auto starting = state::owned(aliveToken(), camera_->start(channelId, device));
        co_await starting;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (const CameraSessionGone&) {
        vlog().info(QStringLiteral("voice.toggleCamera.stale channel=") + channelId);
    } catch (...) {
        const QString text = state::errorText(std::current_exception());
        vlog().warning(QStringLiteral("voice.toggleCamera.failed: ") + text);
        const bool restricted = text.toLower().contains(QLatin1String("restricts who can video call"));
        put(base().copyWith({.error = contracts::VoiceError{restricted ? VoiceErrorKind::videoCallRestricted
                                                                       : VoiceErrorKind::cameraUnavailable,
                                                            text}}));
    }
}

QCoro::Task<> VoiceController::flipCamera() {
    if (!camera_) co_return;
    auto flipping = camera_->flip();
    co_await flipping;
}

QCoro::Task<> VoiceController::switchCameraDevice(QString deviceId) {
    if (!camera_) co_return;
    auto switching = camera_->switchDevice(deviceId);
    co_await switching;
}

QCoro::Task<> VoiceController::setCameraCaptureOrientation(bool portrait) {
    if (!camera_) co_return;
    auto rotating = camera_->setCaptureOrientation(portrait);
    co_await rotating;
}

void VoiceController::reassertOwnMedia(const ActiveVoiceChannel& channel, const Roster& participants) {
    const auto& auth = ref().read(accounts::authControllerProvider);
    if (!auth.user) return;
    const QString me = auth.user->id;
    const contracts::VoiceParticipant* own = nullptr;
    for (const auto& p : participants) {
        if (p.userId == me) own = &p;
    }
    if (share_ && share_->state().live && share_->state().channelId == channel.id &&
        (!own || !own->streaming)) {
        vlog().info(QStringLiteral("voice.reassert.stream channel=") + channel.id);
        auto again = [](ScreenShareManager* share, QString id) -> QCoro::Task<> {
            try {
                auto step = share->reannounce(id);
                co_await step;
            } catch (...) {
                vlog().warning(QStringLiteral("voice.reassert.stream.failed: ") +
                               state::errorText(std::current_exception()));
            }
        };
        state::spawnFor(aliveToken())(again(share_.get(), channel.id));
    }
    if (camera_ && camera_->activeChannelId() == channel.id && (!own || !own->videoOn)) {
        vlog().info(QStringLiteral("voice.reassert.camera channel=") + channel.id);
        auto again = [](CameraManager* camera, QString id) -> QCoro::Task<> {
            try {
                auto step = camera->reannounce(id);
                co_await step;
            } catch (...) {
                vlog().warning(QStringLiteral("voice.reassert.camera.failed: ") +
                               state::errorText(std::current_exception()));
            }
        };
        state::spawnFor(aliveToken())(again(camera_.get(), channel.id));
    }
    // The streams the user watches that are still on air: the server hears each watch again, for the
    // channel the user is in by then.
    if (!engine_) return;
    const VoicePresenceState& presence = engine_->presence().state();
    const Roster* listed = presence.rosterOf(channel.id);
    const auto onAir = watchedOnAir(listed ? *listed : participants, presence.watchedStreamUserIds);
    if (onAir.empty()) return;
    vlog().info(QStringLiteral("voice.reassert.watching channel=") + channel.id +
                QStringLiteral(" streams=") + QString::number(onAir.size()));
    for (const QString& userId : onAir) announceWatching(userId, true);
}

}  // namespace talemo::voice
