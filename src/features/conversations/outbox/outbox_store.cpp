#include "features/conversations/outbox/outbox_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>

#include "core/config/app_config.h"
#include "core/json/document.h"
#include "core/json/utf8.h"
#include "core/logging/app_logger.h"
#include "core/platform/app_paths.h"
#include "core/platform/atomic_file.h"
#include "core/platform/data_protection.h"
#include "core/platform/file_io_queue.h"
#include "core/platform/preferences.h"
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

bool OutboxStore::journal(const QString&, const OutboxItem&, bool) {
    return false;
}

OutboxFuture<std::vector<SentDraft>> OutboxStore::sentDrafts(const QString&) {
    return OutboxFuture<std::vector<SentDraft>>::completed({});
}

void OutboxStore::draftsSettled(const QString&) {}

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
    // Each user's journals (outbox_journal.h).
    struct Journal {
        bool known = false;  // a load listed the user's journals: no file has the number `next`
        std::int64_t next = 1;
        std::int64_t current = 0;  // the file appended to while `fd` is open
        int fd = -1;
        // The journals that note composer drafts, by number: the time of this run's last append to it (ms
        // since the epoch), or 0 for one of an earlier run.
        std::map<std::int64_t, qint64> drafts;
        bool draftsSettled = false;  // the drafts layer dropped the drafts of earlier runs' journals
    };
    std::map<QString, Journal> journals;
    // The key, once a load or a write had it: appends do not wait for it.
    std::shared_ptr<const platform::DataProtection> protection;

    static void closeJournal(Journal& j) {
        if (j.fd >= 0) ::close(j.fd);
        j.fd = -1;
    }
    ~Shared() {
        for (auto& [user, j] : journals) closeJournal(j);
    }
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

// Blocking: the journals of `file` up to `held` are in the snapshot on disk now. Those in `keepDone` still
// note drafts the drafts layer may hold: they are renamed ".done" (their items are not read again); the
// others go.
void settleJournals(const QString& file, std::int64_t held, const std::set<std::int64_t>& keepDone) {
    for (const OutboxJournalFile& journal : listOutboxJournals(file)) {
        if (journal.number > held) continue;
        if (!keepDone.count(journal.number))
            platform::AtomicFile::remove(journal.path);
        else if (!journal.done)
            platform::AtomicFile::rename(journal.path, journal.path + QStringLiteral(".done"));
    }
}

// Blocking: the journals of `file` numbered below `below` (those of later appends stay).
void removeJournals(const QString& file, std::int64_t below) {
    for (const OutboxJournalFile& journal : listOutboxJournals(file))
        if (journal.number < below) platform::AtomicFile::remove(journal.path);
}

// What a load found in the journals.
struct JournalsLoaded {
    std::int64_t highest = 0;              // the highest number in use, on disk or held by the snapshot
    std::vector<std::int64_t> withDrafts;  // the journals that note drafts
};

// Blocking: the items of the journals that the snapshot does not hold join it after its own, in the
// order they were appended. False when a journal could not be read (the load counts as unreadable).
bool mergeJournals(const QString& file, const platform::DataProtection* protection, const QString& userId,
                   OutboxLoad& load, JournalsLoaded& found, QString& why) {
    const auto files = listOutboxJournals(file);
    // The snapshot's journals may be gone already: their numbers are not used again either, or a new
    // journal would count as held by the snapshot and its items would be skipped.
    found.highest = std::max(load.snapshot.journalsHeld, files.empty() ? 0 : files.back().number);
    if (files.empty()) return true;
    if (!protection) {
        why = QStringLiteral("journal: key unavailable");
        return false;
    }
    std::set<QString> ids;
    std::int64_t next = 0;
    for (const OutboxItem& item : load.snapshot.items) {
        ids.insert(item.clientId);
        next = std::max(next, item.seq + 1);
    }
    const std::int64_t held = load.snapshot.journalsHeld;
    int merged = 0, torn = 0;
    for (const OutboxJournalFile& journal : files) {
        const auto read = platform::AtomicFile::read(journal.path);
        if (read.absent()) continue;
        if (read.failed()) {
            why = QStringLiteral("journal: ") + read.error;
            return false;
        }
        OutboxJournalRead records = readOutboxJournal(*protection, read.data, userId);
        if (records.torn) ++torn;
        if (!records.drafts.empty()) found.withDrafts.push_back(journal.number);
        if (journal.done || journal.number <= held) continue;
        if (records.damaged) {
            // Messages of it may be lost: the file is set aside like a damaged snapshot (its number stays
            // in use) and the load tells so. The records that read join all the same.
            log().warning(QStringLiteral("outbox.store.journal.corrupt user=") + userId +
                          QStringLiteral(" n=") + QString::number(journal.number));
            const QString error =
                platform::AtomicFile::rename(journal.path, journal.path + QStringLiteral(".corrupt"));
            if (!error.isEmpty()) {
                why = QStringLiteral("journal damaged, not set aside: ") + error;
                return false;
            }
            load.status = OutboxLoad::Status::damaged;
            if (load.reason.isEmpty()) load.reason = QStringLiteral("journal");
        }
        for (OutboxItem& item : records.items) {
            if (!ids.insert(item.clientId).second) continue;
            item.seq = next++;
            load.snapshot.items.push_back(std::move(item));
            ++merged;
        }
    }
    if (torn > 0)
        log().warning(QStringLiteral("outbox.store.journal.torn user=") + userId + QStringLiteral(" files=") +
                      QString::number(torn));
    if (merged > 0) {
        log().info(QStringLiteral("outbox.store.journal.merged user=") + userId + QStringLiteral(" n=") +
                   QString::number(merged));
        if (load.status == OutboxLoad::Status::absent) load.status = OutboxLoad::Status::ok;
    }
    return true;
}

}  // namespace

