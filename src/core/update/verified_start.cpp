#include "core/update/verified_start.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <optional>
#include <vector>

extern char** environ;

namespace talemo::update {

namespace {

// Standard Base64 of the SHA-512 of everything readable from `fd`, from its start, read in blocks.
std::optional<QString> descriptorSha512(int fd) {
    QFile file;
    if (::lseek(fd, 0, SEEK_SET) != 0 || !file.open(fd, QIODevice::ReadOnly, QFile::DontCloseHandle))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha512);
    if (!hash.addData(&file)) return std::nullopt;
    return QString::fromLatin1(hash.result().toBase64());
}

// Starts the file open as `fd` through /proc/self/fd: the child keeps the descriptor across exec, so an
// interpreter given that path by the kernel (a script's first line) opens the same file too.
bool spawnDetached(int fd, const QString& program, const QStringList& arguments, int& error) {
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(fd);
    std::vector<QByteArray> storage{QFile::encodeName(program)};
    for (const QString& argument : arguments) storage.push_back(argument.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& item : storage) argv.push_back(item.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Duplicating a descriptor onto itself clears its close-on-exec flag in the child only.
    posix_spawn_file_actions_adddup2(&actions, fd, fd);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own: the installer outlives this process and is not reached by its terminal's signals.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = 0;
    error = posix_spawn(&child, path.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0;
}

}  // namespace

VerifiedStart startVerified(const QString& path, qint64 size, const QString& sha512,
                            const QStringList& arguments, const std::function<void()>& beforeStart) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct FdCloser {
        int fd;
        ~FdCloser() {
            if (fd >= 0) ::close(fd);
        }
    } closer{fd};
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return {VerifiedStart::Outcome::fileMissing, 0};
    if (static_cast<qint64>(st.st_size) != size) return {VerifiedStart::Outcome::sizeMismatch, 0};
    const std::optional<QString> digest = descriptorSha512(fd);
    if (!digest || sha512.isEmpty() || *digest != sha512) return {VerifiedStart::Outcome::hashMismatch, 0};
    if (beforeStart) beforeStart();
    int error = 0;
    if (!spawnDetached(fd, path, arguments, error)) return {VerifiedStart::Outcome::startFailed, error};
    return {VerifiedStart::Outcome::started, 0};
}

}  // namespace talemo::update
