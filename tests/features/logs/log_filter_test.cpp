// The logs view's filter and copy format.
#include <gtest/gtest.h>

#include "features/logs/log_filter.h"

using namespace talemo::logs;

namespace {

LogEntry entry(std::int64_t seq, LogLevel level, QString logger, QString message,
               std::optional<QString> detail = std::nullopt) {
    LogLine line;
    line.time = QStringLiteral("2027-01-01T05:12:33.045");
    line.level = level;
    line.logger = std::move(logger);
    line.scope = scopeOf(message);
    line.message = std::move(message);
    line.detail = std::move(detail);
    return LogEntry{seq, line};
}

}  // namespace

TEST(LogFilter, LevelLoggerScopeAndQuery) {
    const LogEntry info = entry(1, LogLevel::info, QStringLiteral("talemo"), QStringLiteral("voice.join ok"));
    const LogEntry warn = entry(2, LogLevel::warning, QStringLiteral("gateway"),
                                QStringLiteral("Socket lost"), QStringLiteral("error: Reset BY peer"));
    const LogEntry off = entry(3, LogLevel::unknown, QStringLiteral("talemo"), QStringLiteral("off"));
    struct Case {
        const char* name;
        LogFilter filter;
        std::vector<std::int64_t> shown;
    };
    const std::vector<Case> cases{
        {"defaults", LogFilter{}, {1, 2, 3}},
        {"warning keeps unknown", LogFilter{.minLevel = LogLevel::warning}, {2, 3}},
        {"severe", LogFilter{.minLevel = LogLevel::severe}, {3}},
        {"muted logger", LogFilter{.mutedLoggers = {QStringLiteral("talemo")}}, {2}},
        {"muted scope", LogFilter{.mutedScopes = {QStringLiteral("voice")}}, {2, 3}},
        {"query any case, trimmed", LogFilter{.query = QStringLiteral("  VOICE ")}, {1}},
        {"query in a detail", LogFilter{.query = QStringLiteral("by peer")}, {2}},
        {"query in the logger", LogFilter{.query = QStringLiteral("gatew")}, {2}},
        {"not the time", LogFilter{.query = QStringLiteral("05:12")}, {}},
        {"not the level word", LogFilter{.query = QStringLiteral("warn")}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::int64_t> shown;
        for (const auto& e : visibleEntries({info, warn, off}, c.filter)) shown.push_back(e.seq);
        EXPECT_EQ(shown, c.shown) << c.name;
    }
}

TEST(LogFilter, ActiveWhenAnyFieldDiffersFromTheDefaults) {
    EXPECT_FALSE(LogFilter::defaults().isActive());
    EXPECT_FALSE(LogFilter{.query = QStringLiteral("   ")}.isActive());
    EXPECT_TRUE(LogFilter{.query = QStringLiteral("x")}.isActive());
    EXPECT_TRUE(LogFilter{.minLevel = LogLevel::info}.isActive());
    EXPECT_TRUE(LogFilter{.mutedScopes = {QStringLiteral("gone")}}.isActive());
}

TEST(LogFilter, CopyFormat) {
    const std::vector<LogEntry> two{
        entry(1, LogLevel::warning, QStringLiteral("talemo"), QStringLiteral("first")),
        entry(2, LogLevel::severe, QStringLiteral("voice"), QStringLiteral("second"),
              QStringLiteral("error: boom\n#0 main")),
    };
    const QString text = logLinesAsText(two);
    EXPECT_EQ(text, QStringLiteral("2027-01-01T05:12:33.045 [WARN] talemo: first\n"
                                   "2027-01-01T05:12:33.045 [ERROR] voice: second\n"
                                   "error: boom\n#0 main"));
    EXPECT_EQ(text.split(QLatin1Char('\n')).size(), 4);
    EXPECT_EQ(logLinesAsText({}), QString());
}

TEST(LogFilter, LevelChoiceLabels) {
    EXPECT_EQ(logLevelChoiceLabelKey(LogLevel::finest), QStringLiteral("logs.level.all"));
    EXPECT_EQ(logLevelChoiceLabelKey(LogLevel::info), QStringLiteral("logs.level.infoUp"));
    EXPECT_EQ(logLevelChoiceLabelKey(LogLevel::warning), QStringLiteral("logs.level.warnUp"));
    EXPECT_EQ(logLevelChoiceLabelKey(LogLevel::shout), QStringLiteral("ERROR"));
    EXPECT_EQ(logLevelChoiceLabelKey(LogLevel::unknown), QStringLiteral("logs.level.all"));
}
