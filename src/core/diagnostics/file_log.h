#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

namespace talemo::diagnostics {

class LogSink;

// The process's log file: one LogSink on the system clock, made at first use, subscribed to the root
// stream once it opened.
class FileLog {
public:
    // The first call opens the sink; on success it writes every later record of the root stream and logs
    // "File log sink ready: <path>" under the file's own logger (kLogFileLoggerName), on failure it logs the
    // warning "Failed to init file log sink" (which the file does not get) and lets a later call try again.
    // Later calls do nothing. True when the file is open.
    static QCoro::Task<bool> initFileSink();
    // Pushes written records to the disk now.
    static void flush();
    // The file's path, or none when it never opened.
    static std::optional<QString> logFilePath();
    // The older copy's text followed by the current file's; empty when the file never opened.
    static QCoro::Task<QString> readFileText();
    // The sink itself.
    static LogSink& sink();
};

}  // namespace talemo::diagnostics
