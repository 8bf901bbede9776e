#include "crash_dumps.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace talemo::runner {
namespace {

// The probe with the sanitizers' own fatal-signal handling off, so that the handler before ours is the
// default action (or the probe's own) and the sanitizers give no thread a signal stack of their own.
void startProbe(QProcess& child, const QStringList& arguments) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), (asan.isEmpty() ? QString() : asan + u':') +
                                                   QStringLiteral("handle_segv=0:use_sigaltstack=0"));
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(TALEMO_HOST_PROBE), arguments);
}

QStringList dumpsIn(const QTemporaryDir& dir) {
    return QDir(dir.path()).entryList({QStringLiteral("talemo-*.txt")}, QDir::Files, QDir::Name);
}

QString textOf(const QTemporaryDir& dir, const QString& name) {
    QFile file(dir.filePath(name));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(CrashDumps, TheHandlerInstalledBeforeRunsAfterTheDump) {
    QTemporaryDir dir;
    QProcess child;
    startProbe(child, {QStringLiteral("chain"), dir.path()});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 7);  // the probe's own handler ended it
    const QStringList dumps = dumpsIn(dir);
    ASSERT_EQ(dumps.size(), 1);
    EXPECT_TRUE(textOf(dir, dumps.first()).contains(QStringLiteral("signal: 11 (SIGSEGV)")));
}

TEST(CrashDumps, AStackOverflowOnAThreadOfTheProgramLeavesADump) {
    QTemporaryDir dir;
    QProcess child;
    startProbe(child, {QStringLiteral("overflow"), dir.path()});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    const QStringList dumps = dumpsIn(dir);
    ASSERT_EQ(dumps.size(), 1);
    EXPECT_TRUE(textOf(dir, dumps.first()).contains(QStringLiteral("signal: 11 (SIGSEGV)")));
}

TEST(CrashDumps, AFatalSignalLeavesATextDumpAndEveryDumpOfOneSecondIsKept) {
    QTemporaryDir dir;
    QProcess child;
    startProbe(child, {QStringLiteral("crash"), dir.path()});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    QStringList dumps = QDir(dir.path()).entryList({QStringLiteral("talemo-*.txt")}, QDir::Files, QDir::Name);
    // Two written by hand and one by the signal handler, all in (about) the same second.
    ASSERT_EQ(dumps.size(), 3) << dumps.join(' ').toStdString();
    for (const QString& name : dumps) {
        EXPECT_TRUE(
            name.contains(QRegularExpression(QStringLiteral("^talemo-\\d{8}-\\d{6}-\\d+-\\d+\\.txt$"))))
            << name.toStdString();
    }
    QFile last(dir.filePath(dumps.last()));
    ASSERT_TRUE(last.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(last.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("signal: 11 (SIGSEGV)"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nbacktrace:\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nmodules:\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("host_probe")));  // the executable among the modules
}

}  // namespace
}  // namespace talemo::runner
