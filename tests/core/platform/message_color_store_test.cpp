// The message colour memory's store on the preferences.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "core/platform/app_paths.h"
#include "core/platform/message_color_store.h"
#include "core/platform/preferences.h"
#include "core/platform/prefs_store.h"
#include "core/state/provider_container.h"
#include "platform_test_util.h"
#include "run_task.h"

using talemo::platform::AppPaths;
using talemo::platform::livePrefsFilePath;
using talemo::platform::messageColorStoreProvider;
using talemo::platform::Preferences;
using talemo::platform::PrefsColorStore;
using talemo::platform::PrefsFileStore;
using talemo::state::ProviderContainer;
using talemo::test::runTask;

using talemo::test::readBytes;

TEST(MessageColorStore, KeepsItsTextUnderItsPreferenceKeyAcrossStarts) {
    QTemporaryDir dir;
    AppPaths::setApplicationFolderOverride(dir.path());
    Preferences::instance().useStore(nullptr);
    const QString memory = QStringLiteral(R"([{"a":"u1","c":"c1","k":"rose"}])");
    {
        ProviderContainer container;
        const auto store = container.read(messageColorStoreProvider);
        ASSERT_TRUE(store);
        EXPECT_EQ(runTask(store->read()), std::nullopt) << "nothing stored yet";
        runTask(store->write(memory));
        EXPECT_EQ(runTask(store->read()), memory);
    }
    // Written on the preferences' worker; quitting waits for it.
    ASSERT_TRUE(Preferences::instance().drainWrites(std::chrono::seconds(10)));
    EXPECT_EQ(
        readBytes(livePrefsFilePath(dir.path())),
        QByteArray(
            R"({"talemo.classic.messageColorMemory.v1":"[{\"a\":\"u1\",\"c\":\"c1\",\"k\":\"rose\"}]"})"));

    Preferences restarted(std::make_shared<PrefsFileStore>(livePrefsFilePath(dir.path())));
    PrefsColorStore again(restarted);
    EXPECT_EQ(runTask(again.read()), memory);
    runTask(again.write(QStringLiteral("[]")));
    EXPECT_EQ(runTask(again.read()), QStringLiteral("[]")) << "a write replaces the text";

    Preferences::instance().useStore(nullptr);
    AppPaths::setApplicationFolderOverride({});
}

TEST(MessageColorStore, FailsWhenThePreferencesCannotBeReadOrWritten) {
    QTemporaryDir dir;
    const QString path = livePrefsFilePath(dir.path());
    ASSERT_TRUE(QDir().mkdir(path));  // a folder in the file's place: unreadable, and no write replaces it
    Preferences prefs(std::make_shared<PrefsFileStore>(path));
    PrefsColorStore store(prefs);
    EXPECT_THROW(runTask(store.read()), std::runtime_error);
    EXPECT_THROW(runTask(store.write(QStringLiteral("[]"))), std::runtime_error);
}

TEST(MessageColorStore, KeepsOneMemoryPerAccountStartingFromTheSharedOne) {
    QTemporaryDir dir;
    Preferences prefs(std::make_shared<PrefsFileStore>(livePrefsFilePath(dir.path())));
    const QString shared = QStringLiteral(R"([{"a":"u1","c":"c1","k":"rose"}])");
    PrefsColorStore old(prefs);
    runTask(old.write(shared));
    PrefsColorStore anna(prefs, QStringLiteral("1"));
    PrefsColorStore boris(prefs, QStringLiteral("2"));
    EXPECT_EQ(runTask(anna.read()), shared) << "an account starts from the memory all accounts shared";
    runTask(anna.write(QStringLiteral("[]")));
    EXPECT_EQ(runTask(anna.read()), QStringLiteral("[]"));
    EXPECT_EQ(runTask(boris.read()), shared) << "one account's choices do not reach another";
    runTask(boris.write(QStringLiteral(R"([{"a":"u2","c":"c2","k":"sky"}])")));
    EXPECT_EQ(runTask(anna.read()), QStringLiteral("[]"));
    EXPECT_EQ(prefs.text(PrefsColorStore::keyFor(QStringLiteral("1"))), QStringLiteral("[]"));
    EXPECT_EQ(runTask(old.read()), shared) << "the shared entry stays for accounts that have not chosen yet";
}
