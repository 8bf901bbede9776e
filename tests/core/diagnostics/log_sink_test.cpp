// The log file: its name, rotation at open, flush timing on the manual clock, the retry of a failed write,
// reading it back, and the facade's start.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <mutex>
#include <thread>

#include "core/diagnostics/file_log.h"
#include "core/diagnostics/log_sink.h"
#include "core/logging/app_logger.h"
#include "core/platform/app_paths.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "run_task.h"

using namespace std::chrono_literals;
using talemo::diagnostics::FileLog;
using talemo::diagnostics::LogFileHandle;
using talemo::diagnostics::LogFileOpener;
using talemo::diagnostics::LogSink;
using talemo::logging::Level;
using talemo::logging::LogRecord;
using talemo::platform::AppPaths;
using talemo::test::ManualClock;
using talemo::test::runTask;

namespace {

// Files that remember what reached them; appends fail as scripted (by the count of appends so far).
struct FakeFiles {
    std::mutex mutex;
    int opens = 0;
    int syncs = 0;
    int appends = 0;
    std::vector<int> failingAppends;  // 1-based numbers of the appends that fail
    bool failReopen = false;
    QByteArray written;

    LogFileOpener opener() {
        return [this](const QString&) -> std::unique_ptr<LogFileHandle> {
            std::lock_guard lock(mutex);
            if (opens++ > 0 && failReopen) return nullptr;
            return std::make_unique<Handle>(*this);
        };
    }
    struct Handle : LogFileHandle {
        explicit Handle(FakeFiles& f) : files(f) {}
        bool append(const QByteArray& bytes) override {
            std::lock_guard lock(files.mutex);
            const int n = ++files.appends;
            if (std::find(files.failingAppends.begin(), files.failingAppends.end(), n) !=
                files.failingAppends.end())
                return false;
            files.written += bytes;
            return true;
        }
        void sync() override {
            std::lock_guard lock(files.mutex);
            ++files.syncs;
        }
        FakeFiles& files;
    };
    int syncCount() {
        std::lock_guard lock(mutex);
        return syncs;
    }
    QByteArray text() {
        std::lock_guard lock(mutex);
        return written;
    }
};

LogRecord record(Level level, const QString& message) {
    return LogRecord{
        level, message, QStringLiteral("talemo"), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)), {}, {}, 0};
}

QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// An application folder of its own and a chosen TALEMO_PROFILE for one test.
class LogFolder {
public:
    explicit LogFolder(const char* profile = nullptr) {
        AppPaths::setApplicationFolderOverride(dir.path());
        if (profile)
            qputenv("TALEMO_PROFILE", profile);
        else
            qunsetenv("TALEMO_PROFILE");
    }
    ~LogFolder() {
        qunsetenv("TALEMO_PROFILE");
        AppPaths::setApplicationFolderOverride(QString());
    }
    QString logs() const { return dir.path() + QStringLiteral("/logs/"); }
    QTemporaryDir dir;
};

}  // namespace

TEST(LogSink, FileNameComesFromTheCheckedProfile) {
    struct Case {
        const char* profile;
        const char* file;  // none: no file is opened
    };
    const Case cases[] = {{nullptr, "talemo.log"},
                          {"", "talemo.log"},
                          {"wtest", "talemo-wtest.log"},
                          {"with blank", nullptr},
                          {"../up", nullptr}};
    for (const auto& c : cases) {
        LogFolder folder(c.profile);
        ManualClock clock;
        LogSink sink(clock);
        const bool opened = runTask(sink.open());
        EXPECT_EQ(opened, c.file != nullptr) << (c.profile ? c.profile : "<unset>");
        if (!c.file) {
            EXPECT_FALSE(sink.path().has_value());
            EXPECT_TRUE(QDir(folder.logs()).isEmpty()) << "nothing is made from a refused profile";
            continue;
        }
        EXPECT_EQ(sink.path(), folder.logs() + QString::fromLatin1(c.file));
        sink.write(QStringLiteral("line\n"), true);
        sink.drain();
        EXPECT_EQ(readBytes(folder.logs() + QString::fromLatin1(c.file)), QByteArray("line\n"));
    }
}

