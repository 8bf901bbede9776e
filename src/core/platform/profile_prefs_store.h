#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

#include "core/platform/prefs_store.h"

namespace talemo::platform {

// The preferences store of a side-by-side profile (TALEMO_PROFILE): its own file in the application folder,
// named by profilePrefsFileName, written through file + ".tmp" and a rename. A rename that fails is tried
// again after 20, 40, 60 and 80 ms (blocking); the fifth failure fails the write. Console lines start with
// "prefs.profile".
class ProfilePrefsStore : public PrefsFileStore {
public:
    using PrefsFileStore::PrefsFileStore;

protected:
    QString consoleArea() const override;
    QString writeFile(const QByteArray& bytes) override;
};

// prefsBaseName + "-" + the profile with every UTF-16 unit other than A-Z, a-z, 0-9, "_" and "-" replaced
// by "_" + ".json". The profile is not trimmed.
QString profilePrefsFileName(const QString& profile);

// With a profile, installs a ProfilePrefsStore on the application folder's profile file as the store of
// the process-wide preferences front and gives the line to log at INFO: "prefs.profile \"<profile>\" →
// <file name>", or "prefs.profile failed: <error>" (nothing installed). Without a profile, gives nothing and
// changes nothing. Runs before anything reads a preference.
QCoro::Task<std::optional<QString>> useProfilePrefs();

}  // namespace talemo::platform
