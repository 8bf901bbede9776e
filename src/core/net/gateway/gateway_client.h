#pragma once

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/json/json_fwd.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/state/alive_token.h"
#include "core/net/gateway/gateway_results.h"

namespace talemo::state {
class Clock;
class ClockTimer;
}  // namespace talemo::state

namespace talemo::net::socketio {
class SocketIoSocket;
}

namespace talemo::net {

class TokenSource;
class NetworkWatch;
class ReconnectPolicy;
class WakeWatch;
struct NetworkChange;

// The per-area operation clients the gateway client hands out (each declared in its own header).
class NotificationOps;
class StickerOps;
class AiOps;
class VoiceOps;
class CallRoomOps;
class GifOps;
class ControlOps;
class ControlCardOps;
class ScenarioOps;
class MachineOps;
class WorkshopOps;
class WebhookOps;

// How a GatewayClient is made.
struct GatewayClientOptions {
    bool active = true;                          // the account is in the foreground
    QString logTag = QStringLiteral("socket");  // first word of every log line
    state::Clock* clock = nullptr;               // systemClock() when null
    NetworkWatch* networkWatch = nullptr;        // NetworkWatch::instance() when null
};

// What an acknowledged call may ask for beyond its operation, parser and payload.
template <typename T>
struct GatewayAckOptions {
    std::optional<std::chrono::milliseconds> timeout = std::nullopt;  // 20 s when none
    bool failFast = false;                             // fail at once when the socket is not connected
    bool failOnDisconnect = false;                     // fail as soon as the socket drops or is torn down
    std::function<void()> onEmitted = nullptr;
    std::function<void(const T&)> onLateAck = nullptr;  // gets the parsed value of an acknowledgement that came late
};

// The realtime link of one signed-in account to the gateway: one Socket.IO socket at a time, dialled and
// supervised by the client itself (the socket's own reconnection is off). It carries acknowledged
// operations, delivers pushed events to subscribers whose subscriptions survive socket rebuilds, and
// reconnects with its own back-off, probes, wake and network nudges.
//
// A change notifier: listeners hear every change of the connection state. Everything runs on the UI
// thread.
class GatewayClient {
public:
    using Millis = std::chrono::milliseconds;
    using EventHandler = std::function<void(const Json& payload)>;
    using Listener = std::function<void()>;
    using ListenerId = std::uint64_t;

    using Options = GatewayClientOptions;
    template <typename T>
    using AckOptions = GatewayAckOptions<T>;

    explicit GatewayClient(std::shared_ptr<TokenSource> rest, Options options = {});
    ~GatewayClient();
    GatewayClient(const GatewayClient&) = delete;
    GatewayClient& operator=(const GatewayClient&) = delete;

    // ---- connection
    // Makes a new socket carrying `accessToken` in its handshake and dials it.
    void connect(const QString& accessToken);
    // Ends the connection for good; the client is no longer wanted.
    void disconnect();
    // Called when the owner goes away: stops everything, settles every pending call, cancels every timer.
    // Sends no notification. The destructor disposes a client that was not disposed yet.
    void dispose();

    bool connected() const { return connected_; }
    bool wanted() const { return wanted_; }
    bool ready() const { return ready_; }
    bool everConnected() const { return everConnected_; }
    bool halted() const { return halted_; }
    bool disposed() const { return disposed_; }
    const QSet<QString>& features() const { return features_; }
    bool active() const { return active_; }
    const QString& logTag() const { return logTag_; }

    // Called with a reason when the gateway ends the account's session; assigned by the account's owner.
    std::function<void(const QString& reason)> onSessionLost;

    // ---- change notifier
    ListenerId addListener(Listener listener);
    void removeListener(ListenerId id);

    // ---- supervisor
    // Asks for a probe when connected, or for an immediate fresh dial when not.
    void nudge(const QString& reason);
    // The account moved to the foreground (true) or the background.
    void setActive(bool value);

    // ---- pushed events
    // Subscribes `handler` to `event` on the current socket and every later one; returns a function that
    // removes exactly this subscription. Subscriptions given the same `key` count as the same handler:
    // `off` with that key removes one of them. A handler that throws is logged; the others still run.
    std::function<void()> on(const QString& event, EventHandler handler, const void* key = nullptr);
    // Removes one subscription of `event` made with `key`.
    void off(const QString& event, const void* key);

