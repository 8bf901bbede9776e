// The buffer of the last log lines and the helpers of one line.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>

#include "features/logs/log_buffer.h"
#include "run_task.h"

using namespace talemo::logs;
using talemo::logging::Level;
using talemo::logging::LogRecord;

namespace {

LogRecord record(Level level, const QString& message, const QString& logger = QStringLiteral("talemo")) {
    LogRecord r;
    r.level = level;
    r.message = message;
    r.loggerName = logger;
    r.time = QDateTime(QDate(2027, 1, 1), QTime(5, 12, 33, 45));
    return r;
}

struct Listening {
    int calls = 0;
    std::uint64_t id = 0;
    Listening() {
        id = LogBuffer::instance().addListener([this] { ++calls; });
    }
    ~Listening() { LogBuffer::instance().removeListener(id); }
};

}  // namespace

TEST(LogBuffer, Keeps4000EntriesWithSequenceNumbersNeverGivenTwice) {
    auto& buffer = LogBuffer::instance();
    const auto before = buffer.entries();
    const std::int64_t firstSeq = before.empty() ? 0 : before.back().seq + 1;
    for (int i = 0; i < 4001; ++i) buffer.addRecord(record(Level::info, QStringLiteral("n%1").arg(i)));
    const auto entries = buffer.entries();
    ASSERT_EQ(entries.size(), 4000u);
    EXPECT_EQ(entries.front().seq, firstSeq + 1);
    EXPECT_EQ(entries.front().line.message, QStringLiteral("n1"));
    EXPECT_EQ(entries.back().seq, firstSeq + 4000);
    for (std::size_t i = 1; i < entries.size(); ++i) EXPECT_EQ(entries[i].seq, entries[i - 1].seq + 1);
}

