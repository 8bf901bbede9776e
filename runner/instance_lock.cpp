#include "instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <cstring>

#include "core/platform/app_paths.h"

namespace talemo::runner {
namespace {

// A listening socket bound to `path` (which is replaced: the caller holds the lock of its name).
int listenAt(const QByteArray& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= static_cast<qsizetype>(sizeof(address.sun_path))) return -1;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    ::unlink(path.constData());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

QString InstanceLock::instanceName(const std::optional<QString>& profile) {
    QString name = QStringLiteral("talemo-single-instance");
    if (profile && !profile->isEmpty()) name += QLatin1Char('-') + *profile;
    return name;
}

std::optional<QString> InstanceLock::defaultFolder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && platform::makePrivateFolder(runtime)) return QString::fromLocal8Bit(runtime);
    const QByteArray temporary =
        QFile::encodeName(QDir::tempPath()) + "/talemo-" + QByteArray::number(::getuid());
    if (platform::makePrivateFolder(temporary)) return QString::fromLocal8Bit(temporary);
    // The temporary folder's name is taken by somebody else (or is not private): the user's own cache.
    QByteArray cache = qgetenv("XDG_CACHE_HOME");
    if (cache.isEmpty() || !cache.startsWith('/')) {
        const QByteArray home = qgetenv("HOME");
        if (home.isEmpty() || !home.startsWith('/')) return std::nullopt;
        cache = home + "/.cache";
    }
    ::mkdir(cache.constData(), 0700);
    const QByteArray talemo = cache + "/talemo";
    ::mkdir(talemo.constData(), 0700);
    const QByteArray own = talemo + "/run";
    if (platform::makePrivateFolder(own)) return QString::fromLocal8Bit(own);
    return std::nullopt;
}

InstanceLock::InstanceLock(QString name, QString folder)
    : name_(std::move(name)), folder_(std::move(folder)) {
    const QByteArray lockPath =
        QFile::encodeName(folder_ + QLatin1Char('/') + name_ + QStringLiteral(".lock"));
    lockFd_ = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0) {
        // Without a lock file there is no way to tell; this start runs on its own.
        first_ = true;
        return;
    }
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(lockFd_);
        lockFd_ = -1;
        return;
    }
    first_ = true;
    listenFd_ = listenAt(QFile::encodeName(socketPath()));
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : name_(std::move(other.name_)),
      folder_(std::move(other.folder_)),
      first_(other.first_),
      lockFd_(std::exchange(other.lockFd_, -1)),
      listenFd_(std::exchange(other.listenFd_, -1)) {}

InstanceLock::~InstanceLock() {
    if (listenFd_ >= 0) ::close(listenFd_);
    if (lockFd_ >= 0) ::close(lockFd_);
}

QString InstanceLock::socketPath() const {
    return folder_ + QLatin1Char('/') + name_;
}

int InstanceLock::takeListener() {
    return std::exchange(listenFd_, -1);
}

}  // namespace talemo::runner