    // ---- operations owned by the connection
    // "bootstrap:ready": the ready snapshot.
    QCoro::Task<contracts::ReadySnapshot> bootstrapReady();
    // "push:register": registers a push token; the optional keys are sent only when given.
    QCoro::Task<> registerPush(QString provider, QString token, QString platform,
                               std::optional<QString> apnsEnv = std::nullopt,
                               std::optional<QStringList> accounts = std::nullopt,
                               std::optional<QString> appVersion = std::nullopt);

    // ---- messages and conversations (gateway_ops_messages.cpp)
    struct SendMessageOptions {
        QString clientId;  // the outbox's id of the message, echoed in the stored message
        std::optional<json::List<contracts::AttachmentPayload>> attachments = std::nullopt;
        std::optional<QString> replyTo = std::nullopt;
        std::optional<QString> stickerId = std::nullopt;
        std::optional<QString> color = std::nullopt;
        std::optional<QString> aiSource = std::nullopt;
        std::function<void()> onEmitted = nullptr;
        std::function<void(const contracts::MessagePayload&)> onLateAck = nullptr;
    };
    // Fails at once without a connection and as soon as the socket drops; 10 s time-out.
    QCoro::Task<contracts::MessagePayload> sendMessage(QString conversationId, QString content,
                                                       SendMessageOptions options);
    QCoro::Task<contracts::MessagePayload> editMessage(
        QString messageId, QString content,
        std::optional<json::List<contracts::AttachmentPayload>> attachments = std::nullopt,
        std::optional<QString> color = std::nullopt, std::optional<QString> conversationId = std::nullopt);
    QCoro::Task<DeletedMessage> deleteMessage(QString messageId, std::optional<QString> conversationId);
    QCoro::Task<contracts::MessageForwardResultPayload> forwardMessages(
        QString fromConversationId, QStringList messageIds, QStringList toConversationIds, bool hideSender,
        std::optional<QString> comment, QString clientId);
    // The pinned state the server stored.
    QCoro::Task<bool> setMessagePinned(QString conversationId, QString messageId, bool pinned);
    QCoro::Task<> markListened(QString conversationId, QString messageId);
    QCoro::Task<contracts::MessagePayload> suppressMessageEmbeds(QString messageId,
                                                                 std::optional<QString> conversationId);
    QCoro::Task<std::vector<contracts::MessagePayload>> listPinnedMessages(QString conversationId);
    QCoro::Task<std::vector<contracts::MessagePayload>> getHistory(QString conversationId, std::int64_t limit,
                                                                   std::optional<QString> before = std::nullopt);
    QCoro::Task<HistoryWithSeq> getHistoryWithSeq(QString conversationId);
    QCoro::Task<std::vector<contracts::MessagePayload>> syncMessages(QString conversationId, QString after,
                                                                     std::int64_t limit);
    QCoro::Task<contracts::MessagesChangesPayload> getChanges(QString conversationId, std::int64_t sinceSeq);
    QCoro::Task<std::vector<contracts::MessagePayload>> searchMessages(
        QString conversationId, QString query, std::optional<QString> before = std::nullopt,
        std::optional<std::int64_t> limit = std::nullopt);
    QCoro::Task<contracts::ConversationMediaPagePayload> conversationMedia(
        QString conversationId, std::optional<QString> before = std::nullopt,
        std::optional<std::int64_t> limit = std::nullopt);
    QCoro::Task<contracts::ConversationLocationPayload> locateConversation(QString conversationId);
    // Acknowledged (5 s) on servers that announce "joinAck", a plain emit otherwise; never fails.
    QCoro::Task<> enterConversation(QString conversationId);
    void joinConversation(const QString& conversationId);

