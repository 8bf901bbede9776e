#pragma once

// What start-up uses of the accounts: the stored account list, the accounts hub and the graph host
// (src/features/accounts), under the names start-up has always used.

#include "app/boot/start_session.h"
#include "features/accounts/account_list.h"
#include "features/accounts/accounts_hub.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/screens/app_session_host.h"

namespace talemo::net {
class GatewayClient;
class TokenSource;
}  // namespace talemo::net

namespace talemo::app {

using accounts::AccountJars;
using accounts::AccountList;
using accounts::AccountsHub;
using accounts::AppSessionHost;
using accounts::PrefsAccountListStore;
using accounts::StoredAccount;

}  // namespace talemo::app
