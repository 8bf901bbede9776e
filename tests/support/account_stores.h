#pragma once

// The account list and cookie jars of account tests: the list kept in memory (every save recorded) and
// the jars of a cookie-jar registry in a temporary folder.

#include <QCoroTask>
#include <QStringList>
#include <memory>
#include <vector>

#include "core/net/cookies/cookie_store.h"
#include "features/accounts/account_list.h"
#include "features/accounts/accounts_hub.h"

namespace talemo::test {

class MemoryStore final : public accounts::AccountListStore {
public:
    QCoro::Task<accounts::AccountList> load() const override {
        co_return saved.empty() ? accounts::AccountList::empty() : saved.back();
    }
    QCoro::Task<> save(accounts::AccountList list) const override {
        saved.push_back(std::move(list));
        co_return;
    }
    mutable std::vector<accounts::AccountList> saved;
};

class RegistryJars final : public accounts::AccountJars {
public:
    explicit RegistryJars(std::shared_ptr<net::CookieJarRegistry> registry)
        : registry_(std::move(registry)) {}
    QCoro::Task<> open(QString name) override {
        auto registry = registry_;
        co_await registry->openJar(name);
    }
    QString newName() override { return net::CookieJarRegistry::newJarName(); }
    QCoro::Task<QStringList> list() override { return registry_->listJars(); }
    QCoro::Task<> remove(QString name) override { return registry_->deleteJar(name); }

private:
    std::shared_ptr<net::CookieJarRegistry> registry_;
};

}  // namespace talemo::test
