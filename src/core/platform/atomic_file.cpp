#include "core/platform/atomic_file.h"

#include "core/platform/random_hex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace talemo::platform {
namespace {

QString errnoText(const char* what, const QString& path) {
    return QString::fromLatin1(what) + QStringLiteral(" ") + path + QStringLiteral(": ") +
           QString::fromLocal8Bit(std::strerror(errno));
}

bool writeAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

void syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

AtomicFile::ReadResult AtomicFile::read(const QString& path) {
    ReadResult result;
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            result.status = ReadResult::Status::absent;
        } else {
            result.status = ReadResult::Status::failed;
            result.error = errnoText("open", path);
        }
        return result;
    }
    QByteArray data;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            result.status = ReadResult::Status::failed;
            result.error = errnoText("read", path);
            ::close(fd);
            return result;
        }
        if (n == 0) break;
        data.append(buffer, n);
    }
    ::close(fd);
    result.status = ReadResult::Status::ok;
    result.data = std::move(data);
    return result;
}

QString AtomicFile::write(const QString& path, const QByteArray& data, unsigned mode) {
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QString temp = folder + QLatin1Char('/') + QLatin1String(tempPrefix) + info.fileName() +
                         QLatin1Char('-') + randomHex(6);
    const QByteArray nativeTemp = QFile::encodeName(temp);
    const int fd =
        ::open(nativeTemp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return errnoText("create", temp);
    QString error;
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) error = errnoText("chmod", temp);
    if (error.isEmpty() && !writeAll(fd, data.constData(), data.size())) error = errnoText("write", temp);
    if (error.isEmpty() && ::fsync(fd) != 0) error = errnoText("fsync", temp);
    if (::close(fd) != 0 && error.isEmpty()) error = errnoText("close", temp);
    if (error.isEmpty() && ::rename(nativeTemp.constData(), QFile::encodeName(path).constData()) != 0) {
        error = errnoText("rename", path);
    }
    if (!error.isEmpty()) {
        ::unlink(nativeTemp.constData());
        return error;
    }
    syncFolder(folder);
    return {};
}

QString AtomicFile::remove(const QString& path) {
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        return errnoText("remove", path);
    return {};
}

QString AtomicFile::removeDurably(const QString& path) {
    if (::unlink(QFile::encodeName(path).constData()) != 0) {
        if (errno != ENOENT) return errnoText("remove", path);
        return {};
    }
    syncFolder(QFileInfo(path).absolutePath());
    return {};
}

QString AtomicFile::setAside(const QString& path, const QString& folder) {
    if (!makeFolder(folder)) return {};
    const QString name = QFileInfo(path).fileName();
    for (int n = 1; n < 100000; ++n) {
        const QString target = folder + QLatin1Char('/') + name + QLatin1Char('.') + QString::number(n);
        const QByteArray nativeTarget = QFile::encodeName(target);
        struct stat st {};
        if (::lstat(nativeTarget.constData(), &st) == 0) continue;
        // link + unlink never replaces an existing copy, unlike rename.
        if (::link(QFile::encodeName(path).constData(), nativeTarget.constData()) != 0) {
            if (errno == EEXIST) continue;
            return {};
        }
        ::unlink(QFile::encodeName(path).constData());
        syncFolder(folder);
        return target;
    }
    return {};
}

bool AtomicFile::makeFolder(const QString& path) {
    if (QFileInfo(path).isDir()) return true;
    QDir dir;
    if (!dir.mkpath(path)) return false;
    // Folders of private data are for the owner only.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

void AtomicFile::sweepTemporaries(const QString& folder) {
    QDir dir(folder);
    const auto entries = dir.entryInfoList({QLatin1String(tempPrefix) + QLatin1Char('*')},
                                           QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) ::unlink(QFile::encodeName(entry.absoluteFilePath()).constData());
}

QString AtomicFile::writeFlushed(const QString& path, const QByteArray& data, unsigned mode) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                          static_cast<mode_t>(mode));
    if (fd < 0) return errnoText("create", path);
    QString error;
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) error = errnoText("chmod", path);
    if (error.isEmpty() && !writeAll(fd, data.constData(), data.size())) error = errnoText("write", path);
    if (error.isEmpty() && ::fsync(fd) != 0) error = errnoText("fsync", path);
    if (::close(fd) != 0 && error.isEmpty()) error = errnoText("close", path);
    return error;
}

QString AtomicFile::rename(const QString& from, const QString& to, int* systemError) {
    if (systemError) *systemError = 0;
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        if (systemError) *systemError = errno;
        return errnoText("rename", from);
    }
    syncFolder(QFileInfo(to).absolutePath());
    return {};
}

}  // namespace talemo::platform