    // ---- reactions, read state, mutes, typing, attachment links (gateway_ops_messages.cpp)
    QCoro::Task<contracts::ReactionSummaryPayload> reactToMessage(QString messageId, QString emoji,
                                                                  std::optional<QString> conversationId);
    QCoro::Task<contracts::ReactionSummaryPayload> unreactToMessage(QString messageId, QString emoji,
                                                                    std::optional<QString> conversationId);
    QCoro::Task<std::vector<contracts::ReactionUserPayload>> listReactionUsers(QString messageId, QString emoji,
                                                                               std::optional<QString> conversationId);
    QCoro::Task<QStringList> myReactions(QString conversationId, QString messageId);
    // The emojis removed.
    QCoro::Task<QStringList> removeUserReactions(QString conversationId, QString messageId, QString userId);
    QCoro::Task<UnreadReactions> unreadReactions(QString conversationId);
    QCoro::Task<std::int64_t> readReactions(QString conversationId, bool all, QStringList messageIds);
    QCoro::Task<contracts::ReadStatePayload> ackRead(QString conversationId, QString lastReadId);
    QCoro::Task<contracts::ReadStatePayload> getReadState(QString conversationId);
    QCoro::Task<std::vector<contracts::ReadStatePayload>> listReadStates();
    // `mutedUntil`: ISO-8601 UTC end of the mute; none for a mute without end.
    QCoro::Task<contracts::MutePayload> setMute(contracts::MuteSourceType sourceType, QString sourceId,
                                                std::optional<QString> mutedUntil);
    QCoro::Task<> clearMute(contracts::MuteSourceType sourceType, QString sourceId);
    QCoro::Task<std::vector<contracts::MutePayload>> listMutes();
    // Plain emits; none means text.
    void startTyping(const QString& conversationId, std::optional<contracts::TypingKind> kind = std::nullopt);
    void stopTyping(const QString& conversationId);
    // Fresh links, position by position; none where the server gave no text.
    QCoro::Task<std::vector<std::optional<QString>>> refreshAttachmentUrls(QStringList urls);

    // ---- direct chats, self chats, safes and direct-chat folders (gateway_ops_direct.cpp)
    QCoro::Task<std::vector<contracts::DmPayload>> listDms();
    // Sends a fresh conversation key with every request.
    QCoro::Task<contracts::DmPayload> startDm(QString userId);
    QCoro::Task<contracts::DmSettingsPayload> setDmUnread(QString conversationId, bool unread);
    QCoro::Task<contracts::DmSettingsPayload> deleteDm(QString conversationId, bool forBoth);
    QCoro::Task<contracts::DmSettingsPayload> setDmArchived(QString conversationId, bool archived);
    // The stored order; pins, self-chat pins, safe pins and folder order read a missing list as empty.
    QCoro::Task<QStringList> setDmPins(QStringList orderedConversationIds);
    QCoro::Task<bool> canMessageUser(QString userId);
    QCoro::Task<std::vector<contracts::DmFolderPayload>> listDmFolders();
    QCoro::Task<contracts::DmFolderPayload> saveDmFolder(contracts::DmFolderPayload folder);
    QCoro::Task<QStringList> reorderDmFolders(QStringList orderedIds);
    QCoro::Task<> deleteDmFolder(QString id);
    QCoro::Task<contracts::DmPayload> createSelfChat(QString title);
    QCoro::Task<contracts::DmPayload> renameSelfChat(QString conversationId, QString title);
    QCoro::Task<> deleteSelfChat(QString conversationId);
    QCoro::Task<QStringList> setSelfChatPins(QStringList orderedConversationIds);
    // `ops`, `mem`: the password derivation's costs; `salt` in Base64; `check` the sealed check value.
    QCoro::Task<contracts::DmPayload> createSafe(QString title, std::int64_t ops, std::int64_t mem, QString salt,
                                                 QString check);
    QCoro::Task<> deleteSafe(QString conversationId);
    QCoro::Task<QStringList> setSafePins(QStringList orderedConversationIds);

