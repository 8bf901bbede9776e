#include "features/accounts/accounts_hub.h"

#include <QCoreApplication>
#include <nlohmann/json.hpp>

#include "core/contracts/auth.gen.h"
#include "core/contracts/user.gen.h"
#include "core/logging/app_logger.h"
#include "core/net/cookies/cookie_store.h"
#include "core/net/gateway/gateway_client.h"
#include "core/net/rest/rest_client.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/error_text.h"
#include "core/state/leave_guards.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/accounts/background_account.h"
#include "features/bootstrap/bootstrap_controller.h"

namespace talemo::accounts {

namespace {

const logging::Logger& log() {
    return logging::AppLogger::root();
}

QString errorOf(const std::exception_ptr& error) {
    return state::errorText(error);
}

// Signs the client's session out on the server, restoring it first when the client holds no token.
QCoro::Task<> signOutOn(std::shared_ptr<net::RestClient> rest) {
    if (!rest->hasAccessToken()) co_await rest->restoreSession();
    co_await rest->logout();
}

class SharedJars final : public AccountJars {
public:
    QCoro::Task<> open(QString name) override {
        auto registry = net::CookieJarRegistry::shared();
        co_await registry->openJar(name);
    }
    QString newName() override { return net::platformNewJarName(); }
    QCoro::Task<QStringList> list() override { return net::platformListJars(); }
    QCoro::Task<> remove(QString name) override { return net::platformDeleteJar(name); }
};

}  // namespace

QString accountSwitchText(AccountSwitch value) {
    switch (value) {
        case AccountSwitch::none:
            return QStringLiteral("AccountSwitch.none");
        case AccountSwitch::offline:
            return QStringLiteral("AccountSwitch.offline");
        case AccountSwitch::lost:
            return QStringLiteral("AccountSwitch.lost");
        case AccountSwitch::done:
            return QStringLiteral("AccountSwitch.done");
    }
    return {};
}

std::shared_ptr<AccountJars> AccountJars::shared() {
    static const auto jars = std::make_shared<SharedJars>();
    return jars;
}

AccountsHub::AccountsHub(AccountList list, RestGetter rest, RestFactory restFactory,
                         GatewayFactory gatewayFactory, std::shared_ptr<AccountJars> jars,
                         const AccountListStore* store)
    : rest_(std::move(rest)),
      restFactory_(std::move(restFactory)),
      gatewayFactory_(std::move(gatewayFactory)),
      jars_(std::move(jars)),
      store_(store) {
    state_.list = std::move(list);
}

AccountsHub::~AccountsHub() {
    dispose();
}

void AccountsHub::setState(AccountsState next) {
    if (disposed_ || next == state_) return;
    state_ = std::move(next);
    auto listeners = listeners_;  // a listener may add or remove listeners
    for (auto& [id, listener] : listeners) {
        if (listeners_.count(id)) listener();
    }
}

std::uint64_t AccountsHub::addListener(Listener listener) {
    const auto id = nextListener_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void AccountsHub::removeListener(std::uint64_t id) {
    listeners_.erase(id);
}

BackgroundAccount* AccountsHub::background(const QString& userId) const {
    const auto it = background_.find(userId);
    return it == background_.end() ? nullptr : it->second.get();
}

QString AccountsHub::sharedJar() const {
    return rest()->jar();
}

void AccountsHub::notice(const QString& key, const std::optional<QString>& name) {
    AccountsState next = state_;
    next.notice = AccountsNotice{++noticeCounter_, key, name};
    setState(std::move(next));
}

void AccountsHub::persist() {
    if (!store_) return;
    AccountList list = state_.list;
    // A restart during an add comes back to the account the add started from.
    if (!list.activeId && state_.addingFrom) list.activeId = state_.addingFrom;
    state::spawnFor(alive_.token())(store_->save(std::move(list)), QStringLiteral("accounts persist"));
}

void AccountsHub::deleteJarLater(const QString& jar) {
    state::spawnFor(alive_.token())(jars_->remove(jar), QStringLiteral("accounts jar.delete"));
}

QCoro::Task<std::shared_ptr<net::RestClient>> AccountsHub::restFor(QString jar) {
    if (auto known = restByJar_[jar].lock()) co_return known;
    auto making = state::owned(alive_.token(), restFactory_(jar));
    auto made = co_await making;
    // Another caller may have made one for the jar meanwhile: all of them use the first, so that the jar's
    // session restores go out one at a time (the server rotates the refresh token at each use).
    std::erase_if(restByJar_, [](const auto& entry) { return entry.second.expired(); });
    auto& slot = restByJar_[jar];
    if (auto known = slot.lock()) co_return known;
    slot = made;
    co_return made;
}

QCoro::Task<std::optional<contracts::AuthResponse>> AccountsHub::sessionOf(StoredAccount account) {
    // The background account's client when it runs, so that a switch and the background start share one
    // restore instead of racing two with the same refresh token.
    auto rest = co_await restFor(account.jar);
    auto restoring = state::owned(alive_.token(), rest->restoreSession());
    auto response = co_await restoring;
    co_return response;
}

QCoro::Task<std::optional<contracts::AuthResponse>> AccountsHub::sessionOrNull(StoredAccount account) {
    std::optional<contracts::AuthResponse> response;
    try {
        response = co_await sessionOf(account);
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        log().warning(QStringLiteral("accounts session.offline ") + account.userId + QStringLiteral(": ") +
                      errorOf(std::current_exception()));
        co_return std::nullopt;
    }
    if (!response) {
        auto forgetting = state::owned(alive_.token(), forget(account));
        co_await forgetting;
    }
    co_return response;
}

QCoro::Task<> AccountsHub::forget(StoredAccount account) {
    stopBackground(account.userId);
    AccountsState next = state_;
    next.unread.erase(account.userId);
    next.list = next.list.without(account.userId);
    setState(std::move(next));
    persist();
    // Nothing of the hub is touched after the removal, which ends on its own also when the hub goes.
    if (account.jar != sharedJar()) {
        auto jars = jars_;
        co_await jars->remove(account.jar);
    }
}

QCoro::Task<> AccountsHub::enter(StartSession start, QString jar) {
    if (!swapGraph || !currentGraph) {
        log().warning(QStringLiteral("accounts enter: no host for a new graph"));
        co_return;
    }
    currentGraph->read(accounts::authControllerProvider.notifier()).leaveForSwitch();
    auto shared = rest();
    shared->useJar(jar);
    if (const auto* signedIn = std::get_if<SignedInSession>(&start)) {
        shared->setAccessToken(signedIn->response.accessToken);
    }
    auto swap = swapGraph;
    co_await swap(std::move(start));
}

QCoro::Task<AccountSwitch> AccountsHub::switchTo(QString id, Then then) {
    const StoredAccount* stored = state_.list.byId(id);
    if (!stored || id == state_.list.activeId || state_.switching) co_return AccountSwitch::none;
    const StoredAccount account = *stored;
    // An open page with unsaved work asks first; a refusal keeps the account.
    if (state::hasLeaveGuards()) {
        auto asking = state::owned(alive_.token(), state::askLeaveGuards());
        const bool agreed = co_await asking;
        if (!agreed) co_return AccountSwitch::none;
    }
    {
        AccountsState next = state_;
        next.switching = true;
        setState(std::move(next));
    }
    const auto endSwitch = [this] {
        AccountsState next = state_;
        next.switching = false;
        setState(std::move(next));
    };
    // An OwnerGone here is mostly the hub's own end, but work of another owner it waits through (the graph
    // being left) may end with that owner while the hub stays: the switch then ends too, or no other switch
    // could start.
    const state::AliveToken hubAlive = alive_.token();
    std::optional<contracts::AuthResponse> response;
    try {
        response = co_await sessionOf(account);
    } catch (const state::OwnerGone&) {
        if (hubAlive) endSwitch();
        throw;
    } catch (...) {
        log().warning(QStringLiteral("accounts switch.offline to=") + id + QStringLiteral(": ") +
                      errorOf(std::current_exception()));
        notice(QStringLiteral("accounts.offline"), account.username);
        endSwitch();
        co_return AccountSwitch::offline;
    }
    try {
        if (!response) {
            log().warning(QStringLiteral("accounts switch.lost to=") + id);
            auto forgetting = state::owned(alive_.token(), forget(account));
            co_await forgetting;
            notice(QStringLiteral("accounts.ended"), account.username);
            endSwitch();
            co_return AccountSwitch::lost;
        }
        stopBackground(id);
        auto opening = state::owned(alive_.token(), jars_->open(account.jar));
        co_await opening;
        log().info(QStringLiteral("accounts switch to=") + id);
        {
            StartSession start = SignedInSession{*response};
            auto entering = state::owned(alive_.token(), enter(std::move(start), account.jar));
            co_await entering;
        }
        if (then) whenReady(std::move(then));
        endSwitch();
    } catch (const state::OwnerGone&) {
        if (hubAlive) endSwitch();
        throw;
    } catch (...) {
        endSwitch();
        throw;
    }
    co_return AccountSwitch::done;
}

void AccountsHub::whenReady(Then then) {
    state::ProviderContainer* graph = currentGraph;
    if (!graph) return;
    struct Once {
        bool done = false;
        state::ProviderSubscription sub;
        std::unique_ptr<state::ClockTimer> timer;
    };
    auto once = std::make_shared<Once>();
    const auto graphAlive = graph->read(accounts::authControllerProvider.notifier()).aliveToken();
    once->sub = graph->listen(bootstrap::bootstrapControllerProvider,
                              [once, then, graph, graphAlive](const bootstrap::BootstrapState*,
                                                              const bootstrap::BootstrapState& next) {
                                  if (once->done) return;
                                  if (next.phase != bootstrap::BootstrapPhase::ready &&
                                      next.phase != bootstrap::BootstrapPhase::fallback) {
                                      return;
                                  }
                                  once->done = true;
                                  if (once->timer) once->timer->stop();
                                  if (graphAlive) then(*graph);
                                  // The subscription ends with the last reference to `once`.
                                  once->sub.close();
                              });
    state::Clock* clock = graph->read(state::clockProvider);
    once->timer = clock->createTimer([once] {
        if (once->done) return;
        once->done = true;
        once->sub.close();
    });
    once->timer->start(std::chrono::seconds(60));
}

QCoro::Task<> AccountsHub::beginAdd() {
    if (!state_.list.activeId || state_.full() || state_.switching) co_return;
    const QString from = *state_.list.activeId;
    const QString jar = jars_->newName();
    auto opening = state::owned(alive_.token(), jars_->open(jar));
    co_await opening;
    log().info(QStringLiteral("accounts add.begin from=") + from);
    {
        AccountsState next = state_;
        next.addingFrom = from;
        next.list = next.list.activate(std::nullopt);
        setState(std::move(next));
    }
    {
        StartSession start = SignInScreen{};
        auto entering = state::owned(alive_.token(), enter(std::move(start), jar));
        co_await entering;
    }
    syncBackground();
}

QCoro::Task<AccountSwitch> AccountsHub::cancelAdd() {
    if (!state_.addingFrom) co_return AccountSwitch::none;
    const QString abandoned = sharedJar();
    const QString from = *state_.addingFrom;
    auto back = state::owned(alive_.token(), switchTo(from));
    const AccountSwitch result = co_await back;
    if (result == AccountSwitch::done) {
        bool used = false;
        for (const auto& account : state_.list.accounts) used = used || account.jar == abandoned;
        if (!used) deleteJarLater(abandoned);
        log().info(QStringLiteral("accounts add.back to=") + from);
    } else if (result == AccountSwitch::lost) {
        AccountsState next = state_;
        next.addingFrom.reset();
        setState(std::move(next));
    }
    co_return result;
}

void AccountsHub::onActive(const contracts::AuthUser& user) {
    if (disposed_) return;
    const QString jar = sharedJar();
    AccountList list = state_.list;
    if (const auto* existing = list.byId(user.id); existing && existing->jar != jar) {
        const QString oldJar = existing->jar;
        stopBackground(user.id);
        deleteJarLater(oldJar);
    }
    list = list.put(StoredAccount::of(user, jar));
    while (static_cast<int>(list.accounts.size()) > AccountList::maxAccounts) {
        StoredAccount oldest;
        for (const auto& account : list.accounts) {
            if (account.userId != user.id) {
                oldest = account;
                break;
            }
        }
        stopBackground(oldest.userId);
        // The new account lives in the shared jar: never delete that one with an evicted account.
        if (oldest.jar != jar) deleteJarLater(oldest.jar);
        list = list.without(oldest.userId);
    }
    AccountsState next = state_;
    next.list = list.activate(user.id);
    next.addingFrom.reset();
    setState(std::move(next));
    log().info(QStringLiteral("accounts active=") + user.id + QStringLiteral(" n=") +
               QString::number(state_.list.accounts.size()));
    persist();
    syncBackground();
}

void AccountsHub::onProfile(const QString& userId, const std::optional<QString>& avatarId,
                            const std::optional<QString>& username) {
    const StoredAccount* stored = state_.list.byId(userId);
    if (!stored) return;
    const StoredAccount copy = stored->copyWith(avatarId, username);
    if (copy == *stored) return;
    AccountsState next = state_;
    next.list = next.list.put(copy);
    setState(std::move(next));
    persist();
}

QCoro::Task<> AccountsHub::logoutCurrent() {
    if (state::hasLeaveGuards()) {
        auto asking = state::owned(alive_.token(), state::askLeaveGuards());
        const bool agreed = co_await asking;
        if (!agreed) co_return;
    }
    const std::optional<StoredAccount> current =
        state_.list.active() ? std::optional<StoredAccount>(*state_.list.active()) : std::nullopt;
    std::optional<StoredAccount> nextAccount;
    std::optional<contracts::AuthResponse> nextResponse;
    for (const StoredAccount& other : state_.list.others()) {
        std::optional<contracts::AuthResponse> response;
        try {
            response = co_await sessionOf(other);
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            log().warning(QStringLiteral("accounts next.offline ") + other.userId + QStringLiteral(": ") +
                          errorOf(std::current_exception()));
            continue;
        }
        if (response) {
            nextAccount = other;
            nextResponse = std::move(response);
            break;
        }
        auto forgetting = state::owned(alive_.token(), forget(other));
        co_await forgetting;
    }
    if (currentGraph) {
        // The sign-out answers also when the account's container goes first (it ends that account).
        auto& auth = currentGraph->read(accounts::authControllerProvider.notifier());
        auto signingOut = state::owned(alive_.token(), auth.logout());
        co_await signingOut;
    }
    if (current) {
        auto wiping = state::owned(alive_.token(), wipeOnDevice(current->userId, true));
        co_await wiping;
        AccountsState next = state_;
        next.list = next.list.without(current->userId);
        setState(std::move(next));
        persist();
    }
    if (!nextAccount) {
        if (swapGraph) {
            StartSession start = SignInScreen{};
            auto entering = state::owned(alive_.token(), enter(std::move(start), sharedJar()));
            co_await entering;
        }
        co_return;
    }
    stopBackground(nextAccount->userId);
    auto opening = state::owned(alive_.token(), jars_->open(nextAccount->jar));
    co_await opening;
    log().info(QStringLiteral("accounts logout.current then=") + nextAccount->userId);
    {
        StartSession start = SignedInSession{*nextResponse};
        auto entering = state::owned(alive_.token(), enter(std::move(start), nextAccount->jar));
        co_await entering;
    }
    if (current) deleteJarLater(current->jar);
}

QCoro::Task<> AccountsHub::logoutOther(QString id) {
    const StoredAccount* stored = state_.list.byId(id);
    if (!stored || id == state_.list.activeId) co_return;
    const StoredAccount account = *stored;
    auto rest = co_await restFor(account.jar);
    stopBackground(id);
    try {
        // The server's sign-out is sent also when the hub goes while the session is restored.
        auto signingOut = state::owned(alive_.token(), signOutOn(rest));
        co_await signingOut;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        log().warning(QStringLiteral("accounts logout.other ") + id + QStringLiteral(": ") +
                      errorOf(std::current_exception()));
    }
    auto wiping = state::owned(alive_.token(), wipeOnDevice(id, false));
    co_await wiping;
    auto forgetting = state::owned(alive_.token(), forget(account));
    co_await forgetting;
    log().info(QStringLiteral("accounts logout.other ") + id);
}

QCoro::Task<> AccountsHub::wipeOnDevice(QString userId, bool keys) {
    if (!currentGraph) co_return;
    const std::vector<AccountWipeStep> steps = currentGraph->read(accountWipeStepsProvider);
    for (const AccountWipeStep& step : steps) {
        if (step.keysOnly && !keys) continue;
        try {
            auto run = step.run;
            co_await run(userId);
        } catch (...) {
            log().warning(step.prefix + userId + QStringLiteral(": ") + errorOf(std::current_exception()));
        }
    }
}

QCoro::Task<bool> AccountsHub::takeOverAfterLoss(bool fresh) {
    std::optional<StoredAccount> lost;
    if (const auto* active = state_.list.active()) {
        lost = *active;
        AccountsState next = state_;
        next.list = next.list.without(lost->userId);
        setState(std::move(next));
        persist();
    }
    std::optional<StoredAccount> winner;
    std::optional<contracts::AuthResponse> response;
    for (const StoredAccount& other : state_.list.others()) {
        auto asking = state::owned(alive_.token(), sessionOrNull(other));
        response = co_await asking;
        if (response) {
            winner = other;
            break;
        }
    }
    if (!winner) {
        if (fresh && lost && swapGraph) {
            StartSession start = SignInScreen{};
            auto entering = state::owned(alive_.token(), enter(std::move(start), sharedJar()));
            co_await entering;
        }
        co_return false;
    }
    stopBackground(winner->userId);
    auto opening = state::owned(alive_.token(), jars_->open(winner->jar));
    co_await opening;
    log().info(QStringLiteral("accounts takeover to=") + winner->userId);
    {
        StartSession start = SignedInSession{*response};
        auto entering = state::owned(alive_.token(), enter(std::move(start), winner->jar));
        co_await entering;
    }
    if (lost) {
        notice(QStringLiteral("accounts.ended"), lost->username);
        deleteJarLater(lost->jar);
    }
    co_return true;
}

QCoro::Task<> AccountsHub::sweepJars() {
    try {
        QSet<QString> keep;
        for (const auto& account : state_.list.accounts) keep.insert(account.jar);
        keep.insert(sharedJar());
        auto jars = jars_;
        auto listing = state::owned(alive_.token(), jars->list());
        const QStringList names = co_await listing;
        for (const QString& name : names) {
            if (keep.contains(name)) continue;
            auto removing = state::owned(alive_.token(), jars->remove(name));
            co_await removing;
        }
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        log().warning(QStringLiteral("accounts sweep: ") + errorOf(std::current_exception()));
    }
}

void AccountsHub::dispose() {
    if (disposed_) return;
    disposed_ = true;
    auto running = std::move(background_);
    background_.clear();
    for (auto& [id, account] : running) account->stop();
    listeners_.clear();
    alive_.end();
}

// ---- background accounts

void AccountsHub::syncBackground() {
    if (disposed_) return;
    const std::vector<StoredAccount> others = state_.list.others();
    QSet<QString> wanted;
    for (const auto& account : others) wanted.insert(account.userId);
    std::vector<QString> unwanted;
    for (const auto& [id, account] : background_) {
        if (!wanted.contains(id)) unwanted.push_back(id);
    }
    for (const auto& id : unwanted) stopBackground(id);
    for (const auto& account : others) {
        if (background_.count(account.userId) || starting_.contains(account.userId)) continue;
        state::spawnFor(alive_.token())(startBackground(account), QStringLiteral("accounts bg.start"));
    }
}

QCoro::Task<> AccountsHub::startBackground(StoredAccount account) {
    const QString id = account.userId;
    starting_.insert(id);
    try {
        auto opening = state::owned(alive_.token(), jars_->open(account.jar));
        co_await opening;
        auto rest = co_await restFor(account.jar);
        const StoredAccount* stored = state_.list.byId(id);
        if (!disposed_ && stored && stored->jar == account.jar && state_.list.activeId != id &&
            !background_.count(id)) {
            auto gateway = gatewayFactory_(rest, id);
            const auto alive = alive_.token();
            BackgroundAccount::Handlers handlers;
            handlers.onLost = [this, id, alive](const QString& reason) {
                if (alive) onBackgroundLost(id, reason);
            };
            handlers.onNotification = [this, id, alive](const contracts::NotificationPayload& n) {
                if (alive) onBackgroundNotification(id, n);
            };
            handlers.onProfile = [this, id, alive](const contracts::UserPayload& user) {
                if (alive) onProfile(id, user.avatarId, user.username);
            };
            handlers.onUnread = [this, id, alive](std::optional<std::int64_t> count) {
                if (alive) onBackgroundUnread(id, count);
            };
            state::Clock* clock = currentGraph ? currentGraph->read(state::clockProvider) : nullptr;
            auto made = std::make_unique<BackgroundAccount>(std::move(gateway), std::move(rest), id,
                                                            std::move(handlers), clock);
            BackgroundAccount* started = made.get();
            background_.emplace(id, std::move(made));
            starting_.remove(id);
            auto running = state::owned(alive_.token(), started->start());
            co_await running;
            co_return;
        }
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        log().warning(QStringLiteral("accounts bg.start ") + id + QStringLiteral(": ") +
                      errorOf(std::current_exception()));
    }
    starting_.remove(id);
}

void AccountsHub::stopBackground(const QString& userId) {
    const auto it = background_.find(userId);
    if (it != background_.end()) {
        // Stopped first, destroyed later: its own handlers may be on the stack.
        std::shared_ptr<BackgroundAccount> account(it->second.release());
        background_.erase(it);
        account->stop();
        if (auto* app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                app, [account] {}, Qt::QueuedConnection);
        }
    }
    if (state_.unread.count(userId)) {
        AccountsState next = state_;
        next.unread.erase(userId);
        setState(std::move(next));
    }
}

void AccountsHub::onBackgroundUnread(const QString& userId, std::optional<std::int64_t> count) {
    AccountsState next = state_;
    if (count) {
        next.unread[userId] = *count;
    } else {
        next.unread.erase(userId);
    }
    setState(std::move(next));
}

void AccountsHub::onBackgroundLost(const QString& userId, const QString& reason) {
    (void)reason;
    const StoredAccount* stored = state_.list.byId(userId);
    if (!stored) {
        stopBackground(userId);
        return;
    }
    const StoredAccount account = *stored;
    state::spawnFor(alive_.token())(forget(account), QStringLiteral("accounts forget"));
    notice(QStringLiteral("accounts.ended"), account.username);
}

void AccountsHub::onBackgroundNotification(const QString& userId,
                                           const contracts::NotificationPayload& notification) {
    const StoredAccount* stored = state_.list.byId(userId);
    if (!stored || !currentGraph) return;
    BackgroundAccount* account = background(userId);
    QString decision;
    if (account && account->prefs() &&
        !account->prefs()->allows(notification.type, notification.channelId.has_value())) {
        decision = QStringLiteral("off (prefs)");
    } else {
        decision = QStringLiteral("toast");
        const std::shared_ptr<BackgroundAlerts> alerts = currentGraph->read(backgroundAlertsProvider);
        if (alerts) {
            const auto alive = alive_.token();
            const QString id = userId;
            const contracts::NotificationPayload copy = notification;
            alerts->raise(*stored, notification, [this, alive, id, copy] {
                if (!alive) return;
                auto navigate = [copy](state::ProviderContainer& graph) {
                    const std::shared_ptr<BackgroundAlerts> target = graph.read(backgroundAlertsProvider);
                    if (target) target->open(graph, copy);
                };
                state::spawnFor(alive_.token())(switchTo(id, navigate),
                                                QStringLiteral("accounts alert.open"));
            });
        }
    }
    log().fine(QStringLiteral("notify.alert bg=") + userId + QStringLiteral(" id=") + notification.id +
               QStringLiteral(" type=") + contracts::toString(notification.type) + QStringLiteral(" → ") +
               decision);
}

}  // namespace talemo::accounts
