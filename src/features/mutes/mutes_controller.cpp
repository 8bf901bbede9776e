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

}  // namespace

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
