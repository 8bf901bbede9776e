#pragma once

// What the user left in a conversation's composer, kept per signed-in account: in memory for the screens,
// and in the preferences under "classic.composerDrafts.v2.<user id>" (at most 200, the oldest dropped), so
// drafts survive closing the conversation, switching accounts and restarting. Drafts of safes never reach
// the device. A stored record that could not be read is never overwritten: the drafts stay in memory and
// the read is tried again.

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/contracts/message.gen.h"
#include "core/json/list.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"

namespace talemo::state {
class ClockTimer;
}  // namespace talemo::state

namespace talemo::conversations {

// One composer's draft: text ("t"), uploaded attachments ("a"), queued local files ("f", each the JSON text
// of its outbox file object) and an optional key ("k").
struct ComposerDraft {
    QString text;
    json::List<contracts::AttachmentPayload> attachments = {};
    QStringList files = {};
    std::optional<QString> key = std::nullopt;

    // Blank text and nothing attached.
    bool empty() const;
    bool operator==(const ComposerDraft&) const = default;
};

// The stored record's key of an account.
QString composerDraftsKeyFor(const QString& userId);

// Where the drafts are stored: one text per key.
class ComposerDraftStore {
public:
    virtual ~ComposerDraftStore() = default;
    // None when nothing is stored; throws when the stored values could not be read.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
};

// The store on the process-wide preferences.
extern const state::Provider<std::shared_ptr<ComposerDraftStore>> composerDraftStoreProvider;

// How long a failed read waits before it is tried again.
inline constexpr std::chrono::milliseconds composerDraftsReadRetry{2000};

class ComposerDrafts : public state::Notifier<std::map<QString, ComposerDraft>> {
public:
    ComposerDrafts();
    ~ComposerDrafts() override;

    std::map<QString, ComposerDraft> build() override;

    // The draft left by a closing composer: handed to the next one and stored.
    void save(const QString& conversationId, const ComposerDraft& draft);
    // Stores the draft of an open composer without handing it over.
    void stash(const QString& conversationId, const ComposerDraft& draft);
    // The stored draft of a conversation.
    std::optional<ComposerDraft> onDevice(const QString& conversationId) const;
    // The composer took the handed-over draft back.
    void reopen(const QString& conversationId);
    // The conversation is gone: its draft goes and later ones are ignored.
    void forget(const QString& conversationId);
    // The safes: their drafts stay in memory only.
    void keepOffDevice(const QSet<QString>& conversationIds);
    void lockOut(const QString& conversationId);
    void letIn(const QString& conversationId);

    bool isLoaded() const { return loaded_; }
    // The stored record could not be read; nothing is written until a read succeeds.
    bool readFailed() const { return readFailed_; }

private:
    enum class Inherited { undecided, handOver, settled };

    void follow(const std::optional<QString>& userId, bool resolved, bool explicitSignOut);
    void load();
    static QCoro::Task<> hydrate(ComposerDrafts* self, state::AliveToken alive, QString userId,
                                 int generation);
    void putDevice(const QString& conversationId, const ComposerDraft& draft);
    void persist();
    void enqueue(std::function<QCoro::Task<>()> action);
    void dropInherited();
    void retryLater();

    std::vector<std::pair<QString, ComposerDraft>> device_;
    // When each draft of `device_` was put there (ms since epoch; 0: stored by a client that did not tell).
    std::map<QString, std::int64_t> deviceAt_;
    QSet<QString> touchedBeforeLoad_;
    QSet<QString> forgotten_;
    QSet<QString> offDevice_;
    QSet<QString> lockedOut_;
    bool loaded_ = false;
    bool readFailed_ = false;
    std::optional<QString> userId_;
    Inherited inherited_ = Inherited::undecided;
    int generation_ = 0;
    struct WriteChain;
    std::shared_ptr<WriteChain> writes_;
    std::unique_ptr<state::ClockTimer> retry_;
    std::function<void()> stopFollowing_;
};

extern const state::NotifierProvider<ComposerDrafts> composerDraftsProvider;

// Removes an account's stored drafts (the account's data is wiped from the device).
QCoro::Task<> removeAccountDrafts(std::shared_ptr<ComposerDraftStore> store, QString userId);

}  // namespace talemo::conversations
