#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace talemo::runner {

// Installs an update that the application's updater downloaded in an earlier run, before anything else of
// the program starts. The updater leaves "pending.json" beside the installer in the updates folder:
// {"version", "file", "size", "sha512"} (the digest in standard Base64). The installer is started only when
// the marker names a file of that folder, the pending version is newer than the running one and allowed by
// the update channel, automatic installation is on, and the file's size and SHA-512 both match the marker: a
// marker without size or digest is refused, as is a preferences file that exists but cannot be read or is
// larger than 16 MiB (a marker above 1 MiB is refused unread). The file is opened once: its size and digest
// are taken from that descriptor, and that descriptor is what is started, so a file swapped in after the
// check never runs. The installer is started detached, in a session of its own, with "--very-silent" and
// "--wait-pid=<our pid>"; the marker is then deleted and the program ends. Each decision is one line of the
// application's log file.
class PendingUpdate {
public:
    struct Options {
        QString dataFolder;       // the application folder: "updates/", "logs/" and the preferences file
        bool profileSet = false;  // a profile is running: its updates are not the default profile's
        QString builtInVersion;   // this program's version, "1.2.3" or "1.2.3-beta.1+build"
        std::function<void()> beforeStart{};  // tests: runs after the checks, just before the start
        // The program's own folder, which the package replaces ("--install-dir=", with "--log=" of the
        // updates folder's install.log); none: not named.
        QString installDir{};
    };

    // True when the installer was started and the program must end.
    static bool launch(const Options& options);

    // -1, 0 or 1: a lower than, equal to or higher than b (semantic versions; build metadata ignored).
    static int compareVersions(const QString& a, const QString& b);
    // A version with a pre-release part ("-" before any "+").
    static bool isPreRelease(const QString& version);
    // Standard Base64 of the file's SHA-512; none when it cannot be read.
    static std::optional<QString> fileSha512Base64(const QString& path);
    // Appends "<local time> [INFO] runner: <message>" to the log file of `dataFolder`.
    static void appendLog(const QString& dataFolder, const QString& message);
};

}  // namespace talemo::runner
