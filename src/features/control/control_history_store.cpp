#include "features/control/control_history_store.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "core/json/nesting.h"
#include "core/platform/data_protection.h"
#include "core/platform/preferences.h"
#include "features/accounts/auth/auth_controller.h"

namespace talemo::control {

namespace {

class SealedPrefsHistoryStore : public ControlHistoryStore {
public:
    explicit SealedPrefsHistoryStore(ProtectionSource protection) : protection_(std::move(protection)) {}

    QCoro::Task<ControlHistoryMap> read(QString userId) override {
        auto& prefs = platform::Preferences::instance();
        if (prefs.unreadable())
            throw std::runtime_error("preferences: the stored preferences could not be read");
        const std::optional<QString> stored = prefs.text(controlHistoryKey(userId));
        ControlHistoryMap out;
        if (!stored || stored->isEmpty()) co_return out;
        auto source = protection();
        const std::shared_ptr<const platform::DataProtection> key = co_await std::move(source);
        const std::optional<QByteArray> plain = key->unprotect(QByteArray::fromBase64(stored->toLatin1()));
        if (!plain) throw std::runtime_error("control history: the sealed value could not be opened");
        const std::string text = plain->toStdString();
        json::checkNesting(text);
        const Json value = Json::parse(text, nullptr, false);
        if (!value.is_object()) co_return out;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!it.value().is_array()) continue;
            QStringList entries;
            for (const Json& e : it.value())
                if (e.is_string()) entries.push_back(QString::fromStdString(e.get<std::string>()));
            out[QString::fromStdString(it.key())] = entries;
        }
        co_return out;
    }

    QCoro::Task<> write(QString userId, ControlHistoryMap history) override {
        Json value = Json::object();
        for (const auto& [channel, entries] : history) {
            Json list = Json::array();
            for (const QString& e : entries) list.push_back(e.toStdString());
            value[channel.toStdString()] = std::move(list);
        }
        auto source = protection();
        const std::shared_ptr<const platform::DataProtection> key = co_await std::move(source);
        const QByteArray sealed = key->protect(QByteArray::fromStdString(value.dump()));
        if (!platform::Preferences::instance().setText(controlHistoryKey(userId),
                                                       QString::fromLatin1(sealed.toBase64())))
            throw std::runtime_error("preferences: the console history could not be stored");
    }

    QCoro::Task<> remove(QString userId) override {
        if (!platform::Preferences::instance().remove(controlHistoryKey(userId)))
            throw std::runtime_error("preferences: the console history could not be removed");
        co_return;
    }

private:
    QCoro::Task<std::shared_ptr<const platform::DataProtection>> protection() {
        if (protection_) return protection_();
        return platform::DataProtection::shared();
    }

    ProtectionSource protection_;
};

}  // namespace

QString controlHistoryKey(const QString& userId) {
    return QStringLiteral("control.history.v2.") + userId;
}

std::shared_ptr<ControlHistoryStore> sealedControlHistoryStore(ProtectionSource protection) {
    return std::make_shared<SealedPrefsHistoryStore>(std::move(protection));
}

const state::Provider<std::shared_ptr<ControlHistoryStore>> controlHistoryStoreProvider(
    "controlHistoryStoreProvider", [](state::Ref&) { return sealedControlHistoryStore(); });

const state::Provider<std::optional<QString>> controlHistoryUserProvider(
    "controlHistoryUserProvider", [](state::Ref& ref) -> std::optional<QString> {
        const accounts::AuthState& auth = ref.watch(accounts::authControllerProvider);
        if (!auth.user) return std::nullopt;
        return auth.user->id;
    });

QCoro::Task<> removeAccountControlHistory(std::shared_ptr<ControlHistoryStore> store, QString userId) {
    if (!store) co_return;
    auto removed = store->remove(std::move(userId));
    co_await std::move(removed);
}

}  // namespace talemo::control
