#include "app/boot/accounts_boot.h"

#include <stdexcept>
#include <string>

#include "core/json/codec.h"
#include "core/logging/app_logger.h"
#include "core/platform/preferences.h"

namespace talemo::app {

std::optional<StoredAccount> AccountList::active() const {
    if (!activeId) return std::nullopt;
    for (const auto& account : accounts) {
        if (account.id == *activeId) return account;
    }
    return std::nullopt;
}

namespace {

// {"activeId": text, "accounts": [{"id": text, "jar": text}, ...]}; entries without a text id are skipped.
AccountList decodeAccountList(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    const Json document =
        json::parseJson(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!document.is_object()) throw std::runtime_error("not a JSON object");
    AccountList list;
    const auto active = document.find("activeId");
    if (active != document.end() && active->is_string()) {
        list.activeId = QString::fromStdString(active->get<std::string>());
    }
    const auto accounts = document.find("accounts");
    if (accounts == document.end() || !accounts->is_array()) return list;
    for (const Json& entry : *accounts) {
        if (!entry.is_object()) continue;
        const auto id = entry.find("id");
        const auto jar = entry.find("jar");
        if (id == entry.end() || !id->is_string()) continue;
        list.accounts.push_back(StoredAccount{QString::fromStdString(id->get<std::string>()),
                                              jar != entry.end() && jar->is_string()
                                                  ? QString::fromStdString(jar->get<std::string>())
                                                  : QString()});
    }
    return list;
}

}  // namespace

void AccountsHub::enterSession(StartSession session) {
    if (!host_) {
        logging::AppLogger::root().warning(QStringLiteral("accounts enter: no host for a new graph"));
        return;
    }
    host_(std::move(session));
}

QCoro::Task<AccountList> PrefsAccountListStore::load() const {
    try {
        const auto text = platform::Preferences::instance().text(QString::fromLatin1(key));
        if (!text) co_return AccountList{};
        co_return decodeAccountList(*text);
    } catch (const std::exception& e) {
        logging::AppLogger::root().warning(QStringLiteral("accounts.load.failed: ") +
                                           QString::fromUtf8(e.what()));
    }
    co_return AccountList{};
}

}  // namespace talemo::app
