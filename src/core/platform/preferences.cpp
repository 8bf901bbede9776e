#include "core/platform/preferences.h"

#include <utility>
#include <vector>

#include "core/platform/app_paths.h"
#include "core/platform/queued_prefs_store.h"

namespace talemo::platform {

Preferences::Preferences(std::shared_ptr<PrefsStore> store) : store_(std::move(store)) {
    if (store_) listenToStore();
}

Preferences::~Preferences() {
    if (store_) store_->setWriteFailureListener({});
}

Preferences& Preferences::instance() {
    // Never destroyed: stores may still be used while static objects are torn down.
    static Preferences* front = new Preferences;
    return *front;
}

void Preferences::useStore(std::shared_ptr<PrefsStore> store) {
    if (store_) store_->setWriteFailureListener({});
    store_ = std::move(store);
    entries_.reset();
    if (store_) listenToStore();
}

void Preferences::listenToStore() const {
    auto* self = const_cast<Preferences*>(this);
    store_->setWriteFailureListener([self](const QStringList& keys) { self->tellFailures(keys); });
}

void Preferences::tellFailures(const QStringList& storeKeys) {
    const QString prefix = QString::fromLatin1(prefsKeyPrefix);
    std::vector<std::shared_ptr<std::function<void()>>> due;
    std::erase_if(failureWatches_, [](const FailureWatch& w) { return w.listener.expired(); });
    for (const FailureWatch& watch : failureWatches_) {
        if (!storeKeys.contains(prefix + watch.key)) continue;
        if (auto listener = watch.listener.lock()) due.push_back(std::move(listener));
    }
    // Copies held: a listener may drop its own handle or add another watch.
    for (const auto& listener : due) (*listener)();
}

std::shared_ptr<void> Preferences::watchWriteFailures(const QString& key, std::function<void()> listener) {
    auto held = std::make_shared<std::function<void()>>(std::move(listener));
    failureWatches_.push_back({key, held});
    return held;
}

PrefsStore& Preferences::store() const {
    if (!store_) {
        store_ = std::make_shared<QueuedPrefsStore>(
            std::make_shared<PrefsFileStore>(livePrefsFilePath(AppPaths::applicationFolder())));
        listenToStore();
    }
    return *store_;
}

Preferences::Entries& Preferences::entries() const {
    if (!entries_) {
        Entries loaded;
        const QString prefix = QString::fromLatin1(prefsKeyPrefix);
        for (auto& [key, value] : store().readAll()) {
            if (key.startsWith(prefix)) loaded.insert_or_assign(key.mid(prefix.size()), std::move(value));
        }
        entries_ = std::move(loaded);
    }
    return *entries_;
}

const PrefValue* Preferences::find(const QString& key) const {
    const Entries& all = entries();
    const auto it = all.find(key);
    return it == all.end() ? nullptr : &it->second;
}

std::optional<QString> Preferences::text(const QString& key) const {
    const PrefValue* value = find(key);
    if (const auto* text = value ? std::get_if<QString>(value) : nullptr) return *text;
    return std::nullopt;
}

std::optional<bool> Preferences::flag(const QString& key) const {
    const PrefValue* value = find(key);
    if (const auto* flag = value ? std::get_if<bool>(value) : nullptr) return *flag;
    return std::nullopt;
}

std::optional<std::int64_t> Preferences::integer(const QString& key) const {
    const PrefValue* value = find(key);
    if (const auto* n = value ? std::get_if<std::int64_t>(value) : nullptr) return *n;
    return std::nullopt;
}

std::optional<double> Preferences::real(const QString& key) const {
    const PrefValue* value = find(key);
    if (!value) return std::nullopt;
    if (const auto* x = std::get_if<double>(value)) return *x;
    if (const auto* n = std::get_if<std::int64_t>(value)) return static_cast<double>(*n);
    return std::nullopt;
}

std::optional<QStringList> Preferences::textList(const QString& key) const {
    const PrefValue* value = find(key);
    if (const auto* texts = value ? std::get_if<QStringList>(value) : nullptr) return *texts;
    return std::nullopt;
}

QStringList Preferences::keys() const {
    QStringList out;
    for (const auto& entry : entries()) out.push_back(entry.first);
    return out;
}

bool Preferences::unreadable() const {
    entries();
    return store().unreadable();
}

bool Preferences::set(const QString& key, PrefValue value) {
    entries().insert_or_assign(key, value);
    return store().set(QString::fromLatin1(prefsKeyPrefix) + key, value);
}

bool Preferences::setText(const QString& key, const QString& value) {
    return set(key, value);
}
bool Preferences::setFlag(const QString& key, bool value) {
    return set(key, value);
}
bool Preferences::setInteger(const QString& key, std::int64_t value) {
    return set(key, value);
}
bool Preferences::setReal(const QString& key, double value) {
    return set(key, value);
}
bool Preferences::setTextList(const QString& key, const QStringList& value) {
    return set(key, value);
}

bool Preferences::remove(const QString& key) {
    entries().erase(key);
    return store().remove(QString::fromLatin1(prefsKeyPrefix) + key);
}

bool Preferences::drainWrites(std::chrono::milliseconds bound) {
    return !store_ || store_->drain(bound);
}

}  // namespace talemo::platform
