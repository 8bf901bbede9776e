#pragma once

#include <QCoroTask>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/state/notifier.h"
#include "core/state/provider.h"
#include "core/state/provider_override.h"
#include "features/accounts/accounts_hub.h"

namespace talemo::accounts {

// The hub's state mirrored in a graph; its operations forward to the hub unchanged.
class AccountsController : public state::Notifier<AccountsState> {
public:
    AccountsState build() override;

    bool supported() const;
    QCoro::Task<AccountSwitch> switchTo(QString id, AccountsHub::Then then = {});
    QCoro::Task<> beginAdd();
    QCoro::Task<AccountSwitch> cancelAdd();
    QCoro::Task<> logoutCurrent();
    QCoro::Task<> logoutOther(QString id);
    void onActive(const contracts::AuthUser& user);
    void onProfile(const QString& userId, const std::optional<QString>& avatarId,
                   const std::optional<QString>& username = std::nullopt);
    QCoro::Task<bool> takeOverAfterLoss(bool fresh = true);
    QCoro::Task<> sweepJars();

private:
    std::shared_ptr<AccountsHub> hub() const;
};

// One step of wiping a signed-out account's data on this device: its log prefix ("accounts wipe.drafts ")
// and what it removes, given the user id. `keysOnly` steps run only when the active account signs out.
struct AccountWipeStep {
    QString prefix;
    std::function<QCoro::Task<>(QString userId)> run;
    bool keysOnly = false;
    // Steps are told apart by their prefix and kind (the provider's change test).
    bool operator==(const AccountWipeStep& other) const {
        return prefix == other.prefix && keysOnly == other.keysOnly;
    }
};

// How alerts of background accounts reach the user: a native toast whose activation runs `open` (which
// switches to the account), and the navigation to a notification's target in the graph switched to.
// Provided by the notifications subsystem; without it (null) alerts are only logged.
class BackgroundAlerts {
public:
    virtual ~BackgroundAlerts() = default;
    virtual void raise(const StoredAccount& account, const contracts::NotificationPayload& notification,
                       std::function<void()> open) = 0;
    virtual void open(state::ProviderContainer& graph,
                      const contracts::NotificationPayload& notification) = 0;
};
extern const state::Provider<std::shared_ptr<BackgroundAlerts>> backgroundAlertsProvider;

// The shared REST client of the graph, as a RestClient: the value of net::restClientProvider (which the
// root graph builder overrides with the one client made at start).
extern const state::Provider<std::shared_ptr<net::RestClient>> sharedRestClientProvider;

// The hub: overridden by the root graph builder with the one hub made at start. Without an override a
// hub is made from the providers below on this container (disposed with it).
extern const state::Provider<std::shared_ptr<AccountsHub>> accountsHubProvider;
extern const state::Provider<StartSession> startSessionProvider;    // RestoreSession by default
extern const state::Provider<AccountList> accountListBootProvider;  // the empty list by default
extern const state::Provider<const AccountListStore*> accountListStoreProvider;
extern const state::Provider<std::shared_ptr<AccountJars>> accountJarsProvider;
extern const state::Provider<AccountsHub::RestFactory> accountRestFactoryProvider;
extern const state::Provider<AccountsHub::GatewayFactory> accountGatewayFactoryProvider;
extern const state::NotifierProvider<AccountsController> accountsControllerProvider;
extern const state::Provider<std::int64_t> othersUnreadProvider;  // disposed when nobody listens
// The wipe steps of the subsystems that keep per-account data (drafts, outbox, last place, voice notes,
// safe keys), in that order; each subsystem's step is added by the root graph builder. Empty by default.
extern const state::Provider<std::vector<AccountWipeStep>> accountWipeStepsProvider;

// The first overrides of every account graph, in this order: the hub, the start, the list loaded at
// start. The root graph builder appends its own (translations, settings, REST client, audio, outbox).
//
// How the start-up wires accounts in (all on the UI thread, before the event loop runs the window):
//
//   const AccountList boot = co_await PrefsAccountListStore::shared().load();
//   auto rest = co_await net::RestClient::create(boot.activeJar());     // none: the base jar
//   auto hub = std::make_shared<AccountsHub>(boot, [rest] { return rest; }, defaultRestFactory(),
//                                            defaultGatewayFactory(), AccountJars::shared(),
//                                            &PrefsAccountListStore::shared());
//   auto graph = [=](StartSession start) {                               // also for the first graph
//       auto overrides = graphOverrides(hub, std::move(start), boot);
//       overrides.push_back(net::restClientProvider.overrideWithValue(rest));  // then i18n, settings, ...
//       overrides.push_back(accountWipeStepsProvider.overrideWithValue({...}));  // drafts, outbox, place...
//       return std::make_shared<state::ProviderContainer>(std::move(overrides));
//   };
//   auto* host = new AppSessionHost(hub, graph(RestoreSession{}), /* reads the settings again */ build,
//                                   [](state::ProviderContainer& g) { return /* gate + root app */; });
std::vector<state::Override> graphOverrides(std::shared_ptr<AccountsHub> hub, StartSession start,
                                            AccountList bootList);

// The default factories the start-up hands to the hub: RestClient::create on a jar, and a background
// gateway client (log tag "bg " + user id, the background reconnect profile).
AccountsHub::RestFactory defaultRestFactory();
AccountsHub::GatewayFactory defaultGatewayFactory();

}  // namespace talemo::accounts
