#include "features/mutes/mutes_controller.h"

#include <exception>

#include "core/net/ops/reaction_ops.h"

namespace talemo::mutes {

namespace {

// The set of the state that holds sources of this type; none for channels, which are not kept here.
QSet<QString>* setOf(MutesState& state, contracts::MuteSourceType type) {
    switch (type) {
        case contracts::MuteSourceType::user:
            return &state.mutedUsers;
        case contracts::MuteSourceType::server:
            return &state.mutedServers;
        default:
            return nullptr;
    }
}

// The channel mutes as they stand, for a change and its undo.
using ChannelMutes = std::map<QString, std::optional<QString>>;

}  // namespace

bool MutesState::isChannelSourceMuted(const QString& channelId, const QDateTime& now) const {
    const auto found = mutedChannels.find(channelId);
    if (found == mutedChannels.end()) return false;
    if (!found->second) return true;
    const QDateTime until = QDateTime::fromString(*found->second, Qt::ISODateWithMs);
    return !until.isValid() || until > now;
}

bool MutesState::isChannelMuted(const QString& channelId, const std::optional<QString>& serverId,
                                const QDateTime& now) const {
    return isChannelSourceMuted(channelId, now) || (serverId && isServerMuted(*serverId));
}

QCoro::Task<> MutesController::muteSource(contracts::MuteSourceType type, QString sourceId,
                                          std::optional<QString> until) {
    return change(type, std::move(sourceId), true, std::move(until));
}

QCoro::Task<> MutesController::unmuteSource(contracts::MuteSourceType type, QString sourceId) {
    return change(type, std::move(sourceId), false, std::nullopt);
}

QCoro::Task<> MutesController::change(contracts::MuteSourceType type, QString sourceId, bool muted,
                                      std::optional<QString> until) {
    // Shown at once; put back as it was when the server refuses.
    MutesState next = state();
    QSet<QString>* set = setOf(next, type);
    const bool before = set && set->contains(sourceId);
    const bool channel = type == contracts::MuteSourceType::channel;
    const ChannelMutes channelsBefore = next.mutedChannels;
    if (channel) {
        if (muted) {
            next.mutedChannels.insert_or_assign(sourceId, until);
        } else {
            next.mutedChannels.erase(sourceId);
        }
        if (next.mutedChannels != channelsBefore) setState(next);
    }
    if (set && before != muted) {
        if (muted) {
            set->insert(sourceId);
        } else {
            set->remove(sourceId);
        }
        setState(std::move(next));
    }
    auto alive = aliveToken();
    const auto ops = ref().read(net::reactionOpsProvider);
    std::exception_ptr failure;
    try {
        if (muted) {
            auto call = ops.setMute(type, sourceId, until);
            co_await call;
        } else {
            auto call = ops.clearMute(type, sourceId);
            co_await call;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    if (!failure) co_return;
    MutesState restored = state();
    if (channel) {
        const auto was = channelsBefore.find(sourceId);
        if (was == channelsBefore.end()) {
            restored.mutedChannels.erase(sourceId);
        } else {
            restored.mutedChannels.insert_or_assign(sourceId, was->second);
        }
        if (restored.mutedChannels != state().mutedChannels) setState(restored);
    }
    QSet<QString>* back = setOf(restored, type);
    if (back && back->contains(sourceId) != before) {
        if (before) {
            back->insert(sourceId);
        } else {
            back->remove(sourceId);
        }
        setState(std::move(restored));
    }
    std::rethrow_exception(failure);
}

const state::NotifierProvider<MutesController> mutesControllerProvider("mutesControllerProvider");

}  // namespace talemo::mutes
