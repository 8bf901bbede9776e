#include "features/accounts/auth/auth_controller.h"

#include <QRegularExpression>
#include <nlohmann/json.hpp>

#include "core/contracts/bootstrap.gen.h"
#include "core/contracts/user.gen.h"
#include "core/contracts/user_tag.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/json/value.h"
#include "core/logging/app_logger.h"
#include "core/net/completer.h"
#include "core/net/gateway/gateway_client.h"
#include "core/net/net_providers.h"
#include "core/net/ops/people_ops.h"
#include "core/net/rest/api_exception.h"
#include "core/net/rest/rest_client.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/error_text.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/guest_entry.h"
#include "features/bootstrap/bootstrap_controller.h"
#include "features/view/view_controller.h"

namespace talemo::accounts {

namespace {

const logging::Logger& log() {
    return logging::AppLogger::root();
}

std::optional<QString> usableLanguage(const std::optional<QString>& code) {
    if (code && (*code == QLatin1String("ru") || *code == QLatin1String("en"))) return code;
    return std::nullopt;
}

// Waits on the clock; resumes early (false) when the owner goes away.
struct ClockWait {
    std::shared_ptr<net::Completer<bool>> done = std::make_shared<net::Completer<bool>>();
    std::unique_ptr<state::ClockTimer> timer;
};

}  // namespace

QString signOutKindText(SignOutKind kind) {
    return kind == SignOutKind::explicitSignOut ? QStringLiteral("SignOutKind.explicit")
                                                : QStringLiteral("SignOutKind.sessionLost");
}

QString restoreDetailFor(const std::exception_ptr& failure) {
    if (const auto refusal = net::apiRefusal(failure); refusal && refusal->statusCode)
        return QStringLiteral("HTTP ") + QString::number(*refusal->statusCode);
    static const QRegularExpression blanks(QStringLiteral("\\s+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    QString text = state::errorText(failure);
    text.replace(blanks, QStringLiteral(" "));
    text = text.trimmed();
    if (text.startsWith(QLatin1String("Exception: "))) text = text.mid(11);
    if (text.size() > 120) text = text.left(117) + QChar(0x2026);
    return text;
}

AuthController::~AuthController() {
    for (auto& end : unsubscribe_) end();
}

AuthState AuthController::build() {
    const auto alive = aliveToken();
    state::Clock* clock = ref().read(state::clockProvider);
    rereadTimer_ = clock->createTimer([this, alive] {
        if (alive) rereadPrivate();
    });
    installSessionHook();
    ref().onDispose([this] {
        if (rereadTimer_) rereadTimer_->stop();
        if (watchdog_) watchdog_->stop();
    });
    bootstrapSub_ = ref().container().listen(
        bootstrap::bootstrapControllerProvider,
        [this, alive](const bootstrap::BootstrapState*, const bootstrap::BootstrapState& next) {
            if (!alive || next.phase != bootstrap::BootstrapPhase::ready || !next.snapshot) return;
            const contracts::UserPayload me = next.snapshot->me;
            const std::optional<QString> locale = next.snapshot->locale;
            patchSelf(me);
            if (state().user && me.id == state().user->id) onReadyLanguage(locale);
        });
    ref().onDispose([this] { bootstrapSub_.close(); });
    const accounts::StartSession start = ref().read(accounts::startSessionProvider);
    if (std::holds_alternative<accounts::RestoreSession>(start)) return AuthState{};
    if (std::holds_alternative<accounts::SignInScreen>(start)) return AuthState{std::nullopt, true};
    const AuthUser user = std::get<accounts::SignedInSession>(start).response.user;
    state::scheduleMicrotask([this, alive, user] {
        if (alive) startSession(user);
    });
    return AuthState{user, true};
}

void AuthController::installSessionHook() {
    const auto alive = aliveToken();
    ref().read(net::gatewayClientProvider)->onSessionLost = [this, alive](const QString& reason) {
        if (alive) handleSessionExpired(reason);
    };
}

QCoro::Task<> AuthController::restore() {
    // Only a graph started to restore the stored session restores it: a graph opened to add an account, or
    // one that starts with a fresh session after a switch, has nothing to restore.
    if (!std::holds_alternative<accounts::RestoreSession>(ref().read(accounts::startSessionProvider)) ||
        restoring_) {
        co_return;
    }
    restoring_ = true;
    const auto alive = aliveToken();
    log().info(QStringLiteral("auth restore.start"));
    state::Clock* clock = ref().read(state::clockProvider);
    watchdog_ = clock->createTimer([this, alive] {
        if (!alive || state().resolved || state().restoreNote) return;
        log().warning(QStringLiteral("auth restore.watchdog: всё ещё не проверено"));
        setState(AuthState{std::nullopt, false, std::nullopt, QStringLiteral("auth.restore.slow")});
    });
    watchdog_->start(std::chrono::duration_cast<std::chrono::milliseconds>(watchdogDelay));
    int attempt = 0;
    std::chrono::milliseconds delay = firstRetryDelay;
    // One dispose hook for every retry: it ends whichever wait is running when the controller goes.
    auto waiting = std::make_shared<std::shared_ptr<net::Completer<bool>>>();
    ref().onDispose([waiting] {
        if (*waiting) (*waiting)->complete(false);
    });
    auto rest = ref().read(accounts::sharedRestClientProvider);
    while (true) {
        std::exception_ptr failure;
        try {
            auto restoring = state::owned(aliveToken(), rest->restoreSession());
            auto response = co_await restoring;
            if (response) {
                watchdog_->stop();
                onAuthenticated(response->user);
                co_return;
            }
            log().warning(QStringLiteral("auth restore.null"));
            auto& accounts = ref().read(accounts::accountsControllerProvider.notifier());
            auto takingOver = state::owned(aliveToken(), accounts.takeOverAfterLoss(false));
            const bool tookOver = co_await takingOver;
            watchdog_->stop();
            if (!tookOver) {
                AuthState next{std::nullopt, true};
                if (rest->sessionGone()) next.lastSignOut = SignOutKind::sessionLost;
                setState(next);
            }
            co_return;
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        ++attempt;
        log().warning(QStringLiteral("auth restore.unavailable retry in=") +
                      QString::number(std::chrono::duration_cast<std::chrono::seconds>(delay).count()) +
                      QStringLiteral("s: ") + state::errorText(failure));
        if (attempt >= 2) {
            const auto refusal = net::apiRefusal(failure);
            const bool serverDown = refusal && refusal->statusCode && *refusal->statusCode >= 500;
            setState(AuthState{std::nullopt, false, std::nullopt,
                               serverDown ? QStringLiteral("auth.restore.serverDown")
                                          : QStringLiteral("auth.restore.offline"),
                               restoreDetailFor(failure)});
        }
        auto wait = std::make_shared<ClockWait>();
        wait->timer = clock->createTimer([done = wait->done] { done->complete(true); });
        wait->timer->start(delay);
        *waiting = wait->done;
        auto pause = state::owned(aliveToken(), *wait->done);
        const bool waited = co_await pause;
        if (!waited) co_return;
        delay = std::min<std::chrono::milliseconds>(delay * 2, maxRetryDelay);
    }
}

void AuthController::handleAuth(const contracts::AuthResponse& response) {
    log().info(QStringLiteral("auth user.set ") + response.user.id);
    onAuthenticated(response.user);
}

void AuthController::onAuthenticated(const AuthUser& user) {
    setState(AuthState{user, true});
    startSession(user);
}

void AuthController::startSession(const AuthUser& user) {
    startLanguage(user);
    if (!user.guestAccount) ref().read(accounts::accountsControllerProvider.notifier()).onActive(user);
    auto rest = ref().read(accounts::sharedRestClientProvider);
    if (!rest->hasAccessToken()) return;
    installSessionHook();
    auto gateway = ref().read(net::gatewayClientProvider);
    for (auto& end : unsubscribe_) end();
    unsubscribe_.clear();
    const auto alive = aliveToken();
    unsubscribe_.push_back(gateway->on(QStringLiteral("user:updated"), [this, alive](const Json& p) {
        if (alive) onUserUpdated(p);
    }));
    unsubscribe_.push_back(gateway->on(QStringLiteral("account:email-changed"), [this, alive](const Json& p) {
        if (alive) onEmailChanged(p);
    }));
    unsubscribe_.push_back(gateway->on(QStringLiteral("user:locale"), [this, alive](const Json& p) {
        if (alive) onAccountLanguage(p);
    }));
    gateway->connect(rest->accessToken());
}

void AuthController::teardown() {
    auto ends = std::move(unsubscribe_);
    unsubscribe_.clear();
    for (auto& end : ends) {
        try {
            end();
        } catch (...) {
            log().warning(QStringLiteral("auth teardown.unsubscribe: ") +
                          state::errorText(std::current_exception()));
        }
    }
    try {
        ref().read(net::gatewayClientProvider)->disconnect();
    } catch (...) {
        log().warning(QStringLiteral("auth teardown.disconnect: ") +
                      state::errorText(std::current_exception()));
    }
    try {
        ref().read(view::viewControllerProvider.notifier()).resetForAccount();
    } catch (...) {
        log().warning(QStringLiteral("auth teardown.view: ") + state::errorText(std::current_exception()));
    }
}

void AuthController::leaveForSwitch() {
    if (!state().user) return;
    const QString id = state().user->id;
    teardown();
    log().info(QStringLiteral("auth user.leave ") + id);
}

QCoro::Task<> AuthController::logout() {
    // A sign-out ends its own account: when the account's container goes while the server answers, the
    // sign-out is still done for whoever waits for it (the hub goes on to wipe and drop the account).
    const auto alive = aliveToken();
    ownSignOut_ = true;
    auto rest = ref().read(accounts::sharedRestClientProvider);
    try {
        co_await rest->logout();
    } catch (...) {
        if (alive) ownSignOut_ = false;
        throw;
    }
    if (!alive) co_return;
    ownSignOut_ = false;
    teardown();
    log().info(QStringLiteral("auth user.cleared"));
    setState(AuthState{std::nullopt, true, SignOutKind::explicitSignOut});
}

void AuthController::handleSessionExpired(const QString& reason) {
    ref().read(accounts::sharedRestClientProvider)->setAccessToken(std::nullopt);
    teardown();
    log().warning(QStringLiteral("auth sessionExpired: ") + reason +
                  (ownSignOut_ ? QStringLiteral(" (own sign-out)") : QString()));
    setState(
        AuthState{std::nullopt, true, ownSignOut_ ? SignOutKind::explicitSignOut : SignOutKind::sessionLost});
    if (!ownSignOut_) {
        auto& accounts = ref().read(accounts::accountsControllerProvider.notifier());
        state::spawnFor(accounts.aliveToken())(accounts.takeOverAfterLoss(true),
                                               QStringLiteral("auth takeover"));
    }
}

QCoro::Task<json::Instant> AuthController::deleteAccount(QString password) {
    // A deletion ends its own account: when the account's container goes while the server answers, the
    // day of the deletion still reaches the dialog that names it on the sign-in screen.
    const auto alive = aliveToken();
    ownSignOut_ = true;
    auto rest = ref().read(accounts::sharedRestClientProvider);
    json::Instant at;
    try {
        at = co_await rest->deleteAccount(password);
    } catch (...) {
        if (alive) ownSignOut_ = false;
        throw;
    }
    if (!alive) co_return at;
    if (state().user) {
        rest->setAccessToken(std::nullopt);
        teardown();
        log().info(QStringLiteral("auth user.cleared: account deletion"));
        setState(AuthState{std::nullopt, true, SignOutKind::explicitSignOut});
    }
    auto& accounts = ref().read(accounts::accountsControllerProvider.notifier());
    state::spawnFor(accounts.aliveToken())(accounts.takeOverAfterLoss(true), QStringLiteral("auth takeover"));
    ownSignOut_ = false;
    co_return at;
}

QCoro::Task<> AuthController::enterAsGuest(QString code) {
    // A guest going on as a new guest account (another room) leaves the old account behind.
    std::optional<QString> replaced;
    if (state().user && state().user->guestAccount) replaced = state().user->id;
    auto rest = ref().read(accounts::sharedRestClientProvider);
    auto pending = state::owned(aliveToken(), rest->redeemGuestCode(code));
    const contracts::AuthResponse response = co_await pending;
    // What the guest came for goes with the new user, so a restart puts the guest back there.
    if (response.guest) {
        if (auto entry = GuestEntry::fromJson(response.guest->json())) {
            auto replacing = state::owned(
                aliveToken(), replaceGuestEntry(std::move(replaced), response.user.id, std::move(*entry)));
            co_await replacing;
        }
    }
    log().info(QStringLiteral("auth guest.redeem.ok"));
    onAuthenticated(response.user);
}

void AuthController::setOwn(AuthUser user) {
    setState(state().to(std::move(user)));
}

void AuthController::onUserUpdated(const Json& payload) {
    if (!payload.is_object()) return;
    contracts::UserPayload user;
    try {
        user = contracts::UserPayload::fromJson(payload);
    } catch (...) {
        return;
    }
    patchSelf(user);
    if (state().user && user.id == state().user->id) {
        rereadTimer_->stop();
        rereadTimer_->start(rereadDebounce);
    }
}

void AuthController::patchSelf(const contracts::UserPayload& record) {
    if (!state().user || record.id != state().user->id) return;
    AuthUser next = *state().user;
    next.username = record.username;
    next.displayName = record.username;
    if (contracts::isDiscriminator(record.discriminator)) next.discriminator = record.discriminator;
    next.avatarId = record.avatarId;
    if (record.status) next.status = record.status;
    setOwn(next);
    ref()
        .read(accounts::accountsControllerProvider.notifier())
        .onProfile(record.id, record.avatarId, record.username);
}

void AuthController::rereadPrivate() {
    const auto alive = aliveToken();
    auto rest = ref().read(accounts::sharedRestClientProvider);
    auto task = [](AuthController* self, state::AliveToken alive,
                   std::shared_ptr<net::RestClient> rest) -> QCoro::Task<> {
        try {
            auto reading = state::owned(alive, rest->getMe());
            const AuthUser fresh = co_await reading;
            if (!self->state().user || self->state().user->id != fresh.id) co_return;
            if (self->state().user->pokesEnabled == fresh.pokesEnabled) co_return;
            AuthUser next = *self->state().user;
            next.pokesEnabled = fresh.pokesEnabled;
            self->setOwn(next);
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            log().fine(QStringLiteral("auth me.reread.failed ") + state::errorText(std::current_exception()));
        }
    };
    state::spawnFor(alive)(task(this, alive, rest), QStringLiteral("auth reread"));
}

void AuthController::onEmailChanged(const Json& payload) {
    if (!state().user || !payload.is_object()) return;
    const auto it = payload.find("email");
    if (it == payload.end() || !it->is_string()) return;
    const QString email = QString::fromStdString(it->get<std::string>());
    if (email.isEmpty() || email == state().user->email) return;
    AuthUser next = *state().user;
    next.email = email;
    setOwn(next);
}

QCoro::Task<> AuthController::setManualStatus(QString status) {
    const net::PeopleOps ops = ref().read(net::peopleOpsProvider);
    auto update = state::owned(aliveToken(), ops.updateMe(std::nullopt, status));
    const contracts::UserPayload answer = co_await update;
    if (!state().user) co_return;
    const std::optional<QString> old = state().user->status;
    const QString now = answer.status.value_or(status);
    AuthUser next = *state().user;
    next.status = now;
    setOwn(next);
    const bool wasIdle = old == QLatin1String("idle");
    const bool isIdle = now == QLatin1String("idle");
    if (wasIdle != isIdle && playSound)
        playSound(isIdle ? QStringLiteral("afkOn") : QStringLiteral("afkOff"));
}

QCoro::Task<> AuthController::setPokesEnabled(bool enabled) {
    const net::PeopleOps ops = ref().read(net::peopleOpsProvider);
    auto update = state::owned(aliveToken(), ops.updateMe(std::nullopt, std::nullopt, enabled));
    co_await update;
    if (!state().user) co_return;
    AuthUser next = *state().user;
    next.pokesEnabled = enabled;
    setOwn(next);
}

void AuthController::applyOwnUser(const contracts::UserPayload& record) {
    patchSelf(record);
}

void AuthController::applyOwnAvatar(std::optional<QString> avatarId) {
    if (!state().user) return;
    AuthUser next = *state().user;
    next.avatarId = avatarId;
    const QString id = next.id;
    setOwn(next);
    ref().read(accounts::accountsControllerProvider.notifier()).onProfile(id, avatarId);
}

// ---- interface language

void AuthController::setLocale(const QString& code) {
    ref().read(i18n::localeControllerProvider.notifier()).setState(code);
}

void AuthController::remember(const QString& code, bool undelivered) {
    ref().read(i18n::languageMemoryProvider.notifier()).remember(code, undelivered);
}

void AuthController::startLanguage(const AuthUser& user) {
    const i18n::RememberedLanguage remembered = ref().read(i18n::languageMemoryProvider);
    const auto usable = usableLanguage(remembered.code);
    if (usable && (remembered.undelivered || user.guestAccount)) {
        setLocale(*usable);
        return;
    }
    const QString chosen =
        usableLanguage(user.locale).value_or(usable.value_or(i18n::systemInterfaceLanguage()));
    setLocale(chosen);
    remember(chosen, false);
}

void AuthController::onReadyLanguage(const std::optional<QString>& locale) {
    if (!state().user || state().user->guestAccount) return;
    const i18n::RememberedLanguage remembered = ref().read(i18n::languageMemoryProvider);
    if (remembered.undelivered && usableLanguage(remembered.code)) {
        if (remembered.code == locale) {
            remember(*remembered.code, false);
        } else {
            state::spawnFor(aliveToken())(deliverLanguage(), QStringLiteral("auth language"));
        }
        return;
    }
    takeAccountLanguage(locale);
}

void AuthController::onAccountLanguage(const Json& payload) {
    if (!payload.is_object() || !state().user) return;
    const i18n::RememberedLanguage remembered = ref().read(i18n::languageMemoryProvider);
    if (remembered.undelivered && usableLanguage(remembered.code)) return;
    const auto it = payload.find("locale");
    if (it == payload.end() || !it->is_string()) return;
    takeAccountLanguage(QString::fromStdString(it->get<std::string>()));
}

void AuthController::takeAccountLanguage(const std::optional<QString>& value) {
    const auto code = usableLanguage(value);
    if (!code) return;
    if (*code != ref().read(i18n::localeControllerProvider)) {
        log().info(QStringLiteral("auth language.fromAccount ") + *code);
        setLocale(*code);
    }
    remember(*code, false);
}

QCoro::Task<> AuthController::chooseLanguage(QString code) {
    if (!usableLanguage(code)) co_return;
    log().info(QStringLiteral("auth language.choose ") + code);
    setLocale(code);
    remember(code, true);
    co_await deliverLanguage();
}

QCoro::Task<> AuthController::deliverLanguage() {
    if (!state().user || state().user->guestAccount) co_return;
    const i18n::RememberedLanguage remembered = ref().read(i18n::languageMemoryProvider);
    const auto code = usableLanguage(remembered.code);
    if (!remembered.undelivered || !code) co_return;
    const QString userId = state().user->id;
    try {
        const net::PeopleOps ops = ref().read(net::peopleOpsProvider);
        auto pending = state::owned(aliveToken(), ops.setLanguage(*code));
        co_await pending;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        log().warning(QStringLiteral("auth language.deliver.failed ") + *code + QStringLiteral(": ") +
                      state::errorText(std::current_exception()));
        co_return;
    }
    if (!state().user || state().user->id != userId) co_return;
    if (ref().read(i18n::languageMemoryProvider).code != code) co_return;
    log().info(QStringLiteral("auth language.delivered ") + *code);
    remember(*code, false);
}

const state::NotifierProvider<AuthController> authControllerProvider("authControllerProvider");

const state::Provider<std::optional<QString>> selfUserIdProvider("selfUserIdProvider", [](state::Ref& ref) {
    return ref.select(authControllerProvider, [](const AuthState& s) -> std::optional<QString> {
        return s.user ? std::optional<QString>(s.user->id) : std::nullopt;
    });
});

}  // namespace talemo::accounts
