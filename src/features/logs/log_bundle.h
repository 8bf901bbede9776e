#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

#include "features/logs/log_buffer.h"

namespace talemo::logs {

// What a support bundle says about the device and the build.
struct LogSummary {
    QString appVersion;
    QString platform;
    QString system;
    QString device;
    QString shell;  // "desktop" or "phone"
    QString language;
    QDateTime time;  // local time of collection

    // Up to seven "label: value" lines; blank values are left out.
    QString text() const;
};

struct DeviceFacts {
    QString device;
    QString system;
};
// The operating system line of this machine (the device is empty on a desktop).
DeviceFacts deviceFacts();

struct LogBundle {
    QString app;  // scrubbed application log of the last launches
    int launches = 0;
    bool trimmed = false;
    std::optional<QString> voice;  // scrubbed voice statistics JSON
    QString summary;

    qint64 appBytes() const;
    qint64 summaryBytes() const;
    qint64 voiceBytes() const;
    // The text that is sent, block by block, for the chosen parts.
    QString preview(bool includeApp, bool includeVoice) const;
};

struct Launches {
    int launches = 0;
    QString text;
    bool trimmed = false;
};
// The application log of the last three launches (a launch starts at the file sink's own "File log sink
// ready" record, of the logger kLogFileLoggerName), cut to its last 2 MiB.
Launches lastLaunches(const QString& text);

struct Fitted {
    QString text;
    bool cut = false;
};
// The end of the text within `limit` UTF-8 bytes, starting after a line feed.
Fitted fitFromEnd(const QString& text, qint64 limit);

// The lines in the log file's form (time, level name, logger, message; a detail indented by four blanks).
QString linesAsText(const std::vector<LogLine>& lines);

// The bundle of a log text, a summary and the voice statistics, every part scrubbed.
LogBundle makeLogBundle(const QString& appLog, const QString& summary, const std::optional<QString>& voice);

struct ZippedBundle {
    QByteArray bytes;
    bool trimmed = false;
};
// The zip of "summary.txt", "app.log" and "voice.json" (as chosen), within 5 MiB by halving the log.
ZippedBundle zipLogBundle(const LogBundle& bundle, bool includeApp, bool includeVoice);

// "talemo-log-YYYYMMDD-HHMM.zip" of a local time.
QString logArchiveName(const QDateTime& time);
// The subject of a ticket opened with a log: the first line, at most 80 characters (cut at a late blank).
QString logTicketSubject(const QString& text);
// The translation key of a failed send (the failure's message and, for a server answer, its status).
QString logSendErrorKey(const QString& message, std::optional<int> status);

}  // namespace talemo::logs
