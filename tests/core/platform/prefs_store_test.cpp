// The preferences stores (live file and profile file), their shared file form, and the front the
// application reads and writes through.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <memory>

#include "core/platform/app_paths.h"
#include "core/platform/preferences.h"
#include "core/platform/prefs_store.h"
#include "core/platform/profile_prefs_store.h"
#include "platform_test_util.h"
#include "run_task.h"

using talemo::platform::AppPaths;
using talemo::platform::livePrefsFilePath;
using talemo::platform::PrefEntries;
using talemo::platform::Preferences;
using talemo::platform::PrefsFileStore;
using talemo::platform::PrefValue;
using talemo::platform::profilePrefsFileName;
using talemo::platform::ProfilePrefsStore;
using talemo::platform::useProfilePrefs;
using talemo::test::runTask;

using talemo::test::ProfileEnv;
using talemo::test::readBytes;
using talemo::test::writeBytes;

namespace {

QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

}  // namespace

TEST(ProfilePrefsStore, FileNamesKeepOnlyLettersDigitsUnderscoresAndDashes) {
    const struct {
        QString profile;
        QString file;
    } cases[] = {
        {QStringLiteral("wtest"), QStringLiteral("preferences-wtest.json")},
        {QStringLiteral("Work_2-b"), QStringLiteral("preferences-Work_2-b.json")},
        {QStringLiteral("my profile"), QStringLiteral("preferences-my_profile.json")},
        {QStringLiteral(" x "), QStringLiteral("preferences-_x_.json")},  // not trimmed
        {QStringLiteral("a.b/c\\d"), QStringLiteral("preferences-a_b_c_d.json")},
        {QStringLiteral("жx"), QStringLiteral("preferences-_x.json")},   // one UTF-16 unit
        {QStringLiteral("😀x"), QStringLiteral("preferences-__x.json")},  // two UTF-16 units
    };
    for (const auto& c : cases) EXPECT_EQ(profilePrefsFileName(c.profile), c.file) << c.profile.toStdString();
}

TEST(ProfilePrefsStore, ReadingKeepsTextsOfListsDropsNullsAndHidesButKeepsForeignKeys) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/preferences-wtest.json");
    writeBytes(
        path,
        R"({"plain":"v","talemo.list":["a",1,null,"b",{"x":1},true],"talemo.gone":null,"talemo.t":"x",)"
        R"("talemo.n":5,"talemo.r":1.5,"talemo.f":true,"other.obj":{"deep":[1,null]},"talemo.obj":{"k":1}})");
    ProfilePrefsStore store(path);
    const PrefEntries expected = {
        {QStringLiteral("talemo.list"), PrefValue(QStringList{QStringLiteral("a"), QStringLiteral("b")})},
        {QStringLiteral("talemo.t"), PrefValue(QStringLiteral("x"))},
        {QStringLiteral("talemo.n"), PrefValue(std::int64_t{5})},
        {QStringLiteral("talemo.r"), PrefValue(1.5)},
        {QStringLiteral("talemo.f"), PrefValue(true)},
    };
    EXPECT_EQ(store.readAll(), expected);

    EXPECT_TRUE(store.set(QStringLiteral("talemo.t"), PrefValue(QStringLiteral("y"))));
    EXPECT_EQ(readBytes(path),
              QByteArray(R"({"plain":"v","talemo.list":["a","b"],"talemo.t":"y","talemo.n":5,"talemo.r":1.5,)"
                         R"("talemo.f":true,"other.obj":{"deep":[1,null]},"talemo.obj":{"k":1}})"));
    EXPECT_TRUE(store.remove(QStringLiteral("talemo.list")));
    EXPECT_TRUE(store.remove(QStringLiteral("plain")));
    EXPECT_EQ(readBytes(path), QByteArray(R"({"talemo.t":"y","talemo.n":5,"talemo.r":1.5,"talemo.f":true,)"
                                          R"("other.obj":{"deep":[1,null]},"talemo.obj":{"k":1}})"));
    EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral("preferences-wtest.json")})
        << "no temporary left";

    writeBytes(path, R"({"talemo.t":"changed on disk"})");
    EXPECT_EQ(store.readAll().size(), 4u) << "the file is read once";
}

