#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/platform/prefs_store.h"

namespace talemo::platform {

// The application's access to its small persistent records. Keys are the application's own ("device_id",
// "talemo_settings"); the front adds and strips the store's key prefix. At first use it loads every entry of
// the store and serves all reads from that copy; each change updates the copy and is handed to the store.
// The stores of the process-wide front (the live file, a profile's file) write on a worker thread
// (QueuedPrefsStore): the copy is the truth until the write lands, and quitting drains them (drainWrites).
// UI thread only.
class Preferences {
public:
    // A front on `store`; none: the live file of the application folder (livePrefsFilePath) written on a
    // worker (QueuedPrefsStore), made at first use.
    explicit Preferences(std::shared_ptr<PrefsStore> store = {});
    ~Preferences();
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    // The process-wide front.
    static Preferences& instance();

    // Makes `store` (none: the default) the store of this front and forgets what was loaded; the next read
    // loads from it.
    void useStore(std::shared_ptr<PrefsStore> store);

    // The stored value; none when absent or of another kind (a real number also reads an integer).
    std::optional<QString> text(const QString& key) const;
    std::optional<bool> flag(const QString& key) const;
    std::optional<std::int64_t> integer(const QString& key) const;
    std::optional<double> real(const QString& key) const;
    std::optional<QStringList> textList(const QString& key) const;
    // The keys that hold a value, sorted.
    QStringList keys() const;
    // True while the store's file exists but could not be read (see PrefsStore::unreadable): values read
    // as absent then, and the file is not overwritten.
    bool unreadable() const;

    // Each returns whether the store persisted the change; the change is kept in memory either way.
    bool setText(const QString& key, const QString& value);
    bool setFlag(const QString& key, bool value);
    bool setInteger(const QString& key, std::int64_t value);
    bool setReal(const QString& key, double value);
    bool setTextList(const QString& key, const QStringList& value);
    bool remove(const QString& key);

    // Waits at most `bound` for the store to write the changes made so far; whether it did (a store that
    // writes at once always has). The application calls it as it quits.
    bool drainWrites(std::chrono::milliseconds bound);

    // Calls `listener` on this thread when a write of `key` fails after its change returned (a store that
    // writes on a worker could not say so in the change's answer), for as long as the returned handle is
    // kept.
    [[nodiscard]] std::shared_ptr<void> watchWriteFailures(const QString& key,
                                                           std::function<void()> listener);

private:
    using Entries = std::map<QString, PrefValue>;
    PrefsStore& store() const;
    Entries& entries() const;
    const PrefValue* find(const QString& key) const;
    bool set(const QString& key, PrefValue value);

    struct FailureWatch {
        QString key;
        std::weak_ptr<std::function<void()>> listener;
    };
    void listenToStore() const;
    void tellFailures(const QStringList& storeKeys);

    mutable std::shared_ptr<PrefsStore> store_;
    std::vector<FailureWatch> failureWatches_;
    mutable std::optional<Entries> entries_;
};

}  // namespace talemo::platform
