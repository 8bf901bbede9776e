#include "features/logs/log_bundle.h"

#include <QSysInfo>
#include <QTimeZone>

#include "core/logging/app_logger.h"
#include "features/logs/log_scrubber.h"
#include "features/logs/log_zip.h"

namespace talemo::logs {

namespace {

constexpr qint64 kAppLogLimit = 2 * 1024 * 1024;
constexpr qint64 kArchiveLimit = 5 * 1024 * 1024;
constexpr int kKeptLaunches = 3;
constexpr int kSubjectLength = 80;
constexpr int kSubjectLateSpace = 40;

// The file sink's own record: "<time> [INFO] logfile: File log sink ready…". The formatter writes every
// message on its record's first line and indents what follows it, and no other logger has that name: no
// message text can start a launch.
bool isLaunchLine(QStringView line) {
    static const QString mark = QStringLiteral("[INFO] ") + QString::fromLatin1(logging::kLogFileLoggerName) +
                                QStringLiteral(": File log sink ready");
    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    if (blank <= 0 || !line.front().isDigit()) return false;
    return line.mid(blank + 1).startsWith(mark);
}

QString zoneText(const QDateTime& time) {
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return time.timeZoneAbbreviation() + QLatin1Char(' ') + QLatin1Char(offset < 0 ? '-' : '+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QByteArray packArchive(const LogBundle& bundle, const QString& app, bool includeApp, bool includeVoice) {
    ZipEntries entries;
    entries.emplace_back(QStringLiteral("summary.txt"), bundle.summary.toUtf8());
    if (includeApp && !app.isEmpty()) entries.emplace_back(QStringLiteral("app.log"), app.toUtf8());
    if (includeVoice && bundle.voice)
        entries.emplace_back(QStringLiteral("voice.json"), bundle.voice->toUtf8());
    return zipEntries(entries);
}

}  // namespace

QString LogSummary::text() const {
    std::vector<std::pair<QString, QString>> rows{
        {QStringLiteral("Приложение"),
         QStringLiteral("talemo ") + appVersion + QStringLiteral(" (") + platform + QStringLiteral(")")},
        {QStringLiteral("Система"), system},
        {QStringLiteral("Устройство"), device},
        {QStringLiteral("Оболочка"), shell},
        {QStringLiteral("Язык"), language},
        {QStringLiteral("Часовой пояс"), time.isValid() ? zoneText(time) : QString()},
        {QStringLiteral("Отправлено"), time.isValid() ? time.toString(Qt::ISODateWithMs) : QString()},
    };
    QStringList lines;
    for (const auto& [label, value] : rows) {
        if (!value.trimmed().isEmpty()) lines << label + QStringLiteral(": ") + value;
    }
    return lines.join(QLatin1Char('\n'));
}

DeviceFacts deviceFacts() {
    return DeviceFacts{QString(),
                       (QSysInfo::prettyProductName() + QStringLiteral(" (") + QSysInfo::kernelType() +
                        QLatin1Char(' ') + QSysInfo::kernelVersion() + QStringLiteral(")"))
                           .trimmed()};
}

qint64 LogBundle::appBytes() const {
    return app.toUtf8().size();
}

qint64 LogBundle::summaryBytes() const {
    return summary.toUtf8().size();
}

qint64 LogBundle::voiceBytes() const {
    return voice ? voice->toUtf8().size() : 0;
}

QString LogBundle::preview(bool includeApp, bool includeVoice) const {
    QStringList blocks;
    blocks << QStringLiteral("── summary.txt ──\n") + summary;
    if (includeApp && !app.isEmpty()) blocks << QStringLiteral("── app.log ──\n") + app;
    if (includeVoice && voice) blocks << QStringLiteral("── voice.json ──\n") + *voice;
    return blocks.join(QStringLiteral("\n\n"));
}

Fitted fitFromEnd(const QString& text, qint64 limit) {
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() <= limit) return {text, false};
    const qsizetype from = bytes.indexOf('\n', bytes.size() - limit);
    if (from < 0) return {QString(), true};
    return {QString::fromUtf8(bytes.mid(from + 1)), true};
}

Launches lastLaunches(const QString& text) {
    if (text.trimmed().isEmpty()) return {0, QString(), false};
    std::vector<qsizetype> starts;
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), at);
        if (end < 0) end = text.size();
        if (isLaunchLine(QStringView(text).mid(at, end - at))) starts.push_back(at);
        at = end + 1;
    }
    if (starts.empty() || !QStringView(text).left(starts.front()).trimmed().isEmpty()) {
        starts.insert(starts.begin(), 0);
    }
    const std::size_t first = starts.size() > kKeptLaunches ? starts.size() - kKeptLaunches : 0;
    const int kept = static_cast<int>(starts.size() - first);
    const Fitted fitted = fitFromEnd(text.mid(starts[first]), kAppLogLimit);
    return {kept, fitted.text, fitted.cut};
}