TEST(LogSink, RotatesAtOpenOnlyAboveTwoMebibytes) {
    for (const qint64 size : {qint64{2097152}, qint64{2097153}}) {
        LogFolder folder;
        const QString path = folder.logs() + QStringLiteral("talemo.log");
        writeBytes(path, QByteArray(size, 'x'));
        writeBytes(path + QStringLiteral(".1"), "older");
        ManualClock clock;
        LogSink sink(clock);
        ASSERT_TRUE(runTask(sink.open()));
        sink.write(QStringLiteral("new\n"), true);
        sink.drain();
        if (size == LogSink::kRotateAbove) {
            EXPECT_EQ(QFileInfo(path).size(), size + 4) << "a file of exactly 2 MiB stays";
            EXPECT_EQ(readBytes(path + QStringLiteral(".1")), QByteArray("older"));
        } else {
            EXPECT_EQ(readBytes(path), QByteArray("new\n"));
            EXPECT_EQ(QFileInfo(path + QStringLiteral(".1")).size(), size) << "replaces the older copy";
        }
    }
}

TEST(LogSink, WarningsAreFlushedAtOnceInfoWithinASecond) {
    ManualClock clock;
    FakeFiles files;
    LogSink sink(clock, files.opener());
    ASSERT_TRUE(runTask(sink.openAt(QStringLiteral("/unused/talemo.log"))));

    sink.writeRecord(record(Level::fine, QStringLiteral("dropped")));
    sink.writeRecord(record(Level::info, QStringLiteral("a")));
    sink.drain();
    EXPECT_EQ(files.text(), QByteArray("2026-01-02T03:04:05.000 [INFO] talemo: a\n")) << "FINE is skipped";
    EXPECT_EQ(files.syncCount(), 0);
    clock.advance(600ms);
    sink.writeRecord(record(Level::info, QStringLiteral("b")));  // does not restart the pending timer
    clock.advance(399ms);
    sink.drain();
    EXPECT_EQ(files.syncCount(), 0);
    clock.advance(1ms);
    sink.drain();
    EXPECT_EQ(files.syncCount(), 1) << "both INFO records are on disk one second after the first";
    EXPECT_FALSE(sink.flushPending());
    clock.advance(5s);
    sink.drain();
    EXPECT_EQ(files.syncCount(), 1) << "nothing written, nothing flushed";

    sink.writeRecord(record(Level::info, QStringLiteral("c")));
    sink.writeRecord(record(Level::warning, QStringLiteral("w")));
    sink.drain();
    EXPECT_EQ(files.syncCount(), 2) << "a warning flushes at once, with what came before it";
    EXPECT_FALSE(sink.flushPending()) << "the flush cancels the pending timer";
    sink.writeRecord(record(Level::severe, QStringLiteral("s")));
    sink.drain();
    EXPECT_EQ(files.syncCount(), 3);
}

TEST(LogSink, RecordsOfOtherThreadsAreFlushedAtOnceInOrder) {
    ManualClock clock;
    FakeFiles files;
    LogSink sink(clock, files.opener());
    ASSERT_TRUE(runTask(sink.openAt(QStringLiteral("/unused/talemo.log"))));
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) sink.writeRecord(record(Level::info, QStringLiteral("w%1").arg(i)));
    });
    worker.join();
    sink.drain();
    EXPECT_FALSE(sink.flushPending()) << "no timer of the UI thread is armed from another thread";
    EXPECT_GE(files.syncCount(), 1);
    EXPECT_EQ(files.text(), QByteArray("2026-01-02T03:04:05.000 [INFO] talemo: w0\n"
                                       "2026-01-02T03:04:05.000 [INFO] talemo: w1\n"
                                       "2026-01-02T03:04:05.000 [INFO] talemo: w2\n"));
}

