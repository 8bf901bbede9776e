#include "core/platform/app_paths.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QStandardPaths>
#include <mutex>

namespace talemo::platform {
namespace {

struct Override {
    std::mutex mutex;
    QString folder;
};

Override& override() {
    static Override* o = new Override;
    return *o;
}

bool isNameChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' ||
           u == '_' || u == '-';
}

}  // namespace

bool AppPaths::isValidProfileName(const QString& name) {
    if (name.isEmpty() || name.size() > 64) return false;
    if (name == QLatin1String(".") || name.contains(QLatin1String(".."))) return false;
    for (QChar c : name) {
        if (!isNameChar(c)) return false;
    }
    return true;
}

std::optional<QString> AppPaths::profile() {
    const QString value = qEnvironmentVariable("TALEMO_PROFILE");
    if (value.isEmpty()) return std::nullopt;
    if (!isValidProfileName(value)) {
        throw ProfileNameError(
            "TALEMO_PROFILE is not a valid profile name: it must be 1 to 64 letters, digits, '.', '_' or "
            "'-', "
            "and must not be '.' or contain '..'");
    }
    return value;
}

QString AppPaths::applicationFolder() {
    {
        auto& o = override();
        std::lock_guard lock(o.mutex);
        if (!o.folder.isEmpty()) return o.folder;
    }
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

void AppPaths::setApplicationFolderOverride(const QString& folder) {
    auto& o = override();
    std::lock_guard lock(o.mutex);
    o.folder = folder;
}

QString AppPaths::profileFolder() {
    const auto name = profile();
    const QString base = applicationFolder();
    if (!name) return base;
    return base + QStringLiteral("/profiles/") + *name;
}

bool isPrivateFolder(const QByteArray& path) {
    struct stat st {};
    if (path.isEmpty() || ::lstat(path.constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

bool makePrivateFolder(const QByteArray& path) {
    if (path.isEmpty()) return false;
    ::mkdir(path.constData(), 0700);  // an existing entry is judged as it is
    return isPrivateFolder(path);
}

}  // namespace talemo::platform
