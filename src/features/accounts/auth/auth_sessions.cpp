#include "features/accounts/auth/auth_sessions.h"

#include "core/net/net_providers.h"
#include "core/net/rest/rest_port.h"
#include "core/state/owned.h"

namespace talemo::accounts {

QCoro::Task<> AuthSessions::refresh() {
    auto rest = ref().read(net::restPortProvider);
    {
        AuthSessionsState next = state();
        next.loading = true;
        setState(std::move(next));
    }
    json::List<contracts::AuthSession> list;
    try {
        auto pending = state::owned(aliveToken(), rest->listSessions());
        list = co_await pending;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        AuthSessionsState next = state();
        next.loading = false;
        setState(std::move(next));
        throw;
    }
    setState(AuthSessionsState{std::vector<contracts::AuthSession>(list.begin(), list.end()), false, true});
}

QCoro::Task<> AuthSessions::refreshQuietly() {
    try {
        co_await refresh();
    } catch (...) {
    }
}

QCoro::Task<bool> AuthSessions::revoke(QString sessionId) {
    // Revoking this device's own session ends its account (the server closes its connection, which may come
    // before the answer): the answer still reaches the caller, which signs out.
    const auto alive = aliveToken();
    auto rest = ref().read(net::restPortProvider);
    const auto answer = co_await rest->revokeSession(sessionId);
    if (answer.current) co_return true;
    if (!alive) co_return false;
    AuthSessionsState next = state();
    std::erase_if(next.sessions, [&](const contracts::AuthSession& s) { return s.id == sessionId; });
    setState(std::move(next));
    auto pending2 = state::owned(aliveToken(), refresh());
    co_await pending2;
    co_return false;
}

QCoro::Task<std::int64_t> AuthSessions::revokeOthers() {
    auto rest = ref().read(net::restPortProvider);
    auto pending = state::owned(aliveToken(), rest->revokeOtherSessions());
    const auto answer = co_await pending;
    AuthSessionsState next = state();
    std::erase_if(next.sessions, [](const contracts::AuthSession& s) { return !s.current; });
    setState(std::move(next));
    auto pending2 = state::owned(aliveToken(), refresh());
    co_await pending2;
    co_return answer.revoked;
}

const state::NotifierProvider<AuthSessions> authSessionsProvider("authSessionsProvider");

std::optional<SessionLastSeen> sessionLastSeen(const std::optional<QString>& lastSeenAt, json::Instant now) {
    if (!lastSeenAt) return std::nullopt;
    const auto at = json::Instant::tryParse(*lastSeenAt);
    if (!at) return std::nullopt;
    const std::int64_t ageMs = now.millisecondsSinceEpoch() - at->millisecondsSinceEpoch();
    const std::int64_t minutes = ageMs / 60000;
    const std::int64_t hours = ageMs / 3600000;
    if (minutes < 1) return SessionLastSeen{0, QStringLiteral("justNow")};
    if (minutes < 60) return SessionLastSeen{minutes, QStringLiteral("minutes")};
    if (hours < 24) return SessionLastSeen{hours, QStringLiteral("hours")};
    return SessionLastSeen{ageMs / 86400000, QStringLiteral("days")};
}

}  // namespace talemo::accounts