TEST(ProfilePrefsStore, WritesCompactJsonWithTextsAsThemselves) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/sub/folder/preferences-p.json");
    ProfilePrefsStore store(path);
    EXPECT_TRUE(store.readAll().empty()) << "no file: empty";
    const QString record = QStringLiteral("{\"a\":\"q\\\\\"}\n\tжь😀");
    ASSERT_TRUE(store.set(QStringLiteral("talemo.rec"), PrefValue(record)));
    ASSERT_TRUE(
        store.set(QStringLiteral("talemo.list"), PrefValue(QStringList{QStringLiteral("1"), QString()})));
    ASSERT_TRUE(store.set(QStringLiteral("talemo.real"), PrefValue(2.0)));
    ASSERT_TRUE(store.set(QStringLiteral("talemo.neg"), PrefValue(std::int64_t{-7})));
    EXPECT_EQ(readBytes(path),
              QStringLiteral(R"({"talemo.rec":"{\"a\":\"q\\\\\"}\n\tжь😀","talemo.list":["1",""],)"
                             R"("talemo.real":2.0,"talemo.neg":-7})")
                  .toUtf8());
    EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());

    ProfilePrefsStore again(path);
    const auto all = again.readAll();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].second, PrefValue(record));
    EXPECT_EQ(all[2].second, PrefValue(2.0)) << "a real stays a real";
}

TEST(ProfilePrefsStore, ADamagedFileIsSetAsideBeforeTheFirstWrite) {
    for (const QByteArray& damaged : {QByteArray("{\"talemo.a\":"), QByteArray("[\"talemo.a\"]"),
                                      QByteArray(), QByteArray(R"({"talemo.a":1})") + QByteArray(3, '\0')}) {
        SCOPED_TRACE(damaged.toStdString());
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/preferences-p.json");
        writeBytes(path, damaged);
        ProfilePrefsStore store(path);
        EXPECT_TRUE(store.readAll().empty());
        EXPECT_FALSE(store.unreadable());
        EXPECT_EQ(readBytes(path), damaged) << "reading changes nothing";

        ASSERT_TRUE(store.set(QStringLiteral("talemo.b"), PrefValue(true)));
        EXPECT_EQ(readBytes(path), QByteArray(R"({"talemo.b":true})"));
        const QStringList aside =
            QDir(dir.path()).entryList({QStringLiteral("preferences-p.json.corrupt-*")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readBytes(dir.path() + QLatin1Char('/') + aside[0]), damaged);
    }
}

TEST(ProfilePrefsStore, AFileThatCannotBeReadIsNeverOverwritten) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/preferences-p.json");
    ASSERT_TRUE(QDir().mkdir(path));  // a folder in the file's place cannot be read as a file
    ProfilePrefsStore store(path);
    EXPECT_TRUE(store.readAll().empty());
    EXPECT_TRUE(store.unreadable());
    EXPECT_FALSE(store.set(QStringLiteral("talemo.new"), PrefValue(QStringLiteral("n"))));
    EXPECT_FALSE(store.remove(QStringLiteral("talemo.old")));
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_EQ(store.readAll().size(), 1u) << "the change is kept in memory";

    // Once the file reads, the changes made meanwhile are applied on top of what it holds.
    ASSERT_TRUE(QDir().rmdir(path));
    writeBytes(path, R"({"talemo.keep":1,"talemo.old":2,"talemo.new":"stale"})");
    EXPECT_TRUE(store.set(QStringLiteral("talemo.later"), PrefValue(false)));
    EXPECT_FALSE(store.unreadable());
    EXPECT_EQ(readBytes(path), QByteArray(R"({"talemo.keep":1,"talemo.new":"n","talemo.later":false})"));
}

TEST(ProfilePrefsStore, AFailedWriteReturnsFalseAndKeepsTheChange) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/preferences-p.json");
    ProfilePrefsStore store(path);
    EXPECT_TRUE(store.readAll().empty());
    // The rename onto a folder fails on every attempt.
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inner")));
    EXPECT_FALSE(store.set(QStringLiteral("talemo.a"), PrefValue(std::int64_t{1})));
    EXPECT_EQ(store.readAll().size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".tmp")));
}

TEST(PrefsFileStore, BothStoresReadEachOthersFiles) {
    QTemporaryDir dir;
    const QString path = livePrefsFilePath(dir.path());
    EXPECT_EQ(path, dir.path() + QStringLiteral("/preferences.json"));
    {
        PrefsFileStore live(path);
        ASSERT_TRUE(live.set(QStringLiteral("talemo.a"), PrefValue(QStringList{QStringLiteral("x")})));
        ASSERT_TRUE(live.set(QStringLiteral("talemo.b"), PrefValue(0.25)));
    }
    EXPECT_EQ(readBytes(path), QByteArray(R"({"talemo.a":["x"],"talemo.b":0.25})"));
    EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral("preferences.json")}) << "no temporary left";
    {
        ProfilePrefsStore profile(path);
        EXPECT_EQ(profile.readAll().size(), 2u);
        ASSERT_TRUE(profile.set(QStringLiteral("talemo.c"), PrefValue(true)));
    }
    PrefsFileStore live(path);
    EXPECT_EQ(live.readAll().size(), 3u);
}