    // ---- friends, presence, users, profiles, privacy and blocks (gateway_ops_people.cpp)
    QCoro::Task<std::vector<contracts::UserPayload>> listFriends();
    QCoro::Task<std::vector<contracts::PendingRequestPayload>> listPending();
    // The request's id.
    QCoro::Task<QString> sendFriendRequest(QString username);
    // Each gives back the other user's id.
    QCoro::Task<QString> acceptFriend(QString userId);
    QCoro::Task<QString> rejectFriend(QString userId);
    QCoro::Task<QString> removeFriend(QString userId);
    // Status text by user id; no ids: an empty map at once, nothing sent.
    QCoro::Task<std::map<QString, QString>> presenceQuery(QStringList userIds);
    QCoro::Task<contracts::UserPayload> getUser(QString userId);
    QCoro::Task<contracts::UserProfilePayload> getProfile(QString userId);
    // `clearAbout` sends the about text as null; `links` none leaves them unchanged.
    QCoro::Task<contracts::UserProfilePayload> setProfile(std::optional<QString> about, bool clearAbout,
                                                          std::optional<json::List<contracts::ProfileLinkPayload>> links);
    QCoro::Task<contracts::UserPayload> updateMe(std::optional<QString> username = std::nullopt,
                                                 std::optional<QString> status = std::nullopt,
                                                 std::optional<bool> pokesEnabled = std::nullopt);
    QCoro::Task<> setLanguage(QString locale);
    QCoro::Task<> setDefaultReaction(QString reaction);
    QCoro::Task<std::vector<contracts::MutualServerPayload>> mutualServers(QString userId);
    QCoro::Task<std::vector<contracts::UserPayload>> mutualFriends(QString userId);
    QCoro::Task<contracts::PrivacySettingsPayload> getPrivacySettings();
    // Each key only when given; callers change one level or the flag at a time.
    struct PrivacyChange {
        std::optional<contracts::PrivacyLevel> friendRequests = std::nullopt;
        std::optional<contracts::PrivacyLevel> search = std::nullopt;
        std::optional<contracts::PrivacyLevel> dms = std::nullopt;
        std::optional<contracts::PrivacyLevel> calls = std::nullopt;
        std::optional<contracts::PrivacyLevel> videoCalls = std::nullopt;
        std::optional<contracts::PrivacyLevel> online = std::nullopt;
        std::optional<bool> invisible = std::nullopt;
        std::optional<contracts::PrivacyLevel> voice = std::nullopt;
        std::optional<contracts::PrivacyLevel> links = std::nullopt;
    };
    QCoro::Task<contracts::PrivacySettingsPayload> setPrivacy(PrivacyChange change);
    QCoro::Task<contracts::PrivacySettingsPayload> addPrivacyException(contracts::PrivacyExceptionScope scope,
                                                                       QString userId);
    QCoro::Task<contracts::PrivacySettingsPayload> removePrivacyException(contracts::PrivacyExceptionScope scope,
                                                                          QString userId);
    QCoro::Task<std::vector<contracts::UserPayload>> listBlocks();
    // The block list after the change.
    QCoro::Task<std::vector<contracts::UserPayload>> blockUser(QString userId);
    QCoro::Task<std::vector<contracts::UserPayload>> unblockUser(QString userId);

