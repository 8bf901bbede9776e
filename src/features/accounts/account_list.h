#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>
#include <vector>

#include "core/json/json_fwd.h"

namespace talemo::contracts {
struct AuthUser;
}

namespace talemo::accounts {

// One account signed in on this machine. It holds no credentials: the session lives in the account's own
// cookie jar, which the entry names.
struct StoredAccount {
    QString userId;         // 1 to 20 ASCII digits
    QString username;       // never empty
    QString discriminator;  // empty when unknown
    std::optional<QString> avatarId;
    QString jar;  // never empty

    // The entry of a decoded account object; none when it is invalid (a user id that is not 1 to 20 digits
    // given as a text, an empty or missing user name or jar).
    static std::optional<StoredAccount> fromJson(const Json& json);
    Json toJson() const;
    static StoredAccount of(const contracts::AuthUser& user, const QString& jar);
    // A copy with the new avatar and/or user name; none keeps the current value (an avatar is never cleared
    // this way).
    StoredAccount copyWith(const std::optional<QString>& avatarId,
                           const std::optional<QString>& username) const;
    bool operator==(const StoredAccount&) const = default;
};

// The accounts signed in on this machine (at most three, from the earliest to the latest first sign-in)
// and which one is active. Every operation returns a new value.
struct AccountList {
    static constexpr int maxAccounts = 3;

    std::vector<StoredAccount> accounts;
    std::optional<QString> activeId;

    static const AccountList& empty();
    // Never fails: a value of another shape gives the empty list; invalid and repeated entries are dropped,
    // entries after the third kept one ignored; an active id naming no kept entry is dropped.
    static AccountList fromJson(const Json& json);
    Json toJson() const;

    const StoredAccount* active() const;
    // The jar the REST client opens on at start: the active account's; none (the base jar) when nobody is
    // active.
    std::optional<QString> activeJar() const {
        return active() ? std::optional<QString>(active()->jar) : std::nullopt;
    }
    const StoredAccount* byId(const std::optional<QString>& userId) const;
    // Replaces the entry of the same user in place, or appends it; the active id is kept.
    AccountList put(const StoredAccount& account) const;
    // Without that user; the active id is cleared when it was that user.
    AccountList without(const QString& userId) const;
    AccountList activate(const std::optional<QString>& userId) const;
    // The entries other than the active one, in list order (all of them while nobody is active).
    std::vector<StoredAccount> others() const;
    bool operator==(const AccountList&) const = default;
};

// Where the account list is kept.
class AccountListStore {
public:
    virtual ~AccountListStore() = default;
    virtual QCoro::Task<AccountList> load() const = 0;
    // Completes when the write is done; never fails (failures are logged).
    virtual QCoro::Task<> save(AccountList list) const = 0;
};

// The account list in the preferences, under "accounts.v1". Stateless: `shared()` is the one instance.
// The start-up loads it once, before it makes the REST client on the active account's jar.
class PrefsAccountListStore final : public AccountListStore {
public:
    static constexpr const char* key = "accounts.v1";
    static const PrefsAccountListStore& shared();
    // An absent key gives the empty list; unreadable preferences or a text that is not JSON are logged
    // ("accounts.load.failed: ...") and give the empty list.
    QCoro::Task<AccountList> load() const override;
    // Writes the compact JSON text; a failure is logged ("accounts.save.failed: ...").
    QCoro::Task<> save(AccountList list) const override;
};

}  // namespace talemo::accounts
