// Support bundles: the launches kept, the cut, the summary, the archive and the failure texts.
#include <gtest/gtest.h>

#include <QTimeZone>

#include "core/logging/app_logger.h"
#include "features/logs/log_bundle.h"
#include "features/logs/log_zip.h"

using namespace talemo::logs;

namespace {

QString launch(int n) {
    return QStringLiteral(
               "2027-01-01T05:0%1:00.000 [INFO] logfile: File log sink ready: /tmp/talemo.log\n"
               "2027-01-01T05:0%1:01.000 [INFO] talemo: run %1\n")
        .arg(n);
}

}  // namespace

TEST(LogBundle, LastThreeOfFiveLaunches) {
    QString text;
    for (int i = 1; i <= 5; ++i) text += launch(i);
    const Launches kept = lastLaunches(text);
    EXPECT_EQ(kept.launches, 3);
    EXPECT_TRUE(kept.text.startsWith(launch(3)));
    EXPECT_FALSE(kept.trimmed);
}

TEST(LogBundle, LinesBeforeTheFirstLaunchAreALaunchOfTheirOwn) {
    const Launches kept = lastLaunches(QStringLiteral("early line\n") + launch(1));
    EXPECT_EQ(kept.launches, 2);
    EXPECT_TRUE(kept.text.startsWith(QStringLiteral("early line")));
    EXPECT_EQ(lastLaunches(QStringLiteral("  \n")).launches, 0);
    EXPECT_EQ(lastLaunches(QStringLiteral("no sink line\n")).launches, 1);
}

TEST(LogBundle, QuotedSinkWordsDoNotStartALaunch) {
    QString text = launch(1) + launch(2);
    text += QStringLiteral("2027-01-01T05:09:00.000 [INFO] talemo: composer.send text=File log sink ready\n");
    text += QStringLiteral("2027-01-01T05:09:01.000 [INFO] voice: File log sink ready\n");
    text += QStringLiteral("File log sink ready\n");
    // The root logger's words, as an earlier build wrote them: only the file's own logger starts a launch.
    text += QStringLiteral("2027-01-01T05:09:02.000 [INFO] talemo: File log sink ready: /tmp/talemo.log\n");
    EXPECT_EQ(lastLaunches(text).launches, 2);
}

TEST(LogBundle, AForgedLaunchInARecordKeepsTheRealLog) {
    using talemo::logging::Level;
    using talemo::logging::LogRecord;
    const QDateTime time(QDate(2027, 1, 1), QTime(5, 0));
    const auto record = [&](const QString& logger, const QString& message, const QString& error = {}) {
        return talemo::logging::formatRecord(LogRecord{Level::info, message, logger, time, error, {}, 0});
    };
    const QString ready = QStringLiteral("File log sink ready: /tmp/talemo.log");
    const QString sink = QString::fromLatin1(talemo::logging::kLogFileLoggerName);
    QString text = record(sink, ready) + record(QStringLiteral("talemo"), QStringLiteral("run 1"));
    text += record(sink, ready) + record(QStringLiteral("talemo"), QStringLiteral("run 2"));
    // The update feed's version, before its signature is checked, tries to start launches of its own.
    const QString forged = QStringLiteral("1.0\n2027-01-01T05:00:00.000 [INFO] logfile: ") + ready;
    for (int i = 0; i < 4; ++i) {
        text +=
            record(QStringLiteral("updater"), QStringLiteral("updater.available version=") + forged, forged);
        text += record(QStringLiteral("talemo"), ready);
    }
    const Launches kept = lastLaunches(text);
    EXPECT_EQ(kept.launches, 2);
    EXPECT_EQ(kept.text, text);
    EXPECT_TRUE(kept.text.contains(QStringLiteral("run 1")));
}

TEST(LogBundle, FitFromEndStartsAtALineAndKeepsCharactersWhole) {
    const QString text = QStringLiteral("ааа\nбб\nв");  // two bytes a letter
    EXPECT_EQ(fitFromEnd(text, 100).text, text);
    EXPECT_FALSE(fitFromEnd(text, 100).cut);
    const Fitted cut = fitFromEnd(text, 8);
    EXPECT_TRUE(cut.cut);
    EXPECT_EQ(cut.text, QStringLiteral("бб\nв"));
    EXPECT_EQ(fitFromEnd(text, 7).text, QStringLiteral("в"));  // the cut falls inside "б": the next line
    EXPECT_EQ(fitFromEnd(QStringLiteral("ааааа"), 3).text, QString());
}

TEST(LogBundle, ThreeMebibytesAreCutToTheLastTwo) {
    QString text;
    const QString line = QString(99, QLatin1Char('x')) + QLatin1Char('\n');
    while (text.size() < 3 * 1024 * 1024) text += line;
    const Launches kept = lastLaunches(text);
    EXPECT_TRUE(kept.trimmed);
    EXPECT_LE(kept.text.toUtf8().size(), 2 * 1024 * 1024);
    EXPECT_TRUE(kept.text.startsWith(line));
}