TEST(Preferences, ReadsEachKindFromMemoryAndWritesThroughTheStoreWithThePrefix) {
    QTemporaryDir dir;
    const QString path = livePrefsFilePath(dir.path());
    writeBytes(path, R"({"talemo.pre":"existing","foreign":"x"})");
    Preferences prefs(std::make_shared<PrefsFileStore>(path));

    EXPECT_EQ(prefs.text(QStringLiteral("pre")), QStringLiteral("existing"));
    EXPECT_EQ(prefs.text(QStringLiteral("foreign")), std::nullopt) << "keys without the prefix are not ours";
    EXPECT_TRUE(prefs.setText(QStringLiteral("t"), QStringLiteral("text")));
    EXPECT_TRUE(prefs.setFlag(QStringLiteral("f"), false));
    EXPECT_TRUE(prefs.setInteger(QStringLiteral("i"), std::int64_t{1} << 40));
    EXPECT_TRUE(prefs.setReal(QStringLiteral("r"), -0.5));
    EXPECT_TRUE(prefs.setTextList(QStringLiteral("l"), {QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(prefs.remove(QStringLiteral("pre")));
    EXPECT_EQ(readBytes(path),
              QByteArray(R"({"foreign":"x","talemo.t":"text","talemo.f":false,)"
                         R"("talemo.i":1099511627776,"talemo.r":-0.5,"talemo.l":["a","b"]})"));

    // Served from memory: a change on disk is not seen by this front.
    writeBytes(path, R"({"talemo.t":"on disk"})");
    EXPECT_EQ(prefs.text(QStringLiteral("t")), QStringLiteral("text"));

    ASSERT_TRUE(prefs.setText(QStringLiteral("t"), QStringLiteral("text")));  // puts the whole cache back
    Preferences again(std::make_shared<PrefsFileStore>(path));
    EXPECT_EQ(again.keys(), (QStringList{QStringLiteral("f"), QStringLiteral("i"), QStringLiteral("l"),
                                         QStringLiteral("r"), QStringLiteral("t")}));
    EXPECT_EQ(again.text(QStringLiteral("t")), QStringLiteral("text"));
    EXPECT_EQ(again.flag(QStringLiteral("f")), false);
    EXPECT_EQ(again.integer(QStringLiteral("i")), std::int64_t{1} << 40);
    EXPECT_EQ(again.real(QStringLiteral("r")), -0.5);
    EXPECT_EQ(again.real(QStringLiteral("i")), 1099511627776.0) << "an integer reads as a real";
    EXPECT_EQ(again.textList(QStringLiteral("l")), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // Another kind than the one asked for reads as absent.
    EXPECT_EQ(again.integer(QStringLiteral("r")), std::nullopt);
    EXPECT_EQ(again.text(QStringLiteral("f")), std::nullopt);
    EXPECT_EQ(again.flag(QStringLiteral("missing")), std::nullopt);
}

TEST(Preferences, UseProfilePrefsInstallsTheProfileStoreOnlyForAProfile) {
    QTemporaryDir dir;
    AppPaths::setApplicationFolderOverride(dir.path());
    Preferences& prefs = Preferences::instance();
    prefs.useStore(nullptr);
    {
        ProfileEnv env("");
        EXPECT_EQ(runTask(useProfilePrefs()), std::nullopt);
        ASSERT_TRUE(prefs.setText(QStringLiteral("where"), QStringLiteral("live")));
        ASSERT_TRUE(prefs.drainWrites(std::chrono::seconds(10))) << "written on the store's worker";
        EXPECT_EQ(readBytes(livePrefsFilePath(dir.path())), QByteArray(R"({"talemo.where":"live"})"));
    }
    {
        ProfileEnv env("wtest");
        EXPECT_EQ(runTask(useProfilePrefs()),
                  QStringLiteral("prefs.profile \"wtest\" → preferences-wtest.json"));
        EXPECT_EQ(prefs.text(QStringLiteral("where")), std::nullopt) << "the profile has its own file";
        ASSERT_TRUE(prefs.setText(QStringLiteral("where"), QStringLiteral("profile")));
        ASSERT_TRUE(prefs.drainWrites(std::chrono::seconds(10)));
        EXPECT_EQ(readBytes(dir.path() + QStringLiteral("/preferences-wtest.json")),
                  QByteArray(R"({"talemo.where":"profile"})"));
        EXPECT_EQ(readBytes(livePrefsFilePath(dir.path())), QByteArray(R"({"talemo.where":"live"})"));
    }
    {
        ProfileEnv env("../x");
        const auto line = runTask(useProfilePrefs());
        ASSERT_TRUE(line.has_value());
        EXPECT_TRUE(line->startsWith(QStringLiteral("prefs.profile failed: TALEMO_PROFILE")))
            << line->toStdString();
        EXPECT_EQ(prefs.text(QStringLiteral("where")), QStringLiteral("profile")) << "nothing installed";
    }
    prefs.useStore(nullptr);
    AppPaths::setApplicationFolderOverride({});
}
