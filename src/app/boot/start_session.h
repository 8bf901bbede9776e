#pragma once

#include <QString>
#include <QVariantMap>
#include <variant>

namespace talemo::app {

// How a provider container starts: restore the active account's stored session, open the sign-in screen,
// or carry a fresh sign-in response.
struct RestoreSession {
    bool operator==(const RestoreSession&) const = default;
};
struct SignInScreen {
    bool operator==(const SignInScreen&) const = default;
};
struct SignedInSession {
    QVariantMap response;  // the sign-in response as received
    bool operator==(const SignedInSession&) const = default;
};
using StartSession = std::variant<RestoreSession, SignInScreen, SignedInSession>;

// The kind's name as log lines show it ("RestoreSession").
QString startSessionKind(const StartSession& session);

}  // namespace talemo::app
