// The safe key store on a real Secret Service (gnome-keyring-daemon on a private bus): keys of each user and
// profile kept apart under our own schema, listed back, removed and wiped.
#include <gtest/gtest.h>

#include "features/safes/safe_key_store.h"
#include "keyring_session.h"
#include "run_task.h"

using namespace talemo;
using namespace talemo::safes;

TEST(SafeKeyStoreKeyring, KeepsListsAndWipesKeysInTheSecretService) {
    test::KeyringSession keyring;
    const QString why = keyring.start();
    if (!why.isEmpty()) GTEST_SKIP() << "no Secret Service for this test: " << why.toStdString();
    const QByteArray a(32, '\x0a');
    const QByteArray b(32, '\x0b');
    const SafeKeyNames names = SafeKeyNames::forProfile(std::nullopt);
    FlatSafeKeyStore store(openSecretServiceSecrets(names), names);
    const SafeKeyNames workNames = SafeKeyNames::forProfile(QStringLiteral("work"));
    FlatSafeKeyStore work(openSecretServiceSecrets(workNames), workNames);

    test::runTask(store.save("7", "42", a), std::chrono::seconds(20));
    test::runTask(store.save("7", "43", b));
    test::runTask(store.save("8", "50", b));
    test::runTask(work.save("7", "42", b));
    test::runTask(store.save("7", "42", b));  // replaces
    EXPECT_EQ(test::runTask(store.load("7")), (QMap<QString, QByteArray>{{"42", b}, {"43", b}}));
    EXPECT_EQ(test::runTask(work.load("7")), (QMap<QString, QByteArray>{{"42", b}}));

    test::runTask(store.remove("7", "43"));
    test::runTask(store.wipeExcept({"7"}));
    EXPECT_TRUE(test::runTask(store.load("8")).isEmpty());
    EXPECT_EQ(test::runTask(store.load("7")).size(), 1);
    test::runTask(store.removeUser("7"));
    EXPECT_TRUE(test::runTask(store.load("7")).isEmpty());
    // The other profile's entry was never touched.
    EXPECT_EQ(test::runTask(work.load("7")).size(), 1);
}
