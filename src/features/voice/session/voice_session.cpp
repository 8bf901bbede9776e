#include "features/voice/session/voice_session.h"

#include "core/logging/app_logger.h"
#include "core/net/completer.h"
#include "core/state/clock.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/voice/gateway/voice_gateway_adapter.h"

namespace talemo::voice {

using contracts::VoiceParticipant;

VoiceSession::VoiceSession(VoiceGatewayAdapter& gateway, VoicePresenceStore& presence, state::Clock& clock,
                           std::function<std::optional<QString>()> selfUserId, VoiceTransport* transport)
    : VoiceSession(gateway, presence, clock, std::move(selfUserId),
                   std::shared_ptr<VoiceTransport>(transport, [](VoiceTransport*) {})) {}

VoiceSession::VoiceSession(VoiceGatewayAdapter& gateway, VoicePresenceStore& presence, state::Clock& clock,
                           std::function<std::optional<QString>()> selfUserId,
                           std::shared_ptr<VoiceTransport> transport)
    : gateway_(gateway),
      presence_(presence),
      clock_(clock),
      // The signed-in user's id, else the user id of the identity the media room gave.
      selfUserId_([this, hook = std::move(selfUserId)]() -> std::optional<QString> {
          if (auto id = hook ? hook() : std::nullopt) return id;
          if (state_.selfIdentity) return voiceUserIdFromIdentity(*state_.selfIdentity);
          return std::nullopt;
      }),
      transport_(transport ? std::move(transport) : nullptr) {
    // The user's own seat shows only in the channel the session is in.
    presence_.acceptJoin = [this](const QString& channelId, const VoiceParticipant& p) {
        return !(p.userId == selfUserId_() && active_ && channelId != *active_);
    };
    VoicePresenceStore* store = &presence_;
    cancels_.push_back(gateway_.onJoined([this, store](const QString& channel, const VoiceParticipant& p,
                                                       const std::optional<QString>& server) {
        applyBuffered([store, channel, p, server] { store->applyJoined(channel, p, server); });
        notifyRemote(channel, p.userId, VoiceSessionSound::join);
    }));
    cancels_.push_back(gateway_.onLeft([this, store](const QString& channel, const QString& user) {
        applyBuffered([store, channel, user] { store->applyLeft(channel, user); });
        notifyRemote(channel, user, VoiceSessionSound::leave);
        // The server dropped the user's own seat while the room is up: register it again.
        if (user != selfUserId_() || !state_.active || state_.active->id != channel || standingDown_ ||
            state_.phase != VoiceSessionPhase::joined || state_.connection != VoiceConnectionState::connected)
            return;
        logging::AppLogger::root().warning(QStringLiteral("voice.selfLeft.reregister channel=") + channel);
        gwReconcileNeeded_ = true;
        state::spawnFor(alive_.token())(runGwReconcile(generation_), QStringLiteral("voice.gwReconcile"));
    }));
    cancels_.push_back(
        gateway_.onCount([this, store](const QString& server, const QString& channel, int count) {
            applyBuffered([store, server, channel, count] { store->applyCount(channel, count, server); });
        }));
    cancels_.push_back(gateway_.onState(
        [this, store](const QString& channel, const QString& user, bool muted, bool deafened) {
            applyBuffered([store, channel, user, muted, deafened] {
                store->applyState(channel, user, muted, deafened);
            });
        }));
    cancels_.push_back(gateway_.onSpeaking(
        [store](const QString&, const QString& user, bool speaking) { store->setSpeaking(user, speaking); }));
    cancels_.push_back(
        gateway_.onStreamState([this, store](const QString& channel, const QString& user, bool streaming,
                                             const std::optional<contracts::VoiceStreamState>& stream) {
            store->applyStreamState(channel, user, streaming, stream);
            notifyRemote(channel, user,
                         streaming ? VoiceSessionSound::streamStart : VoiceSessionSound::streamStop);
        }));
    cancels_.push_back(
        gateway_.onVideoState([this, store](const QString& channel, const QString& user, bool on) {
            applyBuffered([store, channel, user, on] { store->applyVideoState(channel, user, on); });
        }));
    cancels_.push_back(gateway_.onStreamViewers(
        [store](const QString&, const QString& streamer, const std::vector<QString>& viewers) {
            store->applyStreamViewers(streamer, viewers);
        }));
    cancels_.push_back(
        gateway_.onSeat([this, store](const QString& channel, const QString& user, bool hidden) {
            applyBuffered([store, channel, user, hidden] { store->applySeatHidden(channel, user, hidden); });
        }));
    cancels_.push_back(
        gateway_.onUserUpdated([store](const contracts::UserPayload& u) { store->applyUserUpdated(u); }));
    cancels_.push_back(
        gateway_.onChannelDeleted([store](const QString& channel) { store->dropChannel(channel); }));
    cancels_.push_back(
        gateway_.onVisibilityChanged([this](const QString& server) { scheduleSnapshot(server); }));
    cancels_.push_back(gateway_.onMove([this](const QString& from, const QString& to, const QString& name) {
        if (!state_.active || state_.active->id != from) return;
        logging::AppLogger::root().info(QStringLiteral("voice.moved from=%1 to=%2").arg(from, to));
        state::spawnFor(alive_.token())(followMove(to, name), QStringLiteral("voice.moved"));
    }));
    cancels_.push_back(gateway_.onSessionReplaced([this](const QString&) {
        if (state_.active)
            state::spawnFor(alive_.token())(standDownReplaced(), QStringLiteral("voice.standDown"));
    }));
    cancels_.push_back(gateway_.onAccessLost([this](const QString& channel, const VoiceAccessLost& details) {
        if (!state_.active || state_.active->id != channel) {
            roomWordsLate(channel, details);
            return;
        }
        if (details.callRoom)
            state::spawnFor(alive_.token())(standDown(std::nullopt), QStringLiteral("voice.standDown"));
        else if (details.roomDeleted)
            state::spawnFor(alive_.token())(
                standDown(details.self ? std::nullopt
                                       : std::optional<contracts::VoiceError>(contracts::VoiceError{
                                             VoiceErrorKind::roomDeleted,
                                             details.byOwner ? QStringLiteral("owner") : QString()})),
                QStringLiteral("voice.standDown"));
        else
            state::spawnFor(alive_.token())(standDownAccessLost(details.staff),
                                            QStringLiteral("voice.standDown"));
    }));
    cancels_.push_back(gateway_.onCallEnded([this](const QString& conversation) {
        if (state_.active && state_.active->kind == VoiceSurfaceKind::call &&
            state_.active->id == conversation)
            state::spawnFor(alive_.token())(standDownEnded(), QStringLiteral("voice.standDown"));
    }));
    if (transport_) {
        transportSub_ = transport_->subscribe(
            {.onStateChange = [this](VoiceConnectionState connection) { onTransportState(connection); },
             // A room that fails to connect shows its failure; the join or rejoin that asked decides next.
             // A session that went idle meanwhile (a takeover, a leave) keeps the error it ended with.
             .onError =
                 [this](const QString& failure) {
                     if (state_.phase == VoiceSessionPhase::idle ||
                         state_.phase == VoiceSessionPhase::leaving)
                         return;
                     VoiceSessionState next = state_;
                     next.error = contracts::VoiceError{VoiceErrorKind::connectFailed, failure};
                     setState(std::move(next));
                 },
             .onIdentity =
                 [this](const QString& identity) {
                     VoiceSessionState next = state_;
                     next.selfIdentity = identity;
                     setState(std::move(next));
                 },
             .onCanPublish = [this](bool allowed) { onCanPublish(allowed); }});
    }
    // A dropped gateway socket silences everybody but the user.
    socketConnected_ = gateway_.connected();
    cancels_.push_back(gateway_.onConnectionChange([this](bool connected) { onSocketChange(connected); }));
    cancels_.push_back(gateway_.onSelfServerMute(
        [this](const QString& server, bool muted) { onSelfServerMute(server, muted); }));
    cancels_.push_back(presence_.subscribe([this](const VoicePresenceState& s) { watchSelfSeat(s); }));
}

VoiceSession::~VoiceSession() {
    alive_.end();
    if (transportSub_) transportSub_();
    for (auto& cancel : cancels_) cancel();
    presence_.acceptJoin = nullptr;
}

void VoiceSession::setActiveChannel(std::optional<QString> channelId) {
    if (channelId == active_) return;
    active_ = std::move(channelId);
    ++generation_;
}

// ---- state

VoiceSessionState VoiceSessionState::idle(std::optional<contracts::VoiceError> withError) const {
    VoiceSessionState out;
    out.muted = muted;
    out.deafened = deafened;
    out.error = std::move(withError);
    return out;
}

std::function<void()> VoiceSession::subscribe(Listener listener) {
    const std::uint64_t id = nextListener_++;
    auto held = std::make_shared<Listener>(std::move(listener));
    listeners_.emplace(id, held);
    (*held)(state_);
    return [this, id] { listeners_.erase(id); };
}

void VoiceSession::setState(VoiceSessionState next) {
    if (next == state_) return;
    state_ = std::move(next);
    active_ = state_.active ? std::optional<QString>(state_.active->id) : std::nullopt;
    presence_.callChannelId = state_.active && state_.active->kind == VoiceSurfaceKind::call
                                  ? std::optional<QString>(state_.active->id)
                                  : std::nullopt;
    std::vector<std::pair<std::uint64_t, std::weak_ptr<Listener>>> snapshot(listeners_.begin(),
                                                                            listeners_.end());
    const VoiceSessionState current = state_;
    for (const auto& [id, weak] : snapshot) {
        if (!listeners_.contains(id)) continue;
        if (auto l = weak.lock()) (*l)(current);
    }
}

std::uint64_t VoiceSession::bumpGeneration() {
    // A new join, a leave or a stand-down ends every recovery of the place before.
    reconnectTimer_.reset();
    reconnectAttempts_ = 0;
    fullRejoin_.reset();
    gwReconcileTimer_.reset();
    gwReconcileNeeded_ = false;
    gwReconcileAttempts_ = 0;
    selfSeatTimer_.reset();
    lastSelfSeatReassert_.reset();
    return ++generation_;
}

// ---- presence events

VoiceSession::BroadcastReplay::BroadcastReplay(VoiceSession& session)
    : session_(&session),
      alive_(session.alive_.token()),
      buffer_(std::make_shared<std::vector<std::function<void()>>>()) {
    session.broadcastBuffers_.push_back(buffer_);
}

void VoiceSession::BroadcastReplay::close() {
    auto buffer = std::exchange(buffer_, nullptr);
    if (!buffer || !alive_) return;
    std::erase(session_->broadcastBuffers_, buffer);
    for (const auto& replay : *buffer) {
        if (!alive_) return;
        replay();
    }
}

void VoiceSession::applyBuffered(std::function<void()> apply) {
    apply();
    for (const auto& buffer : broadcastBuffers_) buffer->push_back(apply);
}

void VoiceSession::notifyRemote(const QString& channelId, const QString& userId, VoiceSessionSound sound) {
    if (!active_ || channelId != *active_ || userId == selfUserId_()) return;
    play(sound);
}

void VoiceSession::roomWordsLate(const QString& channelId, const VoiceAccessLost& details) {
    if (!(details.roomDeleted || details.callRoom) || state_.active || channelId != stoodDownChannelId_ ||
        !state_.error || state_.error->kind != VoiceErrorKind::accessLost)
        return;
    VoiceSessionState next = state_;
    if (details.self || details.callRoom)
        next.error.reset();
    else
        next.error = contracts::VoiceError{VoiceErrorKind::roomDeleted,
                                           details.byOwner ? QStringLiteral("owner") : QString()};
    setState(std::move(next));
}

// ---- the operation queue

// One operation's place in the queue: completed when the one before it has finished.
struct VoiceSession::Turn {
    std::shared_ptr<net::Completer<bool>> open = std::make_shared<net::Completer<bool>>();
    bool passedOn = false;  // the next operation has its turn
};

// A join that waits for the gateway to give it its seat.
struct VoiceSession::SeatWait {
    std::uint64_t generation = 0;
    QString id;
    VoiceSurfaceKind kind = VoiceSurfaceKind::channel;
    bool abandoned = false;  // a leave gave it up: its answer changes nothing
};

void VoiceSession::passOn(const std::shared_ptr<Turn>& turn) {
    if (turn->passedOn) return;
    turn->passedOn = true;
    if (!queue_.empty() && queue_.front() == turn) queue_.pop_front();
    if (!queue_.empty()) queue_.front()->open->complete(true);
}

QCoro::Task<> VoiceSession::enqueue(std::function<QCoro::Task<>()> op) {
    auto turn = std::make_shared<Turn>();
    queue_.push_back(turn);
    if (queue_.size() == 1) turn->open->complete(true);
    const auto open = turn->open;
    auto opening = state::owned(alive_.token(), *open);
    co_await opening;
    runningTurn_ = turn;
    std::exception_ptr failure;
    try {
        auto running = state::owned(alive_.token(), op());
        co_await running;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (runningTurn_ == turn) runningTurn_.reset();
    passOn(turn);
    if (failure) std::rethrow_exception(failure);
}

// ---- joining and leaving

QCoro::Task<> VoiceSession::joinChannel(QString channelId, QString channelName) {
    const std::uint64_t ticket = ++opTicket_;
    auto op = [this, ticket, channelId, channelName]() -> QCoro::Task<> {
        if (ticket != opTicket_) return []() -> QCoro::Task<> { co_return; }();
        return doJoin(channelId, channelName, VoiceSurfaceKind::channel, false, false);
    };
    return enqueue(std::move(op));
}

QCoro::Task<> VoiceSession::joinCall(QString conversationId, QString peerName, bool accept, bool video) {
    const std::uint64_t ticket = ++opTicket_;
    auto op = [this, ticket, conversationId, peerName, accept, video]() -> QCoro::Task<> {
        if (ticket != opTicket_) return []() -> QCoro::Task<> { co_return; }();
        return doJoin(conversationId, peerName, VoiceSurfaceKind::call, accept, video);
    };
    return enqueue(std::move(op));
}

QCoro::Task<> VoiceSession::leaveChannel(bool forExit) {
    ++opTicket_;
    abandonSeatWait();
    auto op = [this, forExit]() -> QCoro::Task<> { return doLeave(forExit); };
    return enqueue(std::move(op));
}

// A join still waiting for its seat is not waited for: it is given up (its answer, whenever it comes, ends
// the join's coroutine without touching the session) and the leave queued next runs at once, giving back the
// seat the server may have kept for it.
void VoiceSession::abandonSeatWait() {
    if (!seatWait_ || seatWait_->generation != generation_ || !runningTurn_) return;
    const std::shared_ptr<SeatWait> wait = std::exchange(seatWait_, nullptr);
    wait->abandoned = true;
    abandonedSeat_ = std::make_pair(wait->id, wait->kind);
    bumpGeneration();
    releaseResidue(wait->id, false);
    setState(state_.idle());
    passOn(std::exchange(runningTurn_, nullptr));
}

QCoro::Task<> VoiceSession::sendLeave(QString id, VoiceSurfaceKind kind) {
    try {
        auto leave = kind == VoiceSurfaceKind::call ? gateway_.callLeave(id) : gateway_.leave(id);
        co_await std::move(leave);
    } catch (...) {
        // The seat is given back locally either way.
    }
}

QCoro::Task<> VoiceSession::doJoin(QString id, QString name, VoiceSurfaceKind kind, bool accept, bool video) {
    // Joined here already, unless that place is being stood down (its room closes): then this join goes on.
    if (!standingDown_ && state_.active && state_.active->id == id &&
        state_.phase == VoiceSessionPhase::joined)
        co_return;
    const std::uint64_t generation = bumpGeneration();
    const bool switching = state_.active && state_.active->id != id;
    joiningId_ = id;
    VoiceSessionState entering = state_;
    entering.phase = switching ? VoiceSessionPhase::switching : VoiceSessionPhase::joining;
    entering.error.reset();
    setState(std::move(entering));
    if (auto previous = std::exchange(room_, nullptr)) {
        previous->reason =
            switching ? TransportDisconnectReason::switchChannel : TransportDisconnectReason::sessionEnd;
        auto release = state::owned(alive_.token(), previous->dispose(true));
        co_await release;
    }
    abandonedSeat_.reset();
    const auto wait = std::make_shared<SeatWait>(SeatWait{.generation = generation, .id = id, .kind = kind});
    seatWait_ = wait;
    std::exception_ptr failure;
    try {
        QString token;
        QString url;
        std::optional<QString> serverId;
        bool ringing = false;
        if (kind == VoiceSurfaceKind::call) {
            BroadcastReplay replay(*this);
            auto ack = state::owned(alive_.token(),
                                    accept ? gateway_.callAccept(id) : gateway_.callStart(id, video));
            const auto result = co_await ack;
            if (wait->abandoned) co_return;
            seatWait_.reset();
            if (generation != generation_) co_return;
            presence_.replaceChannel(id, result.participants);
            replay.close();
            token = result.token;
            url = result.url;
            ringing = result.ringing.value_or(false);
            pendingListenOnlyReason_.reset();
        } else {
            BroadcastReplay replay(*this);
            auto ack = state::owned(alive_.token(), gateway_.join(id, state_.muted, state_.deafened));
            const auto result = co_await ack;
            if (wait->abandoned) co_return;
            seatWait_.reset();
            if (generation != generation_) co_return;
            presence_.replaceChannel(id, result.participants);
            replay.close();
            token = result.token;
            url = result.url;
            serverId = result.serverId;
            // Only the words: whether the user may speak is the media room's to say.
            pendingListenOnlyReason_ = result.listenOnly;
        }
        VoiceSessionState seated = state_;
        seated.active = ActiveVoiceChannel{
            .id = id, .name = name, .serverId = serverId, .kind = kind, .startedAtMs = clock_.wallNowMs()};
        setState(std::move(seated));
        if (ringing && hooks_.beginOutgoingRing) hooks_.beginOutgoingRing(id);
        auto acquiring = state::owned(alive_.token(), acquireRoom(id, generation, token, url));
        auto room = co_await acquiring;
        if (!room) co_return;
        room_ = std::move(room);
        if (kind == VoiceSurfaceKind::call && (state_.muted || state_.deafened)) {
            // The call operations carry no self state: tell it now; a failure changes nothing.
            state::spawnFor(alive_.token())(
                [](QCoro::Task<> report) -> QCoro::Task<> {
                    try {
                        co_await std::move(report);
                    } catch (...) {
                    }
                }(gateway_.callState(id, state_.muted, state_.deafened)),
                QStringLiteral("voice.callState"));
        }
        VoiceSessionState joined = state_;
        joined.phase = VoiceSessionPhase::joined;
        joined.reconnectAttempt = 0;
        if (transport_) joined.connection = transport_->state();
        setState(std::move(joined));
        play(VoiceSessionSound::join);
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || wait->abandoned) co_return;
    if (seatWait_ == wait) seatWait_.reset();
    // A takeover, a call's end or a newer join or leave moved the session on meanwhile: its record and error
    // stand, and a leave now could cost another device its seat.
    if (generation != generation_) std::rethrow_exception(failure);
    const QString text = state::errorText(failure);
    logging::AppLogger::root().warning(QStringLiteral("voice.join.failed: ") + text);
    auto leave = state::owned(alive_.token(), sendLeave(id, kind));
    co_await leave;
    if (generation != generation_) std::rethrow_exception(failure);
    releaseResidue(id, false);
    const bool full = text.contains(QStringLiteral("Room is full"));
    // The join's own reason is the final one; the toaster tells a room's earlier failure of the same kind
    // once (makeVoiceErrorStatusToaster).
    setState(state_.idle(
        contracts::VoiceError{full ? VoiceErrorKind::roomFull : VoiceErrorKind::connectFailed,
                              full ? QStringLiteral("Room is full") : QStringLiteral("Failed to connect")}));
    std::rethrow_exception(failure);
}

QCoro::Task<> VoiceSession::doLeave(bool forExit) {
    if (!state_.active) {
        // A join given up while it waited for its seat: the server may have seated the user meanwhile.
        if (const auto seat = std::exchange(abandonedSeat_, std::nullopt)) {
            auto leave = sendLeave(seat->first, seat->second);
            co_await std::move(leave);
        }
        co_return;
    }
    bumpGeneration();
    const ActiveVoiceChannel active = *state_.active;
    VoiceSessionState leaving = state_;
    leaving.phase = VoiceSessionPhase::leaving;
    setState(std::move(leaving));
    auto leave = state::owned(alive_.token(), sendLeave(active.id, active.kind));
    co_await leave;
    if (auto room = std::exchange(room_, nullptr)) {
        room->reason = forExit ? TransportDisconnectReason::appExit : TransportDisconnectReason::userLeave;
        auto release = state::owned(alive_.token(), room->dispose(true));
        co_await release;
    } else {
        releaseResidue(active.id, false);
    }
    setState(state_.idle());
    reconnectAttempts_ = 0;
    // Quitting plays no sound; a join started meanwhile has its own.
    if (!forExit && state_.phase == VoiceSessionPhase::idle) play(VoiceSessionSound::leave);
}

// ---- the user's own state

void VoiceSession::setHooks(VoiceSessionHooks hooks) {
    hooks_ = std::move(hooks);
    applyMicIntent();
}

void VoiceSession::play(VoiceSessionSound sound) {
    if (hooks_.playSound) hooks_.playSound(sound);
}

void VoiceSession::applyMicIntent() {
    if (!hooks_.micGate) return;
    hooks_.micGate->setIntent(hooks_.micGate->intent().withHardMuted(state_.muted || state_.deafened));
}

void VoiceSession::notifySelfState() {
    if (hooks_.onSelfState) hooks_.onSelfState(state_.muted, state_.deafened, mutedBeforeDeafen_);
}

QCoro::Task<> VoiceSession::sendSurfaceState() {
    if (!state_.active) co_return;
    const ActiveVoiceChannel active = *state_.active;
    auto report = active.kind == VoiceSurfaceKind::call
                      ? gateway_.callState(active.id, state_.muted, state_.deafened)
                      : gateway_.setState(active.id, state_.muted, state_.deafened);
    try {
        auto reporting = state::owned(alive_.token(), std::move(report));
        co_await reporting;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        if (active.kind == VoiceSurfaceKind::channel &&
            state::errorText(std::current_exception()).contains(QLatin1String("Not in this voice channel")))
            onSeatLost(active.id);
        throw;
    }
}

void VoiceSession::sendSpeaking(bool speaking, bool force) {
    auto report = state_.active && state_.active->kind == VoiceSurfaceKind::call
                      ? gateway_.callSpeaking(state_.active->id, speaking, force)
                      : gateway_.speaking(speaking, force);
    state::spawnFor(alive_.token())(
        [](QCoro::Task<> report, state::AliveToken alive) -> QCoro::Task<> {
            try {
                auto reporting = state::owned(alive, std::move(report));
                co_await reporting;
            } catch (const state::OwnerGone&) {
                throw;
            } catch (...) {
                logging::AppLogger::root().fine(QStringLiteral("voice.speaking.send.failed: ") +
                                                state::errorText(std::current_exception()));
            }
        }(std::move(report), alive_.token()),
        QStringLiteral("voice.speaking"));
}

QCoro::Task<> VoiceSession::setMuted(bool muted) {
    if ((state_.deafened && !muted) || muted == state_.muted) co_return;
    VoiceSessionState next = state_;
    next.muted = muted;
    setState(std::move(next));
    applyMicIntent();
    notifySelfState();
    play(muted ? VoiceSessionSound::muteOn : VoiceSessionSound::muteOff);
    if (!state_.active) co_return;
    if (muted) {
        if (const auto self = selfUserId_()) presence_.setSpeaking(*self, false);
        sendSpeaking(false);
    }
    try {
        auto report = state::owned(alive_.token(), sendSurfaceState());
        co_await report;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        logging::AppLogger::root().fine(QStringLiteral("voice.state.send.failed: ") +
                                        state::errorText(std::current_exception()));
    }
}

QCoro::Task<> VoiceSession::setDeafened(bool deafened, bool keepMuted) {
    if (deafened == state_.deafened) co_return;
    VoiceSessionState next = state_;
    if (deafened) {
        mutedBeforeDeafen_ = state_.muted;
        next.muted = true;
    } else {
        next.muted = keepMuted ? true : mutedBeforeDeafen_.value_or(state_.muted);
        mutedBeforeDeafen_.reset();
    }
    next.deafened = deafened;
    setState(std::move(next));
    applyMicIntent();
    notifySelfState();
    play(deafened ? VoiceSessionSound::deafenOn : VoiceSessionSound::deafenOff);
    if (!state_.active) co_return;
    if (deafened) {
        if (const auto self = selfUserId_()) presence_.setSpeaking(*self, false);
        sendSpeaking(false);
    }
    try {
        auto report = state::owned(alive_.token(), sendSurfaceState());
        co_await report;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        logging::AppLogger::root().fine(QStringLiteral("voice.state.send.failed: ") +
                                        state::errorText(std::current_exception()));
    }
}

void VoiceSession::restoreSelfState(bool deafened, bool muted, std::optional<bool> mutedBeforeDeafen) {
    if (state_.phase != VoiceSessionPhase::idle) return;
    mutedBeforeDeafen_ = mutedBeforeDeafen;
    VoiceSessionState next = state_;
    next.muted = muted || deafened;
    next.deafened = deafened;
    setState(std::move(next));
    applyMicIntent();
}

void VoiceSession::muteForMissingMicrophone() {
    if (state_.muted) return;
    VoiceSessionState next = state_;
    next.muted = true;
    setState(std::move(next));
    applyMicIntent();
}

QCoro::Task<bool> VoiceSession::retryMicrophone() {
    if (!hooks_.micGate) co_return false;
    auto retry = hooks_.micGate->retryCapture();
    co_return co_await std::move(retry);
}

void VoiceSession::dismissError() {
    if (!state_.error) return;
    VoiceSessionState next = state_;
    next.error.reset();
    setState(std::move(next));
}

MicGateCallbacks VoiceSession::micCallbacks() {
    const auto alive = alive_.token();
    return {
        .onSpeaking =
            [this, alive](bool speaking) {
                if (!alive) return;
                if (const auto self = selfUserId_()) presence_.setSpeaking(*self, speaking);
                sendSpeaking(speaking);
            },
        .onMicRecovered =
            [this, alive] {
                if (!alive || !state_.error) return;
                if (state_.error->kind != VoiceErrorKind::micUnavailable &&
                    state_.error->kind != VoiceErrorKind::micDenied)
                    return;
                VoiceSessionState next = state_;
                next.error.reset();
                setState(std::move(next));
            },
        .onMicError =
            [this, alive](const QString& text) {
                if (!alive) return;
                VoiceSessionState next = state_;
                next.error = contracts::VoiceError{text.contains(QLatin1String("NotAllowed"))
                                                       ? VoiceErrorKind::micDenied
                                                       : VoiceErrorKind::micUnavailable,
                                                   text};
                setState(std::move(next));
            },
        .onPttHeld =
            [this, alive](bool held) {
                if (!alive) return;
                VoiceSessionState next = state_;
                next.pttHeld = held;
                setState(std::move(next));
            },
        .onCaptureState =
            [this, alive](MicCaptureState capture) {
                if (!alive) return;
                VoiceSessionState next = state_;
                next.micCapture = capture;
                setState(std::move(next));
            },
    };
}

void VoiceSession::setListenOnly(bool on, QString reason) {
    if (on) {
        VoiceSessionState next = state_;
        if (!state_.listenOnly)
            logging::AppLogger::root().info(QStringLiteral("voice.listenOnly reason=") +
                                            (reason.isEmpty() ? QStringLiteral("?") : reason));
        next.listenOnly = true;
        next.listenOnlyReason = reason;
        if (!state_.listenOnly) next.error = contracts::VoiceError{VoiceErrorKind::listenOnly, reason};
        setState(std::move(next));
    } else if (state_.listenOnly) {
        VoiceSessionState next = state_;
        next.listenOnly = false;
        next.listenOnlyReason.reset();
        setState(std::move(next));
    }
}

void VoiceSession::onCanPublish(bool allowed) {
    if (!state_.active) return;
    MicGate* gate = hooks_.micGate;
    if (gate) gate->setPublishAllowed(allowed);
    if (allowed) {
        pendingListenOnlyReason_.reset();
        const bool was = state_.listenOnly;
        setListenOnly(false);
        state::spawnFor(alive_.token())(
            [](VoiceSession* self, MicGate* gate, bool was, state::AliveToken alive) -> QCoro::Task<> {
                if (gate) {
                    auto retry = state::owned(alive, gate->retryCapture());
                    co_await retry;
                }
                self->applyMicIntent();
                if (!was) co_return;
                VoiceSessionState next = self->state_;
                next.error = contracts::VoiceError{
                    VoiceErrorKind::listenOnly,
                    self->state_.muted ? QStringLiteral("lifted_muted") : QStringLiteral("lifted")};
                self->setState(std::move(next));
            }(this, gate, was, alive_.token()),
            QStringLiteral("voice.canPublish"));
    } else {
        state::spawnFor(alive_.token())(
            [](VoiceSession* self, MicGate* gate, state::AliveToken alive) -> QCoro::Task<> {
                if (gate) {
                    auto release = state::owned(alive, gate->releaseCapture());
                    co_await release;
                }
                self->setListenOnly(true, self->pendingListenOnlyReason_.value_or(QStringLiteral("muted")));
            }(this, gate, alive_.token()),
            QStringLiteral("voice.canPublish"));
    }
}

// ---- stand-downs

QCoro::Task<> VoiceSession::standDownReplaced() {
    return standDown(contracts::VoiceError{VoiceErrorKind::sessionReplaced,
                                           QStringLiteral("Voice session taken over by another device")});
}

QCoro::Task<> VoiceSession::standDownAccessLost(bool staff) {
    return standDown(contracts::VoiceError{
        VoiceErrorKind::accessLost,
        staff ? QStringLiteral("staff") : QStringLiteral("No access to this voice channel")});
}

QCoro::Task<> VoiceSession::standDownEnded() {
    return standDown(std::nullopt);
}

QCoro::Task<> VoiceSession::standDown(std::optional<contracts::VoiceError> error) {
    if (!state_.active) co_return;
    if (standingDown_) {
        if (standDownError_ && standDownError_->kind == VoiceErrorKind::accessLost) standDownError_ = error;
        co_return;
    }
    standingDown_ = true;
    standDownError_ = error;
    const ActiveVoiceChannel active = *state_.active;
    stoodDownChannelId_ = active.id;
    const std::uint64_t generation = bumpGeneration();
    const bool replaced = error && error->kind == VoiceErrorKind::sessionReplaced;
    try {
        if (auto room = std::exchange(room_, nullptr)) {
            room->reason = TransportDisconnectReason::sessionEnd;
            if (replaced) releaseResidue(active.id, true);
            auto release = state::owned(alive_.token(), room->dispose(!replaced));
            co_await release;
        } else {
            releaseResidue(active.id, replaced);
        }
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        // The session still leaves: a record the user would still see, with no recovery armed, helps nobody.
        logging::AppLogger::root().warning(QStringLiteral("voice.standDown.release.failed: ") +
                                           state::errorText(std::current_exception()));
    }
    standingDown_ = false;
    // A leave and a new join may have run while the room closed (a hang-up the server answers with the
    // call's end, then a new call): the session is theirs now, and its new place stays.
    if (generation != generation_) co_return;
    setState(state_.idle(standDownError_));
    if (replaced && active.kind == VoiceSurfaceKind::channel) {
        const auto server = active.serverId ? active.serverId : presence_.state().serverOf(active.id);
        if (server) scheduleSnapshot(*server);
    }
}

// ---- the media room

void VoiceSession::releaseResidue(const QString& channelId, bool keepSelf) {
    if (!keepSelf)
        if (const auto self = selfUserId_()) presence_.removeSelfFrom(channelId, *self);
    presence_.clearWatchedStreams();
    presence_.resetSpeaking();
    setListenOnly(false);
    sendSpeaking(false);
}

QCoro::Task<std::shared_ptr<VoiceRoomHandle>> VoiceSession::acquireRoom(QString channelId,
                                                                        std::uint64_t generation,
                                                                        QString token, QString url) {
    if (!transport_) throw std::runtime_error("voice: no media transport");
    const auto alive = alive_.token();
    auto handle = std::make_shared<VoiceRoomHandle>([this, alive, channelId] {
        if (alive) releaseResidue(channelId, false);
    });
    // Held here, not borrowed: the session (and the engine that made the transport) may be disposed while
    // this waits, and the room opened meanwhile must still be closed on a living transport.
    const std::shared_ptr<VoiceTransport> transport = transport_;
    auto connecting = transport->connect(url, token);
    co_await std::move(connecting);
    VoiceRoomHandle* raw = handle.get();
    handle->addRelease([transport, raw]() { return transport->disconnect(raw->reason); });
    if (!alive || generation != generation_) {
        auto release = handle->dispose(false);
        co_await std::move(release);
        co_return std::shared_ptr<VoiceRoomHandle>();
    }
    std::exception_ptr failure;
    try {
        // The room decides whether the user may speak; a refusal is listen-only before the microphone is
        // tried.
        const bool allowed = transport->canPublish();
        MicGate* gate = hooks_.micGate;
        if (gate) gate->setPublishAllowed(allowed);
        setListenOnly(!allowed, pendingListenOnlyReason_.value_or(QString()));
        if (gate) {
            applyMicIntent();
            auto attaching = state::owned(alive, gate->attach(transport.get(), micCallbacks()));
            co_await attaching;
            // The gate goes with the session: once the session is gone its detach is not run.
            handle->addRelease([gate, alive]() {
                return [](MicGate* g, state::AliveToken a) -> QCoro::Task<> {
                    if (!a) co_return;
                    auto detaching = g->detach();
                    co_await std::move(detaching);
                }(gate, alive);
            });
        }
    } catch (...) {
        // The session going while the gate attached ends here too (OwnerGone): the room still closes.
        failure = std::current_exception();
    }
    if (failure || generation != generation_) {
        auto release = handle->dispose(false);
        co_await std::move(release);
        if (failure) std::rethrow_exception(failure);
        co_return std::shared_ptr<VoiceRoomHandle>();
    }
    co_return handle;
}

QCoro::Task<> VoiceRoomHandle::dispose(bool residue) {
    if (disposed_) co_return;
    disposed_ = true;
    if (residue && residue_) residue_();
    auto steps = std::move(releases_);
    releases_.clear();
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        try {
            auto step = (*it)();
            co_await std::move(step);
        } catch (...) {
            logging::AppLogger::root().warning(QStringLiteral("voice.room.release.failed: ") +
                                               state::errorText(std::current_exception()));
        }
    }
}

void VoiceSession::scheduleSnapshot(const QString& serverId) {
    if (!alive_.alive()) return;
    auto& timer = snapshotTimers_[serverId];
    if (!timer) timer = clock_.createTimer([this, serverId] { syncServerSnapshot(serverId); });
    timer->start(snapshotDebounce);
}

void VoiceSession::syncServerSnapshot(const QString& serverId) {
    syncServerSnapshots({serverId});
}

void VoiceSession::syncServerSnapshots(std::vector<QString> serverIds) {
    if (serverIds.empty() || !alive_.alive()) return;
    applyServerSnapshots(std::move(serverIds), generation_);
}

void VoiceSession::applyServerSnapshots(std::vector<QString> serverIds, std::uint64_t generation) {
    // Every request goes out now, in list order; the answers are applied together.
    std::vector<QCoro::Task<contracts::VoicePresenceSnapshot>> pending;
    pending.reserve(serverIds.size());
    for (const auto& id : serverIds) pending.push_back(gateway_.snapshot(id));
    state::spawnFor(alive_.token())(
        [](std::vector<QCoro::Task<contracts::VoicePresenceSnapshot>> pending, VoiceSession* self,
           state::AliveToken alive, std::vector<QString> serverIds,
           std::uint64_t generation) -> QCoro::Task<> {
            BroadcastReplay replay(*self);
            std::vector<std::pair<QString, contracts::VoicePresenceSnapshot>> answered;
            for (std::size_t i = 0; i < pending.size(); ++i) {
                try {
                    auto answering = state::owned(alive, std::move(pending[i]));
                    auto snapshot = co_await answering;
                    answered.emplace_back(serverIds[i], std::move(snapshot));
                } catch (const state::OwnerGone&) {
                    throw;
                } catch (...) {
                    logging::AppLogger::root().warning(QStringLiteral("voice.snapshot.failed: ") +
                                                       state::errorText(std::current_exception()));
                }
            }
            if (generation != self->generation_) {
                for (const auto& [serverId, unused] : answered) self->scheduleSnapshot(serverId);
                co_return;
            }
            std::vector<ServerVoiceSnapshot> batch;
            batch.reserve(answered.size());
            for (const auto& [serverId, snapshot] : answered) {
                ServerVoiceSnapshot one{.serverId = serverId};
                std::vector<std::pair<QString, Roster>> visible;
                for (const auto& entry : snapshot.byChannel) {
                    if (entry.count)
                        one.counts.emplace_back(entry.channelId, static_cast<int>(*entry.count));
                    else
                        visible.emplace_back(entry.channelId, entry.participants);
                }
                one.visible = self->withoutMovingSelf(std::move(visible));
                batch.push_back(std::move(one));
            }
            self->presence_.applySnapshots(batch, self->selfPlace());
        }(std::move(pending), this, alive_.token(), std::move(serverIds), generation),
        QStringLiteral("voice.snapshot"));
}

std::optional<QString> VoiceSession::selfPlace() const {
    if (state_.phase == VoiceSessionPhase::joining || state_.phase == VoiceSessionPhase::switching)
        return joiningId_;
    return active_;
}

std::vector<std::pair<QString, Roster>> VoiceSession::withoutMovingSelf(
    std::vector<std::pair<QString, Roster>> lists) const {
    const auto self = selfUserId_();
    const auto place = selfPlace();
    if (!self || !place) return lists;
    std::optional<VoiceParticipant> seen;
    bool activeListed = false;
    for (auto& [channel, roster] : lists) {
        bool hasSelf = false;
        for (const auto& p : roster) {
            if (p.userId != *self) continue;
            if (!seen) seen = p;
            hasSelf = true;
        }
        if (channel == *place) {
            activeListed = true;
            continue;
        }
        if (!hasSelf) continue;
        std::vector<VoiceParticipant> kept;
        for (const auto& p : roster)
            if (p.userId != *self) kept.push_back(p);
        roster = Roster(std::move(kept));
    }
    if (!activeListed) return lists;
    for (auto& [channel, roster] : lists) {
        if (channel != *place) continue;
        bool hasSelf = false;
        for (const auto& p : roster) hasSelf = hasSelf || p.userId == *self;
        if (hasSelf) break;
        std::optional<VoiceParticipant> own = seen;
        if (!own) {
            if (const Roster* current = presence_.state().rosterOf(*place)) {
                for (const auto& p : *current)
                    if (p.userId == *self) {
                        own = p;
                        break;
                    }
            }
        }
        if (own) roster = roster.appended(*own);
        break;
    }
    return lists;
}

// The server moved the user: an ordinary queued join of the new channel, then the notice of the move.
QCoro::Task<> VoiceSession::followMove(QString channelId, QString channelName) {
    try {
        auto join = state::owned(alive_.token(), joinChannel(channelId, channelName));
        co_await join;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        logging::AppLogger::root().warning(QStringLiteral("voice.moved.join.failed: ") +
                                           state::errorText(std::current_exception()));
    }
    if (!state_.active || state_.active->id != channelId) co_return;
    VoiceSessionState next = state_;
    next.error = contracts::VoiceError{VoiceErrorKind::moved, channelName};
    setState(std::move(next));
}

}  // namespace talemo::voice
