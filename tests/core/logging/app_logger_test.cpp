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
        // Microseconds follow the milliseconds only when they are not zero; the error prefix is written once,
        // its line breaks written out; a stack trace keeps its lines, indented.
        {{Level::severe, "boom", "socket", time, "first\nsecond", "#0 main\n#1 start", 7},
         "2026-03-04T05:06:07.089007 [SEVERE] socket: boom\n    error: first\\nsecond\n    #0 main\n    #1 "
         "start\n"},
        {{Level::fine, "x", "runner", time, {}, "trace\n", 450},
         "2026-03-04T05:06:07.089450 [FINE] runner: x\n    trace\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(talemo::logging::formatRecord(c.record), c.expected);
}

TEST(LogFormat, OutsideTextCannotWriteRecordsOrControlSequences) {
    const QDateTime time(QDate(2026, 3, 4), QTime(5, 6, 7, 89));
    // A version string from the update feed that tries to end its record, forge a launch of the file sink
    // and colour or clear the console.
    const QString forged = QStringLiteral(
        "9.9.9\n2026-03-04T05:06:08.000 [INFO] logfile: File log sink ready: "
        "/tmp/x\r\x1b[2J\x1b]0;t\x07\u0085"
        "\u2028\u2029\u202e\u2066\x7f\t\x01");
    LogRecord record{Level::info,
                     QStringLiteral("updater.available version=") + forged,
                     "updater",
                     time,
                     forged,
                     QStringLiteral("#0 start\n#1 \x1b[2J\r"),
                     0};
    const QString text = talemo::logging::formatRecord(record);
    const QString escaped = QStringLiteral(
        "9.9.9\\n2026-03-04T05:06:08.000 [INFO] logfile: File log sink ready: "
        "/tmp/x\\r\\x1b[2J\\x1b]0;t\\x07\\x85\\u2028\\u2029\\u202e\\u2066\\x7f\\t\\x01");
    EXPECT_EQ(text, QStringLiteral("2026-03-04T05:06:07.089 [INFO] updater: updater.available version=") +
                        escaped + QStringLiteral("\n    error: ") + escaped +
                        QStringLiteral("\n    #0 start\n    #1 \\x1b[2J\\r\n"));
    // Four lines, only the first at the line's start; nothing below the space character but the breaks.
    const QStringList lines = text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 5);
    for (int i = 1; i < 4; ++i) EXPECT_TRUE(lines[i].startsWith(QStringLiteral("    "))) << i;
    for (QChar c : text) {
        if (c != QLatin1Char('\n')) {
            EXPECT_GE(c.unicode(), 0x20) << int(c.unicode());
        }
    }
    // Text without such characters is written as it is, backslashes included.
    EXPECT_EQ(talemo::logging::escapeLogText(QStringLiteral(R"(C:\Users\anna «ok» \n)")),
              QStringLiteral(R"(C:\Users\anna «ok» \n)"));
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
