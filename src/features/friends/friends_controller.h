#pragma once

// The social lists of the signed-in account: friends, friend requests, direct chats (notes-to-self chats
// among them) and safes. Filled from the ready snapshot or by loading them, kept current from pushed
// events, and changed by the operations below (most of them optimistic, restored on failure).

#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/message.gen.h"
#include "core/contracts/social.gen.h"
#include "core/contracts/user.gen.h"
#include "core/json/json_fwd.h"
#include "core/json/list.h"
#include "core/state/notifier.h"

namespace talemo::net {
class GatewayFeature;
}  // namespace talemo::net

namespace talemo::contracts {
struct ReadySnapshot;
}  // namespace talemo::contracts

namespace talemo::safes {
struct SafeNewVault;
}  // namespace talemo::safes

namespace talemo::friends {

enum class FriendRelation { none, friend_, outgoing, incoming };
QString friendRelationName(FriendRelation relation);

struct FriendsState {
    json::List<contracts::UserPayload> friends = {};
    json::List<contracts::PendingRequestPayload> pending = {};  // requests in either direction
    json::List<contracts::DmPayload> dms = {};    // direct chats, notes-to-self chats included; never a safe
    json::List<contracts::DmPayload> safes = {};  // the conversations of kind "safe"
    int dmsLoads = 0;                             // direct-chat lists taken so far (snapshot or "dms:list")
    bool loading = false;                         // a full load is running

    // Lists compare by value; the blocks a changed list shares with the one it came from are not looked
    // into, so a state after one replaced row of 5,000 compares in a few steps.
    bool operator==(const FriendsState&) const = default;
    // Replaces the row at `index`, sharing every other block of the list.
    void replaceDmAt(std::size_t index, contracts::DmPayload dm);

    bool hasDm(const QString& id) const;
    FriendRelation relationTo(const QString& otherId, const QString& ownId) const;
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

class FriendsController : public state::Notifier<FriendsState> {
public:
    FriendsController();
    ~FriendsController() override;

    FriendsState build() override;

    // ---- loads
    // Reloads the direct-chat list; a failure is logged, never thrown.
    QCoro::Task<> refreshDms();

    // ---- friends and requests
    QCoro::Task<> sendFriendRequest(QString tag);
    QCoro::Task<> cancelFriendRequest(QString userId);
    // The reloads that follow log their own failures; the accept still counts as done.
    QCoro::Task<> acceptFriend(QString userId);
    QCoro::Task<> removeFriend(QString userId);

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

    // ---- pins of direct chats, of notes-to-self chats and of safes
    QStringList pinnedOrder() const;
    QStringList selfPinnedOrder() const;
    QStringList safePinnedOrder() const;
    QCoro::Task<> setPins(QStringList ordered);
    QCoro::Task<> setSelfPins(QStringList ordered);
    QCoro::Task<> setSafePins(QStringList ordered);
    QCoro::Task<> pin(QString conversationId);
    QCoro::Task<> unpin(QString conversationId);
    QCoro::Task<> pinSelf(QString conversationId);
    QCoro::Task<> unpinSelf(QString conversationId);
    QCoro::Task<> pinSafe(QString conversationId);
    QCoro::Task<> unpinSafe(QString conversationId);

    // ---- notes-to-self chats
    QCoro::Task<contracts::DmPayload> createSelfChat(QString title);
    QCoro::Task<> renameSelfChat(QString conversationId, QString title);
    QCoro::Task<> deleteSelfChat(QString conversationId);

    // ---- safes
    QCoro::Task<contracts::DmPayload> createSafe(QString title, safes::SafeNewVault vault);
    QCoro::Task<> deleteSafe(QString conversationId);

private:
    enum class PinKind { others, self, safes };

    std::optional<QString> selfId() const;
    bool isSelf(const contracts::DmPayload& dm) const;
    void update(const std::function<void(FriendsState&)>& change);

    void hydrate(const contracts::ReadySnapshot& snapshot);
    void runBootstrap();
    static QCoro::Task<bool> attemptLoadAll(FriendsController* self, state::AliveToken alive);
    QCoro::Task<bool> loadAll();
    QCoro::Task<bool> loadFriends();
    QCoro::Task<bool> loadPending();
    QCoro::Task<bool> loadDms();
    void startLoad(QCoro::Task<bool> task, const char* what);

    // Events.
    void onFriendAccepted(const Json& payload);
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
    void removePendingWith(const QString& userId);
    void upsertSelfChat(const contracts::DmPayload& dm);
    void upsertSafe(const contracts::DmPayload& dm);
    void dropSelfChat(const QString& id);
    void forgetSafe(const QString& id);
    void forget(const QString& id, bool gone);
    // After a refused delete: the chat (or safe) back at its place, unless it came back meanwhile.
    void restore(const QString& id, const std::optional<contracts::DmPayload>& removed,
                 std::optional<std::size_t> at, bool safe);
    bool noteVaultActivity(const QString& id, const std::optional<QString>& createdAt,
                           const QString& messageId);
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
    QSet<QString> deleting_;
    mutable DmPlaces places_;
    bool tailsInFlight_ = false;
    bool tailsAgain_ = false;
};

extern const state::NotifierProvider<FriendsController> friendsControllerProvider;

}  // namespace talemo::friends
