#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace talemo::platform {

// The stored form of the preferences: one compact JSON object in a file of the application folder. Every key
// is prefsKeyPrefix followed by the application's preference key; every value is a text, a flag, an integer,
// a real number or a list of texts. Both stores below write this form and read each other's files, and the
// host program reads the settings record out of the live file, so the prefix and the base name are fixed.
inline constexpr const char* prefsKeyPrefix = "talemo.";
inline constexpr const char* prefsBaseName = "preferences";

// The live file of the default profile: folder + "/" + prefsBaseName + ".json".
QString livePrefsFilePath(const QString& folder);

using PrefValue = std::variant<QString, bool, std::int64_t, double, QStringList>;
// Keys with the prefix, in the order of the file.
using PrefEntries = std::vector<std::pair<QString, PrefValue>>;

// One change of the stored preferences: the value to store under the key (with the prefix), or none to
// remove the key.
struct PrefChange {
    QString key;
    std::optional<PrefValue> value;
};

// What the preferences front needs of a store. Keys carry the prefix. The file stores below block on their
// (small) file and are used by one thread at a time; QueuedPrefsStore puts one of them on a worker thread.
class PrefsStore {
public:
    virtual ~PrefsStore() = default;

    // The entries whose key starts with the prefix, as a new list.
    virtual PrefEntries readAll() = 0;
    // Stores the value under the key and persists it; whether the write succeeded (the change is kept in
    // memory either way).
    virtual bool set(const QString& key, const PrefValue& value) = 0;
    // Removes the key and persists; whether the write succeeded.
    virtual bool remove(const QString& key) = 0;
    // Applies `changes` in order and persists them; whether the write succeeded. The default applies them
    // one by one; the file stores write the file once.
    virtual bool apply(const std::vector<PrefChange>& changes);
    // True while the file exists but could not be read: changes are then kept in memory only, the file is
    // left as it is, and each change tries the read again.
    virtual bool unreadable() const { return false; }
    // Waits at most `bound` for the changes handed to the store so far to be written; whether nothing is
    // left to write. A store that writes each change before it returns has nothing left.
    virtual bool drain(std::chrono::milliseconds bound);
    // A store that writes after it returned (QueuedPrefsStore) calls `listener` on the thread that made the
    // store with the keys of every write that failed, so a change whose own answer could not tell of its
    // failure is still reported. Stores that write before they return answer in set/remove/apply and never
    // call it. An empty listener stops the calls.
    virtual void setWriteFailureListener(std::function<void(const QStringList& keys)> listener);
};

// A store on one preferences file. The file is read once, at first use, into a cache; every change is
// applied to the cache and the whole cache is written out (atomically: temporary file, flush, rename).
// Members whose value is null are dropped on reading and arrays keep only their texts; members without the
// prefix are not returned but stay in the file.
//
// A file that cannot be decoded (or does not hold an object) starts the store empty and is set aside as
// file + ".corrupt-" + stamp before the first write replaces it. A file that cannot be read at all is never
// overwritten: changes stay in memory and each change reads again; once the file reads, the changes are
// applied on top of what it holds. Problems are printed to the debug console, not to the log.
class PrefsFileStore : public PrefsStore {
public:
    explicit PrefsFileStore(QString file);
    ~PrefsFileStore() override;
    PrefsFileStore(const PrefsFileStore&) = delete;
    PrefsFileStore& operator=(const PrefsFileStore&) = delete;

    const QString& file() const { return file_; }

    PrefEntries readAll() override;
    bool set(const QString& key, const PrefValue& value) override;
    bool remove(const QString& key) override;
    bool apply(const std::vector<PrefChange>& changes) override;
    bool unreadable() const override;

protected:
    // The dotted word that starts this store's console lines.
    virtual QString consoleArea() const;
    // Replaces the file's content with `bytes`; an error text, empty on success.
    virtual QString writeFile(const QByteArray& bytes);

private:
    struct Cache;
    Cache& cache() const;
    void change(const PrefChange& change);
    bool persist();

    QString file_;
    mutable std::unique_ptr<Cache> cache_;
};

// Moves a damaged preferences file aside as path + ".corrupt-" + the local time as YYYYMMDD-HHMMSS (with
// ".1", ".2", ... added when a copy of that second already exists, so no copy is replaced). Returns the new
// path; empty when the file is absent. Throws std::runtime_error when it cannot be moved.
QString setAsideDamagedPrefs(const QString& path);
// Deletes all but the three newest set-aside copies of `path` (the last three by path order). Throws
// std::runtime_error when one cannot be deleted.
void pruneSetAsidePrefs(const QString& path);

// Prints one line to the debug console (standard error), never to the log file.
void printPrefsConsoleLine(const QString& line);

}  // namespace talemo::platform
