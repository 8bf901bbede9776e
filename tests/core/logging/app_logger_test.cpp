// The log line format and the root level.
#include <gtest/gtest.h>

#include "core/logging/app_logger.h"
#include "log_capture.h"

using talemo::logging::AppLogger;
using talemo::logging::Level;
using talemo::logging::LogRecord;

TEST(LogFormat, LinesOfARecord) {
    const QDateTime time(QDate(2026, 3, 4), QTime(5, 6, 7, 89));
    struct Case {
        LogRecord record;
        QString expected;
    };
    const Case cases[] = {
        {{Level::info, "ready", "talemo", time, {}, {}, 0}, "2026-03-04T05:06:07.089 [INFO] talemo: ready\n"},
        {{Level::warning, "m", "talemo", time, "e", {}, 0},
         "2026-03-04T05:06:07.089 [WARNING] talemo: m\n    error: e\n"},
        // Microseconds follow the milliseconds only when they are not zero; the error prefix is written once.
        {{Level::severe, "boom", "socket", time, "first\nsecond", "#0 main\n#1 start", 7},
         "2026-03-04T05:06:07.089007 [SEVERE] socket: boom\n    error: first\nsecond\n#0 main\n#1 start\n"},
        {{Level::fine, "x", "runner", time, {}, "trace", 450},
         "2026-03-04T05:06:07.089450 [FINE] runner: x\ntrace\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(talemo::logging::formatRecord(c.record), c.expected);
}

TEST(LogFormat, FineRecordsAreDroppedAndLibraryOutputBecomesInfoLines) {
    AppLogger::init();
    EXPECT_EQ(AppLogger::rootLevel(), Level::info);
    talemo::test::LogCapture capture;
    AppLogger::root().fine(QStringLiteral("navigator push"));
    AppLogger::output(QStringLiteral("one\ntwo\n"));
    ASSERT_EQ(capture.records.size(), 2u);
    EXPECT_EQ(capture.records[0].message, QStringLiteral("one"));
    EXPECT_EQ(capture.records[1].message, QStringLiteral("two"));
    EXPECT_EQ(capture.records[1].level, Level::info);
    EXPECT_EQ(capture.records[1].loggerName, QStringLiteral("talemo"));
}
