#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <optional>

#include "features/accounts/account_list.h"

namespace talemo::accounts {

// The outcome of a switch between accounts.
enum class AccountSwitch {
    none,     // nothing was done
    offline,  // the target's session could not be confirmed (unreachable, unexpected answer); nothing changed
    lost,     // the target's session is gone; the account was removed
    done,     // the switch happened
};
// "AccountSwitch." + the value name.
QString accountSwitchText(AccountSwitch value);

// A one-shot message for the user; `seq` makes every notice distinct.
struct AccountsNotice {
    std::int64_t seq = 0;
    QString key;  // "accounts.offline" or "accounts.ended"
    std::optional<QString> name;
    bool operator==(const AccountsNotice&) const = default;
};

// The accounts hub's state, mirrored by every graph's AccountsController.
struct AccountsState {
    AccountList list;
    std::map<QString, std::int64_t> unread;  // unread counts of background accounts, by user id
    std::optional<QString> addingFrom;       // while a further account is added: who was active before
    bool switching = false;
    std::optional<AccountsNotice> notice;

    // The unread sum of the accounts that are not active.
    std::int64_t othersUnread() const {
        std::int64_t sum = 0;
        for (const auto& [id, count] : unread) {
            if (id != list.activeId) sum += count;
        }
        return sum;
    }
    bool full() const { return static_cast<int>(list.accounts.size()) >= AccountList::maxAccounts; }
    const StoredAccount* addingFromAccount() const { return list.byId(addingFrom); }
    bool operator==(const AccountsState&) const = default;
};

}  // namespace talemo::accounts