TEST(LogBundle, ArchiveHoldsTheChosenScrubbedParts) {
    const LogBundle bundle = makeLogBundle(
        launch(1) + QStringLiteral("2027-01-01T05:01:02.000 [INFO] talemo: signIn anna@demo.talemo.test "
                                   "password=anna-demo-2026 Bearer abcdefghijk 10.1.2.3\n"),
        QStringLiteral("Приложение: talemo 0.1.0 (linux)"),
        QStringLiteral("{\"publisher\": {\"ip\": \"192.168.0.5\"}}"));
    EXPECT_FALSE(bundle.app.contains(QStringLiteral("anna@")));
    EXPECT_FALSE(bundle.app.contains(QStringLiteral("anna-demo-2026")));
    EXPECT_FALSE(bundle.app.contains(QStringLiteral("abcdefghijk")));
    EXPECT_FALSE(bundle.app.contains(QStringLiteral("10.1.2.3")));
    EXPECT_FALSE(bundle.voice->contains(QStringLiteral("192.168")));
    const auto all = unzipEntries(zipLogBundle(bundle, true, true).bytes);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 3u);
    EXPECT_EQ((*all)[0].first, QStringLiteral("summary.txt"));
    EXPECT_EQ((*all)[0].second, bundle.summary.toUtf8());
    EXPECT_EQ((*all)[1].first, QStringLiteral("app.log"));
    EXPECT_EQ((*all)[1].second, bundle.app.toUtf8());
    EXPECT_EQ((*all)[2].first, QStringLiteral("voice.json"));
    const auto summaryOnly = unzipEntries(
        zipLogBundle(makeLogBundle(QString(), QStringLiteral("s"), std::nullopt), true, true).bytes);
    ASSERT_TRUE(summaryOnly);
    EXPECT_EQ(summaryOnly->size(), 1u);
    EXPECT_EQ(bundle.preview(false, true).count(QStringLiteral("── ")), 2);
}

TEST(LogBundle, ArchiveAboveFiveMebibytesHalvesTheLog) {
    LogBundle bundle;
    bundle.summary = QStringLiteral("s");
    QString app;
    std::uint32_t seed = 7;
    while (app.size() < 7 * 1024 * 1024) {  // text that does not deflate well
        QString line;
        for (int i = 0; i < 80; ++i) {
            seed = seed * 1103515245u + 12345u;
            line += QChar(u'!' + static_cast<char16_t>((seed >> 16) % 90));
        }
        app += line + QLatin1Char('\n');
    }
    bundle.app = app;
    const ZippedBundle zipped = zipLogBundle(bundle, true, false);
    EXPECT_LE(zipped.bytes.size(), 5 * 1024 * 1024);
    EXPECT_TRUE(zipped.trimmed);
}

TEST(LogBundle, SummaryLines) {
    LogSummary summary;
    summary.appVersion = QStringLiteral("0.1.0");
    summary.platform = QStringLiteral("linux");
    summary.system = QStringLiteral("Debian 13");
    summary.shell = QStringLiteral("desktop");
    summary.language = QStringLiteral("ru");
    summary.time = QDateTime(QDate(2027, 1, 1), QTime(5, 12), QTimeZone(-(3 * 3600 + 1800)));
    const QStringList lines = summary.text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 6);  // no device line
    EXPECT_EQ(lines[0], QStringLiteral("Приложение: talemo 0.1.0 (linux)"));
    EXPECT_TRUE(lines[4].endsWith(QStringLiteral(" -03:30"))) << lines[4].toStdString();
    EXPECT_TRUE(lines[5].startsWith(QStringLiteral("Отправлено: 2027-01-01T05:12:00")));
}

TEST(LogBundle, NamesSubjectsAndErrorKeys) {
    EXPECT_EQ(logArchiveName(QDateTime(QDate(2027, 3, 4), QTime(5, 6))),
              QStringLiteral("talemo-log-20270304-0506.zip"));
    EXPECT_EQ(logTicketSubject(QStringLiteral("  Нет звука \nподробности")), QStringLiteral("Нет звука"));
    const QString early = QString(30, QLatin1Char('a')) + QLatin1Char(' ') + QString(60, QLatin1Char('b'));
    EXPECT_EQ(logTicketSubject(early), early.left(80) + QChar(0x2026));
    const QString late = QString(50, QLatin1Char('a')) + QLatin1Char(' ') + QString(60, QLatin1Char('b'));
    EXPECT_EQ(logTicketSubject(late), QString(50, QLatin1Char('a')) + QChar(0x2026));
    EXPECT_EQ(logSendErrorKey(QStringLiteral("whatever"), 429), QStringLiteral("logs.sendError.limit"));
    EXPECT_EQ(logSendErrorKey(QStringLiteral("Log limit reached"), 400),
              QStringLiteral("logs.sendError.limit"));
    EXPECT_EQ(logSendErrorKey(QStringLiteral("Ticket is closed"), std::nullopt),
              QStringLiteral("logs.sendError.closed"));
    EXPECT_EQ(logSendErrorKey(QStringLiteral("Support unavailable"), 503),
              QStringLiteral("support.error.unavailable"));
    EXPECT_EQ(logSendErrorKey(QStringLiteral("boom"), std::nullopt), QStringLiteral("logs.sendError.failed"));
}

TEST(LogBundle, LinesAsTextInTheFileForm) {
    LogLine line;
    line.time = QStringLiteral("2027-01-01T05:12:33.045");
    line.level = LogLevel::unknown;
    line.logger = QStringLiteral("talemo");
    line.message = QStringLiteral("m");
    line.detail = QStringLiteral("error: e");
    EXPECT_EQ(linesAsText({line}), QStringLiteral("2027-01-01T05:12:33.045 [] talemo: m\n    error: e\n"));
    // A message's line breaks are written out; each line of a detail is indented.
    line.message = QStringLiteral("v\n2027-01-01T05:12:34.000 [INFO] logfile: File log sink ready\x1b[2J");
    line.detail = QStringLiteral("error: e\n#0 main");
    EXPECT_EQ(
        linesAsText({line}),
        QStringLiteral("2027-01-01T05:12:33.045 [] talemo: v\\n2027-01-01T05:12:34.000 [INFO] logfile: File "
                       "log sink ready\\x1b[2J\n    error: e\n    #0 main\n"));
    EXPECT_EQ(lastLaunches(linesAsText({line})).launches, 1);
}
