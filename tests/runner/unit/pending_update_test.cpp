#include "pending_update.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include "run_task.h"

namespace talemo::runner {
namespace {

using test::spinUntil;

TEST(PendingUpdateVersions, CompareLikeSemanticVersions) {
    struct Case {
        const char* a;
        const char* b;
        int result;
    };
    const Case cases[] = {
        {"1.3.201", "1.3.200+325", 1},
        {"1.3.200", "1.3.200+325", 0},
        {"v1.3.201", "1.3.200", 1},
        {"1.3", "1.3.0", 0},
        {"1.3.200-beta.2", "1.3.200", -1},
        {"1.3.200-beta.2", "1.3.200-beta.10", -1},
        {"1.3.200-alpha", "1.3.200-beta", -1},
        {"1.3.200-1", "1.3.200-a", -1},
        {"1.3.200-beta", "1.3.200-beta.1", -1},
        {"1.3a.5", "1.0.5", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PendingUpdate::compareVersions(c.a, c.b), c.result) << c.a << " vs " << c.b;
        EXPECT_EQ(PendingUpdate::compareVersions(c.b, c.a), -c.result) << c.b << " vs " << c.a;
    }
}

// A data folder with an updates folder, an installer script that records how it was started, and its marker.
class PendingUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(updates());
        installer = updates() + QStringLiteral("/talemo-1.3.201.run");
        ranFile = dir.filePath(QStringLiteral("ran"));
        write(installer, "#!/bin/sh\necho \"$@\" > '" + ranFile.toUtf8() + "'\n");
        QFile(installer).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile file(installer);
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        size = bytes.size();
        digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha512).toBase64();
    }

    QString updates() const { return dir.filePath(QStringLiteral("updates")); }
    QString marker() const { return updates() + QStringLiteral("/pending.json"); }
    static void write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    void writeMarker(const QByteArray& version, const QByteArray& extra) {
        write(marker(), "{\"version\":\"" + version + "\",\"file\":\"talemo-1.3.201.run\"" + extra + "}");
    }
    QByteArray sizeAndDigest() const {
        return ",\"size\":" + QByteArray::number(size) + ",\"sha512\":\"" + digest + "\"";
    }
    // The preferences file with a settings record holding `members`, stored as the application stores it.
    void writeSettings(const QByteArray& members, qsizetype padding = 0) {
        QByteArray record = "{\"fontScale\":1.0" + members + ",\"pad\":\"" + QByteArray(padding, 'x') + "\"}";
        record.replace("\"", "\\\"");
        write(dir.filePath(QStringLiteral("preferences.json")),
              "{\"talemo.talemo_settings\":\"" + record + "\"}");
    }
    bool launch(const char* builtIn = "1.3.200+325", bool profile = false) {
        return PendingUpdate::launch({dir.path(), profile, QString::fromLatin1(builtIn)});
    }
    QString log() const {
        QFile file(dir.filePath(QStringLiteral("logs/talemo.log")));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll());
    }

    QTemporaryDir dir;
    QString installer;
    QString ranFile;
    qint64 size = 0;
    QByteArray digest;
};

TEST_F(PendingUpdateTest, AVerifiedInstallerIsStartedDetachedAndTheMarkerRemoved) {
    writeMarker("1.3.201", sizeAndDigest());
    ASSERT_TRUE(launch());
    EXPECT_FALSE(QFile::exists(marker()));
    QFile handedOver(QFileInfo(marker()).absolutePath() + QStringLiteral("/launched.json"));
    ASSERT_TRUE(handedOver.open(QIODevice::ReadOnly));
    EXPECT_EQ(handedOver.readAll(), R"({"version":"1.3.201"})");
    ASSERT_TRUE(spinUntil([&] { return QFileInfo(ranFile).size() > 0; }));
    QFile ran(ranFile);
    ran.open(QIODevice::ReadOnly);
    EXPECT_EQ(ran.readAll(), "--very-silent --wait-pid=" + QByteArray::number(::getpid()) + "\n");
    EXPECT_TRUE(
        log().contains(QStringLiteral(" [INFO] runner: updater.launchInstall version=1.3.201 current=1.3.200 "
                                      "file=") +
                       installer + QLatin1Char('\n')))
        << log().toStdString();
}

