// The start-up check of the live preferences file: damaged files set aside, the backup refreshed and
// restored, the copies set aside limited to three.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <optional>
#include <string>
#include <utility>

#include "core/platform/app_paths.h"
#include "core/platform/prefs_guard.h"
#include "core/platform/prefs_store.h"
#include "platform_test_util.h"
#include "run_task.h"

using talemo::platform::AppPaths;
using talemo::platform::guardPrefsFile;
using talemo::platform::guardPrefsFileIn;
using talemo::platform::livePrefsFilePath;
using talemo::test::runTask;

using talemo::test::ProfileEnv;
using talemo::test::readBytes;
using talemo::test::writeBytes;

namespace {

// The names of the set-aside copies in `folder`, sorted.
QStringList setAsideCopies(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("preferences.json.corrupt-*")}, QDir::Files, QDir::Name);
}

const QByteArray kGood = R"({"talemo.talemo_settings":"{\"scale\":1}"})";

}  // namespace

TEST(PrefsGuard, DamagedFilesAreSetAsideAndDescribed) {
    struct Case {
        const char* name;
        QByteArray live;
        const char* description;
    };
    const Case cases[] = {
        {"empty", QByteArray(), "empty"},
        {"zeros", QByteArray(37, '\0'), "zeros"},
        {"an array", "[]", "not a JSON object"},
        {"bad UTF-8", "{\"a\":\"\xff\xfe\"}", "not a JSON object"},
        {"bad JSON", "{\"a\":", "not a JSON object"},
        {"zeros after JSON", QByteArray("{}") + QByteArray(4, '\0'), "not a JSON object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString live = livePrefsFilePath(dir.path());
        writeBytes(live, c.live);

        const auto report = guardPrefsFileIn(dir.path());

        const QStringList copies = setAsideCopies(dir.path());
        ASSERT_EQ(copies.size(), 1);
        EXPECT_TRUE(QFileInfo(copies[0]).fileName().contains(
            QRegularExpression(QStringLiteral("^preferences\\.json\\.corrupt-\\d{8}-\\d{6}$"))))
            << copies[0].toStdString();
        ASSERT_TRUE(report.has_value());
        EXPECT_EQ(*report,
                  QStringLiteral("prefs.guard damaged file (%1 bytes, %2) set aside as %3; no good copy — "
                                 "starting clean")
                      .arg(c.live.size())
                      .arg(QString::fromLatin1(c.description), copies[0]));
        EXPECT_EQ(readBytes(dir.path() + QLatin1Char('/') + copies[0]), c.live);
        EXPECT_FALSE(QFileInfo::exists(live)) << "the store starts clean";
    }
}

TEST(PrefsGuard, EachDamageMeetsAGoodABadOrNoBackup) {
    const std::pair<const char*, QByteArray> damages[] = {
        {"empty", QByteArray()},
        {"zeros", QByteArray(8, '\0')},
        {"an array", "[]"},
        {"bad UTF-8", "{\"a\":\"\xc3\x28\"}"},
    };
    const std::pair<const char*, std::optional<QByteArray>> backups[] = {
        {"good backup", kGood},
        {"bad backup", QByteArray("{\"a\":")},
        {"no backup", std::nullopt},
    };
    for (const auto& [damage, live] : damages) {
        for (const auto& [backupName, backupBytes] : backups) {
            SCOPED_TRACE(std::string(damage) + ", " + backupName);
            QTemporaryDir dir;
            const QString livePath = livePrefsFilePath(dir.path());
            const QString backupPath = livePath + QStringLiteral(".bak");
            writeBytes(livePath, live);
            if (backupBytes) writeBytes(backupPath, *backupBytes);

            const auto report = guardPrefsFileIn(dir.path());

            ASSERT_TRUE(report.has_value());
            const bool restored = backupBytes == kGood;
            EXPECT_TRUE(
                report->endsWith(restored ? QStringLiteral("; restored from the copy of the last good start")
                                          : QStringLiteral("; no good copy — starting clean")))
                << report->toStdString();
            EXPECT_EQ(readBytes(dir.path() + QLatin1Char('/') + setAsideCopies(dir.path()).value(0)), live);
            if (restored) {
                EXPECT_EQ(readBytes(livePath), kGood);
            } else {
                EXPECT_FALSE(QFileInfo::exists(livePath)) << "the store starts clean";
            }
            // The backup itself is never changed by a damaged start.
            if (backupBytes) {
                EXPECT_EQ(readBytes(backupPath), *backupBytes);
            } else {
                EXPECT_FALSE(QFileInfo::exists(backupPath));
            }
        }
    }
}

TEST(PrefsGuard, AGoodFileRefreshesTheBackupOnlyWhenItDiffers) {
    QTemporaryDir dir;
    const QString live = livePrefsFilePath(dir.path());
    const QString backup = live + QStringLiteral(".bak");

    EXPECT_EQ(guardPrefsFileIn(dir.path()), std::nullopt) << "no live file: nothing to do";
    EXPECT_FALSE(QFileInfo::exists(backup));

    writeBytes(live, kGood);
    EXPECT_EQ(guardPrefsFileIn(dir.path()), std::nullopt);
    EXPECT_EQ(readBytes(backup), kGood);

    // An equal backup is left as it is: its modification time stays where the test put it.
    const QDateTime old = QDateTime::fromSecsSinceEpoch(1000000000);
    {
        QFile file(backup);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    EXPECT_EQ(guardPrefsFileIn(dir.path()), std::nullopt);
    EXPECT_EQ(QFileInfo(backup).lastModified(), old);

    const QByteArray changed = R"({"talemo.x":true})";
    writeBytes(live, changed);
    EXPECT_EQ(guardPrefsFileIn(dir.path()), std::nullopt);
    EXPECT_EQ(readBytes(backup), changed);
    EXPECT_EQ(readBytes(live), changed);
    EXPECT_FALSE(QFileInfo::exists(backup + QStringLiteral(".tmp")));
    EXPECT_TRUE(setAsideCopies(dir.path()).isEmpty());
}

TEST(PrefsGuard, OnlyTheThreeNewestSetAsideCopiesRemain) {
    QTemporaryDir dir;
    const QString live = livePrefsFilePath(dir.path());
    for (int i = 1; i <= 5; ++i) {
        writeBytes(live + QStringLiteral(".corrupt-2001010%1-000000").arg(i), QByteArray::number(i));
    }
    writeBytes(live, QByteArray());
    const auto report = guardPrefsFileIn(dir.path());
    ASSERT_TRUE(report.has_value());

    const QStringList copies = setAsideCopies(dir.path());
    ASSERT_EQ(copies.size(), 3) << copies.join(u' ').toStdString();
    EXPECT_EQ(copies[0], QStringLiteral("preferences.json.corrupt-20010104-000000"));
    EXPECT_EQ(copies[1], QStringLiteral("preferences.json.corrupt-20010105-000000"));
    EXPECT_TRUE(report->contains(QStringLiteral(" set aside as ") + copies[2] + QStringLiteral(";")));
}

TEST(PrefsGuard, ACopyOfTheSameSecondIsNotReplaced) {
    QTemporaryDir dir;
    const QString live = livePrefsFilePath(dir.path());
    const QDateTime now = QDateTime::currentDateTime();
    // Copies for this second and the next, so the new copy meets one whichever second it is made in.
    for (int s = 0; s < 2; ++s) {
        writeBytes(
            live + QStringLiteral(".corrupt-") + now.addSecs(s).toString(QStringLiteral("yyyyMMdd-HHmmss")),
            "earlier");
    }
    writeBytes(live, "[1]");
    ASSERT_TRUE(guardPrefsFileIn(dir.path()).has_value());

    const QStringList copies = setAsideCopies(dir.path());
    ASSERT_EQ(copies.size(), 3);
    int earlier = 0;
    for (const QString& copy : copies) {
        const QByteArray bytes = readBytes(dir.path() + QLatin1Char('/') + copy);
        if (bytes == "earlier")
            ++earlier;
        else
            EXPECT_EQ(bytes, QByteArray("[1]"));
    }
    EXPECT_EQ(earlier, 2);
}

TEST(PrefsGuard, RunsWithoutAProfileOnlyAndReportsItsFailure) {
    QTemporaryDir dir;
    AppPaths::setApplicationFolderOverride(dir.path());
    const QString live = livePrefsFilePath(dir.path());
    writeBytes(live, "[]");
    {
        ProfileEnv env("work");
        EXPECT_EQ(runTask(guardPrefsFile()), std::nullopt);
        EXPECT_EQ(readBytes(live), QByteArray("[]")) << "a profile has no guard";
    }
    {
        ProfileEnv env("");
        const auto report = runTask(guardPrefsFile());
        ASSERT_TRUE(report.has_value()) << "an empty profile counts as none";
        EXPECT_TRUE(
            report->startsWith(QStringLiteral("prefs.guard damaged file (2 bytes, not a JSON object)")));
    }
    {
        // A live file that cannot be read (a folder in its place) ends the guard.
        ASSERT_TRUE(QDir().mkdir(live));
        const auto report = runTask(guardPrefsFile());
        ASSERT_TRUE(report.has_value());
        EXPECT_TRUE(report->startsWith(QStringLiteral("prefs.guard failed: "))) << report->toStdString();
        EXPECT_TRUE(QFileInfo(live).isDir());
    }
    AppPaths::setApplicationFolderOverride({});
}
