// The toolkit error hook.
#include <gtest/gtest.h>

#include <QString>

#include "core/diagnostics/global_diagnostics.h"
#include "core/logging/app_logger.h"
#include "log_capture.h"

using talemo::logging::AppLogger;
using talemo::logging::Level;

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
