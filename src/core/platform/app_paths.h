#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <stdexcept>

namespace talemo::platform {

// TALEMO_PROFILE holds a value that cannot name a profile.
class ProfileNameError : public std::runtime_error {
public:
    explicit ProfileNameError(const std::string& text) : std::runtime_error(text) {}
};

// Where the client keeps its per-user files. The application folder is the platform's application data
// location; the profile, chosen with the environment variable TALEMO_PROFILE, selects its own cookie jars,
// preferences and keys inside it. The profile name is checked before any path is built from it, so no path
// made from it can leave the application folder.
// A folder for files that other local users must neither read nor plant: true when `path` (in the file
// system's encoding; a link there is never followed) is a real folder of this user with no permission for
// its group or others.
bool isPrivateFolder(const QByteArray& path);
// Makes `path` with mode 0700 when it is missing, then tests it as isPrivateFolder does.
bool makePrivateFolder(const QByteArray& path);

class AppPaths {
public:
    // True for 1 to 64 ASCII letters, digits, ".", "_" or "-", other than "." and without "..".
    static bool isValidProfileName(const QString& name);

    // The profile named by TALEMO_PROFILE; none when it is unset or empty. Throws ProfileNameError when the
    // value is not a valid profile name.
    static std::optional<QString> profile();

    // The application folder (QStandardPaths::AppDataLocation unless overridden).
    static QString applicationFolder();
    // Replaces the application folder for the rest of the process (tests); an empty text restores it.
    static void setApplicationFolderOverride(const QString& folder);

    // The folder of the current profile's own files: the application folder for the default profile,
    // "profiles/<name>" inside it for a named one. Throws ProfileNameError like profile().
    static QString profileFolder();
};

}  // namespace talemo::platform
