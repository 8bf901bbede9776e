#include "features/voice/ui_state/voice_ui_state.h"

#include "core/json/hashing.h"
#include "core/media/playback/app_sound_player.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/provider_container.h"
#include "core/state/ref.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/friends/friends_controller.h"
#include "features/voice/presence/voice_affinity.h"
#include "features/voice/presence/voice_directory.h"
#include "features/voice/voice_engine.h"

namespace talemo::voice {

const state::NotifierProvider<VoiceController> voiceControllerProvider("voiceControllerProvider");

const state::Provider<bool> afkProvider("afkProvider", [](state::Ref& ref) {
    const auto& user = ref.watch(accounts::authControllerProvider).user;
    return user && user->status == QLatin1String("idle");
});

namespace {

template <class T>
void change(T& field, const std::optional<T>& value) {
    if (value) field = *value;
}
template <class T>
void change(std::optional<T>& field, const std::optional<T>& value, bool clear) {
    if (clear) {
        field.reset();
    } else if (value) {
        field = *value;
    }
}

}  // namespace

VoiceUiState VoiceUiState::copyWith(const Changes& c) const {
    VoiceUiState out = *this;
    change(out.phase, c.phase);
    change(out.active, c.active, c.clearActive);
    change(out.connection, c.connection);
    change(out.muted, c.muted);
    change(out.deafened, c.deafened);
    change(out.error, c.error, c.clearError);
    change(out.presence, c.presence);
    change(out.pttHeld, c.pttHeld);
    change(out.micCapture, c.micCapture);
    change(out.reconnectAttempt, c.reconnectAttempt);
    change(out.selfIdentity, c.selfIdentity, false);
    change(out.mediaPath, c.mediaPath, c.clearMediaPath);
    change(out.rttMs, c.rttMs, c.clearRttMs);
    change(out.serverNode, c.serverNode, c.clearServerNode);
    change(out.listenOnly, c.listenOnly);
    change(out.listenOnlyReason, c.listenOnlyReason, c.clearListenOnlyReason);
    change(out.previewUserIds, c.previewUserIds);
    change(out.popoutWindowId, c.popoutWindowId, c.clearPopoutWindowId);
    change(out.recordingVoiceNote, c.recordingVoiceNote);
    change(out.afkSpeaking, c.afkSpeaking);
    change(out.screenShare, c.screenShare);
    change(out.camera, c.camera);
    change(out.incomingCall, c.incomingCall, c.clearIncomingCall);
    change(out.outgoingRing, c.outgoingRing, c.clearOutgoingRing);
    change(out.focusedStreamUserId, c.focusedStreamUserId, c.clearFocused);
    change(out.focusedStripVisible, c.focusedStripVisible);
    change(out.ownStreamShown, c.ownStreamShown);
    change(out.fullscreenStreamUserId, c.fullscreenStreamUserId, c.clearFullscreen);
    change(out.poppedOutStreamUserId, c.poppedOutStreamUserId, c.clearPoppedOut);
    return out;
}

std::vector<contracts::VoiceParticipant> VoiceUiState::rosterOf(const QString& channelId) const {
    const Roster* roster = presence.rosterOf(channelId);
    return roster ? roster->toVector() : std::vector<contracts::VoiceParticipant>{};
}

std::vector<contracts::VoiceParticipant> VoiceUiState::activeRoster() const {
    return active ? rosterOf(active->id) : std::vector<contracts::VoiceParticipant>{};
}

QSet<QString> idSetOf(const IdSet& ids) {
    QSet<QString> out;
    out.reserve(static_cast<qsizetype>(ids.size()));
    for (const auto& id : ids.ids()) out.insert(id);
    return out;
}

std::optional<QString> voiceSeatOf(const RosterMap& byChannel, const QString& userId) {
    for (const auto& [channelId, roster] : byChannel)
        for (const auto& p : roster)
            if (p.userId == userId) return channelId;
    return std::nullopt;
}

std::optional<VoiceSeatRecord> voiceSeatOfSelf(const VoiceUiState& state,
                                               const std::optional<QString>& userId) {
    if (!userId) return std::nullopt;
    const auto channel = voiceSeatOf(state.presence.byChannel, *userId);
    if (!channel) return std::nullopt;
    std::optional<QString> server = state.presence.serverOf(*channel);
    if (!server && state.active && state.active->id == *channel) server = state.active->serverId;
    if (!server || server->isEmpty()) return std::nullopt;
    return VoiceSeatRecord{*channel, *server};
}

namespace {

std::size_t hashOfActive(const std::optional<ActiveVoiceChannel>& a) {
    if (!a) return 0x6e0e;
    std::size_t h = json::hashOf(a->id);
    h = json::hashCombine(h, json::hashOf(a->name));
    h = json::hashCombine(h, json::hashOf(a->serverId));
    h = json::hashCombine(h, json::hashOf(a->kind));
    return json::hashCombine(h, json::hashOf(a->startedAtMs));
}

}  // namespace

std::size_t VoiceUiState::hash() const {
    using json::hashCombine;
    using json::hashOf;
    std::size_t h = hashOf(phase);
    h = hashCombine(h, hashOfActive(active));
    h = hashCombine(h, hashOf(connection));
    h = hashCombine(h, hashOf(muted));
    h = hashCombine(h, hashOf(deafened));
    h = hashCombine(h, error ? hashCombine(hashOf(error->kind), hashOf(error->reason)) : 0);
    h = hashCombine(h, presence.hash());
    h = hashCombine(h, hashOf(pttHeld));
    h = hashCombine(h, hashOf(micCapture));
    h = hashCombine(h, hashOf(static_cast<std::int64_t>(reconnectAttempt)));
    h = hashCombine(h, hashOf(selfIdentity));
    h = hashCombine(
        h, mediaPath ? hashCombine(hashOf(mediaPath->candidateType), hashOf(mediaPath->protocol)) : 0);
    h = hashCombine(h, hashOf(rttMs));
    h = hashCombine(h, serverNode ? hashCombine(hashOf(serverNode->id), hashOf(serverNode->region)) : 0);
    h = hashCombine(h, hashOf(listenOnly));
    h = hashCombine(h, hashOf(listenOnlyReason));
    // The hover previews are a set: their order does not count.
    std::size_t previews = 0;
    for (const auto& id : previewUserIds) previews += hashOf(id);
    h = hashCombine(h, previews);
    h = hashCombine(h, hashOf(popoutWindowId));
    h = hashCombine(h, hashOf(recordingVoiceNote));
    h = hashCombine(h, hashOf(afkSpeaking));
    h = hashCombine(h, hashCombine(hashOf(screenShare.live), hashOf(screenShare.channelId)));
    h = hashCombine(h, hashCombine(hashOf(camera.enabled), hashOf(camera.channelId)));
    h = hashCombine(
        h, incomingCall ? hashCombine(hashOf(incomingCall->conversationId), hashOf(incomingCall->video)) : 0);
    h = hashCombine(h, hashOf(outgoingRing));
    h = hashCombine(h, hashOf(focusedStreamUserId));
    h = hashCombine(h, hashOf(focusedStripVisible));
    h = hashCombine(h, hashOf(ownStreamShown));
    h = hashCombine(h, hashOf(fullscreenStreamUserId));
    return hashCombine(h, hashOf(poppedOutStreamUserId));
}

std::optional<QString> connectedCallId(const VoiceUiState& state) {
    if (!state.active || state.active->kind != VoiceSurfaceKind::call) return std::nullopt;
    if (state.phase != VoiceSessionPhase::joined && state.phase != VoiceSessionPhase::switching)
        return std::nullopt;
    // The caller is in the call while the other side still rings: the call counts from the answer.
    if (state.outgoingRing) return std::nullopt;
    return state.active->id;
}

std::optional<QString> voiceNoteInterruption(const VoiceUiState& previous, const VoiceUiState& next) {
    if (!previous.incomingCall && next.incomingCall) return QStringLiteral("call");
    const auto surface = [](const VoiceUiState& s) {
        return s.active ? std::optional<QString>(s.active->id) : std::nullopt;
    };
    if (previous.active && surface(next) != surface(previous)) return QStringLiteral("voiceLeft");
    if (previous.connection == VoiceConnectionState::connected &&
        next.connection != VoiceConnectionState::connected && next.active)
        return QStringLiteral("voiceDropped");
    return std::nullopt;
}

std::optional<DmCallConnected> DmCallConnectedClock::build() {
    state::Clock* clock = ref().read(state::clockProvider);
    auto momentFor = [clock](
                         const std::optional<QString>& id,
                         const std::optional<DmCallConnected>& current) -> std::optional<DmCallConnected> {
        if (!id) return std::nullopt;
        if (current && current->channelId == *id) return current;
        return DmCallConnected{.channelId = *id,
                               .connectedAtMs = clock->wallNowMs(),
                               .connectedAtMonoMs = clock->monotonicNow().count()};
    };
    ref().listen(
        state::select(voiceControllerProvider, [](const VoiceUiState& s) { return connectedCallId(s); }),
        [this, momentFor](const std::optional<QString>*, const std::optional<QString>& next) {
            setState(momentFor(next, state()));
        });
    return momentFor(connectedCallId(ref().read(voiceControllerProvider)), std::nullopt);
}

const state::NotifierProvider<DmCallConnectedClock> dmCallConnectedProvider("dmCallConnectedProvider");

friends::VoicePresence friendsPresenceOf(const VoicePresenceState& presence,
                                         const std::optional<QString>& active) {
    friends::VoicePresence out;
    out.byChannel.reserve(presence.byChannel.size());
    for (const auto& [channel, roster] : presence.byChannel)
        out.byChannel.emplace_back(channel, roster.toVector());
    out.active = active;
    return out;
}

const state::Provider<std::vector<friends::NowVoiceCard>> friendsNowCardsProvider(
    "friendsNowCardsProvider", [](state::Ref& ref) {
        const auto presence = ref.watch(voiceEngineProvider);
        const auto& directory = ref.watch(voiceDirectoryProvider);
        const auto friendsList = ref.watch(state::select(
            friends::friendsControllerProvider, [](const friends::FriendsState& s) { return s.friends; }));
        const auto session = ref.watch(voiceControllerProvider);
        std::optional<QString> active;
        if (session.active) active = session.active->id;
        const auto view = friendsPresenceOf(*presence, active);
        const auto inVoice = friends::friendsInVoice(friendsList, view, directory);
        const auto& scores = ref.watch(voiceAffinityControllerProvider);
        const friends::VoiceAffinity affinity{.server = scores.serverScores, .channel = scores.channelScores};
        return friends::friendsNowCards(inVoice, view, affinity, ref.watch(accounts::selfUserIdProvider));
    });

const state::Provider<std::vector<friends::NowVoiceCard>> nowVoiceCardsProvider(
    "nowVoiceCardsProvider", [](state::Ref& ref) {
        auto cards = ref.watch(friendsNowCardsProvider);
        if (cards.size() > 3) cards.resize(3);
        return cards;
    });

void PttBeeper::onHeldChange(bool held, bool inCall) {
    if (held && inCall && !on_) {
        on_ = true;
        play_(true);
    } else if (!held && on_) {
        on_ = false;
        play_(false);
    }
}

const state::Provider<bool> pttSoundReactorProvider("pttSoundReactorProvider", [](state::Ref& ref) {
    state::ProviderContainer* container = &ref.container();
    const state::AliveToken alive = ref.aliveToken();
    auto beeper = std::make_shared<PttBeeper>([container, alive](bool on) {
        if (!alive) return;
        if (auto player = container->read(media::appSoundPlayerProvider))
            player->play(on ? media::AppSoundEvent::pttOn : media::AppSoundEvent::pttOff);
    });
    ref.listen(voiceControllerProvider, [beeper](const VoiceUiState*, const VoiceUiState& now) {
        beeper->onHeldChange(now.pttHeld, now.phase != VoiceSessionPhase::idle);
    });
    return true;
});

}  // namespace talemo::voice
