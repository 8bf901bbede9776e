// Safes over the development backend: a safe made here comes back with the record a client needs to open
// it, a password proves itself against that record, and the backend's refusals arrive as their texts.
#include <gtest/gtest.h>

#include "core/net/gateway/gateway_exception.h"
#include "core/state/clock.h"
#include "core/state/microtask.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/safes/safe_crypto.h"
#include "features/safes/safe_key_store.h"
#include "features/safes/safe_keyring.h"
#include "memory_safe_keys.h"
#include "safes_backend_fixture.h"

using namespace talemo;
using namespace talemo::safes;

namespace {

using SafesBackend = test::SafesBackendFixture;

}  // namespace

TEST_F(SafesBackend, ASafeMadeHereOpensFromTheRecordTheBackendKeeps) {
    const SafeNewVault vault = test::runTask(keyring().prepare(QStringLiteral("demo-demo")));
    const auto made = test::runTask(client->directChats().createSafe(
        QStringLiteral("Diary"), vault.kdf.ops, vault.kdf.mem, vault.kdf.saltBase64(), vault.check));
    ASSERT_TRUE(made.safe);
    EXPECT_EQ(made.kind, QStringLiteral("safe"));
    EXPECT_EQ(made.safe->alg, QStringLiteral("argon2id13"));
    EXPECT_EQ(made.safe->salt, vault.kdf.saltBase64());

    // The record as the list gives it to the next device.
    const auto list = test::runTask(client->directChats().listDms());
    std::optional<contracts::DmPayload> listed;
    for (const auto& dm : list) {
        if (dm.conversationId == made.conversationId) listed = dm;
    }
    ASSERT_TRUE(listed);
    ASSERT_TRUE(listed->safe);
    EXPECT_FALSE(test::runTask(keyring().unlock(*listed, QStringLiteral("demo-demx"))));
    EXPECT_TRUE(test::runTask(keyring().unlock(*listed, QStringLiteral("demo-demo"))));
    EXPECT_EQ(container->read(safeKeyringProvider).keys.value(made.conversationId), vault.key);
}

TEST_F(SafesBackend, RefusalsArriveAsTheirTexts) {
    const SafeNewVault vault = test::runTask(keyring().prepare(QStringLiteral("demo-demo")));
    try {
        test::runTask(client->directChats().createSafe(QString(65, u'x'), vault.kdf.ops, vault.kdf.mem,
                                                       vault.kdf.saltBase64(), vault.check));
        ADD_FAILURE() << "a 65-character title was taken";
    } catch (const net::GatewayException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("title_too_long:64"));
    }
    EXPECT_THROW(
        test::runTask(client->directChats().createSafe(QStringLiteral("Bad"), vault.kdf.ops, vault.kdf.mem,
                                                       QStringLiteral("c2FsdA=="), vault.check)),
        net::GatewayException);
}
