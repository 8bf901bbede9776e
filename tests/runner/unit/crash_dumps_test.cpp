#include "crash_dumps.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace talemo::runner {
namespace {

TEST(CrashDumps, AFatalSignalLeavesATextDumpAndEveryDumpOfOneSecondIsKept) {
    QTemporaryDir dir;
    QProcess child;
    child.start(QStringLiteral(TALEMO_HOST_PROBE), {QStringLiteral("crash"), dir.path()});
    ASSERT_TRUE(child.waitForFinished(30000));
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
