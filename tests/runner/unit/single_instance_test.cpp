#include "single_instance.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "run_task.h"

namespace talemo::runner {
namespace {

using test::spinUntil;

class SingleInstanceTest : public ::testing::Test {
protected:
    // Starts a second process that hands `arguments` over to the instance named `name`.
    std::unique_ptr<QProcess> startSecond(const QString& name, const QStringList& arguments) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(QStringLiteral(TALEMO_HOST_PROBE),
                       QStringList{"forward", dir.path(), name} + arguments);
        EXPECT_TRUE(process->waitForStarted());
        return process;
    }
    static int finish(QProcess& process) {
        // A bound far above the usual time: a sanitized process starts slowly on a loaded machine.
        EXPECT_TRUE(
            spinUntil([&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(60)));
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QTemporaryDir dir;
    std::vector<QStringList> received;
};

TEST_F(SingleInstanceTest, ASecondStartHandsItsLinkToTheRunningInstance) {
    SingleInstance first(SingleInstance::instanceName(std::nullopt), dir.path());
    ASSERT_TRUE(first.isFirst());
    first.startServing();
    first.setReceiver([&](const QStringList& arguments) { received.push_back(arguments); });

    const QStringList link{QStringLiteral("talemo://invite/Ab-9"), QStringLiteral("ещё 😀")};
    auto second = startSecond(SingleInstance::instanceName(std::nullopt), link);
    EXPECT_EQ(finish(*second), 0);
    ASSERT_TRUE(spinUntil([&] { return !received.empty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(received, std::vector<QStringList>{link});
}

TEST_F(SingleInstanceTest, ALinkArrivingWhileTheFirstIsStartingIsQueued) {
    SingleInstance first(SingleInstance::instanceName(QStringLiteral("work")), dir.path());
    ASSERT_TRUE(first.isFirst());
    auto second =
        startSecond(SingleInstance::instanceName(QStringLiteral("work")), {QStringLiteral("talemo://a")});
    // The first instance is not serving yet: the second waits for it.
    spinUntil([] { return false; }, std::chrono::milliseconds(400));
    EXPECT_EQ(second->state(), QProcess::Running);
    first.startServing();
    EXPECT_EQ(finish(*second), 0);
    // Hand-overs before a receiver exists are kept for it.
    spinUntil([] { return false; }, std::chrono::milliseconds(50));
    first.setReceiver([&](const QStringList& arguments) { received.push_back(arguments); });
    EXPECT_EQ(received, std::vector<QStringList>{{QStringLiteral("talemo://a")}});
}

TEST_F(SingleInstanceTest, AnotherProfileIsAFirstInstanceOfItsOwn) {
    SingleInstance first(SingleInstance::instanceName(std::nullopt), dir.path());
    first.startServing();
    first.setReceiver([&](const QStringList& arguments) { received.push_back(arguments); });
    SingleInstance work(SingleInstance::instanceName(QStringLiteral("work")), dir.path());
    EXPECT_TRUE(work.isFirst());
    work.startServing();

    auto other = startSecond(SingleInstance::instanceName(QStringLiteral("home")), {QStringLiteral("x")});
    EXPECT_EQ(finish(*other), 3);  // it became the first instance of "home"
    auto same = startSecond(SingleInstance::instanceName(QStringLiteral("work")), {QStringLiteral("y")});
    EXPECT_EQ(finish(*same), 0);
    spinUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(received.empty());  // the default profile heard from neither
}

// The environment variables the folder is chosen from, set for one test and put back after it.
class InstanceFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "HOME", "XDG_CACHE_HOME"}) {
            saved.emplace_back(name,
                               qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        }
        qunsetenv("XDG_RUNTIME_DIR");
        qunsetenv("XDG_CACHE_HOME");
        ASSERT_TRUE(QDir(dir.path()).mkpath("tmp"));
        ASSERT_TRUE(QDir(dir.path()).mkpath("home"));
        qputenv("TMPDIR", QFile::encodeName(dir.filePath("tmp")));
        qputenv("HOME", QFile::encodeName(dir.filePath("home")));
    }
    void TearDown() override {
        for (const auto& [name, value] : saved) {
            if (value) {
                qputenv(name, *value);
            } else {
                qunsetenv(name);
            }
        }
    }
    QString temporaryFolder() const {
        return dir.filePath(QStringLiteral("tmp/talemo-") + QString::number(::getuid()));
    }
    // Another local user made the temporary folder's name first (or, run without the right to give a
    // folder away, left it open to everybody).
    void squatTemporaryFolder() const {
        const QByteArray path = QFile::encodeName(temporaryFolder());
        ASSERT_EQ(::mkdir(path.constData(), 0700), 0);
        if (::getuid() == 0) {
            ASSERT_EQ(::chown(path.constData(), 4242, 4242), 0);
        } else {
            ASSERT_EQ(::chmod(path.constData(), 0777), 0);
        }
    }
    static bool isPrivateFolderOfThisUser(const QString& path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
               st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
    }

    QTemporaryDir dir;
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved;
};

TEST_F(InstanceFolderTest, WithoutARuntimeFolderTheTemporaryFolderOfThisUserIsUsed) {
    const std::optional<QString> folder = SingleInstance::defaultFolder();
    EXPECT_EQ(folder, temporaryFolder());
    EXPECT_TRUE(isPrivateFolderOfThisUser(temporaryFolder()));
}

TEST_F(InstanceFolderTest, ATemporaryFolderThatFailsItsCheckIsNeverUsed) {
    squatTemporaryFolder();
    const std::optional<QString> folder = SingleInstance::defaultFolder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, dir.filePath(QStringLiteral("home/.cache/talemo/run")));
    EXPECT_TRUE(isPrivateFolderOfThisUser(*folder));

    // An instance started there works as usual.
    SingleInstance first(SingleInstance::instanceName(std::nullopt), *folder);
    EXPECT_TRUE(first.isFirst());
    EXPECT_TRUE(QFile::exists(first.socketPath()));
}

TEST_F(InstanceFolderTest, NoFolderOfThisUserMeansNone) {
    squatTemporaryFolder();
    QFile blocker(dir.filePath(QStringLiteral("home/.cache")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // the cache folder's name is a file
    blocker.close();
    EXPECT_EQ(SingleInstance::defaultFolder(), std::nullopt);
}

TEST(HandOverFrame, IsReadOnlyWhenCompleteAndRefusedWhenTooLong) {
    const QByteArray frame = encodeHandOver({QStringLiteral("a"), QStringLiteral("б")});
    QByteArray partial = frame.left(frame.size() - 1);
    EXPECT_EQ(decodeHandOver(partial), std::nullopt);
    QByteArray whole = frame + "rest";
    EXPECT_EQ(decodeHandOver(whole), (QStringList{QStringLiteral("a"), QStringLiteral("б")}));
    EXPECT_EQ(whole, QByteArray("rest"));
    QByteArray huge = QByteArray::fromHex("7fffffff");
    EXPECT_THROW(decodeHandOver(huge), std::runtime_error);
}

}  // namespace
}  // namespace talemo::runner
