#include "core/platform/profile_prefs_store.h"

#include <QFileInfo>
#include <chrono>
#include <exception>
#include <memory>
#include <stdexcept>
#include <thread>

#include "core/platform/app_paths.h"
#include "core/platform/atomic_file.h"
#include "core/platform/preferences.h"
#include "core/platform/queued_prefs_store.h"

namespace talemo::platform {
namespace {

constexpr int renameAttempts = 5;

bool isFileNameUnit(char16_t u) {
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
}

}  // namespace

QString ProfilePrefsStore::consoleArea() const {
    return QStringLiteral("prefs.profile");
}

QString ProfilePrefsStore::writeFile(const QByteArray& bytes) {
    const QString folder = QFileInfo(file()).absolutePath();
    if (!AtomicFile::makeFolder(folder)) return QStringLiteral("cannot create the folder ") + folder;
    const QString temp = file() + QStringLiteral(".tmp");
    QString error = AtomicFile::writeFlushed(temp, bytes, 0600);
    if (!error.isEmpty()) {
        AtomicFile::remove(temp);
        return error;
    }
    for (int attempt = 1;; ++attempt) {
        error = AtomicFile::rename(temp, file());
        if (error.isEmpty()) return {};
        if (attempt == renameAttempts) break;
        // Another program (a backup tool, a virus scanner) may hold the file for a moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
    }
    AtomicFile::remove(temp);
    return error;
}

QString profilePrefsFileName(const QString& profile) {
    QString name = QLatin1String(prefsBaseName) + QLatin1Char('-');
    name.reserve(name.size() + profile.size() + 5);
    for (QChar c : profile) name.append(isFileNameUnit(c.unicode()) ? c : QChar(u'_'));
    return name + QStringLiteral(".json");
}

QCoro::Task<std::optional<QString>> useProfilePrefs() {
    if (qEnvironmentVariableIsEmpty("TALEMO_PROFILE")) co_return std::nullopt;
    try {
        // Refuses a value that is not a profile name, as every other per-profile file does.
        const auto profile = AppPaths::profile();
        if (!profile) co_return std::nullopt;
        const QString folder = AppPaths::applicationFolder();
        if (folder.isEmpty()) throw std::runtime_error("no application folder");
        const QString path = folder + QLatin1Char('/') + profilePrefsFileName(*profile);
        Preferences::instance().useStore(
            std::make_shared<QueuedPrefsStore>(std::make_shared<ProfilePrefsStore>(path)));
        co_return QStringLiteral("prefs.profile \"") + *profile + QStringLiteral("\" → ") +
            QFileInfo(path).fileName();
    } catch (const std::exception& e) {
        co_return QStringLiteral("prefs.profile failed: ") + QString::fromUtf8(e.what());
    }
}

}  // namespace talemo::platform
