#include "features/conversations/outbox/outbox_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <functional>

#include "core/config/app_config.h"
#include "core/json/document.h"
#include "core/json/utf8.h"
#include "core/logging/app_logger.h"
#include "core/platform/app_paths.h"
#include "core/platform/atomic_file.h"
#include "core/platform/data_protection.h"
#include "core/platform/file_io_queue.h"
#include "core/state/microtask.h"
#include "features/conversations/outbox/outbox_record_codec.h"

namespace talemo::conversations {
namespace {

const logging::Logger& log() {
    return logging::AppLogger::root();
}

std::shared_ptr<OutboxStore>& sharedSlot() {
    static std::shared_ptr<OutboxStore> store;
    return store;
}

bool startsWithMagic(const QByteArray& bytes) {
    return bytes.size() >= 6 && std::equal(bytes.begin(), bytes.begin() + 6, FileOutboxStore::magic);
}

bool strictUtf8(const QByteArray& bytes) {
    return json::isValidUtf8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

void warnForeign(int foreign, const QString& userId) {
    if (foreign > 0)
        log().warning(QStringLiteral("outbox.store.encode.foreignOwner n=") + QString::number(foreign) +
                      QStringLiteral(" user=") + userId);
}

}  // namespace

std::shared_ptr<OutboxStore> OutboxStore::shared() {
    return sharedSlot();
}
void OutboxStore::installShared(std::shared_ptr<OutboxStore> store) {
    sharedSlot() = std::move(store);
}

// ---- memory

MemoryOutboxStore::MemoryOutboxStore()
    : texts_(std::make_shared<std::map<QString, QByteArray>>()),
      queue_([texts = texts_](QString userId, OutboxSnapshot snapshot) -> QCoro::Task<> {
          int foreign = 0;
          auto text = encodeOutboxRecord(snapshot, QStringLiteral("memory"), userId, &foreign);
          warnForeign(foreign, userId);
          if (text)
              (*texts)[userId] = std::move(*text);
          else
              texts->erase(userId);
          co_return;
      }) {}

OutboxSnapshot MemoryOutboxStore::snapshotOf(const QString& userId) const {
    const auto it = texts_->find(userId);
    if (it == texts_->end()) return {};
    auto decoded = decodeOutboxRecord(it->second, QStringLiteral("memory"), userId);
    return decoded.problem ? OutboxSnapshot{} : std::move(decoded.snapshot);
}

OutboxFuture<OutboxLoad> MemoryOutboxStore::load(const QString& userId) {
    auto promise = std::make_shared<OutboxPromise<OutboxLoad>>();
    queue_.run(userId, [this, promise, userId]() -> QCoro::Task<> {
        OutboxLoad result;
        if (texts_->count(userId)) {
            result.status = OutboxLoad::Status::ok;
            result.snapshot = snapshotOf(userId);
        }
        promise->complete(std::move(result));
        co_return;
    });
    return promise->future();
}

OutboxFuture<Done> OutboxStore::saveAside(const QString&, OutboxSnapshot) {
    return OutboxFuture<Done>::failed(
        std::make_exception_ptr(std::runtime_error("outbox: this store keeps no second file")));
}

OutboxFuture<Done> MemoryOutboxStore::save(const QString& userId, OutboxSnapshot snapshot) {
    return queue_.save(userId, std::move(snapshot));
}

OutboxFuture<Done> MemoryOutboxStore::clear(const QString& userId) {
    return queue_.run(userId, [texts = texts_, userId]() -> QCoro::Task<> {
        texts->erase(userId);
        co_return;
    });
}

// ---- file

// What the queue's jobs share with the store: the folder once opened, and the users whose stored outbox
// could not be read (not to be written over or deleted until a load of them succeeds).
struct FileOutboxStore::Shared {
    bool folderReady = false;
    std::set<QString> unreadable;
    // Users whose second file was merged by their last load: it goes with their next write.
    std::set<QString> asideMerged;
    // Users whose second file could not be read: it is not written over either.
    std::set<QString> asideUnreadable;
};

namespace {

struct Paths {
    QString file, temp, aside, asideTemp;
};

Paths pathsOf(const FileOutboxStore::Options& options, const QString& userId) {
    const QString file = options.folder + QLatin1Char('/') + outboxEnvHash(options.gateway) +
                         QLatin1Char('_') + outboxSafeSegment(userId) + QStringLiteral(".json");
    const QString aside = file + QStringLiteral(".aside");
    return {file, file + QStringLiteral(".tmp"), aside, aside + QStringLiteral(".tmp")};
}

// Blocking: writes sealed bytes to `temp` and renames them over `target` (tried twice, 100 ms apart). The
// system codes of failed renames go to `renameFailures`. An error text, empty on success.
QString replaceFile(const QString& temp, const QString& target, const QByteArray& sealed,
                    std::vector<int>* renameFailures) {
    QString error = platform::AtomicFile::writeFlushed(temp, sealed, 0600);
    // The file is only ever replaced by a rename: a failed write or rename leaves the last good file in
    // place, never a half-written one. A failed rename is tried once more 100 ms later.
    for (int attempt = 1; error.isEmpty() && attempt <= 2; ++attempt) {
        int code = 0;
        const QString failed = platform::AtomicFile::rename(temp, target, &code);
        if (failed.isEmpty()) break;
        if (renameFailures) renameFailures->push_back(code);
        if (attempt == 2)
            error = failed;
        else
            QThread::msleep(100);
    }
    if (!error.isEmpty()) platform::AtomicFile::remove(temp);
    return error;
}

// Blocking: the folder with its missing parents; temporary files of interrupted writes are swept. Gives
// why the folder could not be listed (it is used all the same), or none.
std::optional<QString> openFolder(const QString& folder) {
    if (!platform::AtomicFile::makeFolder(folder))
        throw std::runtime_error(("outbox: cannot create the folder " + folder).toStdString());
    QDir dir(folder);
    if (!dir.isReadable()) return QStringLiteral("unreadable");
    const auto entries = dir.entryInfoList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo& entry : entries) platform::AtomicFile::remove(entry.absoluteFilePath());
    return std::nullopt;
}

// What the file thread reports of one write: the error that failed it (empty: written), the system codes
// of failed renames, a folder that could not be swept, the items of other gateways left out.
struct Written {
    QString error;
    std::vector<int> renameFailures;
    std::optional<QString> sweepError;
    int foreign = 0;
};

// The set-aside copies of a file, oldest first: "<file>.corrupt.<n>".
std::vector<std::pair<long long, QString>> quarantinedCopies(const QString& file) {
    const QFileInfo info(file);
    const QString prefix = info.fileName() + QStringLiteral(".corrupt.");
    std::vector<std::pair<long long, QString>> copies;
    const auto entries = QDir(info.absolutePath()).entryInfoList({prefix + QLatin1Char('*')}, QDir::Files);
    for (const QFileInfo& entry : entries) {
        bool ok = false;
        const long long n = entry.fileName().mid(prefix.size()).toLongLong(&ok);
        if (ok) copies.emplace_back(n, entry.absoluteFilePath());
    }
    std::sort(copies.begin(), copies.end());
    return copies;
}

// Blocking: moves the file aside under a new name; keeps at most `keep` copies, dropping the oldest. False
// when the file could not be moved: it is still there, and must not be written over.
bool quarantine(const QString& file, const QString& reason, int keep) {
    log().warning(QStringLiteral("outbox.store.corrupt ") + QFileInfo(file).fileName() +
                  QStringLiteral(" reason=") + reason);
    auto copies = quarantinedCopies(file);
    const long long next = copies.empty() ? 1 : copies.back().first + 1;
    const QString target = file + QStringLiteral(".corrupt.") + QString::number(next);
    const QString error = platform::AtomicFile::rename(file, target);
    if (!error.isEmpty()) {
        log().warning(QStringLiteral("outbox.store.quarantine.fail ") + error);
        return false;
    }
    copies.emplace_back(next, target);
    while (static_cast<int>(copies.size()) > std::max(1, keep)) {
        platform::AtomicFile::remove(copies.front().second);
        copies.erase(copies.begin());
    }
    return true;
}

// What a load learns of the second file.
struct AsideRead {
    enum class Status { absent, ok, unreadable } status = Status::absent;
    OutboxSnapshot snapshot;
    QString reason;
};

// Blocking: the second file of a user, read and unsealed. A damaged one is moved to "<aside>.corrupt"; one
// that cannot be read or moved counts as unreadable, like the record itself.
AsideRead readAside(const Paths& paths, const platform::DataProtection* protection, const QString& gateway,
                    const QString& userId) {
    AsideRead out;
    const auto read = platform::AtomicFile::read(paths.aside);
    if (read.absent()) return out;
    out.status = AsideRead::Status::unreadable;
    if (read.failed()) {
        out.reason = QStringLiteral("second file: ") + read.error;
        return out;
    }
    if (!protection) {
        out.reason = QStringLiteral("second file: key unavailable");
        return out;
    }
    auto damaged = [&](const QString& reason) {
        log().warning(QStringLiteral("outbox.store.aside.corrupt user=") + userId +
                      QStringLiteral(" reason=") + reason);
        const QString error =
            platform::AtomicFile::rename(paths.aside, paths.aside + QStringLiteral(".corrupt"));
        if (!error.isEmpty()) {
            out.reason = QStringLiteral("second file damaged, not set aside: ") + error;
            return out;
        }
        out.status = AsideRead::Status::absent;
        return out;
    };
    if (!startsWithMagic(read.data)) return damaged(QStringLiteral("magic"));
    auto plain = protection->unprotect(read.data.mid(6));
    if (!plain) return damaged(QStringLiteral("unsealable"));
    if (!strictUtf8(*plain)) return damaged(QStringLiteral("not-utf8"));
    auto decoded = decodeOutboxRecord(*plain, gateway, userId);
    if (decoded.problem) return damaged(*decoded.problem);
    out.status = AsideRead::Status::ok;
    out.snapshot = std::move(decoded.snapshot);
    return out;
}

// The items and tombstones of the second file that the record does not hold, added after its own.
int mergeAside(OutboxSnapshot& into, OutboxSnapshot aside) {
    std::set<QString> items, tombstones;
    for (const OutboxItem& item : into.items) items.insert(item.clientId);
    for (const OutboxTombstone& t : into.tombstones) tombstones.insert(t.key());
    std::int64_t next = 0;
    for (const OutboxItem& item : into.items) next = std::max(next, item.seq + 1);
    int merged = 0;
    for (OutboxItem& item : aside.items) {
        if (items.count(item.clientId)) continue;
        item.seq = next++;
        into.items.push_back(std::move(item));
        ++merged;
    }
    for (OutboxTombstone& t : aside.tombstones)
        if (!tombstones.count(t.key())) into.tombstones.push_back(std::move(t));
    return merged;
}

}  // namespace

FileOutboxStore::FileOutboxStore(Options options)
    : options_(std::make_shared<Options>(std::move(options))),
      shared_(std::make_shared<Shared>()),
      queue_([opts = options_, shared = shared_](QString userId, OutboxSnapshot snapshot) -> QCoro::Task<> {
          if (shared->unreadable.count(userId))
              throw OutboxStoreBlocked("outbox: the stored outbox could not be read; it is not overwritten");
          // The key first: a key that cannot be read now fails the write and leaves the file as it is.
          auto source =
              opts->protection ? opts->protection : ProtectionSource(&platform::DataProtection::shared);
          auto keyTask = source();
          std::shared_ptr<const platform::DataProtection> protection = co_await std::move(keyTask);
          const bool openFolderFirst = !shared->folderReady;
          const bool dropAside = shared->asideMerged.count(userId) > 0;
          const Paths paths = pathsOf(*opts, userId);
          const QString folder = opts->folder;
          auto work = platform::FileIoQueue::run([=]() -> Written {
              Written out;
              if (openFolderFirst) out.sweepError = openFolder(folder);
              const auto text = encodeOutboxRecord(snapshot, opts->gateway, userId, &out.foreign);
              if (!text) {
                  platform::AtomicFile::remove(paths.temp);
                  out.error = platform::AtomicFile::removeDurably(paths.file);
              } else {
                  out.error = replaceFile(paths.temp, paths.file, sealOutboxText(*protection, *text),
                                          &out.renameFailures);
              }
              // The record now holds what the second file held.
              if (out.error.isEmpty() && dropAside) platform::AtomicFile::removeDurably(paths.aside);
              return out;
          });
          try {
              const Written written = co_await std::move(work);
              if (written.sweepError)
                  log().warning(QStringLiteral("outbox.store.sweep.fail ") + *written.sweepError);
              for (std::size_t i = 0; i < written.renameFailures.size(); ++i) {
                  const int code = written.renameFailures[i];
                  log().warning(QStringLiteral("outbox.store.rename.fail user=") + userId +
                                QStringLiteral(" attempt=") + QString::number(i + 1) +
                                QStringLiteral(" os=") +
                                (code != 0 ? QString::number(code) : QStringLiteral("null")));
              }
              if (!written.error.isEmpty()) throw std::runtime_error(written.error.toStdString());
              shared->folderReady = true;
              if (dropAside) shared->asideMerged.erase(userId);
              warnForeign(written.foreign, userId);
          } catch (const std::exception& e) {
              log().warning(QStringLiteral("outbox.store.write.fail user=") + userId + QStringLiteral(" ") +
                            QString::fromUtf8(e.what()));
              throw;
          }
      }) {}

FileOutboxStore::~FileOutboxStore() = default;

QString FileOutboxStore::fileOf(const QString& userId) const {
    return pathsOf(*options_, userId).file;
}

OutboxFuture<OutboxLoad> FileOutboxStore::load(const QString& userId) {
    auto promise = std::make_shared<OutboxPromise<OutboxLoad>>();
    queue_.run(userId, [opts = options_, shared = shared_, promise, userId]() -> QCoro::Task<> {
        std::shared_ptr<const platform::DataProtection> protection;
        QString keyError;
        try {
            auto source =
                opts->protection ? opts->protection : ProtectionSource(&platform::DataProtection::shared);
            auto keyTask = source();
            protection = co_await std::move(keyTask);
        } catch (const std::exception& e) {
            keyError = QString::fromUtf8(e.what());
        }
        const bool openFolderFirst = !shared->folderReady;
        const Paths paths = pathsOf(*opts, userId);
        const QString folder = opts->folder;
        const int keep = opts->keepQuarantined;
        auto readRecord = [=]() -> OutboxLoad {
            OutboxLoad result;
            if (openFolderFirst) openFolder(folder);
            const auto read = platform::AtomicFile::read(paths.file);
            if (read.absent()) return result;
            if (read.failed()) {
                result.status = OutboxLoad::Status::unreadable;
                result.reason = read.error;
                return result;
            }
            QByteArray bytes = read.data;
            auto damaged = [&](const QString& reason) {
                // A damaged file that cannot be moved aside is still there: it must not be written over.
                result.status = quarantine(paths.file, reason, keep) ? OutboxLoad::Status::damaged
                                                                     : OutboxLoad::Status::unreadable;
                result.reason =
                    result.unreadable() ? QStringLiteral("damaged, not set aside: ") + reason : reason;
                return result;
            };
            if (startsWithMagic(bytes)) {
                if (!protection) {
                    // The key exists but cannot be read now: nothing is known about the file, it stays.
                    result.status = OutboxLoad::Status::unreadable;
                    result.reason = QStringLiteral("key unavailable");
                    return result;
                }
                auto plain = protection->unprotect(bytes.mid(6));
                if (!plain) return damaged(QStringLiteral("unsealable"));
                bytes = std::move(*plain);
            }
            if (!strictUtf8(bytes)) return damaged(QStringLiteral("not-utf8"));
            auto decoded = decodeOutboxRecord(bytes, opts->gateway, userId);
            // A load is rare: the worker need not keep the buffers of a large record's parse.
            json::releaseJsonParseMemory();
            if (decoded.problem) return damaged(*decoded.problem);
            if (decoded.droppedItems || decoded.droppedTombstones)
                log().warning(QStringLiteral("outbox.store.load.dropped items=") +
                              QString::number(decoded.droppedItems) + QStringLiteral(" tombstones=") +
                              QString::number(decoded.droppedTombstones) + QStringLiteral(" user=") + userId);
            result.status = OutboxLoad::Status::ok;
            result.snapshot = std::move(decoded.snapshot);
            return result;
        };
        struct Loaded {
            OutboxLoad load;
            bool asideMerged = false;
            bool asideUnreadable = false;
        };
        const QString gateway = opts->gateway;
        auto work = platform::FileIoQueue::run([=]() -> Loaded {
            Loaded out{readRecord()};
            // The messages sent while the record could not be read join it; while it still cannot be
            // read, they come back on their own and the second file keeps growing.
            AsideRead aside = readAside(paths, protection.get(), gateway, userId);
            if (aside.status == AsideRead::Status::unreadable) {
                out.asideUnreadable = true;
                out.load.status = OutboxLoad::Status::unreadable;
                if (out.load.reason.isEmpty()) out.load.reason = aside.reason;
                return out;
            }
            if (out.load.unreadable()) {
                if (aside.status == AsideRead::Status::ok) out.load.snapshot = std::move(aside.snapshot);
                return out;
            }
            if (aside.status == AsideRead::Status::ok) {
                const int merged = mergeAside(out.load.snapshot, std::move(aside.snapshot));
                log().info(QStringLiteral("outbox.store.aside.merged user=") + userId +
                           QStringLiteral(" n=") + QString::number(merged));
                if (out.load.status == OutboxLoad::Status::absent) out.load.status = OutboxLoad::Status::ok;
                out.asideMerged = true;
            }
            return out;
        });
        OutboxLoad result;
        bool asideMerged = false, asideUnreadable = true;
        try {
            Loaded loaded = co_await std::move(work);
            result = std::move(loaded.load);
            asideMerged = loaded.asideMerged;
            asideUnreadable = loaded.asideUnreadable;
            shared->folderReady = true;
        } catch (const std::exception& e) {
            result.status = OutboxLoad::Status::unreadable;
            result.reason = QString::fromUtf8(e.what());
        }
        if (asideMerged) shared->asideMerged.insert(userId);
        if (asideUnreadable)
            shared->asideUnreadable.insert(userId);
        else
            shared->asideUnreadable.erase(userId);
        if (result.unreadable()) {
            shared->unreadable.insert(userId);
            log().warning(QStringLiteral("outbox.store.load.fail user=") + userId + QStringLiteral(" ") +
                          result.reason);
        } else {
            shared->unreadable.erase(userId);
        }
        promise->complete(std::move(result));
    });
    return promise->future();
}

namespace {

// Runs a removal of a user's stored files on the file thread and logs how it went under `what`: a
// failure as "<what>.fail", a success only when `logDone` asks for it.
QCoro::Task<> removeStoredFiles(QString what, QString userId, bool logDone, std::function<QString()> work) {
    auto job = platform::FileIoQueue::run(std::move(work));
    QString error;
    try {
        error = co_await std::move(job);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    if (!error.isEmpty())
        log().warning(what + QStringLiteral(".fail user=") + userId + QStringLiteral(" ") + error);
    else if (logDone)
        log().info(what + QStringLiteral(" user=") + userId);
}

}  // namespace

OutboxFuture<Done> FileOutboxStore::save(const QString& userId, OutboxSnapshot snapshot) {
    return queue_.save(userId, std::move(snapshot));
}

OutboxFuture<Done> FileOutboxStore::clear(const QString& userId) {
    return queue_.run(userId, [opts = options_, shared = shared_, userId]() -> QCoro::Task<> {
        if (shared->unreadable.count(userId)) {
            log().warning(QStringLiteral("outbox.store.clear.fail user=") + userId +
                          QStringLiteral(" the stored outbox could not be read; it is kept"));
            co_return;
        }
        const Paths paths = pathsOf(*opts, userId);
        shared->asideMerged.erase(userId);
        auto removal =
            removeStoredFiles(QStringLiteral("outbox.store.clear"), userId, false, [paths]() -> QString {
                QString error = platform::AtomicFile::remove(paths.temp);
                if (const QString e = platform::AtomicFile::removeDurably(paths.file); !e.isEmpty())
                    error = e;
                for (const auto& [n, copy] : quarantinedCopies(paths.file))
                    platform::AtomicFile::remove(copy);
                platform::AtomicFile::remove(paths.aside);
                return error;
            });
        co_await std::move(removal);
    });
}

OutboxFuture<Done> FileOutboxStore::saveAside(const QString& userId, OutboxSnapshot snapshot) {
    return queue_.run(
        userId,
        [opts = options_, shared = shared_, userId, snapshot = std::move(snapshot)]() -> QCoro::Task<> {
            if (shared->asideUnreadable.count(userId))
                throw OutboxStoreBlocked("outbox: the second file could not be read; it is not overwritten");
            auto source =
                opts->protection ? opts->protection : ProtectionSource(&platform::DataProtection::shared);
            auto keyTask = source();
            std::shared_ptr<const platform::DataProtection> protection = co_await std::move(keyTask);
            const Paths paths = pathsOf(*opts, userId);
            const QString folder = opts->folder;
            auto work = platform::FileIoQueue::run([=]() -> QString {
                if (!platform::AtomicFile::makeFolder(folder))
                    return QStringLiteral("cannot create the folder");
                int foreign = 0;
                const auto text = encodeOutboxRecord(snapshot, opts->gateway, userId, &foreign);
                if (!text) return platform::AtomicFile::removeDurably(paths.aside);
                return replaceFile(paths.asideTemp, paths.aside, sealOutboxText(*protection, *text), nullptr);
            });
            const QString error = co_await std::move(work);
            if (!error.isEmpty()) {
                log().warning(QStringLiteral("outbox.store.aside.fail user=") + userId + QStringLiteral(" ") +
                              error);
                throw std::runtime_error(error.toStdString());
            }
        });
}

OutboxFuture<Done> FileOutboxStore::wipe(const QString& userId) {
    return queue_.run(userId, [opts = options_, shared = shared_, userId]() -> QCoro::Task<> {
        shared->unreadable.erase(userId);
        shared->asideMerged.erase(userId);
        shared->asideUnreadable.erase(userId);
        const Paths paths = pathsOf(*opts, userId);
        auto removal =
            removeStoredFiles(QStringLiteral("outbox.store.wipe"), userId, true, [paths]() -> QString {
                QString error;
                for (const QString& path : {paths.temp, paths.file, paths.aside, paths.asideTemp,
                                            paths.aside + QStringLiteral(".corrupt")})
                    if (const QString e = platform::AtomicFile::removeDurably(path); !e.isEmpty()) error = e;
                for (const auto& [n, copy] : quarantinedCopies(paths.file))
                    platform::AtomicFile::remove(copy);
                return error;
            });
        co_await std::move(removal);
    });
}

QString FileOutboxStore::asideFileOf(const QString& userId) const {
    return pathsOf(*options_, userId).aside;
}

QByteArray sealOutboxText(const platform::DataProtection& protection, const QByteArray& text) {
    return protection.protect(text, QByteArrayView(FileOutboxStore::magic, 6));
}

std::shared_ptr<OutboxStore> createPlatformOutboxStore() {
    const QString profile = platform::AppPaths::profile().value_or(QString());
    FileOutboxStore::Options options;
    options.folder = platform::AppPaths::applicationFolder() + QStringLiteral("/outbox/") +
                     outboxSafeSegment(profile.isEmpty() ? QStringLiteral("main") : profile);
    options.gateway = config::AppConfig::current().gw;
    return std::make_shared<FileOutboxStore>(std::move(options));
}

bool drainOutboxWrites(std::chrono::milliseconds bound) {
    const auto store = OutboxStore::shared();
    if (!store) return true;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        state::drainMicrotasks();
        if (store->idle()) return true;
        if (timer.elapsed() >= bound.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

const state::Provider<std::shared_ptr<OutboxStore>> outboxStoreProvider(
    "outboxStoreProvider", [](state::Ref&) -> std::shared_ptr<OutboxStore> {
        if (auto store = OutboxStore::shared()) return store;
        return std::make_shared<MemoryOutboxStore>();
    });

}  // namespace talemo::conversations