TEST(LogSink, AFailedWriteIsRetriedOnceThenTheSinkTurnsOff) {
    {
        ManualClock clock;
        FakeFiles files;
        files.failingAppends = {1};
        LogSink sink(clock, files.opener());
        ASSERT_TRUE(runTask(sink.openAt(QStringLiteral("/unused/talemo.log"))));
        sink.write(QStringLiteral("kept\n"), true);
        sink.drain();
        EXPECT_EQ(files.text(), QByteArray("kept\n")) << "written again through a reopened file";
        EXPECT_EQ(files.opens, 2);
        EXPECT_TRUE(sink.isOpen());
    }
    for (const bool failReopen : {false, true}) {
        ManualClock clock;
        FakeFiles files;
        files.failingAppends = {1, 2};
        files.failReopen = failReopen;
        LogSink sink(clock, files.opener());
        ASSERT_TRUE(runTask(sink.openAt(QStringLiteral("/unused/talemo.log"))));
        sink.write(QStringLiteral("lost\n"), false);
        sink.drain();
        EXPECT_FALSE(sink.isOpen());
        sink.write(QStringLiteral("later\n"), true);
        sink.drain();
        EXPECT_EQ(files.text(), QByteArray()) << "the sink stays off";
        EXPECT_EQ(files.opens, 2) << "nothing reopens a disabled sink";
    }
}

TEST(LogSink, ReadsTheOlderCopyThenTheCurrentFile) {
    LogFolder folder;
    const QString path = folder.logs() + QStringLiteral("talemo.log");
    ManualClock clock;
    {
        LogSink never(clock);
        EXPECT_EQ(runTask(never.readAll()), QString()) << "never opened";
    }
    writeBytes(path, "current\n");
    LogSink sink(clock);
    ASSERT_TRUE(runTask(sink.open()));
    sink.write(QStringLiteral("más\n"), false);
    EXPECT_EQ(runTask(sink.readAll()), QStringLiteral("current\nmás\n")) << "no older copy";
    writeBytes(path + QStringLiteral(".1"), "old \xff\n");
    EXPECT_EQ(runTask(sink.readAll()), QStringLiteral("old \uFFFD\ncurrent\nmás\n"));
}

TEST(FileLog, StartsOnceAndTriesAgainAfterAFailedOpen) {
    LogFolder folder;
    // A file where the logs folder should be: the open fails.
    writeBytes(folder.dir.path() + QStringLiteral("/logs"), "in the way");
    talemo::test::LogCapture capture;
    EXPECT_FALSE(runTask(FileLog::initFileSink()));
    EXPECT_TRUE(capture.has(QStringLiteral("Failed to init file log sink")));
    EXPECT_FALSE(FileLog::logFilePath().has_value());

    QFile::remove(folder.dir.path() + QStringLiteral("/logs"));
    EXPECT_TRUE(runTask(FileLog::initFileSink()));
    const QString path = folder.logs() + QStringLiteral("talemo.log");
    EXPECT_EQ(FileLog::logFilePath(), path);
    EXPECT_TRUE(capture.has(QStringLiteral("File log sink ready: ") + path));
    talemo::logging::AppLogger::root().warning(QStringLiteral("settings.firstRun"), QStringLiteral("e"));
    EXPECT_TRUE(runTask(FileLog::initFileSink())) << "later calls do nothing";
    const QString text = runTask(FileLog::readFileText());
    EXPECT_TRUE(text.contains(QStringLiteral("[INFO] logfile: File log sink ready: ") + path))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("[WARNING] talemo: settings.firstRun\n    error: e\n")));
    EXPECT_FALSE(text.contains(QStringLiteral("Failed to init"))) << "the failure is not in the file";
    EXPECT_EQ(text.count(QStringLiteral("File log sink ready")), 1);
}
