// The session's recovery: a dropped media room is rejoined in full (a new seat acknowledgement, a new
// room) on a back-off; a gateway socket that comes back, a seat the server forgot and the user's own seat
// dropped by a broadcast re-register the seat while the room stays up; failures that mean the user may not
// come back end in a stand-down. Also the watch of the server's view of the user's mute and deafen, and
// the words of a server-wide mute.
#include <algorithm>

#include "core/logging/app_logger.h"
#include "core/state/clock.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/voice/gateway/voice_gateway_adapter.h"
#include "features/voice/session/voice_session.h"

namespace talemo::voice {

namespace {

const logging::Logger& recoveryLog() {
    return logging::AppLogger::root();
}

bool isAccessLostText(const QString& text) {
    return text.contains(QLatin1String("no access")) || text.contains(QLatin1String("Missing permission")) ||
           text.contains(QLatin1String("Not a server member")) ||
           text.contains(QLatin1String("Channel not found"));
}

const char* flagWord(bool on) {
    return on ? "true" : "false";
}

}  // namespace

std::chrono::milliseconds VoiceSession::reconnectBackoff(int attempts) {
    const int exponent = std::clamp(attempts, 0, 5);
    return std::chrono::milliseconds(std::min(1000LL << exponent, 6000LL));
}

std::optional<QCoro::Task<>> VoiceSession::standDownFor(const QString& text, VoiceSurfaceKind kind) {
    if (kind == VoiceSurfaceKind::channel && isAccessLostText(text)) return standDownAccessLost(false);
    if (text.contains(QLatin1String("Voice session taken over"))) return standDownReplaced();
    if (kind == VoiceSurfaceKind::call && text.contains(QLatin1String("Not in this call")))
        return standDownEnded();
    return std::nullopt;
}

// ---- media drops

void VoiceSession::onTransportState(VoiceConnectionState connection) {
    if (!state_.active && connection != VoiceConnectionState::idle) return;
    const VoiceConnectionState before = state_.connection;
    VoiceSessionState next = state_;
    next.connection = state_.active ? connection : VoiceConnectionState::idle;
    setState(std::move(next));
    if (connection == VoiceConnectionState::connected && before != VoiceConnectionState::connected) {
        schedulePathProbe(std::chrono::seconds(2));
        if (gwReconcileNeeded_)
            state::spawnFor(alive_.token())(runGwReconcile(generation_), QStringLiteral("voice.gwReconcile"));
        return;
    }
    if (connection == VoiceConnectionState::disconnected || connection == VoiceConnectionState::idle) {
        pathProbeTimer_.reset();
        if (state_.mediaPath || state_.rttMs) {
            VoiceSessionState cleared = state_;
            cleared.mediaPath.reset();
            cleared.rttMs.reset();
            setState(std::move(cleared));
        }
    }
    if (connection == VoiceConnectionState::disconnected && state_.phase == VoiceSessionPhase::joined &&
        state_.active)
        scheduleReconnect();
}

// ---- the media path: probed 2 s after connecting, then every 10 s (2 s while no path is known)

void VoiceSession::schedulePathProbe(std::chrono::milliseconds delay) {
    pathProbeTimer_.reset();
    if (!hooks_.readMediaPath) return;
    const std::uint64_t generation = generation_;
    const auto alive = alive_.token();
    pathProbeTimer_ = clock_.createTimer([this, generation, alive] {
        if (!alive) return;
        state::spawnFor(alive_.token())(probeMediaPath(generation), QStringLiteral("voice.path"));
    });
    pathProbeTimer_->start(delay);
}

QCoro::Task<> VoiceSession::probeMediaPath(std::uint64_t generation) {
    const auto current = [this, generation] {
        return generation == generation_ && state_.connection == VoiceConnectionState::connected;
    };
    if (!current() || !hooks_.readMediaPath) co_return;
    std::optional<VoiceMediaPathProbe> reading;
    try {
        auto reader = state::owned(alive_.token(), hooks_.readMediaPath());
        reading = co_await reader;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        recoveryLog().fine(QStringLiteral("voice.path.failed: ") +
                           state::errorText(std::current_exception()));
    }
    if (!current()) co_return;
    VoiceSessionState next = state_;
    if (reading && reading->path != state_.mediaPath) {
        recoveryLog().info(QStringLiteral("voice.path: ") + reading->path.toString() +
                           (reading->path.degraded() ? QStringLiteral(" DEGRADED") : QString()));
        next.mediaPath = reading->path;
        gateway_.reportTransport(reading->path);
    }
    if (reading && reading->rttMs && reading->rttMs != state_.rttMs) next.rttMs = reading->rttMs;
    const bool known = (reading.has_value()) || state_.mediaPath.has_value();
    setState(std::move(next));
    schedulePathProbe(known ? std::chrono::seconds(10) : std::chrono::seconds(2));
}

void VoiceSession::scheduleReconnect() {
    if ((reconnectTimer_ && reconnectTimer_->isActive()) || !state_.active || standingDown_) return;
    const int n = reconnectAttempts_;
    const auto delay = reconnectBackoff(n);
    reconnectAttempts_ = n + 1;
    VoiceSessionState next = state_;
    next.phase = VoiceSessionPhase::rejoining;
    next.reconnectAttempt = n + 1;
    setState(std::move(next));
    const std::uint64_t generation = generation_;
    const auto alive = alive_.token();
    reconnectTimer_ = clock_.createTimer([this, generation, alive] {
        if (!alive) return;
        state::spawnFor(alive_.token())(runFullRejoin(generation), QStringLiteral("voice.rejoin"));
    });
    reconnectTimer_->start(delay);
}

QCoro::Task<> VoiceSession::runFullRejoin(std::uint64_t generation) {
    if (generation != generation_ || !state_.active || fullRejoin_) co_return;
    auto marker = std::make_shared<FullRejoin>();
    fullRejoin_ = marker;
    const ActiveVoiceChannel active = *state_.active;
    auto forget = [this, marker] {
        if (fullRejoin_ == marker) fullRejoin_.reset();
    };
    std::exception_ptr failure;
    try {
        if (auto room = std::exchange(room_, nullptr)) {
            auto release = state::owned(alive_.token(), room->dispose(false));
            co_await release;
        }
        if (generation != generation_ || fullRejoin_ != marker) {
            forget();
            co_return;
        }
        if (!gateway_.connected()) {
            recoveryLog().info(QStringLiteral("voice.rejoin.waitSocket channel=") + active.id);
            forget();
            co_return;
        }
        marker->requested = true;
        QString token;
        QString url;
        Roster answered;
        std::optional<QString> serverId = active.serverId;
        if (active.kind == VoiceSurfaceKind::call) {
            BroadcastReplay replay(*this);
            auto ack = state::owned(alive_.token(), gateway_.callRejoin(active.id));
            const auto result = co_await ack;
            if (generation != generation_ || fullRejoin_ != marker) {
                forget();
                co_return;
            }
            presence_.replaceChannel(active.id, result.participants);
            replay.close();
            answered = result.participants;
            token = result.token;
            url = result.url;
            pendingListenOnlyReason_.reset();
        } else {
            BroadcastReplay replay(*this);
            auto ack =
                state::owned(alive_.token(), gateway_.join(active.id, state_.muted, state_.deafened, true));
            const auto result = co_await ack;
            if (generation != generation_ || fullRejoin_ != marker) {
                forget();
                co_return;
            }
            presence_.replaceChannel(active.id, result.participants);
            replay.close();
            answered = result.participants;
            token = result.token;
            url = result.url;
            serverId = result.serverId;
            pendingListenOnlyReason_ = result.listenOnly;
        }
        marker->ackEpoch = socketEpoch_;
        auto acquiring = state::owned(alive_.token(), acquireRoom(active.id, generation, token, url));
        auto room = co_await acquiring;
        if (!room || fullRejoin_ != marker) {
            // A newer run took over meanwhile: this late room is not kept.
            if (room) {
                auto release = state::owned(alive_.token(), room->dispose(false));
                co_await release;
            }
            forget();
            co_return;
        }
        room_ = std::move(room);
        reconnectAttempts_ = 0;
        gwReconcileNeeded_ = socketEpoch_ != *marker->ackEpoch;
        gwReconcileAttempts_ = 0;
        VoiceSessionState joined = state_;
        joined.phase = VoiceSessionPhase::joined;
        ActiveVoiceChannel record = active;
        record.serverId = serverId;
        joined.active = record;
        joined.error.reset();
        joined.reconnectAttempt = 0;
        if (transport_) joined.connection = transport_->state();
        setState(std::move(joined));
        if (hooks_.onSeatRecovered) hooks_.onSeatRecovered(record, answered);
        if (gwReconcileNeeded_) {
            recoveryLog().info(QStringLiteral("voice.rejoin.socketMoved channel=") + active.id);
            state::spawnFor(alive_.token())(runGwReconcile(generation), QStringLiteral("voice.gwReconcile"));
        }
        forget();
        co_return;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    const bool mine = fullRejoin_ == marker;
    forget();
    if (generation != generation_ || !mine) co_return;
    const QString text = state::errorText(failure);
    if (auto standDown = standDownFor(text, active.kind)) {
        co_await std::move(*standDown);
        co_return;
    }
    recoveryLog().warning(QStringLiteral("voice.rejoin.failed: ") + text);
    VoiceSessionState next = state_;
    next.error = contracts::VoiceError{VoiceErrorKind::connectFailed, text};
    setState(std::move(next));
    scheduleReconnect();
}

// ---- the gateway socket and the seat

void VoiceSession::onSocketChange(bool connected) {
    const bool was = socketConnected_;
    socketConnected_ = connected;
    if (was && !connected) {
        const int dropped = presence_.resetSpeaking(selfUserId_());
        if (dropped > 0)
            recoveryLog().info(QStringLiteral("voice.speaking.reset reason=socket-lost n=%1").arg(dropped));
    } else if (!was && connected) {
        ++socketEpoch_;
        onWsReconnected();
    }
}

void VoiceSession::onWsReconnected() {
    if (!state_.active || standingDown_) return;
    if (state_.phase == VoiceSessionPhase::rejoining) {
        reconnectTimer_.reset();
        reconnectAttempts_ = 0;
        if (fullRejoin_ && fullRejoin_->requested && !fullRejoin_->ackEpoch) {
            recoveryLog().info(QStringLiteral("voice.rejoin.superseded reason=socket-back"));
            fullRejoin_.reset();
        }
        state::spawnFor(alive_.token())(runFullRejoin(generation_), QStringLiteral("voice.rejoin"));
    } else if (state_.phase == VoiceSessionPhase::joined) {
        gwReconcileNeeded_ = true;
        gwReconcileTimer_.reset();
        gwReconcileAttempts_ = 0;
        state::spawnFor(alive_.token())(runGwReconcile(generation_), QStringLiteral("voice.gwReconcile"));
    }
}

QCoro::Task<> VoiceSession::runGwReconcile(std::uint64_t generation) {
    if (gwReconcileRunning_ || generation != generation_ || !gwReconcileNeeded_ ||
        state_.phase != VoiceSessionPhase::joined || !state_.active)
        co_return;
    if (transport_ && (transport_->state() == VoiceConnectionState::disconnected ||
                       transport_->state() == VoiceConnectionState::reconnecting))
        co_return;
    gwReconcileRunning_ = true;
    const ActiveVoiceChannel active = *state_.active;
    std::exception_ptr failure;
    std::optional<Roster> yielded;
    try {
        BroadcastReplay replay(*this);
        Roster participants;
        if (active.kind == VoiceSurfaceKind::call) {
            auto ack = state::owned(alive_.token(), gateway_.callRejoin(active.id));
            participants = (co_await ack).participants;
        } else {
            auto ack = state::owned(alive_.token(), gateway_.rejoin(active.id));
            participants = (co_await ack).participants;
        }
        if (generation == generation_ && state_.active && state_.active->id == active.id) {
            presence_.replaceChannel(active.id, participants);
            yielded = participants;
        }
        replay.close();
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        gwReconcileRunning_ = false;
        if (generation != generation_) co_return;
        gwReconcileNeeded_ = false;
        gwReconcileAttempts_ = 0;
        if (!yielded) co_return;
        recoveryLog().info(QStringLiteral("voice.gwReconcile.ok via=rejoin channel=%1 participants=%2")
                               .arg(active.id)
                               .arg(yielded->size()));
        reassertSelfState(*yielded);
        reassertSpeaking(QStringLiteral("rejoin"));
        if (hooks_.onSeatRecovered && state_.active) hooks_.onSeatRecovered(*state_.active, *yielded);
        co_return;
    }
    const QString first = state::errorText(failure);
    if (generation != generation_) {
        gwReconcileRunning_ = false;
        co_return;
    }
    if (auto standDown = standDownFor(first, active.kind)) {
        gwReconcileRunning_ = false;
        co_await std::move(*standDown);
        co_return;
    }
    // The rejoin operation failed: a full seat acknowledgement registers the seat too; the room stays. Its
    // participants replace the channel's (presence events that came meanwhile are applied again on top).
    std::exception_ptr second;
    try {
        BroadcastReplay replay(*this);
        Roster participants;
        if (active.kind == VoiceSurfaceKind::call) {
            auto ack = state::owned(alive_.token(), gateway_.callRejoin(active.id));
            participants = (co_await ack).participants;
        } else {
            auto ack =
                state::owned(alive_.token(), gateway_.join(active.id, state_.muted, state_.deafened, true));
            const auto result = co_await ack;
            participants = result.participants;
            if (generation == generation_) pendingListenOnlyReason_ = result.listenOnly;
        }
        if (generation == generation_ && state_.active && state_.active->id == active.id) {
            presence_.replaceChannel(active.id, participants);
            if (active.kind == VoiceSurfaceKind::call) pendingListenOnlyReason_.reset();
        }
        replay.close();
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        second = std::current_exception();
    }
    gwReconcileRunning_ = false;
    if (generation != generation_) co_return;
    if (!second) {
        gwReconcileNeeded_ = false;
        gwReconcileAttempts_ = 0;
        recoveryLog().info(
            QStringLiteral("voice.gwReconcile.ok via=join channel=%1 (rejoin: %2)").arg(active.id, first));
        if (active.kind == VoiceSurfaceKind::call && (state_.muted || state_.deafened))
            sendSurfaceStateQuietly();
        reassertSpeaking(QStringLiteral("join"));
        if (hooks_.onSeatRecovered && state_.active) {
            const Roster* seated = presence_.state().rosterOf(active.id);
            hooks_.onSeatRecovered(*state_.active, seated ? *seated : Roster{});
        }
        co_return;
    }
    const QString text = state::errorText(second);
    if (auto standDown = standDownFor(text, active.kind)) {
        co_await std::move(*standDown);
        co_return;
    }
    recoveryLog().warning(QStringLiteral("voice.gwReconcile.failed: ") + text);
    scheduleGwReconcile();
}

void VoiceSession::scheduleGwReconcile() {
    if ((gwReconcileTimer_ && gwReconcileTimer_->isActive()) || !gwReconcileNeeded_) return;
    const int n = gwReconcileAttempts_;
    gwReconcileAttempts_ = n + 1;
    const auto delay = reconnectBackoff(n);
    recoveryLog().warning(
        QStringLiteral("voice.gwReconcile.retry: attempt %1 in %2ms").arg(n + 1).arg(delay.count()));
    const std::uint64_t generation = generation_;
    const auto alive = alive_.token();
    gwReconcileTimer_ = clock_.createTimer([this, generation, alive] {
        if (!alive) return;
        state::spawnFor(alive_.token())(runGwReconcile(generation), QStringLiteral("voice.gwReconcile"));
    });
    gwReconcileTimer_->start(delay);
}

void VoiceSession::onSeatLost(const QString& channelId) {
    if (standingDown_ || state_.phase != VoiceSessionPhase::joined || !state_.active ||
        state_.active->id != channelId)
        return;
    const auto now = clock_.monotonicNow();
    if (lastSeatLost_ && now - *lastSeatLost_ < seatLostPatience) return;
    lastSeatLost_ = now;
    recoveryLog().warning(
        QStringLiteral("voice.seat.lost channel=%1 \u2014 registering again").arg(channelId));
    gwReconcileNeeded_ = true;
    gwReconcileTimer_.reset();
    gwReconcileAttempts_ = 0;
    state::spawnFor(alive_.token())(runGwReconcile(generation_), QStringLiteral("voice.gwReconcile"));
}

void VoiceSession::sendSurfaceStateQuietly() {
    state::spawnFor(alive_.token())(
        [](VoiceSession* self, state::AliveToken alive) -> QCoro::Task<> {
            try {
                auto report = state::owned(alive, self->sendSurfaceState());
                co_await report;
            } catch (const state::OwnerGone&) {
                throw;
            } catch (...) {
                recoveryLog().fine(QStringLiteral("voice.state.send.failed: ") +
                                   state::errorText(std::current_exception()));
            }
        }(this, alive_.token()),
        QStringLiteral("voice.state"));
}

void VoiceSession::reassertSelfState(const Roster& participants) {
    const auto self = selfUserId_();
    if (!self) return;
    for (const auto& p : participants)
        if (p.userId == *self && p.muted == state_.muted && p.deafened == state_.deafened) return;
    sendSurfaceStateQuietly();
}

void VoiceSession::reassertSpeaking(const QString& via) {
    const bool speaking = hooks_.micGate && hooks_.micGate->speaking();
    if (const auto self = selfUserId_()) presence_.setSpeaking(*self, speaking);
    recoveryLog().info(
        QStringLiteral("voice.speaking.reassert via=%1 speaking=%2").arg(via, flagWord(speaking)));
    sendSpeaking(speaking, true);
}

// ---- the user's own seat as the server shows it

std::optional<VoiceSession::SelfSeatDisagreement> VoiceSession::selfSeatDisagreement(
    const VoicePresenceState& presence) const {
    if (!state_.active || state_.active->kind != VoiceSurfaceKind::channel ||
        state_.phase != VoiceSessionPhase::joined)
        return std::nullopt;
    const auto self = selfUserId_();
    if (!self) return std::nullopt;
    const Roster* roster = presence.rosterOf(state_.active->id);
    if (!roster) return std::nullopt;
    for (const auto& p : *roster) {
        if (p.userId != *self) continue;
        if (p.muted == state_.muted && p.deafened == state_.deafened) return std::nullopt;
        return SelfSeatDisagreement{.channelId = state_.active->id,
                                    .serverMuted = p.muted,
                                    .serverDeafened = p.deafened,
                                    .localMuted = state_.muted,
                                    .localDeafened = state_.deafened};
    }
    return std::nullopt;
}

void VoiceSession::watchSelfSeat(const VoicePresenceState& presence) {
    const auto disagreement = selfSeatDisagreement(presence);
    if (!disagreement) {
        lastSelfSeatReassert_.reset();
        selfSeatTimer_.reset();
        return;
    }
    if (disagreement == lastSelfSeatReassert_ || (selfSeatTimer_ && selfSeatTimer_->isActive())) return;
    const auto alive = alive_.token();
    selfSeatTimer_ = clock_.createTimer([this, alive] {
        if (!alive) return;
        const auto now = selfSeatDisagreement(presence_.state());
        if (!now || now == lastSelfSeatReassert_ || !state_.active) return;
        lastSelfSeatReassert_ = now;
        recoveryLog().info(QStringLiteral("voice.reassert.self channel=%1 server=%2/%3 local=%4/%5")
                               .arg(now->channelId, flagWord(now->serverMuted), flagWord(now->serverDeafened),
                                    flagWord(now->localMuted), flagWord(now->localDeafened)));
        sendSurfaceStateQuietly();
    });
    selfSeatTimer_->start(selfSeatPatience);
}

void VoiceSession::onSelfServerMute(const QString& serverId, bool muted) {
    if (!state_.active || state_.active->kind != VoiceSurfaceKind::channel ||
        state_.active->serverId != serverId)
        return;
    if (muted) {
        pendingListenOnlyReason_ = QStringLiteral("server_mute");
        if (state_.listenOnly) setListenOnly(true, QStringLiteral("server_mute"));
        return;
    }
    const bool fromMute = pendingListenOnlyReason_ == QStringLiteral("server_mute") ||
                          state_.listenOnlyReason == QStringLiteral("server_mute") ||
                          state_.listenOnlyReason == QStringLiteral("muted");
    if (!fromMute) return;
    pendingListenOnlyReason_ =
        hooks_.listenOnlyCause ? hooks_.listenOnlyCause(serverId, state_.active->id) : std::nullopt;
    if (state_.listenOnly) setListenOnly(true, pendingListenOnlyReason_.value_or(QString()));
}

}  // namespace talemo::voice
