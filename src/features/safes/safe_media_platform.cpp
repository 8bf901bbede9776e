#include "features/safes/safe_media_platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QUrl>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "core/logging/app_logger.h"
#include "core/platform/app_paths.h"
#include "core/state/worker.h"
#include "features/safes/safe_crypto.h"
#include "features/safes/sealed_file.h"

namespace talemo::safes {

namespace {

// Makes `path` a folder of the user's only (0700); false when it is a link, not ours or open to others.
bool privateFolder(const QString& path) {
    return platform::makePrivateFolder(QFile::encodeName(path));
}

void writeAll(int fd, QByteArrayView bytes) {
    qsizetype at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + at,
                                  static_cast<size_t>(std::min<qsizetype>(bytes.size() - at, 65536)));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("write: ") + std::strerror(errno));
        }
        at += n;
    }
}

}  // namespace

QString safeTempRoot() {
    const QString profile = qEnvironmentVariable("TALEMO_PROFILE");
    const QString name = profile.isEmpty() ? QStringLiteral("talemo-safe")
                                           : QStringLiteral("talemo-safe-") + safeLocalFileName(profile);
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists()) return runtime + QLatin1Char('/') + name;
    return QDir::tempPath() + QLatin1Char('/') + name + QLatin1Char('-') + QString::number(::getuid());
}

void wipeSafeTempFiles() {
    const QString path = safeTempRoot();
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) return;
    // Only a folder of this user that nobody else may enter is emptied: a link put in its place (the
    // temporary folder is everyone's) would have the wipe empty whatever it points at.
    if (!platform::isPrivateFolder(native)) {
        logging::AppLogger::root().warning(QStringLiteral("safe.temp.wipe.refused: ") + path);
        return;
    }
    QDir root(path);
    if (!root.removeRecursively())
        logging::AppLogger::root().info(QStringLiteral("safe.temp.wipe.failed: ") + root.path());
}

QString safeLocalFileName(const QString& name) {
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const bool bad = c.unicode() < 0x20 || QStringLiteral("\\/:*?\"<>|").contains(c);
        out.append(bad ? QChar(u'_') : c);
    }
    out = out.trimmed();
    while (out.startsWith(u'.')) out.remove(0, 1);
    if (out.isEmpty()) return QStringLiteral("file");
    if (out.size() <= 120) return out;
    const qsizetype dot = out.lastIndexOf(u'.');
    const QString extension = dot > 0 && out.size() - dot <= 10 ? out.mid(dot) : QString();
    return out.left(120 - extension.size()) + extension;
}

QCoro::Task<SafeCopyResult> openSafeSealedWith(QByteArray sealed, QByteArray ad,
                                               std::shared_ptr<SafeChunkCipher> cipher, QString name,
                                               std::function<bool()> stillWanted) {
    const QString root = safeTempRoot();
    const QString fileName = safeLocalFileName(name);
    const QByteArray token = SodiumSafeSealer().random(8).toHex();
    const QString folder = root + QLatin1Char('/') + QString::fromLatin1(token);
    QString path;
    auto unreadable = std::make_shared<std::atomic<bool>>(false);
    try {
        // Off the window's thread: the file is opened and written one 64 KiB chunk at a time, so no more
        // than a chunk of plaintext is ever held; a chunk that does not open removes what was written.
        auto writing = state::runInWorker([root, folder, fileName, sealed = std::move(sealed),
                                           ad = std::move(ad), cipher, unreadable]() -> QString {
            struct Disposing {
                SafeChunkCipher& cipher;
                ~Disposing() { cipher.dispose(); }
            } disposing{*cipher};
            if (!privateFolder(root)) throw std::runtime_error("the folder of open copies is not private");
            if (!privateFolder(folder)) throw std::runtime_error("no folder for the copy");
            struct Tidy {
                QString folder;
                bool keep = false;
                ~Tidy() {
                    if (!keep) QDir(folder).removeRecursively();
                }
            } tidy{folder};
            // The plaintext goes to a hidden name and gets the file's own name only once every chunk has
            // opened: nothing reads a part whose rest was never proved (the last chunk may be forged).
            const QString file = folder + QLatin1Char('/') + fileName;
            const QByteArray native = QFile::encodeName(file);
            const QByteArray partial = QFile::encodeName(folder + QStringLiteral("/.part"));
            const int fd =
                ::open(partial.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) throw std::runtime_error(std::string("open: ") + std::strerror(errno));
            std::string failure;
            const bool opened = openSafeChunks(sealed, ad, *cipher, [fd, &failure](QByteArrayView chunk) {
                try {
                    writeAll(fd, chunk);
                    return true;
                } catch (const std::exception& e) {
                    failure = e.what();
                    return false;
                }
            });
            const bool synced = opened && ::fsync(fd) == 0;
            ::close(fd);
            if (!opened && failure.empty()) *unreadable = true;
            const bool written = synced && ::rename(partial.constData(), native.constData()) == 0;
            if (!written) {
                ::unlink(partial.constData());  // what was written of it goes with its folder
                throw std::runtime_error(!failure.empty() ? failure
                                         : opened         ? std::string("the copy was not written")
                                                          : std::string("the file does not open"));
            }
            tidy.keep = true;
            return file;
        });
        path = co_await std::move(writing);
    } catch (const std::exception& e) {
        logging::AppLogger::root().warning(QStringLiteral("safe.openWith.failed: ") +
                                           QString::fromUtf8(e.what()));
        co_return *unreadable ? SafeCopyResult::unreadable : SafeCopyResult::failed;
    }
    // A lock (or a sign-out) while the copy was written: it goes at once, unopened.
    if (stillWanted && !stillWanted()) {
        QDir(folder).removeRecursively();
        co_return SafeCopyResult::failed;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    const bool opened = safeFileOpener(url);
    if (!opened) logging::AppLogger::root().warning(QStringLiteral("safe.openWith.failed: no application"));
    co_return opened ? SafeCopyResult::opened : SafeCopyResult::failed;
}

state::Plug<bool(const QUrl& url)> safeFileOpener([](const QUrl& url) {
    return QDesktopServices::openUrl(url);
});

}  // namespace talemo::safes