TEST(LogBuffer, DropsRecordsBelowInfoAndTellsListenersOncePerTurn) {
    auto& buffer = LogBuffer::instance();
    QCoreApplication::processEvents();  // what earlier tests added is told before this one listens
    Listening listening;
    const auto before = buffer.entries();
    buffer.addRecord(record(Level::fine, QStringLiteral("fine")));
    buffer.addRecord(record(static_cast<Level>(700), QStringLiteral("config")));
    QCoreApplication::processEvents();
    EXPECT_EQ(buffer.entries(), before);
    EXPECT_EQ(listening.calls, 0);
    buffer.addRecord(record(Level::info, QStringLiteral("a")));
    buffer.addRecord(record(Level::shout, QStringLiteral("b")));
    EXPECT_EQ(listening.calls, 0);  // told on the event loop, not inside the logging call
    ASSERT_TRUE(talemo::test::spinUntil([&] { return listening.calls > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(listening.calls, 1);
    EXPECT_EQ(buffer.entries().back().line.level, LogLevel::shout);
}

TEST(LogBuffer, RecordsFromAnotherThreadReachTheListenersOnTheUiThread) {
    auto& buffer = LogBuffer::instance();
    std::atomic<bool> onUi{false};
    QThread* ui = QThread::currentThread();
    const auto id = buffer.addListener([&] { onUi = QThread::currentThread() == ui; });
    std::unique_ptr<QThread> worker(QThread::create([&] {
        for (int i = 0; i < 200; ++i)
            buffer.addRecord(record(Level::warning, QStringLiteral("worker %1").arg(i)));
    }));
    worker->start();
    worker->wait();
    ASSERT_TRUE(talemo::test::spinUntil([&] { return onUi.load(); }));
    buffer.removeListener(id);
    EXPECT_EQ(buffer.entries().back().line.message, QStringLiteral("worker 199"));
}

TEST(LogBuffer, OtherLevelNamesBecomeUnknown) {
    auto& buffer = LogBuffer::instance();
    buffer.addRecord(record(static_cast<Level>(2000), QStringLiteral("off")));
    EXPECT_EQ(buffer.entries().back().line.level, LogLevel::unknown);
    EXPECT_EQ(logLevelWord(LogLevel::unknown), QStringLiteral("?"));
    EXPECT_EQ(parseLogLevel(QStringLiteral("OFF")), LogLevel::unknown);
    EXPECT_EQ(parseLogLevel(QStringLiteral("info")), LogLevel::unknown);
    EXPECT_EQ(parseLogLevel(QStringLiteral("SHOUT")), LogLevel::shout);
}

TEST(LogLine, DetailLoggerAndSearchableText) {
    struct Case {
        QString error, stack;
        std::optional<QString> detail;
    };
    const std::vector<Case> cases{
        {QStringLiteral("boom"), {}, QStringLiteral("error: boom")},
        {{}, QStringLiteral("#0 main\n#1 start\n  "), QStringLiteral("#0 main\n#1 start")},
        {QStringLiteral("boom"), QStringLiteral("#0 main\n"), QStringLiteral("error: boom\n#0 main")},
        {{}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        LogRecord r = record(Level::severe, QStringLiteral("m"));
        r.error = c.error;
        r.stackTrace = c.stack;
        EXPECT_EQ(LogBuffer::lineOf(r).detail, c.detail) << c.error.toStdString();
    }
    const LogLine root = LogBuffer::lineOf(record(Level::info, QStringLiteral("voice.join ok"), QString()));
    EXPECT_EQ(root.logger, QStringLiteral("talemo"));
    EXPECT_EQ(root.scope, QStringLiteral("voice"));
    EXPECT_EQ(root.time, QStringLiteral("2027-01-01T05:12:33.045"));
    EXPECT_EQ(root.searchable(), QStringLiteral("talemo voice.join ok "));
}

TEST(LogLine, ScopeOfAMessage) {
    const std::vector<std::pair<QString, std::optional<QString>>> cases{
        {QStringLiteral("composer.send: failed"), QStringLiteral("composer")},
        {QStringLiteral("media.viewer open"), QStringLiteral("media")},
        {QStringLiteral("network.watch"), QStringLiteral("network")},
        {QStringLiteral("голос.вход"), std::nullopt},
        {QStringLiteral("no dot here"), std::nullopt},
        {QStringLiteral("[voice] x.y"), std::nullopt},
        {QStringLiteral("1voice.join"), std::nullopt},
        {QStringLiteral("voice..join"), std::nullopt},
        {QStringLiteral("voice_x.join"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& [message, scope] : cases) EXPECT_EQ(scopeOf(message), scope) << message.toStdString();
}

TEST(LogLine, ClockTime) {
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("2027-01-01T05:12:33.123456"), QStringLiteral("05:12:33.123")},
        {QStringLiteral("2027-01-01T05:12:33.1"), QStringLiteral("05:12:33.100")},
        {QStringLiteral("2027-01-01T05:12:33"), QStringLiteral("05:12:33.000")},
        {QStringLiteral("2027-01-01T05:12"), QStringLiteral("2027-01-01T05:12")},
        {QStringLiteral("05:12:33.123"), QStringLiteral("05:12:33.123")},
    };
    for (const auto& [time, clock] : cases) EXPECT_EQ(logClockTime(time), clock) << time.toStdString();
}

TEST(LogLine, ScopesAndLoggersInOrderOfFirstAppearance) {
    auto line = [](std::optional<QString> scope, QString logger) {
        LogLine l;
        l.scope = std::move(scope);
        l.logger = std::move(logger);
        return l;
    };
    const std::vector<LogLine> lines{
        line(QStringLiteral("voice"), QStringLiteral("b")), line(std::nullopt, QStringLiteral("a")),
        line(QStringLiteral("gateway"), QStringLiteral("b")), line(QStringLiteral("voice"), QString())};
    EXPECT_EQ(scopesIn(lines), (std::vector<QString>{QStringLiteral("voice"), QStringLiteral("gateway")}));
    EXPECT_EQ(loggersIn(lines), (std::vector<QString>{QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_EQ(logLevelWord(LogLevel::config), QStringLiteral("DEBUG"));
    EXPECT_EQ(logLevelWord(LogLevel::warning), QStringLiteral("WARN"));
    EXPECT_EQ(logLevelWord(LogLevel::shout), QStringLiteral("ERROR"));
}