TEST_F(PendingUpdateTest, EveryFailedCheckSkipsWithItsReasonAndKeepsTheMarker) {
    struct Case {
        const char* name;
        QByteArray version;
        QByteArray extra;  // after "file"; empty: the correct size and digest
        QByteArray settings;
        const char* logged;
        const char* builtIn = "1.3.200+325";
    };
    const QByteArray wrongDigest = ",\"size\":" + QByteArray::number(size) + ",\"sha512\":\"" +
                                   QByteArray(digest).replace(0, 4, "AAAA") + "\"";
    const Case cases[] = {
        {"hash", "1.3.201", wrongDigest, {}, "reason=hashMismatch pending=1.3.201"},
        {"size",
         "1.3.201",
         ",\"size\":0,\"sha512\":\"" + digest + "\"",
         {},
         "reason=sizeMismatch pending=1.3.201"},
        {"no digest", "1.3.201", ",\"size\":" + QByteArray::number(size), {}, "reason=badMarker"},
        {"no size", "1.3.201", ",\"sha512\":\"" + digest + "\"", {}, "reason=badMarker"},
        {"disabled", "1.3.201", {}, ",\"updateAutoInstall\":false", "reason=disabled pending=1.3.201"},
        {"not newer", "1.3.200", {}, {}, "reason=notNewer pending=1.3.200 current=1.3.200"},
        {"pre-release, no channel",
         "1.3.201-beta.1",
         {},
         ",\"updateChannel\":null",
         "reason=channel pending=1.3.201-beta.1 current=1.3.200 channel=stable"},
        {"pre-release, stable", "1.3.201-beta.1", {}, ",\"updateChannel\":\"stable\"", "reason=channel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(dir.filePath(QStringLiteral("logs/talemo.log")));
        writeMarker(c.version, c.extra.isEmpty() ? sizeAndDigest() : c.extra);
        writeSettings(c.settings);
        EXPECT_FALSE(launch(c.builtIn));
        EXPECT_TRUE(QFile::exists(marker()));
        EXPECT_TRUE(
            log().contains(QStringLiteral("runner: updater.launchInstall.skip ") + QLatin1String(c.logged)))
            << log().toStdString();
    }
    EXPECT_FALSE(QFile::exists(ranFile));
}

TEST_F(PendingUpdateTest, SettingsAreReadWholeAndAnUnreadableFileInstallsNothing) {
    writeMarker("1.3.201", sizeAndDigest());
    // More than a mebibyte before the member: still read.
    writeSettings(",\"updateAutoInstall\":false", 2 * 1024 * 1024);
    EXPECT_FALSE(launch());
    EXPECT_TRUE(log().contains(QStringLiteral("reason=disabled")));

    write(dir.filePath(QStringLiteral("preferences.json")), "{\"talemo.talemo_settings\":\"{\\\"upd");
    EXPECT_FALSE(launch());
    EXPECT_TRUE(log().contains(QStringLiteral("reason=prefsUnreadable pending=1.3.201")));
    EXPECT_TRUE(QFile::exists(marker()));
}

TEST_F(PendingUpdateTest, AnInstallerSwappedAfterItsCheckIsNotTheOneStarted) {
    writeMarker("1.3.201", sizeAndDigest());
    const QString swapped = dir.filePath(QStringLiteral("swapped"));
    const QString other = updates() + QStringLiteral("/other.run");
    write(other, "#!/bin/sh\necho swapped > '" + swapped.toUtf8() + "'\n");
    QFile(other).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    PendingUpdate::Options options{dir.path(), false, QStringLiteral("1.3.200")};
    // Another program puts its own file in the installer's place between the check and the start.
    options.beforeStart = [&] {
        ASSERT_EQ(::rename(QFile::encodeName(other), QFile::encodeName(installer)), 0);
    };
    ASSERT_TRUE(PendingUpdate::launch(options));
    ASSERT_TRUE(spinUntil([&] { return QFileInfo(ranFile).size() > 0; }, std::chrono::seconds(30)));
    QFile ran(ranFile);
    ran.open(QIODevice::ReadOnly);
    EXPECT_EQ(ran.readAll(), "--very-silent --wait-pid=" + QByteArray::number(::getpid()) + "\n");
    spinUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(QFile::exists(swapped));
}

TEST_F(PendingUpdateTest, ThePackageIsToldWhichFolderItReplacesAndWhereItLogs) {
    writeMarker("1.3.201", sizeAndDigest());
    PendingUpdate::Options options{dir.path(), false, QStringLiteral("1.3.200")};
    options.installDir = QStringLiteral("/home/anna/talemo");
    ASSERT_TRUE(PendingUpdate::launch(options));
    ASSERT_TRUE(spinUntil([&] { return QFileInfo(ranFile).size() > 0; }));
    QFile ran(ranFile);
    ran.open(QIODevice::ReadOnly);
    EXPECT_EQ(ran.readAll(), "--very-silent --wait-pid=" + QByteArray::number(::getpid()) +
                                 " --install-dir=/home/anna/talemo --log=" + updates().toUtf8() +
                                 "/install.log\n");
}

TEST_F(PendingUpdateTest, AnOversizedMarkerOrPreferencesFileIsNotRead) {
    // A marker padded past its limit: refused as unusable.
    write(marker(), "{\"version\":\"1.3.201\",\"file\":\"talemo-1.3.201.run\"" + sizeAndDigest() +
                        ",\"pad\":\"" + QByteArray(1024 * 1024, 'x') + "\"}");
    EXPECT_FALSE(launch());
    EXPECT_TRUE(log().contains(QStringLiteral("reason=badMarker")));

    // Preferences past their limit: the user's choice cannot be known, so nothing is installed.
    writeMarker("1.3.201", sizeAndDigest());
    writeSettings({}, 17 * 1024 * 1024);
    EXPECT_FALSE(launch());
    EXPECT_TRUE(log().contains(QStringLiteral("reason=prefsUnreadable pending=1.3.201")));
    EXPECT_TRUE(QFile::exists(marker()));
    EXPECT_FALSE(QFile::exists(ranFile));
}

TEST_F(PendingUpdateTest, APreReleaseOnTheBetaChannelIsInstalled) {
    writeMarker("1.3.201-beta.1", sizeAndDigest());
    writeSettings(",\"updateChannel\":\"beta\"");
    EXPECT_TRUE(launch());
    EXPECT_TRUE(spinUntil([&] { return QFileInfo(ranFile).size() > 0; }));
}

TEST_F(PendingUpdateTest, AProfileOrAFileWithAFolderPartIsNeverInstalled) {
    writeMarker("1.3.201", sizeAndDigest());
    EXPECT_FALSE(launch("1.3.200", true));
    EXPECT_EQ(log(), QString());
    write(marker(), "{\"version\":\"1.3.201\",\"file\":\"../talemo-1.3.201.run\"" + sizeAndDigest() + "}");
    EXPECT_FALSE(launch());
    EXPECT_TRUE(log().contains(QStringLiteral("reason=badMarker")));
}

}  // namespace
}  // namespace talemo::runner