    // ---- servers, rail layout, server expressions, categories, channels (gateway_ops_servers.cpp)
    QCoro::Task<std::vector<contracts::ServerPayload>> listServers();
    QCoro::Task<contracts::ServerDetailPayload> getServer(QString serverId);
    QCoro::Task<contracts::ServerPayload> createServer(QString name);
    QCoro::Task<contracts::ServerPayload> renameServer(QString serverId, QString name);
    QCoro::Task<contracts::ServerPayload> updateServerIcon(QString serverId, QString mediaId);
    // The server left / deleted, as the server names it.
    QCoro::Task<QString> leaveServer(QString serverId);
    QCoro::Task<QString> deleteServer(QString serverId);
    void joinServer(const QString& serverId);
    QCoro::Task<contracts::ServerNotifySettingsPayload> getServerNotifySettings(QString serverId);
    QCoro::Task<contracts::ServerNotifySettingsPayload> setServerNotifySettings(
        QString serverId, std::optional<bool> suppressEveryone, std::optional<bool> suppressRoles);
    QCoro::Task<QStringList> reorderServers(QStringList orderedServerIds);
    QCoro::Task<contracts::RailLayoutPayload> getRailLayout();
    QCoro::Task<contracts::RailLayoutPayload> setRailLayout(contracts::RailLayoutPayload layout);
    QCoro::Task<contracts::ServerExpressionsPayload> serverExpressions(QString serverId);
    QCoro::Task<contracts::ServerExpressionsPayload> addServerExpression(QString serverId, QString packId);
    QCoro::Task<contracts::ServerExpressionsPayload> removeServerExpression(QString serverId, QString packId);
    // `kind`: "emoji" or "stickers", the group being ordered.
    QCoro::Task<contracts::ServerExpressionsPayload> reorderServerExpressions(QString serverId, QString kind,
                                                                              QStringList packIds);
    QCoro::Task<contracts::ChannelCategoryPayload> createCategory(QString serverId, QString name);
    QCoro::Task<contracts::ChannelCategoryPayload> renameCategory(QString serverId, QString categoryId, QString name);
    QCoro::Task<> deleteCategory(QString serverId, QString categoryId);
    // Sends a fresh conversation key with every request.
    QCoro::Task<contracts::ChannelPayload> createChannel(QString serverId, QString name,
                                                         std::optional<QString> type = std::nullopt,
                                                         std::optional<QString> categoryId = std::nullopt,
                                                         bool createsRooms = false);
    // `topic` only when it changes; empty for no topic.
    QCoro::Task<contracts::ChannelPayload> renameChannel(QString serverId, QString channelId, QString name,
                                                         std::optional<QString> topic = std::nullopt);
    QCoro::Task<DeletedChannel> deleteChannel(QString serverId, QString channelId);
    // `overwrites`: the channel's complete list.
    QCoro::Task<std::vector<contracts::ChannelPermissionOverwritePayload>> setChannelPermissions(
        QString serverId, QString channelId, json::List<contracts::ChannelPermissionOverwritePayload> overwrites);
    QCoro::Task<contracts::ChannelPayload> setChannelPrivacy(QString serverId, QString channelId, bool isPrivate);
    QCoro::Task<contracts::ChannelPayload> setChannelVisibility(QString serverId, QString channelId,
                                                                std::optional<bool> showToAll,
                                                                std::optional<bool> showMembers);
    QCoro::Task<contracts::ChannelPayload> setChannelRooms(QString serverId, QString channelId, bool on);
    // `selected` is sent only with the selected mode.
    QCoro::Task<contracts::ChannelPayload> setChannelReactions(QString serverId, QString channelId,
                                                               contracts::ChannelReactionMode mode,
                                                               QStringList selected = {});
    // The channels' new places as plain maps ("id", "position").
    QCoro::Task<std::vector<Json>> reorderChannels(QString serverId, QStringList orderedChannelIds);

