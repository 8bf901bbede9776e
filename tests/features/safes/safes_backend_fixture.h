#pragma once

// Safes over the development backend: the seeded backend, Anna's connected gateway client, and a
// container whose keyring keeps its keys in memory and derives at test cost.

#include <gtest/gtest.h>

#include "../../core/net/ops/ops_test_support.h"
#include "core/state/microtask.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/safes/safe_crypto.h"
#include "features/safes/safe_key_store.h"
#include "features/safes/safe_keyring.h"
#include "memory_safe_keys.h"

namespace talemo::test {

class SafesBackendFixture : public ::testing::Test {
protected:
    class Anna : public accounts::AuthController {
    public:
        accounts::AuthState build() override {
            return {.user = accounts::AuthUser{QStringLiteral("25955942400012")}, .resolved = true};
        }
    };

    void SetUp() override {
        server.addArguments({QStringLiteral("--seed")});
        ASSERT_TRUE(server.start());
        config::AppConfig::setCurrent(config::AppConfig::forBackend(server.baseUrl()));
        client = connectedDemoClient(server, QStringLiteral("anna"), &clock, &watch);
        ASSERT_TRUE(client);
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            accounts::authControllerProvider.overrideWith([] { return std::make_shared<Anna>(); }),
            safes::safeKeyStoreProvider.overrideWith(
                [this](state::Ref&) { return std::static_pointer_cast<safes::SafeKeyStore>(store); }),
            safes::safeKeyAccountsProvider.overrideWithValue([] { return QStringList{}; }),
            safes::safeCryptoProvider.overrideWith([](state::Ref&) -> std::shared_ptr<safes::SafeCrypto> {
                return std::make_shared<safes::SodiumSafeCrypto>(1, 8192);
            }),
        });
        subscription = container->listen(safes::safeKeyringProvider,
                                         [](const safes::SafeKeys*, const safes::SafeKeys&) {});
    }
    void TearDown() override {
        subscription.close();
        state::drainMicrotasks();
        if (container) container->dispose();
        container.reset();
        client.reset();
        spinFor(std::chrono::milliseconds(10));
    }
    safes::SafeKeyring& keyring() { return container->read(safes::safeKeyringProvider.notifier()); }

    DevServer server;
    ManualClock clock;
    net::NetworkWatch watch;
    std::unique_ptr<OpsClient> client;
    std::shared_ptr<RecordingSafeKeyStore> store = std::make_shared<RecordingSafeKeyStore>();
    std::unique_ptr<state::ProviderContainer> container;
    state::ProviderSubscription subscription;
};

}  // namespace talemo::test
