// The host program itself: a second start of the same profile hands its link over and exits while the
// first keeps running; another profile starts on its own.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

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

TEST_F(HostProgramTest, ASecondStartHandsOverAndExitsWhileAnotherProfileRunsOnItsOwn) {
    auto first = start({"--backend", "http://127.0.0.1:1"});
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(dir.filePath("run/talemo-single-instance")); }));

    auto second = start({"talemo://invite/abc"});
    ASSERT_TRUE(second->waitForFinished(30000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);

    auto other = start({"--backend", "http://127.0.0.1:1"}, "work");
    EXPECT_FALSE(other->waitForFinished(1500));  // a first instance of its own: it keeps running
    EXPECT_TRUE(QFile::exists(dir.filePath("run/talemo-single-instance-work")));
    EXPECT_TRUE(QDir(dir.filePath("data/talemo/crashes")).exists());  // the crash dumps were set up
    stop(*other);
    stop(*first);
}

}  // namespace
}  // namespace talemo::runner
