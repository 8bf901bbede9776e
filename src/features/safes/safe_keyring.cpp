#include "features/safes/safe_keyring.h"

#include <stdexcept>
#include <utility>
#include <vector>

#include "core/logging/app_logger.h"
#include "core/state/error_text.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_hub.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/conversations/data/message_bucket.h"
#include "features/conversations/data/sealed_text.h"
#include "features/conversations/outbox/outbox_files.h"
#include "features/safes/safe_key_store.h"
#include "features/safes/safe_media_platform.h"

namespace talemo::safes {
namespace {

const logging::Logger& log() {
    static const logging::Logger logger(QStringLiteral("safe"));
    return logger;
}

std::optional<QString> userOf(const accounts::AuthState& state) {
    if (!state.user) return std::nullopt;
    return state.user->id;
}

// The keyring that installed the message store's hooks (they are process-wide).
const SafeKeyring*& hookOwner() {
    static const SafeKeyring* owner = nullptr;
    return owner;
}

// A copy that shares its buffer with no other array.
QByteArray ownCopy(const QByteArray& bytes) {
    return QByteArray(bytes.constData(), bytes.size());
}

// Zeroes a key copy when its scope ends, however it ends (a return, a throw, the owner gone).
class KeyZeroedOnExit {
public:
    explicit KeyZeroedOnExit(QByteArray& key) : key_(key) {}
    ~KeyZeroedOnExit() { zeroBytes(key_); }
    KeyZeroedOnExit(const KeyZeroedOnExit&) = delete;
    KeyZeroedOnExit& operator=(const KeyZeroedOnExit&) = delete;

private:
    QByteArray& key_;
};

}  // namespace

QString safeUnreadableText() {
    return conversations::sealedUnreadableText();
}

bool isSafeUnreadableText(const QString& text) {
    return conversations::isSealedUnreadable(text);
}

const state::NotifierProvider<SafeKeyring> safeKeyringProvider("safeKeyringProvider");

const state::Provider<std::function<QStringList()>> safeKeyAccountsProvider(
    "safeKeyAccountsProvider", [](state::Ref& ref) -> std::function<QStringList()> {
        std::weak_ptr<accounts::AccountsHub> hub = ref.read(accounts::accountsHubProvider);
        return [hub] {
            QStringList ids;
            if (const auto live = hub.lock()) {
                for (const auto& account : live->state().list.accounts) ids << account.userId;
            }
            return ids;
        };
    });

SafeKeyring::~SafeKeyring() {
    if (hookOwner() == this) removeHooks();
    zeroAll();
}

void SafeKeyring::zeroAll() {
    cache_.clear();
    for (const SafeFileEntry& entry : std::as_const(files_)) zeroDropped(entry.file.key);
    files_.clear();
    // The state is gone by the time a disposal runs: its keys are the ones `held_` shares.
    for (const QByteArray& key : std::as_const(held_)) zeroDropped(key);
    held_.clear();
}

SafeKeys SafeKeyring::build() {
    // Open-with copies left by an earlier run (or account) go first.
    wipeSafeTempFiles();
    crypto_ = ref().read(safeCryptoProvider);
    ref().onDispose([this] {
        removeHooks();
        // The keys go with the keyring's build (an account's graph ends, the keyring is made anew).
        zeroAll();
    });
    ref().listen(accounts::authControllerProvider,
                 [this](const accounts::AuthState* previous, const accounts::AuthState& next) {
                     const std::optional<QString> before = previous ? userOf(*previous) : state().userId;
                     onAuth(before, userOf(next), next.lastSignOut.has_value());
                 });
    removeHooks();
    const std::optional<QString> user = userOf(ref().read(accounts::authControllerProvider));
    if (user) {
        const std::uint64_t epoch = ++epoch_;
        auto alive = aliveToken();
        state::scheduleMicrotask([this, alive, user, epoch] {
            if (alive) {
                const state::Owner owner(aliveToken());
                state::spawnFor(owner)(load(*user, epoch), QStringLiteral("safe.keys.load"));
            }
        });
    }
    return SafeKeys{user, {}, false};
}

void SafeKeyring::set(SafeKeys next) {
    QStringList removed;
    // The keys that leave the state (a safe locked, another user): zeroed once the state no longer holds
    // them. A key kept under its safe shares its buffer with the one in the next state and stays.
    std::vector<QByteArray> dropped;
    if (mounted()) {
        for (auto it = state().keys.begin(); it != state().keys.end(); ++it) {
            const auto kept = next.keys.constFind(it.key());
            if (kept == next.keys.constEnd()) removed << it.key();
            if (kept == next.keys.constEnd() ||
                !QByteArray(kept.value()).data_ptr().isSharedWith(QByteArray(it.value()).data_ptr()))
                dropped.push_back(it.value());
        }
    }
    held_ = next.keys;
    setState(std::move(next));
    for (const QByteArray& key : dropped) zeroDropped(key);
    if (!removed.isEmpty()) {
        std::shared_ptr<conversations::OutboxPreviews> previews;
        try {
            previews = ref().read(conversations::outboxPreviewsProvider);
        } catch (...) {
        }
        for (auto it = files_.begin(); it != files_.end();) {
            if (removed.contains(it->conversationId)) {
                if (previews) previews->dropById(it.key());
                zeroDropped(it->file.key);
                it = files_.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (sealer_ && !state().keys.isEmpty()) {
        installHooks();
    } else {
        removeHooks();
    }
}

void SafeKeyring::onAuth(const std::optional<QString>& previous, const std::optional<QString>& next,
                         bool withReason) {
    if (previous == next) return;
    ++epoch_;
    if (!next) {
        set(SafeKeys{});
        if (withReason && previous)
            state::spawnFor(aliveToken())(wipeUser(*previous), QStringLiteral("safe.keys.wipe"));
        return;
    }
    set(SafeKeys{next, {}, false});
    state::spawnFor(aliveToken())(load(*next, epoch_), QStringLiteral("safe.keys.load"));
}

QCoro::Task<> SafeKeyring::load(QString userId, std::uint64_t epoch) {
    QMap<QString, QByteArray> stored;
    try {
        auto store = ref().read(safeKeyStoreProvider);
        QStringList keep = ref().read(safeKeyAccountsProvider)();
        if (!keep.contains(userId)) keep << userId;
        auto pending = state::owned(aliveToken(), store->wipeExcept(keep));
        co_await pending;
        auto pending2 = state::owned(aliveToken(), store->load(userId));
        stored = co_await pending2;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        stored.clear();
        log().warning(QStringLiteral("safe.keys.load.failed: ") + state::errorText(std::current_exception()));
    }
    if (epoch != epoch_) co_return;
    if (!stored.isEmpty()) {
        try {
            ensureSealer();
        } catch (...) {
            log().warning(QStringLiteral("safe.keys.load.failed: ") +
                          state::errorText(std::current_exception()));
        }
    }
    // A safe opened while the store was read keeps the key it holds: no second copy of it is made.
    QMap<QString, QByteArray> keys = state().keys;
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        if (!keys.contains(it.key())) keys.insert(it.key(), ownCopy(it.value()));
    }
    for (auto& key : stored) zeroBytes(key);
    set(SafeKeys{userId, std::move(keys), true});
    log().info(QStringLiteral("safe.keys.loaded n=") + QString::number(stored.size()));
}

QCoro::Task<> SafeKeyring::wipeUser(QString userId) {
    try {
        auto store = ref().read(safeKeyStoreProvider);
        co_await store->removeUser(userId);
        log().info(QStringLiteral("safe.keys.wiped"));
    } catch (...) {
        log().warning(QStringLiteral("safe.keys.wipe.failed: ") + state::errorText(std::current_exception()));
    }
}

std::shared_ptr<const SafeSealer> SafeKeyring::ensureSealer() {
    if (!sealer_) sealer_ = crypto_->loaded();
    return sealer_;
}

QCoro::Task<bool> SafeKeyring::unlock(contracts::DmPayload safe, QString password, SafeKdfWanted wanted) {
    if (!safe.safe) co_return false;
    auto alive = aliveToken();
    const std::uint64_t epoch = epoch_;
    ensureSealer();
    const SafeKdf kdf = SafeKdf::fromWire(safe.safe->mem, safe.safe->ops, safe.safe->salt);
    auto crypto = crypto_;
    const SafeKdfWanted stillWanted = wanted;
    QByteArray key;
    try {
        key = co_await crypto->derive(std::move(password), kdf, std::move(wanted));
    } catch (const SafeKdfGivenUp&) {
        co_return false;  // given up before it ran
    }
    // A derivation that ran on after its unlock was closed opens nothing: the user gave it up.
    if (!alive || (stillWanted && !stillWanted->load())) {
        zeroBytes(key);
        co_return false;
    }
    const bool ok = crypto->verify(key, safe.safe->check);
    if (!ok || epoch != epoch_) {
        zeroBytes(key);
        co_return false;
    }
    // The safe opens as the key is published; keeping the key for the next start goes on behind it, so a
    // secret store that is slow to answer (or never does) cannot hold the unlock.
    state::spawnFor(aliveToken())(adopt(safe.conversationId, key), QStringLiteral("safe.keys.save"));
    zeroBytes(key);
    co_return true;
}

QCoro::Task<SafeNewVault> SafeKeyring::prepare(QString password) {
    ensureSealer();
    auto crypto = crypto_;
    co_return co_await crypto->newVault(std::move(password));
}

QCoro::Task<> SafeKeyring::adopt(QString conversationId, QByteArray key) {
    // This task's copy of the key goes once it has been kept (or could not be).
    const KeyZeroedOnExit zeroed(key);
    const std::optional<QString> user = state().userId;
    if (!user) co_return;
    if (key.size() != kSafeKeyBytes) throw std::invalid_argument("safe: a key must be 32 bytes");
    ensureSealer();
    SafeKeys next = state();
    // The state holds a copy of its own, zeroed when the key is dropped; the caller's and the store's
    // copies are theirs.
    next.keys.insert(conversationId, ownCopy(key));
    set(std::move(next));
    try {
        auto store = ref().read(safeKeyStoreProvider);
        co_await store->save(*user, conversationId, key);
    } catch (...) {
        log().warning(QStringLiteral("safe.keys.save.failed: ") + state::errorText(std::current_exception()));
    }
}

QCoro::Task<> SafeKeyring::forget(QString conversationId) {
    const std::optional<QString> user = state().userId;
    if (!user) co_return;
    if (state().keys.contains(conversationId)) {
        SafeKeys next = state();
        next.keys.remove(conversationId);
        set(std::move(next));
    }
    try {
        auto store = ref().read(safeKeyStoreProvider);
        co_await store->remove(*user, conversationId);
    } catch (...) {
        log().warning(QStringLiteral("safe.keys.remove.failed: ") +
                      state::errorText(std::current_exception()));
    }
}

// ---- reading

SafeReading SafeKeyring::open(const QByteArray& key, const QString& conversationId, const QString& content) {
    const auto text = sealer_->open(key, content, safeMessageAd(conversationId));
    if (!text) return SafeReading{safeUnreadableText(), {}};
    if (!isSafeFilesEnvelope(content)) return SafeReading{*text, {}};
    auto note = SafeNote::decode(*text);
    if (!note) return SafeReading{safeUnreadableText(), {}};
    for (const SafeNoteFile& file : note->files) files_.insert(file.id, SafeFileEntry{conversationId, file});
    return SafeReading{std::move(note->text), std::move(note->files)};
}

std::optional<SafeReading> SafeKeyring::read(const QString& conversationId, const QString& content) {
    const auto key = state().keys.find(conversationId);
    if (key == state().keys.end() || !sealer_) return std::nullopt;
    if (!isSafeEnvelope(content)) return std::nullopt;
    const QString cacheKey = conversationId + u' ' + content;
    if (const auto hit = cache_.constFind(cacheKey); hit != cache_.constEnd()) return *hit;
    SafeReading reading = open(key.value(), conversationId, content);
    if (cache_.size() >= kCacheLimit) cache_.clear();
    cache_.insert(cacheKey, reading);
    return reading;
}

void SafeKeyring::installHooks() {
    cache_.clear();
    hookOwner() = this;
    hooksInstalled_ = true;
    auto alive = aliveToken();
    conversations::sealedTextReader.set(
        [this, alive](const QString& conversationId, const QString& text) -> std::optional<QString> {
            if (!alive || !state().isOpen(conversationId)) return std::nullopt;
            const auto reading = read(conversationId, text);
            if (reading) return reading->text;
            // Text of an open safe that is no envelope never passes as its content.
            if (!text.isEmpty()) return safeUnreadableText();
            return std::nullopt;
        });
    conversations::sealedAttachmentReader.set(
        [this, alive](const QString& conversationId, const QString& text,
                      const json::List<contracts::AttachmentPayload>& attachments) {
            if (!alive || !state().isOpen(conversationId)) return attachments;
            const auto reading = read(conversationId, text);
            const std::vector<SafeNoteFile> none;
            const std::vector<SafeNoteFile>& files = reading ? reading->files : none;
            std::vector<contracts::AttachmentPayload> out;
            out.reserve(attachments.size());
            for (const auto& attachment : attachments) {
                if (attachment.sealed) {
                    out.push_back(sealedAttachmentView(attachment, files));
                } else {
                    // A file of an open safe that is not sealed did not come from a member's device.
                    contracts::AttachmentPayload withheld = attachment;
                    withheld.withheld = true;
                    out.push_back(std::move(withheld));
                }
            }
            return json::List<contracts::AttachmentPayload>(std::move(out));
        });
}

void SafeKeyring::removeHooks() {
    cache_.clear();
    if (!hooksInstalled_) return;
    hooksInstalled_ = false;
    if (hookOwner() != this) return;
    hookOwner() = nullptr;
    conversations::sealedTextReader.reset();
    conversations::sealedAttachmentReader.reset();
}

// ---- sealing

std::optional<QString> SafeKeyring::seal(const QString& conversationId, const QString& text,
                                         std::vector<SafeNoteFile> files) {
    const auto key = state().keys.find(conversationId);
    if (key == state().keys.end() || !sealer_) return std::nullopt;
    const QString ad = safeMessageAd(conversationId);
    if (files.empty()) return sealer_->seal(key.value(), text, ad, kSafeTextPrefix);
    QString envelope = sealer_->seal(key.value(), SafeNote{text, files}.encode(), ad, kSafeNotePrefix);
    if (envelope.size() > kEnvelopeLimit) {
        for (SafeNoteFile& file : files) file.preview.reset();
        envelope = sealer_->seal(key.value(), SafeNote{text, files}.encode(), ad, kSafeNotePrefix);
        if (envelope.size() > kEnvelopeLimit) throw SafeNoteTooLong();
    }
    for (const SafeNoteFile& file : files) files_.insert(file.id, SafeFileEntry{conversationId, file});
    return envelope;
}

std::vector<SafeNoteFile> SafeKeyring::filesFor(
    const QString& conversationId, const json::List<contracts::AttachmentPayload>& attachments) const {
    std::vector<SafeNoteFile> out;
    for (const auto& attachment : attachments) {
        const QString id = attachment.id ? QString(*attachment.id) : QString();
        const auto entry = files_.constFind(id);
        if (!attachment.id || entry == files_.constEnd() || !attachment.sealed ||
            entry->conversationId != conversationId)
            throw std::logic_error(("safe: file " + id + " has no description").toStdString());
        out.push_back(entry->file);
    }
    return out;
}

std::optional<SafeFileEntry> SafeKeyring::entryOf(const std::optional<QString>& attachmentId) const {
    if (!attachmentId) return std::nullopt;
    const auto entry = files_.constFind(*attachmentId);
    if (entry == files_.constEnd()) return std::nullopt;
    return *entry;
}

std::optional<SafeNoteFile> SafeKeyring::fileOf(const std::optional<QString>& attachmentId) const {
    const auto entry = entryOf(attachmentId);
    if (!entry) return std::nullopt;
    return entry->file;
}

contracts::AttachmentPayload SafeKeyring::shown(const contracts::AttachmentPayload& attachment) const {
    if (!attachment.sealed) return attachment;
    auto file = fileOf(attachment.id);
    if (!file) return attachment;
    return sealedAttachmentView(attachment, {std::move(*file)});
}

void SafeKeyring::enterFile(const QString& attachmentId, const QString& conversationId, SafeNoteFile file) {
    if (!state().keys.contains(conversationId)) return;
    // A copy of the keyring's own: zeroed when the safe locks, whoever else still holds theirs.
    file.key = ownCopy(file.key);
    files_.insert(attachmentId, SafeFileEntry{conversationId, std::move(file)});
}

}  // namespace talemo::safes
