#pragma once

#include <QString>
#include <variant>

#include "core/contracts/auth.gen.h"

namespace talemo::accounts {

// How a new account graph starts; its auth controller reads it through startSessionProvider.
struct RestoreSession {  // restore the stored session of the active account (the first graph at start)
    bool operator==(const RestoreSession&) const = default;
};
struct SignInScreen {  // open on the sign-in screen, nobody signed in
    bool operator==(const SignInScreen&) const = default;
};
struct SignedInSession {  // a session was just obtained; the graph starts signed in as its user
    contracts::AuthResponse response;
    bool operator==(const SignedInSession&) const = default;
};
using StartSession = std::variant<RestoreSession, SignInScreen, SignedInSession>;

// "RestoreSession", "SignInScreen" or "SignedInSession".
inline QString startSessionKind(const StartSession& start) {
    switch (start.index()) {
        case 0:
            return QStringLiteral("RestoreSession");
        case 1:
            return QStringLiteral("SignInScreen");
        default:
            return QStringLiteral("SignedInSession");
    }
}

}  // namespace talemo::accounts