    // ---- roles, members, bans, invites, audit (gateway_ops_members.cpp)
    QCoro::Task<contracts::RolePayload> createRole(QString serverId, QString name,
                                                   std::optional<QString> color = std::nullopt,
                                                   std::optional<QStringList> permissions = std::nullopt);
    // `color` is always sent: none clears the role's colour.
    QCoro::Task<contracts::RolePayload> updateRole(QString serverId, QString roleId, std::optional<QString> name,
                                                   std::optional<QString> color, std::optional<bool> hoist = std::nullopt,
                                                   std::optional<QStringList> permissions = std::nullopt);
    QCoro::Task<DeletedRole> deleteRole(QString serverId, QString roleId);
    QCoro::Task<contracts::RoleDuplicatePayload> duplicateRole(QString serverId, QString roleId, QString name);
    QCoro::Task<std::vector<contracts::RolePayload>> updateRoles(QString serverId, std::vector<RoleUpdate> updates);
    // The roles' new places as plain maps ("id", "position").
    QCoro::Task<std::vector<Json>> reorderRoles(QString serverId, QStringList orderedRoleIds);
    QCoro::Task<MemberRoles> setMemberRoles(QString serverId, QString userId, QStringList roleIds);
    // `nickname` is always sent: none clears it.
    QCoro::Task<MemberNickname> setMemberNickname(QString serverId, QString userId, std::optional<QString> nickname);
    QCoro::Task<MemberVoiceMute> setMemberVoiceMute(QString serverId, QString userId, bool muted);
    QCoro::Task<contracts::MemberJoinMethodPayload> memberJoinMethod(QString serverId, QString userId);
    QCoro::Task<contracts::ServerMembersPagePayload> serverMembers(QString serverId,
                                                                   std::optional<QString> after = std::nullopt,
                                                                   std::optional<std::int64_t> limit = std::nullopt,
                                                                   std::optional<QString> query = std::nullopt);
    // No ids: an empty list at once, nothing sent.
    QCoro::Task<std::vector<contracts::ServerMemberPayload>> serverMemberLookup(QString serverId, QStringList userIds);
    QCoro::Task<std::vector<contracts::BanPayload>> listBans(QString serverId);
    QCoro::Task<MemberRef> banMember(QString serverId, QString userId, std::optional<QString> reason = std::nullopt);
    QCoro::Task<MemberRef> kickServerMember(QString serverId, QString userId);
    QCoro::Task<MemberRef> unbanMember(QString serverId, QString userId);
    QCoro::Task<std::vector<contracts::InvitePayload>> listInvites(QString serverId);
    struct CreateInviteOptions {
        std::optional<QString> channelId = std::nullopt;
        std::optional<std::int64_t> maxUses = std::nullopt;
        std::optional<double> expiresInHours = std::nullopt;
        bool temporary = false;
        bool guest = false;
        QStringList roleIds = {};
        QStringList targetUserIds = {};
        bool reuse = false;
    };
    QCoro::Task<contracts::InvitePayload> createInvite(QString serverId, CreateInviteOptions options);
    // The outer optional says whether a setting changes; the inner none clears it.
    QCoro::Task<contracts::InvitePayload> updateInvite(QString serverId, QString code,
                                                       std::optional<std::optional<std::int64_t>> maxUses,
                                                       std::optional<std::optional<double>> expiresInHours,
                                                       std::optional<QStringList> roleIds = std::nullopt);
    QCoro::Task<> revokeInvite(QString code);
    QCoro::Task<std::vector<contracts::InviteUsePayload>> inviteUses(QString serverId, QString code);
    QCoro::Task<contracts::InvitePreviewPayload> resolveInvite(QString code);
    QCoro::Task<contracts::InviteJoinPayload> joinInvite(QString code);
    // The vanity code now (none: no vanity code); `code` none removes it.
    QCoro::Task<std::optional<QString>> setVanityCode(QString serverId, std::optional<QString> code);
    // Until when new joins are paused; none when they are not.
    QCoro::Task<std::optional<QString>> setInvitesPaused(QString serverId, bool paused);
    QCoro::Task<contracts::ServerAuditPagePayload> auditLog(QString serverId, std::optional<QString> before = std::nullopt,
                                                            std::optional<QString> group = std::nullopt,
                                                            std::optional<QString> actorId = std::nullopt);

    // ---- areas with clients of their own: light handles on this client, cheap to make and to drop; the
    // tasks their methods return do not refer to the handle. Each is declared in its own header.
    NotificationOps notifications();  // notification_ops.h
    StickerOps stickers();            // sticker_ops.h
    AiOps ai();                       // ai_ops.h
    VoiceOps voice();                 // voice_ops.h
    CallRoomOps callRooms();          // call_room_ops.h
    GifOps gifs();                    // gif_ops.h
    ControlOps controls();            // control_ops.h
    ControlCardOps controlCards();    // control_card_ops.h
    ScenarioOps scenarios();          // scenario_ops.h
    MachineOps machines();            // machine_ops.h
    WorkshopOps workshop();           // workshop_ops.h
    WebhookOps webhooks();            // webhook_ops.h

    // The acknowledgement envelope to its "data" (null when absent), or a GatewayException.
    static Json parseAck(const Json& value);
    // Frame-size check of an acknowledged call: fails with "control_payload_too_large" when the payload's
    // JSON, the operation and 32 bytes of framing exceed 65536 bytes.
    static void fitFrame(const QString& event, const Json& payload);

private:
    friend struct GatewayClientTestPeer;
    friend class GatewayArea;

    using SocketPtr = std::shared_ptr<socketio::SocketIoSocket>;
    using AnyValue = std::shared_ptr<void>;
    using AnyParser = std::function<AnyValue(const Json&)>;
    using AnyLateAck = std::function<void(const AnyValue&)>;

