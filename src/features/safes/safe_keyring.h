#pragma once

// The keys of the open safes on this device, for the signed-in user of the graph. Loads the stored keys at
// every sign-in, turns a password into a key and proves it against the safe's check value, adopts and
// forgets keys, seals outgoing safe messages and opens incoming ones for display through the message
// store's two reader hooks, and keeps the table of sealed files learnt from notes. A safe is open exactly
// while its conversation id is a key of `SafeKeys::keys`.

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/message.gen.h"
#include "core/contracts/social.gen.h"
#include "core/json/list.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"
#include "features/safes/safe_crypto.h"
#include "features/safes/safe_note.h"

namespace talemo::safes {

struct SafeKeys {
    std::optional<QString> userId{};
    QMap<QString, QByteArray> keys{};  // conversation id -> 32-byte safe key
    bool loaded = false;               // the stored keys of this user were read (or reading them failed)
    bool isOpen(const QString& conversationId) const { return keys.contains(conversationId); }
    bool operator==(const SafeKeys&) const = default;
};

struct SafeFileEntry {
    QString conversationId{};
    SafeNoteFile file{};
};

// An opened safe message.
struct SafeReading {
    QString text{};
    std::vector<SafeNoteFile> files{};
};

// The text shown for a message of an open safe that does not open: NUL, then "talemo:safe:unreadable".
QString safeUnreadableText();
bool isSafeUnreadableText(const QString& text);

class SafeKeyring : public state::Notifier<SafeKeys> {
public:
    static constexpr qsizetype kEnvelopeLimit = 48000;
    static constexpr qsizetype kCacheLimit = 512;

    SafeKeyring() = default;
    ~SafeKeyring() override;
    SafeKeys build() override;

    // True when the password opens the safe (its key is adopted then). Throws for a record whose salt or
    // costs cannot be used (SafeKdfCostsRefused for costs outside the bounds), and SafeKdfGivenUp when
    // `wanted` turned false before the derivation started.
    QCoro::Task<bool> unlock(contracts::DmPayload safe, QString password, SafeKdfWanted wanted = {});
    // The key material of a new safe.
    QCoro::Task<SafeNewVault> prepare(QString password);
    QCoro::Task<> adopt(QString conversationId, QByteArray key);
    QCoro::Task<> forget(QString conversationId);

    // The envelope of an outgoing message; nothing for a closed safe. Throws SafeNoteTooLong.
    std::optional<QString> seal(const QString& conversationId, const QString& text,
                                std::vector<SafeNoteFile> files = {});
    // The note files of an outgoing message's attachments; throws std::logic_error for one that is not a
    // sealed upload of this safe.
    std::vector<SafeNoteFile> filesFor(const QString& conversationId,
                                       const json::List<contracts::AttachmentPayload>& attachments) const;
    std::optional<SafeFileEntry> entryOf(const std::optional<QString>& attachmentId) const;
    std::optional<SafeNoteFile> fileOf(const std::optional<QString>& attachmentId) const;
    // A sealed attachment as its description here tells it (real name, type, size, dimensions); the
    // server's record when no description is known.
    contracts::AttachmentPayload shown(const contracts::AttachmentPayload& attachment) const;
    // A sealed upload of an open safe (the composer, after each upload). Ignored for a closed safe.
    void enterFile(const QString& attachmentId, const QString& conversationId, SafeNoteFile file);
    // The opened message, nothing for a closed safe or a content that is no envelope.
    std::optional<SafeReading> read(const QString& conversationId, const QString& content);
    std::shared_ptr<const SafeSealer> ensureSealer();
    std::size_t cachedReadings() const { return cache_.size(); }

private:
    void set(SafeKeys next);
    // Zeroes every key and file key held, and forgets the files and readings.
    void zeroAll();
    void onAuth(const std::optional<QString>& previous, const std::optional<QString>& next, bool withReason);
    QCoro::Task<> load(QString userId, std::uint64_t epoch);
    QCoro::Task<> wipeUser(QString userId);
    void installHooks();
    void removeHooks();
    SafeReading open(const QByteArray& key, const QString& conversationId, const QString& content);

    std::uint64_t epoch_ = 0;
    std::shared_ptr<SafeCrypto> crypto_;
    std::shared_ptr<const SafeSealer> sealer_;
    QHash<QString, SafeFileEntry> files_;
    QHash<QString, SafeReading> cache_;
    // The state's keys, sharing their bytes, for the zeroing at disposal (when the state is gone).
    QMap<QString, QByteArray> held_;
    bool hooksInstalled_ = false;
};

extern const state::NotifierProvider<SafeKeyring> safeKeyringProvider;

// The user ids whose stored safe keys a sign-in keeps beside its own (the accounts of the profile).
extern const state::Provider<std::function<QStringList()>> safeKeyAccountsProvider;

}  // namespace talemo::safes
