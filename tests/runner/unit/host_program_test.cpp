// The host program itself: a second start of the same profile hands its link over and exits while the
// first keeps running; another profile starts on its own; the program's own first frame comes before the
// client's, in the same window; an information request shows no window.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "dev_server.h"
#include "run_task.h"

namespace talemo::runner {
namespace {

using test::spinUntil;

class HostProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir(dir.path()).mkpath("run"));
        QFile::setPermissions(dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir.path());
        env.insert("XDG_RUNTIME_DIR", dir.filePath("run"));
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("TALEMO_PROFILE");
    }
    std::unique_ptr<QProcess> start(const QStringList& arguments, const QString& profile = {}) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment own = env;
        if (!profile.isEmpty()) own.insert("TALEMO_PROFILE", profile);
        process->setProcessEnvironment(own);
        process->start(QStringLiteral(TALEMO_HOST_BINARY), arguments);
        EXPECT_TRUE(process->waitForStarted());
        return process;
    }
    static void stop(QProcess& process) {
        process.kill();
        process.waitForFinished(10000);
    }

    QTemporaryDir dir;
    QProcessEnvironment env;
};

// A start of the program under sanitizers on a loaded machine can take long: every wait is for an event, with
// a bound far above its usual time.
constexpr auto kStartBound = std::chrono::seconds(90);

TEST_F(HostProgramTest, ASecondStartHandsOverAndExitsWhileAnotherProfileRunsOnItsOwn) {
    auto first = start({"--backend", "http://127.0.0.1:1"});
    ASSERT_TRUE(
        spinUntil([&] { return QFile::exists(dir.filePath("run/talemo-single-instance")); }, kStartBound));

    auto second = start({"talemo://invite/abc"});
    ASSERT_TRUE(spinUntil([&] { return second->state() == QProcess::NotRunning; }, kStartBound));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);

    auto other = start({"--backend", "http://127.0.0.1:1"}, "work");
    // A first instance of its own: it listens on its own socket and keeps running.
    EXPECT_TRUE(spinUntil(
        [&] {
            return QFile::exists(dir.filePath("run/talemo-single-instance-work")) ||
                   other->state() == QProcess::NotRunning;
        },
        kStartBound));
    EXPECT_TRUE(QFile::exists(dir.filePath("run/talemo-single-instance-work")));
    EXPECT_EQ(other->state(), QProcess::Running);
    EXPECT_TRUE(QDir(dir.filePath("data/talemo/crashes")).exists());  // the crash dumps were set up
    stop(*other);
    stop(*first);
}

TEST_F(HostProgramTest, AnInviteLinkOfASecondStartBecomesThePendingInviteOfTheFirst) {
    // Against the development backend the first start comes to its sign-in screen, which keeps the link.
    test::DevServer backend;
    ASSERT_TRUE(backend.start());
    env.insert("TALEMO_API", backend.baseUrl());
    env.insert("TALEMO_GW", backend.baseUrl());
    env.insert("TALEMO_LK", backend.websocketUrl());
    auto first = start({});
    QByteArray told;
    const auto firstSaid = [&](const char* line) {
        told += first->readAllStandardError();
        told += first->readAllStandardOutput();
        return told.contains(line);
    };
    ASSERT_TRUE(
        spinUntil([&] { return QFile::exists(dir.filePath("run/talemo-single-instance")); }, kStartBound));
    EXPECT_FALSE(firstSaid("invites pending.offer"));

    // A link that is no invite is not offered; the invite link is, by the running program.
    auto other = start({"talemo://settings"});
    ASSERT_TRUE(spinUntil([&] { return other->state() == QProcess::NotRunning; }, kStartBound));
    auto second = start({"talemo://invite/GardenGate"});
    ASSERT_TRUE(spinUntil([&] { return second->state() == QProcess::NotRunning; }, kStartBound));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_FALSE(second->readAllStandardError().contains("invites pending.offer"))
        << "the second start offers nothing itself";
    EXPECT_TRUE(spinUntil([&] { return firstSaid("invites pending.offer"); }, kStartBound))
        << told.toStdString();
    EXPECT_EQ(told.count("invites pending.offer"), 1);
    EXPECT_EQ(first->state(), QProcess::Running);
    stop(*first);
}

