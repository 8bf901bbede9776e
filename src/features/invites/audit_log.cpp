#include "features/invites/audit_log.h"

#include "core/logging/app_logger.h"
#include "core/net/net_providers.h"
#include "core/net/ops/member_ops.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"

namespace talemo::invites {

ServerAuditState ServerAuditLog::build() {
    generation_ = 0;
    state::spawnFor(aliveToken())(load(std::nullopt, std::nullopt, true), QStringLiteral("invites audit"));
    return {};
}

QCoro::Task<> ServerAuditLog::load(std::optional<QString> actorId, std::optional<QString> group, bool fresh) {
    const int mine = ++generation_;
    const std::optional<QString> cursor = fresh ? std::nullopt : state().next;
    try {
        auto request = state::owned(
            aliveToken(), ref().read(net::memberOpsProvider).auditLog(serverId_, cursor, group, actorId));
        contracts::ServerAuditPagePayload page = co_await request;
        if (generation_ != mine) co_return;
        ServerAuditState next = state();
        if (fresh) next.entries.clear();
        next.entries.insert(next.entries.end(), page.entries.begin(), page.entries.end());
        for (const auto& u : page.users) next.users.insert_or_assign(u.id, u);
        if (page.actors) {
            for (const auto& u : *page.actors) next.users.insert_or_assign(u.id, u);
            next.actors.assign(page.actors->begin(), page.actors->end());
        }
        next.next = page.next;
        next.group = group;
        next.actorId = actorId;
        next.loading = false;
        next.loaded = true;
        next.failed = false;
        setState(std::move(next));
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        logging::AppLogger::root().warning(QStringLiteral("invites audit.load.error: ") +
                                           state::errorText(std::current_exception()));
        if (generation_ != mine) co_return;
        ServerAuditState next = state();
        if (fresh) {
            next.entries.clear();
            next.next.reset();
        }
        next.group = group;
        next.actorId = actorId;
        next.loading = false;
        next.loaded = true;
        next.failed = true;
        setState(std::move(next));
    }
}

QCoro::Task<> ServerAuditLog::loadMore() {
    if (state().loading || !state().next) co_return;
    ServerAuditState next = state();
    next.loading = true;
    next.loaded = true;
    next.failed = false;
    const auto group = next.group;
    const auto actor = next.actorId;
    setState(std::move(next));
    co_await load(actor, group, false);
}

QCoro::Task<> ServerAuditLog::filter(std::optional<QString> group, std::optional<QString> actorId) {
    if (group == state().group && actorId == state().actorId && state().loaded) co_return;
    ServerAuditState next;
    next.users = state().users;
    next.actors = state().actors;
    next.group = group;
    next.actorId = actorId;
    setState(std::move(next));
    co_await load(actorId, group, true);
}

QCoro::Task<> ServerAuditLog::setGroup(std::optional<QString> group) {
    return filter(std::move(group), state().actorId);
}

QCoro::Task<> ServerAuditLog::setActor(std::optional<QString> actorId) {
    return filter(state().group, std::move(actorId));
}

QCoro::Task<> ServerAuditLog::reset() {
    return filter(std::nullopt, std::nullopt);
}

const state::NotifierProviderFamily<ServerAuditLog, QString> serverAuditLogProvider(
    "serverAuditLogProvider", state::Disposal::autoDispose);

}  // namespace talemo::invites
