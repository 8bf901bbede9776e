#pragma once

#include <QString>
#include <optional>

namespace talemo::runner {

// The application library could not be loaded, or lacks its entry: what the program says about it.
struct LibraryFailure {
    QString path;   // the file the program tried to load
    QString error;  // the dynamic loader's own words (the file, or the library it needs, that failed)
};

// The client's log file of this profile, as the client itself names it: "<application
// folder>/logs/talemo.log"
// ("talemo-<profile>.log" for a named profile).
QString clientLogFile();

// Appends one SEVERE record of the logger "runner" to the client's log file, in the log's own line format
// (the folder is made when missing). False when the file cannot be written.
bool appendToClientLog(const QString& message);

// The text the program's window shows: what failed, the loader's words, and where the log is.
QString libraryFailureText(const LibraryFailure& failure, const std::optional<QString>& logFile);

}  // namespace talemo::runner