namespace {

// The key of the store's records, or none and why it could not be had.
struct OutboxKeyRead {
    std::shared_ptr<const platform::DataProtection> protection;
    QString error;
};

QCoro::Task<OutboxKeyRead> outboxStoreKey(std::shared_ptr<FileOutboxStore::Options> opts) {
    OutboxKeyRead out;
    try {
        auto source = opts->protection ? opts->protection
                                       : FileOutboxStore::ProtectionSource(&platform::DataProtection::shared);
        auto keyTask = source();
        out.protection = co_await std::move(keyTask);
    } catch (const std::exception& e) {
        out.error = QString::fromUtf8(e.what());
    }
    co_return out;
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
          if (protection) shared->protection = protection;
          const bool openFolderFirst = !shared->folderReady;
          const bool dropAside = shared->asideMerged.count(userId) > 0;
          const Paths paths = pathsOf(*opts, userId);
          const QString folder = opts->folder;
          // The journals this snapshot holds go once it is on disk, but for those that note drafts the
          // drafts layer may still hold: a draft goes out with its message only once the drafts are stored
          // without it (this run's at least 2 s ago with no preferences write waiting since, an earlier
          // run's once the drafts layer dropped them).
          const std::int64_t held = snapshot.journalsHeld;
          std::set<std::int64_t> keepDone;
          if (const auto j = shared->journals.find(userId); held > 0 && j != shared->journals.end()) {
              const bool prefsWritten =
                  platform::Preferences::instance().drainWrites(std::chrono::milliseconds(0));
              const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
              for (const auto& [number, at] : j->second.drafts) {
                  if (number > held) continue;
                  const bool settled =
                      prefsWritten && (at == 0 ? j->second.draftsSettled : nowMs - at >= 2000);
                  if (!settled) keepDone.insert(number);
              }
          }
          auto work = platform::FileIoQueue::run([=]() -> Written {
              Written out;
              if (openFolderFirst) out.sweepError = openFolder(folder);
              const auto text = encodeOutboxRecord(snapshot, opts->gateway, userId, &out.foreign);
              if (!text) {
                  platform::AtomicFile::remove(paths.temp);
                  // The journals first: once the file is gone, nothing tells that their items are held.
                  if (held > 0) settleJournals(paths.file, held, keepDone);
                  out.error = platform::AtomicFile::removeDurably(paths.file);
              } else {
                  out.error = replaceFile(paths.temp, paths.file, sealOutboxText(*protection, *text),
                                          &out.renameFailures);
                  if (out.error.isEmpty() && held > 0) settleJournals(paths.file, held, keepDone);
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
              if (const auto j = shared->journals.find(userId); held > 0 && j != shared->journals.end())
                  std::erase_if(j->second.drafts, [&](const auto& entry) {
                      return entry.first <= held && !keepDone.count(entry.first);
                  });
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
        auto keying = outboxStoreKey(opts);
        const OutboxKeyRead key = co_await std::move(keying);
        const std::shared_ptr<const platform::DataProtection> protection = key.protection;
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
            JournalsLoaded journals = {};
        };
        const QString gateway = opts->gateway;
        auto work = platform::FileIoQueue::run([=]() -> Loaded {
            Loaded out{readRecord()};
            // What was enqueued after the snapshot was taken.
            if (QString why; !out.load.unreadable() && !mergeJournals(paths.file, protection.get(), userId,
                                                                      out.load, out.journals, why)) {
                out.load.status = OutboxLoad::Status::unreadable;
                out.load.reason = why;
            }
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
            if (!result.unreadable()) {
                // From here on the items enqueued are appended to a journal of a number no file has.
                if (protection) shared->protection = protection;
                Shared::Journal& j = shared->journals[userId];
                j.known = true;
                j.next = std::max(j.next, loaded.journals.highest + 1);
                for (const std::int64_t number : loaded.journals.withDrafts) j.drafts.try_emplace(number, 0);
            }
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
    if (const auto j = shared_->journals.find(userId); j != shared_->journals.end() && j->second.known) {
        // The snapshot holds everything appended so far: later items go to a journal of their own.
        Shared::closeJournal(j->second);
        snapshot.journalsHeld = j->second.next - 1;
    }
    return queue_.save(userId, std::move(snapshot));
}

bool FileOutboxStore::journal(const QString& userId, const OutboxItem& item, bool takesDraft) {
    const auto found = shared_->journals.find(userId);
    if (found == shared_->journals.end() || !found->second.known || !shared_->protection ||
        shared_->unreadable.count(userId))
        return false;
    Shared::Journal& j = found->second;
    if (j.fd < 0) {
        j.current = j.next++;
        const QByteArray path = QFile::encodeName(outboxJournalPath(fileOf(userId), j.current));
        j.fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (j.fd < 0)
            throw std::runtime_error(std::string("outbox: the journal could not be opened: ") +
                                     std::strerror(errno));
    }
    const QByteArray record = outboxJournalRecord(*shared_->protection, item, takesDraft);
    qsizetype at = 0;
    while (at < record.size()) {
        const ssize_t n = ::write(j.fd, record.constData() + at, static_cast<size_t>(record.size() - at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            // A record cut short ends its file for the reader: later ones go to a new file.
            Shared::closeJournal(j);
            throw std::runtime_error(std::string("outbox: the journal could not be written: ") +
                                     std::strerror(error));
        }
        at += n;
    }
    if (takesDraft) j.drafts[j.current] = QDateTime::currentMSecsSinceEpoch();
    return true;
}

OutboxFuture<std::vector<SentDraft>> FileOutboxStore::sentDrafts(const QString& userId) {
    auto promise = std::make_shared<OutboxPromise<std::vector<SentDraft>>>();
    queue_.run(userId, [opts = options_, promise, userId]() -> QCoro::Task<> {
        auto keying = outboxStoreKey(opts);
        const OutboxKeyRead key = co_await std::move(keying);
        const std::shared_ptr<const platform::DataProtection> protection = key.protection;
        if (!protection)
            log().warning(QStringLiteral("outbox.store.sentDrafts.fail user=") + userId +
                          QStringLiteral(" ") + key.error);
        std::vector<SentDraft> drafts;
        if (protection) {
            const QString file = pathsOf(*opts, userId).file;
            const QString gateway = opts->gateway;
            auto work = platform::FileIoQueue::run([=]() -> std::vector<SentDraft> {
                std::vector<SentDraft> out;
                // The items that reached the disk with the snapshot only (no journal then) note it there.
                if (const auto read = platform::AtomicFile::read(file); !read.absent() && !read.failed()) {
                    std::optional<QByteArray> plain = read.data;
                    if (startsWithMagic(read.data)) plain = protection->unprotect(read.data.mid(6));
                    if (plain && strictUtf8(*plain)) {
                        const auto decoded = decodeOutboxRecord(*plain, gateway, userId);
                        for (const OutboxItem& item : decoded.snapshot.items)
                            if (item.draftTakenAt)
                                out.push_back({item.conversationId, item.content, *item.draftTakenAt});
                    }
                }
                for (const OutboxJournalFile& journal : listOutboxJournals(file)) {
                    const auto read = platform::AtomicFile::read(journal.path);
                    if (read.absent() || read.failed()) continue;
                    OutboxJournalRead records = readOutboxJournal(*protection, read.data, userId);
                    out.insert(out.end(), records.drafts.begin(), records.drafts.end());
                }
                return out;
            });
            try {
                drafts = co_await std::move(work);
            } catch (const std::exception& e) {
                log().warning(QStringLiteral("outbox.store.sentDrafts.fail user=") + userId +
                              QStringLiteral(" ") + QString::fromUtf8(e.what()));
            }
        }
        promise->complete(std::move(drafts));
    });
    return promise->future();
}

void FileOutboxStore::draftsSettled(const QString& userId) {
    shared_->journals[userId].draftsSettled = true;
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
        std::int64_t below = std::numeric_limits<std::int64_t>::max();
        if (const auto j = shared->journals.find(userId); j != shared->journals.end()) {
            Shared::closeJournal(j->second);
            j->second.drafts.clear();
            if (j->second.known) below = j->second.next;
        }
        auto removal = removeStoredFiles(
            QStringLiteral("outbox.store.clear"), userId, false, [paths, below]() -> QString {
                removeJournals(paths.file, below);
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
        std::int64_t below = std::numeric_limits<std::int64_t>::max();
        if (const auto j = shared->journals.find(userId); j != shared->journals.end()) {
            Shared::closeJournal(j->second);
            j->second.drafts.clear();
            if (j->second.known) below = j->second.next;
        }
        const Paths paths = pathsOf(*opts, userId);
        auto removal =
            removeStoredFiles(QStringLiteral("outbox.store.wipe"), userId, true, [paths, below]() -> QString {
                removeJournals(paths.file, below);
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
