#pragma once

// The direct chats of the signed-in account, its notes-to-self chats among them (they are rows of the same
// list, in its order, and share its pins' kinds): filled by the first load or a reload of "dms", kept current
// from the message, read, pin, settings and notes-to-self events, and changed by the operations below (most
// of them optimistic, restored on failure through `state::withRollback`). The list never holds a safe: a
// loaded list hands its safes to the safes' notifier.

#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "core/contracts/message.gen.h"
#include "core/contracts/social.gen.h"
#include "core/json/json_fwd.h"
#include "core/json/list.h"
#include "core/state/notifier.h"

namespace talemo::net {
class GatewayFeature;
}  // namespace talemo::net

namespace talemo::safes {
class DeletingConversations;
}  // namespace talemo::safes

namespace talemo::friends {

struct DirectChatsState {
    json::List<contracts::DmPayload> dms = {};  // direct chats, notes-to-self chats included; never a safe
    int dmsLoads = 0;                           // direct-chat lists taken so far (snapshot or "dms:list")
    bool operator==(const DirectChatsState&) const = default;

    bool hasDm(const QString& id) const;
};

// Whether the conversation is a safe (kind "safe").
bool isVault(const contracts::DmPayload& dm);
// The direct chats and the safes of a list, each in the given order; with no safe the list itself.
std::pair<json::List<contracts::DmPayload>, json::List<contracts::DmPayload>> splitVaults(
    const json::List<contracts::DmPayload>& list);

// Where each chat sits in a list of chats, kept from one list to the next while rows are only replaced in
// place (a new preview), so that finding one chat among thousands is a look-up rather than a walk.
class DmPlaces {
public:
    // The first place of the chat in `list`; none when absent.
    std::optional<std::size_t> find(const json::List<contracts::DmPayload>& list, const QString& id);
    // Whether each chat of the last list looked at appears once.
    bool unique() const { return unique_; }

private:
    void sync(const json::List<contracts::DmPayload>& list);

    json::List<contracts::DmPayload> list_;
    QHash<QString, std::size_t> at_;
    bool unique_ = true;
};

class DirectChatsController : public state::Notifier<DirectChatsState> {
public:
    DirectChatsController();
    ~DirectChatsController() override;

    DirectChatsState build() override;

    // ---- loads
    // Loads the list (its safes go to the safes' notifier); a failure is logged and answered false.
    QCoro::Task<bool> load();
    // Reloads the list; a failure is logged, never thrown.
    QCoro::Task<> refreshDms();
    // The chats of the ready snapshot (or a test's list), safes already split off.
    void replace(json::List<contracts::DmPayload> dms, bool countLoad);

    // ---- the direct-chat list
    // The listed chat at once, else after one reload (shared by concurrent calls for one conversation).
    QCoro::Task<std::optional<contracts::DmPayload>> ensureDmListed(QString conversationId);
    QCoro::Task<contracts::DmPayload> startDm(QString userId);
    QCoro::Task<> setManualUnread(QString conversationId, bool unread);
    QCoro::Task<> setArchived(QString conversationId, bool archived);
    QCoro::Task<> deleteDm(QString conversationId, bool forBoth);
    // The preview after an own message the outbox stored.
    void noteOwnMessage(const contracts::MessagePayload& message);
    // The preview after the last message of the open chat changed: `last` is the message now last, or none.
    void rollbackDmPreview(const QString& conversationId,
                           const std::optional<contracts::MessagePayload>& last);

    // ---- pins of direct chats and of notes-to-self chats
    QStringList pinnedOrder() const;
    QStringList selfPinnedOrder() const;
    QCoro::Task<> setPins(QStringList ordered);
    QCoro::Task<> setSelfPins(QStringList ordered);
    QCoro::Task<> pin(QString conversationId);
    QCoro::Task<> unpin(QString conversationId);
    QCoro::Task<> pinSelf(QString conversationId);
    QCoro::Task<> unpinSelf(QString conversationId);

    // ---- notes-to-self chats
    QCoro::Task<contracts::DmPayload> createSelfChat(QString title);
    QCoro::Task<> renameSelfChat(QString conversationId, QString title);
    QCoro::Task<> deleteSelfChat(QString conversationId);

private:
    enum class PinKind { others, self };

    std::optional<QString> selfId() const;
    // The conversations being deleted, shared with the safes.
    safes::DeletingConversations& deletes() const;
    bool isSelf(const contracts::DmPayload& dm) const;
    void setDms(json::List<contracts::DmPayload> dms);

    // Events.
    void onUserUpdated(const Json& payload);
    void onPresence(const Json& payload);
    void onMessageNew(const Json& payload);
    void onMessageEdited(const Json& payload);
    void onMessageDeleted(const Json& payload);
    void onNotification(const Json& payload);
    void onDmRead(const Json& payload);
    void onPins(const Json& payload, PinKind kind);

    // Helpers.
    std::optional<contracts::DmPayload> findDm(const QString& id) const;
    void replaceDm(const contracts::DmPayload& dm);
    void upsertSelfChat(const contracts::DmPayload& dm);
    void dropSelfChat(const QString& id);
    void forget(const QString& id, bool gone);
    // Takes the chat out of the list for a delete (marked as being deleted); answers the undo that puts it
    // back at its place.
    std::function<void()> takeOut(const QString& id);
    // After a refused delete: the chat back at its place, unless it came back meanwhile.
    void restore(const QString& id, const std::optional<contracts::DmPayload>& removed,
                 std::optional<std::size_t> at);
    void noteLastMessage(const QString& id, const json::List<contracts::AttachmentPayload>& attachments,
                         const std::optional<QString>& authorId, const std::optional<QString>& content,
                         const std::optional<QString>& createdAt, bool sticker, const QString& messageId,
                         std::int64_t kind);
    void applySettings(const contracts::DmSettingsPayload& settings);
    void applyPins(const QStringList& ordered, PinKind kind);
    QStringList pinnedOf(PinKind kind) const;
    QCoro::Task<> savePins(QStringList ordered, PinKind kind);
    QCoro::Task<> settingsCall(QString conversationId,
                               std::function<contracts::DmPayload(contracts::DmPayload)> patch,
                               std::function<QCoro::Task<contracts::DmSettingsPayload>()> request);
    void refreshTails();

    std::unique_ptr<net::GatewayFeature> gateway_;
    std::map<QString, QFuture<std::optional<contracts::DmPayload>>> ensuring_;
    std::map<QString, QString> hiddenBefore_;
    mutable DmPlaces places_;
    bool tailsInFlight_ = false;
    bool tailsAgain_ = false;
};

extern const state::NotifierProvider<DirectChatsController> directChatsProvider;

}  // namespace talemo::friends
