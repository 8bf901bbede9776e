#pragma once

#include <QCoroTask>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/contracts/auth.gen.h"
#include "core/json/instant.h"
#include "core/state/notifier.h"

namespace talemo::accounts {

// The account's signed-in sessions (this device and every other holder of a refresh token), as last loaded.
struct AuthSessionsState {
    std::vector<contracts::AuthSession> sessions;
    bool loading = false;
    bool loaded = false;  // a load succeeded once in this graph

    bool hasOthers() const {
        for (const auto& s : sessions) {
            if (!s.current) return true;
        }
        return false;
    }
    bool operator==(const AuthSessionsState&) const = default;
};

// Lists the sessions and revokes them; loaded only on request.
class AuthSessions : public state::Notifier<AuthSessionsState> {
public:
    AuthSessionsState build() override { return {}; }

    QCoro::Task<> refresh();
    QCoro::Task<> refreshQuietly();
    // True when the revoked session was this device's own: the caller signs the account out.
    QCoro::Task<bool> revoke(QString sessionId);
    QCoro::Task<std::int64_t> revokeOthers();
    bool hasOthers() const { return state().hasOthers(); }
};

extern const state::NotifierProvider<AuthSessions> authSessionsProvider;

// How long ago a session was last seen: "justNow" (count 0), "minutes", "hours" or "days"; none for a
// missing or unreadable time.
struct SessionLastSeen {
    std::int64_t count = 0;
    QString unit;
    bool operator==(const SessionLastSeen&) const = default;
};
std::optional<SessionLastSeen> sessionLastSeen(const std::optional<QString>& lastSeenAt, json::Instant now);

}  // namespace talemo::accounts
