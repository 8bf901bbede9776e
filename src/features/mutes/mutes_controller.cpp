#include "features/mutes/mutes_controller.h"

#include <exception>

#include "core/net/ops/reaction_ops.h"

namespace talemo::mutes {

QCoro::Task<> MutesController::muteSource(contracts::MuteSourceType type, QString sourceId,
                                          std::optional<QString> until) {
    return change(type, std::move(sourceId), true, std::move(until));
}

QCoro::Task<> MutesController::unmuteSource(contracts::MuteSourceType type, QString sourceId) {
    return change(type, std::move(sourceId), false, std::nullopt);
}

QCoro::Task<> MutesController::change(contracts::MuteSourceType type, QString sourceId, bool muted,
                                      std::optional<QString> until) {
    const bool user = type == contracts::MuteSourceType::user;
    const bool before = user && state().isUserMuted(sourceId);
    if (user && before != muted) {
        MutesState next = state();
        if (muted) {
            next.mutedUsers.insert(sourceId);
        } else {
            next.mutedUsers.remove(sourceId);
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
    if (user && state().isUserMuted(sourceId) != before) {
        MutesState restored = state();
        if (before) {
            restored.mutedUsers.insert(sourceId);
        } else {
            restored.mutedUsers.remove(sourceId);
        }
        setState(std::move(restored));
    }
    std::rethrow_exception(failure);
}

const state::NotifierProvider<MutesController> mutesControllerProvider("mutesControllerProvider");

}  // namespace talemo::mutes
