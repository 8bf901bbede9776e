// The in-memory log buffer and the toolkit error hook.
#include <gtest/gtest.h>

#include <QString>

#include "core/diagnostics/global_diagnostics.h"
#include "core/diagnostics/log_buffer.h"
#include "core/logging/app_logger.h"
#include "log_capture.h"

using talemo::diagnostics::LogBuffer;
using talemo::logging::AppLogger;
using talemo::logging::Level;

TEST(LogBuffer, KeepsTheLast4000Records) {
    LogBuffer::install();
    LogBuffer::install();  // a second install adds no second listener
    for (int i = 0; i < 4005; ++i) AppLogger::root().info(QStringLiteral("n%1").arg(i));
    const auto records = LogBuffer::records();
    ASSERT_EQ(records.size(), LogBuffer::kCapacity);
    EXPECT_EQ(records.front().message, QStringLiteral("n5"));
    EXPECT_EQ(records.back().message, QStringLiteral("n4004"));
    EXPECT_TRUE(LogBuffer::text().endsWith(QStringLiteral("[INFO] talemo: n4004\n")));
}

namespace {
int previousCalls = 0;
void previousHandler(QtMsgType, const QMessageLogContext&, const QString&) {
    ++previousCalls;
}
}  // namespace

TEST(GlobalDiagnostics, ToolkitMessagesBecomeRecordsAfterThePreviousHandler) {
    qInstallMessageHandler(previousHandler);
    talemo::diagnostics::installGlobalDiagnostics();
    talemo::test::LogCapture capture;
    qWarning("cannot open %s", "x");
    qCritical("broken pipe");
    qDebug("chatter");
    EXPECT_EQ(previousCalls, 3);
    ASSERT_EQ(capture.records.size(), 2u);
    EXPECT_EQ(capture.records[0].level, Level::warning);
    EXPECT_EQ(capture.records[0].message, QStringLiteral("Toolkit error (silent): cannot open x"));
    EXPECT_EQ(capture.records[1].level, Level::severe);
    EXPECT_EQ(capture.records[1].message, QStringLiteral("Toolkit error: broken pipe"));
    EXPECT_EQ(capture.records[1].error, QStringLiteral("broken pipe"));
}
