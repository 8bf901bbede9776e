#pragma once

// The service chat (the read-only direct chat in which the service writes to the user) as far as state
// goes: the session to point out in the sessions settings, the session id of an access token, and the push
// permission (always none here: this client has no push bridge).

#include <QString>
#include <optional>

#include "core/state/notifier.h"
#include "core/state/provider.h"

namespace talemo::notifications {

// The "sid" claim of an access token (three dot-separated parts, the second base64url JSON); none when the
// token is missing or does not read. The signature plays no part: the value only recognises the own
// session in a sign-in alert.
std::optional<QString> sessionIdOfToken(const std::optional<QString>& token);

// The signed-in session the sessions settings point out next (taken by them), or none.
class SessionsHighlight : public state::Notifier<std::optional<QString>> {
public:
    std::optional<QString> build() override { return std::nullopt; }
    void set(std::optional<QString> sessionId) { setState(std::move(sessionId)); }
    void clear() { setState(std::nullopt); }
};
extern const state::NotifierProvider<SessionsHighlight> sessionsHighlightProvider;

enum class PushPermission { granted, denied, undecided };

// What is left of push notifications: no bridge on this platform, so always none.
class PushController : public state::Notifier<std::optional<PushPermission>> {
public:
    std::optional<PushPermission> build() override { return std::nullopt; }
};
extern const state::NotifierProvider<PushController> pushControllerProvider;

}  // namespace talemo::notifications
