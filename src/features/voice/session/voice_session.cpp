#include "features/voice/session/voice_session.h"

#include "core/logging/app_logger.h"
#include "core/state/clock.h"
#include "core/state/error_text.h"
#include "core/state/spawn.h"
#include "features/voice/gateway/voice_gateway_adapter.h"

namespace talemo::voice {

using contracts::VoiceParticipant;

VoiceSession::VoiceSession(VoiceGatewayAdapter& gateway, VoicePresenceStore& presence, state::Clock& clock,
                           std::function<std::optional<QString>()> selfUserId)
    : gateway_(gateway), presence_(presence), clock_(clock), selfUserId_(std::move(selfUserId)) {
    // The user's own seat shows only in the channel the session is in.
    presence_.acceptJoin = [this](const QString& channelId, const VoiceParticipant& p) {
        return !(p.userId == selfUserId_() && active_ && channelId != *active_);
    };
    VoicePresenceStore* store = &presence_;
    cancels_.push_back(gateway_.onJoined(
        [store](const QString& channel, const VoiceParticipant& p, const std::optional<QString>& server) {
            store->applyJoined(channel, p, server);
        }));
    cancels_.push_back(gateway_.onLeft(
        [store](const QString& channel, const QString& user) { store->applyLeft(channel, user); }));
    cancels_.push_back(gateway_.onCount([store](const QString& server, const QString& channel, int count) {
        store->applyCount(channel, count, server);
    }));
    cancels_.push_back(
        gateway_.onState([store](const QString& channel, const QString& user, bool muted, bool deafened) {
            store->applyState(channel, user, muted, deafened);
        }));
    cancels_.push_back(gateway_.onSpeaking(
        [store](const QString&, const QString& user, bool speaking) { store->setSpeaking(user, speaking); }));
    cancels_.push_back(
        gateway_.onStreamState([store](const QString& channel, const QString& user, bool streaming,
                                       const std::optional<contracts::VoiceStreamState>& stream) {
            store->applyStreamState(channel, user, streaming, stream);
        }));
    cancels_.push_back(gateway_.onVideoState([store](const QString& channel, const QString& user, bool on) {
        store->applyVideoState(channel, user, on);
    }));
    cancels_.push_back(gateway_.onStreamViewers(
        [store](const QString&, const QString& streamer, const std::vector<QString>& viewers) {
            store->applyStreamViewers(streamer, viewers);
        }));
    cancels_.push_back(gateway_.onSeat([store](const QString& channel, const QString& user, bool hidden) {
        store->applySeatHidden(channel, user, hidden);
    }));
    cancels_.push_back(
        gateway_.onUserUpdated([store](const contracts::UserPayload& u) { store->applyUserUpdated(u); }));
    cancels_.push_back(
        gateway_.onChannelDeleted([store](const QString& channel) { store->dropChannel(channel); }));
    cancels_.push_back(
        gateway_.onVisibilityChanged([this](const QString& server) { scheduleSnapshot(server); }));
    // A dropped gateway socket silences everybody but the user.
    cancels_.push_back(gateway_.onConnectionChange([this](bool connected) {
        if (!connected) presence_.resetSpeaking(selfUserId_());
    }));
}

VoiceSession::~VoiceSession() {
    alive_.end();
    for (auto& cancel : cancels_) cancel();
    presence_.acceptJoin = nullptr;
}

void VoiceSession::setActiveChannel(std::optional<QString> channelId) {
    if (channelId == active_) return;
    active_ = std::move(channelId);
    ++generation_;
}

void VoiceSession::scheduleSnapshot(const QString& serverId) {
    if (!alive_.alive()) return;
    auto& timer = snapshotTimers_[serverId];
    if (!timer) timer = clock_.createTimer([this, serverId] { syncServerSnapshot(serverId); });
    timer->start(snapshotDebounce);
}

void VoiceSession::syncServerSnapshot(const QString& serverId) {
    applyServerSnapshot(serverId, generation_);
}

void VoiceSession::applyServerSnapshot(QString serverId, std::uint64_t generation) {
    const auto alive = alive_.token();
    auto task = gateway_.snapshot(serverId);
    state::spawn(
        [](QCoro::Task<contracts::VoicePresenceSnapshot> pending, VoiceSession* self, state::AliveToken alive,
           QString serverId, std::uint64_t generation) -> QCoro::Task<> {
            contracts::VoicePresenceSnapshot snapshot;
            try {
                snapshot = co_await std::move(pending);
            } catch (...) {
                if (alive)
                    logging::AppLogger::root().warning(QStringLiteral("voice.snapshot.failed: ") +
                                                       state::errorText(std::current_exception()));
                co_return;
            }
            if (!alive) co_return;
            if (generation != self->generation_) {
                self->scheduleSnapshot(serverId);
                co_return;
            }
            std::vector<std::pair<QString, Roster>> visible;
            std::vector<std::pair<QString, int>> counts;
            for (const auto& entry : snapshot.byChannel) {
                if (entry.count)
                    counts.emplace_back(entry.channelId, static_cast<int>(*entry.count));
                else
                    visible.emplace_back(entry.channelId, entry.participants);
            }
            self->presence_.applySnapshot(self->withoutMovingSelf(std::move(visible)), counts, self->active_,
                                          serverId);
        }(std::move(task), this, alive, serverId, generation),
        QStringLiteral("voice.snapshot"));
}

std::vector<std::pair<QString, Roster>> VoiceSession::withoutMovingSelf(
    std::vector<std::pair<QString, Roster>> lists) const {
    const auto self = selfUserId_();
    if (!self || !active_) return lists;
    std::optional<VoiceParticipant> seen;
    bool activeListed = false;
    for (auto& [channel, roster] : lists) {
        bool hasSelf = false;
        for (const auto& p : roster) {
            if (p.userId != *self) continue;
            if (!seen) seen = p;
            hasSelf = true;
        }
        if (channel == *active_) {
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
        if (channel != *active_) continue;
        bool hasSelf = false;
        for (const auto& p : roster) hasSelf = hasSelf || p.userId == *self;
        if (hasSelf) break;
        std::optional<VoiceParticipant> own = seen;
        if (!own) {
            if (const Roster* current = presence_.state().rosterOf(*active_)) {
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

}  // namespace talemo::voice
