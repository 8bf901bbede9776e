#pragma once

#include <QString>
#include <optional>

#include "core/state/notifier.h"

namespace talemo::auth {

// How the last session of the container ended.
enum class SignOutKind {
    explicitSignOut,  // the user signed out
    sessionLost,      // the server no longer accepts the session
};

struct AuthUser {
    QString id;
    bool operator==(const AuthUser&) const = default;
};

struct AuthState {
    std::optional<AuthUser> user = std::nullopt;  // the signed-in user; none when signed out
    std::optional<SignOutKind> lastSignOut = std::nullopt;
    bool operator==(const AuthState&) const = default;
};

// The sign-in state of the container.
class AuthController : public state::Notifier<AuthState> {
public:
    AuthState build() override { return {}; }
};

extern const state::NotifierProvider<AuthController> authControllerProvider;

}  // namespace talemo::auth
