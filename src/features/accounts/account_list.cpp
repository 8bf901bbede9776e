#include "features/accounts/account_list.h"

#include <QRegularExpression>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/contracts/auth.gen.h"
#include "core/json/codec.h"
#include "core/logging/app_logger.h"
#include "core/platform/preferences.h"
#include "core/state/error_text.h"

namespace talemo::accounts {

namespace {

std::optional<QString> textAt(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

bool isUserId(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,20}$"));
    return pattern.match(text).hasMatch();
}

}  // namespace

std::optional<StoredAccount> StoredAccount::fromJson(const Json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto userId = textAt(json, "userId");
    const auto username = textAt(json, "username");
    const auto jar = textAt(json, "jar");
    if (!userId || !isUserId(*userId) || !username || username->isEmpty() || !jar || jar->isEmpty()) {
        return std::nullopt;
    }
    return StoredAccount{*userId, *username, textAt(json, "discriminator").value_or(QString()),
                         textAt(json, "avatarId"), *jar};
}

Json StoredAccount::toJson() const {
    Json out = Json::object();
    out["userId"] = userId.toStdString();
    out["username"] = username.toStdString();
    out["discriminator"] = discriminator.toStdString();
    if (avatarId) out["avatarId"] = avatarId->toStdString();
    out["jar"] = jar.toStdString();
    return out;
}

StoredAccount StoredAccount::of(const contracts::AuthUser& user, const QString& jar) {
    return StoredAccount{user.id, user.username, user.discriminator, user.avatarId, jar};
}

StoredAccount StoredAccount::copyWith(const std::optional<QString>& newAvatarId,
                                      const std::optional<QString>& newUsername) const {
    StoredAccount copy = *this;
    if (newAvatarId) copy.avatarId = newAvatarId;
    if (newUsername) copy.username = *newUsername;
    return copy;
}

const AccountList& AccountList::empty() {
    static const AccountList value;
    return value;
}

AccountList AccountList::fromJson(const Json& json) {
    if (!json.is_object()) return empty();
    AccountList list;
    const auto entries = json.find("accounts");
    if (entries != json.end() && entries->is_array()) {
        for (const Json& entry : *entries) {
            if (static_cast<int>(list.accounts.size()) >= maxAccounts) break;
            auto account = StoredAccount::fromJson(entry);
            if (!account || list.byId(account->userId)) continue;
            list.accounts.push_back(std::move(*account));
        }
    }
    const auto active = textAt(json, "active");
    if (active && list.byId(*active)) list.activeId = active;
    return list;
}

Json AccountList::toJson() const {
    Json out = Json::object();
    out["v"] = 1;
    if (activeId) out["active"] = activeId->toStdString();
    Json entries = Json::array();
    for (const auto& account : accounts) entries.push_back(account.toJson());
    out["accounts"] = std::move(entries);
    return out;
}

const StoredAccount* AccountList::active() const {
    return byId(activeId);
}

const StoredAccount* AccountList::byId(const std::optional<QString>& userId) const {
    if (!userId) return nullptr;
    for (const auto& account : accounts) {
        if (account.userId == *userId) return &account;
    }
    return nullptr;
}

AccountList AccountList::put(const StoredAccount& account) const {
    AccountList copy = *this;
    for (auto& existing : copy.accounts) {
        if (existing.userId == account.userId) {
            existing = account;
            return copy;
        }
    }
    copy.accounts.push_back(account);
    return copy;
}

AccountList AccountList::without(const QString& userId) const {
    AccountList copy;
    for (const auto& account : accounts) {
        if (account.userId != userId) copy.accounts.push_back(account);
    }
    copy.activeId = activeId == userId ? std::nullopt : activeId;
    return copy;
}

AccountList AccountList::activate(const std::optional<QString>& userId) const {
    AccountList copy = *this;
    copy.activeId = userId;
    return copy;
}

std::vector<StoredAccount> AccountList::others() const {
    std::vector<StoredAccount> out;
    for (const auto& account : accounts) {
        if (account.userId != activeId) out.push_back(account);
    }
    return out;
}

const PrefsAccountListStore& PrefsAccountListStore::shared() {
    static const PrefsAccountListStore store;
    return store;
}

QCoro::Task<AccountList> PrefsAccountListStore::load() const {
    auto& prefs = platform::Preferences::instance();
    try {
        if (prefs.unreadable()) throw std::runtime_error("the preferences could not be read");
        const auto text = prefs.text(QString::fromLatin1(key));
        if (!text) co_return AccountList::empty();
        co_return AccountList::fromJson(json::parseJson(text->toStdString()));
    } catch (...) {
        logging::AppLogger::root().warning(QStringLiteral("accounts.load.failed: ") +
                                           state::errorText(std::current_exception()));
    }
    co_return AccountList::empty();
}

QCoro::Task<> PrefsAccountListStore::save(AccountList list) const {
    const QString text = QString::fromStdString(list.toJson().dump());
    if (!platform::Preferences::instance().setText(QString::fromLatin1(key), text)) {
        logging::AppLogger::root().warning(
            QStringLiteral("accounts.save.failed: the preferences did not store the account list"));
    }
    co_return;
}

}  // namespace talemo::accounts
