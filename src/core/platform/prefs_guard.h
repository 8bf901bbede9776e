#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

namespace talemo::platform {

// The start-up check of the default profile's live preferences file (no profile only). An interrupted
// rewrite can leave that file empty or zero-filled; the guard sets such a file aside and restores the copy
// kept at the last start at which the file was good.

// Without a profile: the result of guardPrefsFileIn on the application folder, or "prefs.guard failed: "
// + the error. With a profile (TALEMO_PROFILE set and not empty): nothing. The caller logs a text at
// WARNING. Runs in the main window only, before the first preference is read.
QCoro::Task<std::optional<QString>> guardPrefsFile();

// The checks on the live file in `folder`, with blocking file operations:
// - absent: nothing;
// - good (not empty, strict UTF-8, a JSON object): the backup (live + ".bak") is refreshed unless it holds
//   the same bytes; nothing;
// - otherwise the file is set aside as live + ".corrupt-" + stamp (the three newest such copies are
//   kept), the backup is restored when it is good, and a report is returned:
//   "prefs.guard damaged file (<n> bytes, empty|zeros|not a JSON object) set aside as <name>" + either
//   "; restored from the copy of the last good start" or "; no good copy — starting clean".
// Throws std::runtime_error when a file operation fails.
std::optional<QString> guardPrefsFileIn(const QString& folder);

}  // namespace talemo::platform
