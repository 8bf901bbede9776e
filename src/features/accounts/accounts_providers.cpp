#include "features/accounts/accounts_providers.h"

#include <stdexcept>

#include "core/net/gateway/gateway_client.h"
#include "core/net/net_providers.h"
#include "core/net/rest/rest_client.h"

namespace talemo::accounts {

const state::Provider<std::shared_ptr<net::RestClient>> sharedRestClientProvider(
    "sharedRestClientProvider", [](state::Ref& ref) {
        auto rest = std::dynamic_pointer_cast<net::RestClient>(ref.watch(net::restClientProvider));
        if (!rest) throw std::logic_error("accounts: restClientProvider holds no RestClient");
        return rest;
    });

const state::Provider<StartSession> startSessionProvider("startSessionProvider", [](state::Ref&) {
    return StartSession{RestoreSession{}};
});

const state::Provider<AccountList> accountListBootProvider("accountListBootProvider",
                                                           [](state::Ref&) { return AccountList::empty(); });

const state::Provider<const AccountListStore*> accountListStoreProvider(
    "accountListStoreProvider",
    [](state::Ref&) -> const AccountListStore* { return &PrefsAccountListStore::shared(); });

const state::Provider<std::shared_ptr<AccountJars>> accountJarsProvider("accountJarsProvider",
                                                                        [](state::Ref&) {
                                                                            return AccountJars::shared();
                                                                        });

AccountsHub::RestFactory defaultRestFactory() {
    return [](QString jar) { return net::RestClient::create(jar); };
}

AccountsHub::GatewayFactory defaultGatewayFactory() {
    return [](std::shared_ptr<net::RestClient> rest, QString userId) {
        net::GatewayClientOptions options;
        options.logTag = QStringLiteral("bg ") + userId;
        options.active = false;
        return std::make_shared<net::GatewayClient>(std::move(rest), options);
    };
}

const state::Provider<AccountsHub::RestFactory> accountRestFactoryProvider("accountRestFactoryProvider",
                                                                           [](state::Ref&) {
                                                                               return defaultRestFactory();
                                                                           });

const state::Provider<AccountsHub::GatewayFactory> accountGatewayFactoryProvider(
    "accountGatewayFactoryProvider", [](state::Ref&) { return defaultGatewayFactory(); });

const state::Provider<std::shared_ptr<AccountsHub>> accountsHubProvider(
    "accountsHubProvider", [](state::Ref& ref) {
        state::ProviderContainer& container = ref.container();
        auto hub = std::make_shared<AccountsHub>(
            ref.read(accountListBootProvider),
            [&container] { return container.read(sharedRestClientProvider); },
            ref.read(accountRestFactoryProvider), ref.read(accountGatewayFactoryProvider),
            ref.read(accountJarsProvider), ref.read(accountListStoreProvider));
        hub->currentGraph = &container;
        ref.onDispose([hub] { hub->dispose(); });
        return hub;
    });

const state::Provider<std::vector<AccountWipeStep>> accountWipeStepsProvider(
    "accountWipeStepsProvider", [](state::Ref&) { return std::vector<AccountWipeStep>{}; });

const state::Provider<std::shared_ptr<BackgroundAlerts>> backgroundAlertsProvider(
    "backgroundAlertsProvider", [](state::Ref&) { return std::shared_ptr<BackgroundAlerts>(); });

AccountsState AccountsController::build() {
    auto hub = ref().read(accountsHubProvider);
    const auto alive = aliveToken();
    const auto id = hub->addListener([this, alive, weak = std::weak_ptr<AccountsHub>(hub)] {
        auto live = weak.lock();
        if (alive && live) setState(live->state());
    });
    ref().onDispose([weak = std::weak_ptr<AccountsHub>(hub), id] {
        if (auto live = weak.lock()) live->removeListener(id);
    });
    return hub->state();
}

std::shared_ptr<AccountsHub> AccountsController::hub() const {
    return ref().read(accountsHubProvider);
}

bool AccountsController::supported() const {
    return hub()->supported();
}
QCoro::Task<AccountSwitch> AccountsController::switchTo(QString id, AccountsHub::Then then) {
    auto h = hub();
    co_return co_await h->switchTo(std::move(id), std::move(then));
}
QCoro::Task<> AccountsController::beginAdd() {
    auto h = hub();
    co_await h->beginAdd();
}
QCoro::Task<AccountSwitch> AccountsController::cancelAdd() {
    auto h = hub();
    co_return co_await h->cancelAdd();
}
QCoro::Task<> AccountsController::logoutCurrent() {
    auto h = hub();
    co_await h->logoutCurrent();
}
QCoro::Task<> AccountsController::logoutOther(QString id) {
    auto h = hub();
    co_await h->logoutOther(std::move(id));
}
void AccountsController::onActive(const contracts::AuthUser& user) {
    hub()->onActive(user);
}
void AccountsController::onProfile(const QString& userId, const std::optional<QString>& avatarId,
                                   const std::optional<QString>& username) {
    hub()->onProfile(userId, avatarId, username);
}
QCoro::Task<bool> AccountsController::takeOverAfterLoss(bool fresh) {
    auto h = hub();
    co_return co_await h->takeOverAfterLoss(fresh);
}
QCoro::Task<> AccountsController::sweepJars() {
    auto h = hub();
    co_await h->sweepJars();
}

const state::NotifierProvider<AccountsController> accountsControllerProvider("accountsControllerProvider");

const state::Provider<std::int64_t> othersUnreadProvider(
    "othersUnreadProvider",
    [](state::Ref& ref) {
        return ref.select(accountsControllerProvider,
                          [](const AccountsState& s) { return s.othersUnread(); });
    },
    state::Disposal::autoDispose);

std::vector<state::Override> graphOverrides(std::shared_ptr<AccountsHub> hub, StartSession start,
                                            AccountList bootList) {
    return {accountsHubProvider.overrideWithValue(std::move(hub)),
            startSessionProvider.overrideWithValue(std::move(start)),
            accountListBootProvider.overrideWithValue(std::move(bootList))};
}

}  // namespace talemo::accounts