    struct AckFlags {
        std::optional<Millis> timeout;
        bool failFast = false;
        bool failOnDisconnect = false;
        std::function<void()> onEmitted;
    };
    struct Attempt;
    struct PendingAck;
    struct Waiter;
    struct PingState;
    struct RefreshRace;
    struct Subscription {
        std::uint64_t id = 0;
        const void* key = nullptr;
        std::shared_ptr<EventHandler> handler;
        std::uint64_t boundOn = 0;  // the listener id on the current socket; 0 when not bound
    };
    struct EventSubscriptions {
        QString event;
        std::vector<Subscription> entries;
    };

    // ---- acknowledged calls (the operation wrappers use these)
    template <typename T>
    QCoro::Task<T> ackCall(const QString& event, std::function<T(const Json&)> parser, const Json& payload,
                           AckOptions<T> options = {}) {
        return unwrapAck<T>(ackCallAny(event, eraseParser(std::move(parser)), &payload, flagsOf(options),
                                       eraseLateAck(std::move(options.onLateAck))));
    }
    template <typename T>
    QCoro::Task<T> ackCall(const QString& event, std::function<T(const Json&)> parser, AckOptions<T> options = {}) {
        return unwrapAck<T>(ackCallAny(event, eraseParser(std::move(parser)), nullptr, flagsOf(options),
                                       eraseLateAck(std::move(options.onLateAck))));
    }
    QCoro::Task<Json> ack(const QString& event, std::optional<Millis> timeout = std::nullopt);
    QCoro::Task<Json> ack(const QString& event, const Json& payload, std::optional<Millis> timeout = std::nullopt);
    QCoro::Task<Json> ackFit(const QString& event, const Json& payload, std::optional<Millis> timeout = std::nullopt);
    void emit(const QString& event, const Json& payload);
    // The acknowledged data as a map / as a list of maps; any other shape is a type error.
    static const Json& map(const Json& value);
    static const Json& list(const Json& value);

    // One acknowledged operation whose data `read` turns into the result (gateway_ops.h).
    template <typename R>
    QCoro::Task<R> request(QString event, Json payload, R (*read)(const Json&),
                           std::optional<Millis> timeout = std::nullopt);
    QCoro::Task<> requestNone(QString event, Json payload, std::optional<Millis> timeout = std::nullopt);

    template <typename T>
    static AnyParser eraseParser(std::function<T(const Json&)> parser) {
        return [parser = std::move(parser)](const Json& value) -> AnyValue { return std::make_shared<T>(parser(value)); };
    }
    template <typename T>
    static AnyLateAck eraseLateAck(std::function<void(const T&)> hook) {
        if (!hook) return {};
        return [hook = std::move(hook)](const AnyValue& value) { hook(*static_cast<const T*>(value.get())); };
    }
    template <typename T>
    static AckFlags flagsOf(const AckOptions<T>& o) {
        return AckFlags{o.timeout, o.failFast, o.failOnDisconnect, o.onEmitted};
    }
    template <typename T>
    static QCoro::Task<T> unwrapAck(QCoro::Task<AnyValue> task) {
        AnyValue value = co_await std::move(task);
        co_return std::move(*static_cast<T*>(value.get()));
    }
    QCoro::Task<AnyValue> ackCallAny(const QString& event, AnyParser parser, const Json* payload, AckFlags flags,
                                     AnyLateAck onLateAck);
    QCoro::Task<AnyValue> performCall(QString event, AnyParser parser, Json payload, AckFlags flags,
                                      AnyLateAck onLateAck);
    void onAckValue(const std::shared_ptr<PendingAck>& call, const Json& value);
    void completeCall(const std::shared_ptr<PendingAck>& call, AnyValue value);
    void failCall(const std::shared_ptr<PendingAck>& call, std::exception_ptr error);
    void settleCall(const std::shared_ptr<PendingAck>& call);
    void lateAck(const PendingAck& call, const Json& value);
    QCoro::Task<> waitForConnected(SocketPtr socket);
    void finishWait(const std::shared_ptr<Waiter>& waiter, int outcome);
    void failInFlightSends(const socketio::SocketIoSocket* socket);
    void settleEverything();

