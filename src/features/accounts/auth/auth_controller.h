#pragma once

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "core/contracts/auth.gen.h"
#include "core/json/instant.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"
#include "core/state/provider_subscription.h"

namespace talemo::contracts {
struct UserPayload;
}
namespace talemo::state {
class ClockTimer;
}

namespace talemo::accounts {

// Why the previous session of the graph ended.
enum class SignOutKind {
    explicitSignOut,  // the user signed out or deleted the account on this device
    sessionLost,      // the server ended, revoked or refused the session
};
// "SignOutKind.explicit" or "SignOutKind.sessionLost".
QString signOutKindText(SignOutKind kind);

using AuthUser = contracts::AuthUser;

// The signed-in user of one account graph.
struct AuthState {
    std::optional<AuthUser> user = std::nullopt;  // none while restoring and after a sign-out
    bool resolved = false;                        // the session question is settled
    std::optional<SignOutKind> lastSignOut = std::nullopt;
    std::optional<QString> restoreNote = std::nullopt;    // "auth.restore.slow" / ".offline" / ".serverDown"
    std::optional<QString> restoreDetail = std::nullopt;  // one technical line under the note

    // The given user with the current `resolved`; the sign-out and restore fields cleared.
    AuthState to(AuthUser next) const { return AuthState{std::move(next), resolved}; }
    bool operator==(const AuthState&) const = default;
};

// One line for the loading screen: "HTTP <status>" for a REST refusal, otherwise the failure's text on one
// line without a leading "Exception: ", at most 120 characters.
QString restoreDetailFor(const std::exception_ptr& failure);

// Owns the signed-in user of its graph: decides at graph start between restoring the stored session, the
// sign-in screen and a session just obtained (startSessionProvider); restores with retries; connects the
// graph's gateway and follows the own user's events; signs out, deletes the account, enters as a guest, and
// keeps the interface language in step with the account. One per graph, disposed with it.
class AuthController : public state::Notifier<AuthState> {
public:
    static constexpr auto watchdogDelay = std::chrono::seconds(12);
    static constexpr auto firstRetryDelay = std::chrono::seconds(2);
    static constexpr auto maxRetryDelay = std::chrono::seconds(30);
    static constexpr auto rereadDebounce = std::chrono::milliseconds(400);

    AuthState build() override;
    ~AuthController() override;

    // Restores the stored session; completes when it is restored or known to be gone. Retries for ever
    // while the server cannot be reached. Acts only in a graph started to restore (RestoreSession).
    QCoro::Task<> restore();
    void handleAuth(const contracts::AuthResponse& response);
    QCoro::Task<> enterAsGuest(QString code);
    QCoro::Task<> logout();
    void leaveForSwitch();
    void handleSessionExpired(const QString& reason);
    QCoro::Task<json::Instant> deleteAccount(QString password);
    QCoro::Task<> setManualStatus(QString status);
    QCoro::Task<> setPokesEnabled(bool enabled);
    void applyOwnAvatar(std::optional<QString> avatarId);
    // The own user record the server acknowledged a change with (a rename), applied as "user:updated" is.
    void applyOwnUser(const contracts::UserPayload& record);
    QCoro::Task<> chooseLanguage(QString code);

    // Test seam: plays the AFK sounds ("afkOn" / "afkOff"); the sound player replaces it.
    std::function<void(const QString& sound)> playSound;

private:
    void onAuthenticated(const AuthUser& user);
    void startSession(const AuthUser& user);
    void teardown();
    void installSessionHook();
    void patchSelf(const contracts::UserPayload& user);
    void onUserUpdated(const Json& payload);
    void onEmailChanged(const Json& payload);
    void onAccountLanguage(const Json& payload);
    void rereadPrivate();
    void startLanguage(const AuthUser& user);
    void onReadyLanguage(const std::optional<QString>& locale);
    void takeAccountLanguage(const std::optional<QString>& value);
    QCoro::Task<> deliverLanguage();
    void setLocale(const QString& code);
    void remember(const QString& code, bool undelivered);
    void setOwn(AuthUser user);

    bool ownSignOut_ = false;
    bool restoring_ = false;
    std::unique_ptr<state::ClockTimer> rereadTimer_;
    std::unique_ptr<state::ClockTimer> watchdog_;
    std::vector<std::function<void()>> unsubscribe_;
    state::ProviderSubscription bootstrapSub_;
};

extern const state::NotifierProvider<AuthController> authControllerProvider;

// The signed-in user's id; tells its listeners only when the id changes.
extern const state::Provider<std::optional<QString>> selfUserIdProvider;

}  // namespace talemo::accounts
