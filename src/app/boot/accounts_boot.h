#pragma once

// What start-up needs of the accounts: the stored account list and the hub that keeps the accounts state.
// The accounts feature replaces these with its own full forms; the names and shapes stay.

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/boot/start_session.h"

namespace talemo::net {
class GatewayClient;
class TokenSource;
}  // namespace talemo::net

namespace talemo::app {

struct StoredAccount {
    QString id;
    QString jar;  // the name of the account's cookie jar
    bool operator==(const StoredAccount&) const = default;
};

struct AccountList {
    std::vector<StoredAccount> accounts;
    std::optional<QString> activeId;

    // The stored account whose id is the active id, or none.
    std::optional<StoredAccount> active() const;
    bool operator==(const AccountList&) const = default;
};

// The account list stored under the preference key "accounts.v1".
class PrefsAccountListStore {
public:
    static constexpr const char* key = "accounts.v1";
    // The stored list; empty when nothing is stored; on failure a WARNING "accounts.load.failed: " + the
    // error and an empty list.
    QCoro::Task<AccountList> load() const;
};

// The registry of per-account cookie jars (the REST client opens jars through the process-wide registry).
struct AccountJars {};

using BackgroundGatewayFactory =
    std::function<std::shared_ptr<net::GatewayClient>(std::shared_ptr<net::TokenSource> rest, QString key)>;
using RestClientFactory =
    std::function<QCoro::Task<std::shared_ptr<net::TokenSource>>(std::optional<QString> jar)>;
using StartupClientGetter = std::function<std::shared_ptr<net::TokenSource>()>;

// Keeps the accounts state; touches no storage when created. The root view registers itself as the host
// that swaps containers when the hub enters a new session.
class AccountsHub {
public:
    struct Parts {
        AccountList accounts;
        BackgroundGatewayFactory backgroundGateway;
        AccountJars jars;
        RestClientFactory restClient;
        StartupClientGetter startupClient;
        PrefsAccountListStore store;
    };
    explicit AccountsHub(Parts parts) : parts_(std::move(parts)) {}

    const AccountList& accounts() const { return parts_.accounts; }
    const Parts& parts() const { return parts_; }

    using SessionHost = std::function<void(StartSession session)>;
    // The root view's swap; none detaches it.
    void setSessionHost(SessionHost host) { host_ = std::move(host); }
    // Asks the host to swap to a container for `session`; without a host a WARNING "accounts enter: no host
    // for a new graph".
    void enterSession(StartSession session);

private:
    Parts parts_;
    SessionHost host_;
};

}  // namespace talemo::app