    // ---- connection
    void bindOwnHandlers(const SocketPtr& socket);
    void dialNow(const SocketPtr& socket, const QString& reason);
    QCoro::Task<> refreshThenDial(SocketPtr socket, std::shared_ptr<Attempt> attempt);
    void startDial(const SocketPtr& socket, const std::shared_ptr<Attempt>& attempt);
    void dial(const SocketPtr& socket);
    void abortDial(const SocketPtr& socket);
    void endAttempt();
    void attemptTimedOut(const SocketPtr& socket, const std::shared_ptr<Attempt>& attempt);
    void attemptFailed(const SocketPtr& socket, const QString& reason, bool timedOut = false);
    void onConnected(const socketio::SocketIoSocket* socket);
    void onReady(const Json& payload);
    void onConnectError(const socketio::SocketIoSocket* socket, const Json& data);
    QCoro::Task<> handleInvalidToken(SocketPtr socket);
    void onDropped(const socketio::SocketIoSocket* socket, const Json& reason);
    void onRevoked(const SocketPtr& socket);
    void setConnected(bool value);
    void resetHandshake();
    void teardownSocket();
    void halt();
    void loseSession(const QString& reason);
    QCoro::Task<bool> refreshAuth();
    QCoro::Task<bool> refreshAuthWithin(Millis limit);
    void notifyListeners();

    // ---- events
    void rebindHandlers(const SocketPtr& socket);
    void removeSubscription(const QString& event, const void* key, std::uint64_t id);
    std::uint64_t bindHandler(socketio::SocketIoSocket& socket, const QString& event,
                              const std::shared_ptr<EventHandler>& handler);

    // ---- supervisor
    void scheduleDial(const SocketPtr& socket, const QString& reason);
    void logStuck();
    void watchReasons();
    void stopSupervisor();
    void stopProbe();
    void scheduleProbe();
    bool quiet() const;
    QCoro::Task<> probe(QString reason);
    QCoro::Task<bool> ping(SocketPtr socket, Millis budget);
    Millis probeBudget(Millis base) const;
    void onNetwork(const NetworkChange& change);
    void onWakeTick();

    void info(const QString& text) const;
    void warning(const QString& text) const;
    void severe(const QString& text, const QString& error) const;
    Millis now() const;

    std::shared_ptr<TokenSource> rest_;
    QString logTag_;
    bool active_;
    state::Clock& clock_;
    NetworkWatch& networkWatch_;
    // Coroutines of this client hold a weak copy and stop when it expired: the client was destroyed while
    // they waited.
    state::Lifetime alive_;

    SocketPtr socket_;
    bool connected_ = false;
    bool everConnected_ = false;
    bool wanted_ = false;
    bool halted_ = false;
    bool ready_ = false;
    bool disposed_ = false;
    QSet<QString> features_;

    std::vector<EventSubscriptions> handlers_;
    std::uint64_t nextSubscriptionId_ = 1;

    std::vector<std::shared_ptr<PendingAck>> calls_;     // every emitted call not settled yet
    std::vector<std::shared_ptr<PendingAck>> inFlight_;  // the fail-on-disconnect ones among them
    std::vector<std::shared_ptr<Waiter>> waiters_;       // calls waiting for a connection

    std::shared_ptr<Attempt> attempt_;
    std::unique_ptr<ReconnectPolicy> policy_;
    std::unique_ptr<WakeWatch> wake_;
    std::unique_ptr<state::ClockTimer> dialTimer_;
    std::weak_ptr<socketio::SocketIoSocket> dialTarget_;  // what the armed dial timer dials, and why
    QString dialReason_;
    std::unique_ptr<state::ClockTimer> probeTimer_;
    std::unique_ptr<state::ClockTimer> wakeTicker_;
    std::optional<std::uint64_t> networkSub_;
    bool offline_ = false;
    bool probing_ = false;
    std::optional<std::chrono::microseconds> latency_;
    std::optional<Millis> lastProbeOk_;
    std::optional<Millis> downSince_;
    std::set<long long> stuckLogged_;
    std::shared_ptr<PingState> ping_;
    std::vector<std::weak_ptr<RefreshRace>> refreshRaces_;
    // Refresh-and-retry cycles after "Invalid token" in a row, without a connection in between.
    int tokenRefreshCycles_ = 0;

    std::map<ListenerId, Listener> listeners_;
    ListenerId nextListenerId_ = 1;
};

}  // namespace talemo::net