TEST_F(HostProgramTest, WithoutAPrivateFolderForTheLockItRefusesToStart) {
    // No runtime folder; the temporary folder's talemo-<uid> belongs to another user (or is open to all);
    // the cache folder cannot be made.
    env.remove("XDG_RUNTIME_DIR");
    env.remove("XDG_CACHE_HOME");
    ASSERT_TRUE(QDir(dir.path()).mkpath("tmp"));
    env.insert("TMPDIR", dir.filePath("tmp"));
    const QByteArray squatted = QFile::encodeName(dir.filePath("tmp/talemo-" + QString::number(::getuid())));
    ASSERT_EQ(::mkdir(squatted.constData(), 0700), 0);
    if (::getuid() == 0) {
        ASSERT_EQ(::chown(squatted.constData(), 4242, 4242), 0);
    } else {
        ASSERT_EQ(::chmod(squatted.constData(), 0777), 0);
    }
    QFile blocker(dir.filePath(".cache"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    auto process = start({"--backend", "http://127.0.0.1:1"});
    ASSERT_TRUE(spinUntil([&] { return process->state() == QProcess::NotRunning; }, kStartBound));
    EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process->exitCode(), 1);
    EXPECT_TRUE(process->readAllStandardError().contains("no private folder for the single-instance lock"));
    EXPECT_TRUE(QDir(squatted).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty());
}

TEST_F(HostProgramTest, ItPaintsItsWindowBeforeTheLibraryLoadsAndTheClientBuildsIntoThatWindow) {
    env.insert("TALEMO_FIRST_FRAME_EXIT", "1");
    auto process = start({"--backend", "http://127.0.0.1:1"});
    ASSERT_TRUE(spinUntil([&] { return process->state() == QProcess::NotRunning; }, kStartBound));
    EXPECT_EQ(process->exitCode(), 0);
    const QList<QByteArray> lines = process->readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2) << lines.join('|').toStdString();
    EXPECT_TRUE(lines[0].startsWith("first-frame rss_kb=")) << lines[0].toStdString();
    // The sign-in screen's frame, with one window shown: the program's own.
    EXPECT_TRUE(lines[1].startsWith("screen-frame rss_kb=")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(" windows=1")) << lines[1].toStdString();
    // The colours it showed are kept for the profile's next first frame.
    QFile kept(dir.filePath("data/talemo/start-look"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll().startsWith("talemo-start-look 1 #ff17181b "));
}

// The sign-in screen shows PNGs alone: none of the system's image format plugins (and the TIFF, WebP and MNG
// libraries they bring) is loaded for it.
TEST_F(HostProgramTest, TheSignInScreenLoadsNoImageFormatPlugin) {
    env.insert("TALEMO_FIRST_FRAME_EXIT", "1");
    env.insert("TALEMO_FIRST_FRAME_SETTLE_S", "60");
    auto process = start({"--backend", "http://127.0.0.1:1"});
    QByteArray out;
    ASSERT_TRUE(spinUntil(
        [&] {
            out += process->readAllStandardOutput();
            return out.contains("screen-frame");
        },
        kStartBound))
        << out.toStdString();
    // The screen's logo and the scheme's icon are read on workers once the screen is up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    spinUntil([&] { return std::chrono::steady_clock::now() > deadline; }, std::chrono::seconds(10));
    QFile maps(QStringLiteral("/proc/%1/maps").arg(process->processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_TRUE(mapped.contains("libtalemo_app.so"));
    EXPECT_FALSE(mapped.contains("/imageformats/")) << mapped.toStdString();
    stop(*process);
}

// A copy of the program in a folder of its own finds no library beside it, or a file that is no library: it
// says which file and why on stderr and in the client's log, and keeps its window open with the text.
TEST_F(HostProgramTest, ALibraryThatDoesNotLoadIsNamedInTheLogAndTheProgramStaysOpen) {
    struct Case {
        const char* name;
        QByteArray library;  // empty: none
        const char* said;    // the loader's words
    };
    for (const Case& c : {Case{"missing", {}, "cannot open shared object file"},
                          Case{"not a library", "garbage", "file too short"},
                          Case{"no entry", {}, "undefined symbol: talemo_host_main"}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir install;
        const QString program = install.filePath("talemo");
        ASSERT_TRUE(QFile::copy(QStringLiteral(TALEMO_HOST_BINARY), program));
        const QString library = install.filePath("libtalemo_app.so");
        if (!c.library.isEmpty()) {
            QFile file(library);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.library);
        } else if (QByteArray(c.name) == "no entry") {
            // A real shared library that is not the application's.
            ASSERT_TRUE(QFile::copy(QStringLiteral(TALEMO_PLAIN_LIBRARY), library));
        }
        const QString log = dir.filePath("data/talemo/logs/talemo.log");
        QFile::remove(log);
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, {"--backend", "http://127.0.0.1:1"});
        ASSERT_TRUE(process.waitForStarted());
        ASSERT_TRUE(spinUntil([&] { return QFile::exists(log); }, kStartBound));
        QFile written(log);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        const QByteArray line = written.readAll();
        // One record in the log's line format, naming the file the program tried.
        EXPECT_EQ(line.count('\n'), 1) << line.toStdString();
        EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3,6} \[SEVERE\] runner: )"
                                       R"(library\.loadFailed path=)")
                        .match(QString::fromUtf8(line))
                        .hasMatch())
            << line.toStdString();
        EXPECT_TRUE(line.contains(QFile::encodeName(library))) << line.toStdString();
        EXPECT_TRUE(line.contains(c.said)) << line.toStdString();
        EXPECT_FALSE(line.contains("liblibtalemo_app")) << line.toStdString();
        // The window stays until the user closes it.
        EXPECT_FALSE(process.waitForFinished(1500));
        EXPECT_EQ(process.state(), QProcess::Running);
        EXPECT_TRUE(process.readAllStandardError().contains("cannot load the application library"));
        process.terminate();
        process.waitForFinished(10000);
    }
}

TEST_F(HostProgramTest, AVersionRequestIsAnsweredWithoutAWindowOrALock) {
    env.insert("TALEMO_FIRST_FRAME_EXIT", "1");
    for (const char* asked : {"--version", "-h"}) {
        auto process = start({QString::fromLatin1(asked)});
        ASSERT_TRUE(spinUntil([&] { return process->state() == QProcess::NotRunning; }, kStartBound));
        EXPECT_EQ(process->exitCode(), 0);
        const QByteArray out = process->readAllStandardOutput();
        EXPECT_TRUE(out.startsWith("talemo 0.") || out.startsWith("Usage: talemo")) << out.toStdString();
        EXPECT_FALSE(out.contains("first-frame"));
        EXPECT_FALSE(QFile::exists(dir.filePath("run/talemo-single-instance")));
    }
}

}  // namespace
}  // namespace talemo::runner
