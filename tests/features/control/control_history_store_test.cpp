// The console history as stored: sealed per user (never in clear in the preferences) and removed with the
// account.
#include "features/control/control_history_store.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/platform/data_protection.h"
#include "core/platform/preferences.h"
#include "core/platform/prefs_store.h"
#include "run_task.h"

using namespace talemo;
using namespace talemo::control;
using test::runTask;

TEST(ControlHistoryStore, SealsEachUsersHistoryAndRemovesItWithTheAccount) {
    QTemporaryDir dir;
    platform::Preferences::instance().useStore(
        std::make_shared<platform::PrefsFileStore>(dir.filePath(QStringLiteral("prefs.json"))));
    const auto key = platform::DataProtection::withKey(QByteArray(platform::DataProtection::keyBytes, 'k'));
    const auto store = sealedControlHistoryStore(
        [key]() -> QCoro::Task<std::shared_ptr<const platform::DataProtection>> { co_return key; });
    runTask(store->write("u1", {{"c1", {"rcon_password hunter2", "status"}}}));
    runTask(store->write("u2", {{"c1", {"other"}}}));

    const std::optional<QString> raw = platform::Preferences::instance().text(controlHistoryKey("u1"));
    ASSERT_TRUE(raw.has_value());
    EXPECT_FALSE(raw->contains("hunter2"));
    EXPECT_FALSE(QString::fromUtf8(QByteArray::fromBase64(raw->toLatin1())).contains("hunter2"));
    const ControlHistoryMap back = runTask(store->read("u1"));
    EXPECT_EQ(back.at("c1"), (QStringList{"rcon_password hunter2", "status"}));
    EXPECT_EQ(runTask(store->read("u2")).at("c1"), QStringList{"other"});

    runTask(removeAccountControlHistory(store, "u1"));
    EXPECT_FALSE(platform::Preferences::instance().text(controlHistoryKey("u1")).has_value());
    EXPECT_TRUE(runTask(store->read("u1")).empty());
    EXPECT_FALSE(runTask(store->read("u2")).empty());
    platform::Preferences::instance().useStore({});
}