QString linesAsText(const std::vector<LogLine>& lines) {
    QString out;
    for (const auto& line : lines) {
        out += line.time + QStringLiteral(" [") + logLevelName(line.level) + QStringLiteral("] ") +
               line.logger + QStringLiteral(": ") + logging::escapeLogText(line.message) + QLatin1Char('\n');
        if (line.detail && !line.detail->isEmpty()) {
            for (const QString& part : line.detail->split(QLatin1Char('\n')))
                out += QStringLiteral("    ") + logging::escapeLogText(part) + QLatin1Char('\n');
        }
    }
    return out;
}

LogBundle makeLogBundle(const QString& appLog, const QString& summary, const std::optional<QString>& voice) {
    const Launches launches = lastLaunches(appLog);
    LogBundle bundle;
    bundle.app = scrubLog(launches.text);
    bundle.launches = launches.launches;
    bundle.trimmed = launches.trimmed;
    if (voice) bundle.voice = scrubLog(*voice);
    bundle.summary = scrubLog(summary);
    return bundle;
}

ZippedBundle zipLogBundle(const LogBundle& bundle, bool includeApp, bool includeVoice) {
    QString app = bundle.app;
    bool trimmed = bundle.trimmed;
    QByteArray archive = packArchive(bundle, app, includeApp, includeVoice);
    while (archive.size() > kArchiveLimit && includeApp && !app.isEmpty()) {
        const Fitted half = fitFromEnd(app, app.toUtf8().size() / 2);
        if (half.text == app) break;
        app = half.text;
        archive = packArchive(bundle, app, includeApp, includeVoice);
        trimmed = true;
    }
    return {archive, trimmed};
}

QString logArchiveName(const QDateTime& time) {
    const QDate d = time.date();
    const QTime t = time.time();
    const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("talemo-log-") + QString::number(d.year()) + two(d.month()) + two(d.day()) +
           QLatin1Char('-') + two(t.hour()) + two(t.minute()) + QStringLiteral(".zip");
}

QString logTicketSubject(const QString& text) {
    const QString trimmed = text.trimmed();
    const QString line = trimmed.section(QLatin1Char('\n'), 0, 0).trimmed();
    const QList<uint> points = line.toUcs4();
    if (points.size() <= kSubjectLength) return line;
    QString head = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), kSubjectLength);
    const QList<uint> headPoints = head.toUcs4();
    qsizetype lastSpace = -1;
    for (qsizetype i = 0; i < headPoints.size(); ++i) {
        if (headPoints[i] == ' ') lastSpace = i;
    }
    if (lastSpace > kSubjectLateSpace) {
        head = QString::fromUcs4(reinterpret_cast<const char32_t*>(headPoints.constData()), lastSpace);
    }
    qsizetype end = head.size();
    while (end > 0 && head.at(end - 1).isSpace()) --end;
    return head.left(end) + QChar(0x2026);
}

QString logSendErrorKey(const QString& message, std::optional<int> status) {
    if (message.contains(QStringLiteral("Log limit reached")) || status == 429) {
        return QStringLiteral("logs.sendError.limit");
    }
    if (message.contains(QStringLiteral("Ticket is closed"))) return QStringLiteral("logs.sendError.closed");
    if (message.contains(QStringLiteral("Support limit reached")))
        return QStringLiteral("support.error.limit");
    if (message.contains(QStringLiteral("Support unavailable")))
        return QStringLiteral("support.error.unavailable");
    return QStringLiteral("logs.sendError.failed");
}

}  // namespace talemo::logs
