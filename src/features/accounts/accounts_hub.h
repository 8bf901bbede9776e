#pragma once

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "core/state/alive_token.h"
#include "features/accounts/accounts_state.h"
#include "features/accounts/start_session.h"

namespace talemo::contracts {
struct AuthResponse;
struct AuthUser;
struct NotificationPayload;
}  // namespace talemo::contracts
namespace talemo::net {
class GatewayClient;
class RestClient;
}  // namespace talemo::net
namespace talemo::state {
class ProviderContainer;
class ClockTimer;
}  // namespace talemo::state

namespace talemo::accounts {

class BackgroundAccount;

// The cookie-jar operations the hub uses. `shared()` forwards to the process-wide jar registry; tests
// hand in one over a registry of their own.
class AccountJars {
public:
    virtual ~AccountJars() = default;
    static std::shared_ptr<AccountJars> shared();
    virtual QCoro::Task<> open(QString name) = 0;
    virtual QString newName() = 0;
    virtual QCoro::Task<QStringList> list() = 0;
    virtual QCoro::Task<> remove(QString name) = 0;
};

// The one object that outlives every account graph: the account list and its persistence, the background
// accounts, switching, adding a further account, signing out the current or another account (wiping its
// data on this device), the hand-over after the active session was lost and the sweep of unused cookie
// jars. The start-up makes it once with its three factories and injects it into every graph
// (`accountsHubProvider`); screens reach it only through AccountsController.
//
// A change notifier: listeners run after every change of the state. UI thread only.
class AccountsHub {
public:
    using RestGetter = std::function<std::shared_ptr<net::RestClient>()>;
    using RestFactory = std::function<QCoro::Task<std::shared_ptr<net::RestClient>>(QString jar)>;
    using GatewayFactory =
        std::function<std::shared_ptr<net::GatewayClient>(std::shared_ptr<net::RestClient>, QString userId)>;
    using SwapGraph = std::function<QCoro::Task<>(StartSession)>;
    using Then = std::function<void(state::ProviderContainer&)>;
    using Listener = std::function<void()>;

    // `list`: loaded at start (PrefsAccountListStore); `rest`: the shared REST client every graph gets;
    // `restFactory`: RestClient::create on a jar; `gatewayFactory`: a background gateway client (log tag
    // "bg " + user id, not active); `store` outlives the hub.
    AccountsHub(AccountList list, RestGetter rest, RestFactory restFactory, GatewayFactory gatewayFactory,
                std::shared_ptr<AccountJars> jars, const AccountListStore* store);
    ~AccountsHub();
    AccountsHub(const AccountsHub&) = delete;
    AccountsHub& operator=(const AccountsHub&) = delete;

    const AccountsState& state() const { return state_; }
    void setState(AccountsState next);
    std::shared_ptr<net::RestClient> rest() const { return rest_(); }
    bool supported() const { return true; }

    // Set by the graph host (AppSessionHost) when it starts and on every swap.
    state::ProviderContainer* currentGraph = nullptr;
    SwapGraph swapGraph;

    QCoro::Task<AccountSwitch> switchTo(QString id, Then then = {});
    QCoro::Task<> beginAdd();
    QCoro::Task<AccountSwitch> cancelAdd();
    QCoro::Task<> logoutCurrent();
    QCoro::Task<> logoutOther(QString id);
    // A user who is not a guest signed in or was restored in the current graph.
    void onActive(const contracts::AuthUser& user);
    void onProfile(const QString& userId, const std::optional<QString>& avatarId,
                   const std::optional<QString>& username = std::nullopt);
    QCoro::Task<bool> takeOverAfterLoss(bool fresh = true);
    QCoro::Task<> sweepJars();
    void dispose();

    std::uint64_t addListener(Listener listener);
    void removeListener(std::uint64_t id);

    // The background account of a stored account; null when none runs (tests and the switcher's views).
    BackgroundAccount* background(const QString& userId) const;

private:
    void notice(const QString& key, const std::optional<QString>& name);
    void persist();
    // The one REST client of an account's jar while anyone holds it (made by the factory otherwise).
    QCoro::Task<std::shared_ptr<net::RestClient>> restFor(QString jar);
    QCoro::Task<std::optional<contracts::AuthResponse>> sessionOf(StoredAccount account);
    QCoro::Task<std::optional<contracts::AuthResponse>> sessionOrNull(StoredAccount account);
    QCoro::Task<> forget(StoredAccount account);
    QCoro::Task<> enter(StartSession start, QString jar);
    void whenReady(Then then);
    QCoro::Task<> wipeOnDevice(QString userId, bool keys);
    void deleteJarLater(const QString& jar);
    QString sharedJar() const;

    // Background accounts.
    void syncBackground();
    QCoro::Task<> startBackground(StoredAccount account);
    void stopBackground(const QString& userId);
    void onBackgroundUnread(const QString& userId, std::optional<std::int64_t> count);
    void onBackgroundLost(const QString& userId, const QString& reason);
    void onBackgroundNotification(const QString& userId, const contracts::NotificationPayload& notification);

    RestGetter rest_;
    RestFactory restFactory_;
    GatewayFactory gatewayFactory_;
    std::shared_ptr<AccountJars> jars_;
    const AccountListStore* store_;
    AccountsState state_;
    std::map<QString, std::unique_ptr<BackgroundAccount>> background_;
    QSet<QString> starting_;
    std::map<QString, std::weak_ptr<net::RestClient>> restByJar_;
    std::int64_t noticeCounter_ = 0;
    bool disposed_ = false;
    std::map<std::uint64_t, Listener> listeners_;
    std::uint64_t nextListener_ = 1;
    state::Lifetime alive_;
};

}  // namespace talemo::accounts
