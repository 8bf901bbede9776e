#include "features/ai/agent/agent_tools.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/contracts/message.gen.h"
#include "core/contracts/social.gen.h"
#include "core/contracts/voice.gen.h"
#include "core/net/ops/message_ops.h"
#include "core/net/ops/server_ops.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/conversations/outbox/outbox_records.h"
#include "features/friends/direct_chats_controller.h"
#include "features/friends/friends_controller.h"
#include "features/preferences/local_nicknames.h"
#include "features/servers/server_channels.h"
#include "features/servers/server_members.h"
#include "features/servers/server_roles.h"
#include "features/servers/servers_controller.h"
#include "features/voice/presence/voice_directory.h"
#include "features/voice/ui_state/voice_ui_state.h"

namespace talemo::ai {

namespace {

Json str(const QString& s) {
    return Json(s.toStdString());
}

// ---- schemas

Json schema(Json properties, std::vector<const char*> required = {}) {
    Json out = Json::object();
    out["type"] = "object";
    out["properties"] = std::move(properties);
    if (!required.empty()) {
        Json list = Json::array();
        for (const char* r : required) list.push_back(r);
        out["required"] = std::move(list);
    }
    out["additionalProperties"] = false;
    return out;
}

Json typed(const char* type, const char* description) {
    Json out = Json::object();
    out["type"] = type;
    out["description"] = description;
    return out;
}
Json sStr(const char* d) {
    return typed("string", d);
}
Json sInt(const char* d) {
    return typed("integer", d);
}
Json sBool(const char* d) {
    return typed("boolean", d);
}
Json sStrings(const char* d) {
    Json out = Json::object();
    out["type"] = "array";
    out["items"] = Json{{"type", "string"}};
    out["description"] = d;
    return out;
}

Json props(std::initializer_list<std::pair<const char*, Json>> list) {
    Json out = Json::object();
    for (const auto& [k, v] : list) out[k] = v;
    return out;
}

// ---- arguments

const Json* member(const Json& args, const char* key) {
    if (!args.is_object()) return nullptr;
    const auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

QString textOf(const Json& v) {
    return QString::fromStdString(v.get<std::string>());
}

template <class P>
auto readState(const state::Ref& ref, const P& provider) {
    return ref.read(provider);
}

// A conversation the agent may read or write: never one of the user's safes.
QString reqConversation(const state::Ref& ref, const Json& args) {
    const QString id = agentReqStr(args, "conversationId");
    const friends::FriendsState friendsState = ref.read(friends::friendsControllerProvider);
    for (const auto& safe : friendsState.safes)
        if (safe.conversationId == id)
            throw AgentArgError(("conversation \"" + id + "\" is not available").toStdString());
    return id;
}

// The texts of a list argument; any other element refuses the call instead of being sent as its JSON.
QStringList stringsOf(const Json& list, const char* key) {
    QStringList out;
    for (const Json& e : list) {
        if (!e.is_string()) throw AgentArgError(std::string(key) + " must be an array of strings");
        out << textOf(e);
    }
    return out;
}

// ---- the tools

QCoro::Task<QString> listServers(state::Ref ref, Json) {
    const servers::ServersState s = ref.read(servers::serversControllerProvider);
    const std::optional<QString> active = s.activeServerId();
    Json out = Json::array();
    for (const auto& server : s.servers) {
        Json row = Json::object();
        row["id"] = str(server.id);
        row["name"] = str(server.name);
        if (active && *active == server.id) row["active"] = true;
        out.push_back(std::move(row));
    }
    co_return agentJson(out);
}

Json serverDetailJson(const contracts::ServerDetailPayload& d) {
    Json channels = Json::array();
    for (const auto& c : d.channels) {
        Json row = Json::object();
        row["id"] = str(c.id);
        row["name"] = str(c.name);
        row["type"] = str(c.type);
        if (c.conversationId) row["conversationId"] = str(*c.conversationId);
        if (c.isPrivate) row["private"] = true;
        if (c.topic) row["topic"] = str(*c.topic);
        if (c.permissionOverwrites && !c.permissionOverwrites->empty()) {
            Json ow = Json::array();
            for (const auto& o : *c.permissionOverwrites)
                ow.push_back(Json{{"targetType", o.targetType.toStdString()},
                                  {"targetId", o.targetId.toStdString()},
                                  {"permissionKey", o.permissionKey.toStdString()},
                                  {"effect", o.effect.toStdString()}});
            row["overwrites"] = std::move(ow);
        }
        channels.push_back(std::move(row));
    }
    Json roles = Json::array();
    for (const auto& r : d.roles) {
        Json row = Json::object();
        row["id"] = str(r.id);
        row["name"] = str(r.name);
        Json perms = Json::array();
        for (const auto& p : r.permissions) perms.push_back(str(p));
        row["permissions"] = std::move(perms);
        if (r.isDefault) row["isDefault"] = true;
        roles.push_back(std::move(row));
    }
    Json members = Json::array();
    std::size_t n = 0;
    for (const auto& m : d.members) {
        if (n++ >= 40) break;
        Json row = Json::object();
        row["id"] = str(m.id);
        row["name"] = str(m.nickname ? *m.nickname : m.displayName);
        if (m.status) row["status"] = str(*m.status);
        if (!m.roleIds.empty()) {
            Json ids = Json::array();
            for (const auto& id : m.roleIds) ids.push_back(str(id));
            row["roleIds"] = std::move(ids);
        }
        members.push_back(std::move(row));
    }
    Json out = Json::object();
    out["id"] = str(d.id);
    out["name"] = str(d.name);
    out["ownerId"] = str(d.ownerId);
    out["channels"] = std::move(channels);
    out["roles"] = std::move(roles);
    out["memberCount"] = static_cast<std::int64_t>(d.members.size());
    out["members"] = std::move(members);
    return out;
}

QCoro::Task<QString> getServer(state::Ref ref, Json args) {
    const QString serverId = agentReqStr(args, "serverId");
    auto call = ref.read(net::serverOpsProvider).getServer(serverId);
    const contracts::ServerDetailPayload detail = co_await std::move(call);
    ref.read(agentServerDetailsProvider.notifier()).put(detail);
    co_return agentJson(serverDetailJson(detail));
}

QCoro::Task<QString> readMessages(state::Ref ref, Json args) {
    const QString conversation = reqConversation(ref, args);
    const int limit = agentIntIn(args, 25, 50);
    auto call = ref.read(net::messageOpsProvider).getHistory(conversation, limit);
    const std::vector<contracts::MessagePayload> page = co_await std::move(call);
    std::vector<Json> rows;
    for (const auto& m : page) rows.push_back(agentMessageRow(m));
    co_return agentJson(agentFittingRows(rows));
}

QCoro::Task<QString> searchMessages(state::Ref ref, Json args) {
    const QString conversation = reqConversation(ref, args);
    const QString query = agentReqStr(args, "query");
    const int limit = agentIntIn(args, 15, 25);
    auto call = ref.read(net::messageOpsProvider).searchMessages(conversation, query, std::nullopt, limit);
    const std::vector<contracts::MessagePayload> hits = co_await std::move(call);
    std::vector<Json> rows;
    for (const auto& m : hits) rows.push_back(agentMessageRow(m));
    co_return agentJson(agentFittingRows(rows));
}

QCoro::Task<QString> listDms(state::Ref ref, Json) {
    const friends::FriendsState f = ref.read(friends::friendsControllerProvider);
    const preferences::NicknameMap& nicknames = preferences::LocalNicknames::current();
    Json out = Json::array();
    for (const auto& dm : f.dms) {
        Json row = Json::object();
        row["conversationId"] = str(dm.conversationId);
        row["userId"] = str(dm.user.id);
        row["name"] = str(dm.user.displayName);
        // The names the user may ask by: the user name that screens show and the user's own nickname.
        row["username"] = str(dm.user.username);
        if (const auto nickname = nicknames.value(QString(dm.user.id)); nickname && !nickname->isEmpty())
            row["nickname"] = str(*nickname);
        if (dm.lastMessageAt) row["lastMessageAt"] = str(*dm.lastMessageAt);
        out.push_back(std::move(row));
    }
    co_return agentJson(out);
}

QCoro::Task<QString> voiceRoster(state::Ref ref, Json) {
    const voice::VoiceUiState v = ref.read(voice::voiceControllerProvider);
    const voice::VoiceDirectoryState dir = ref.read(voice::voiceDirectoryProvider);
    const std::optional<QString> self = ref.read(accounts::selfUserIdProvider);
    Json out = Json::array();
    for (const auto& [channelId, roster] : v.presence.byChannel) {
        if (roster.empty()) continue;
        Json row = Json::object();
        row["channelId"] = str(channelId);
        if (const auto it = dir.find(channelId); it != dir.end()) {
            row["server"] = str(it->second.serverName);
            row["channel"] = str(it->second.channelName);
        }
        Json people = Json::array();
        for (const auto& p : roster) {
            if (p.hidden && !(self && *self == p.userId)) continue;
            Json person = Json::object();
            person["userId"] = str(p.userId);
            person["name"] = str(p.displayName);
            if (p.muted) person["muted"] = true;
            if (p.deafened) person["deafened"] = true;
            if (p.streaming) person["streaming"] = true;
            people.push_back(std::move(person));
        }
        row["participants"] = std::move(people);
        out.push_back(std::move(row));
    }
    co_return agentJson(out);
}

QCoro::Task<QString> myStatus(state::Ref ref, Json) {
    const accounts::AuthState a = ref.read(accounts::authControllerProvider);
    const voice::VoiceUiState v = ref.read(voice::voiceControllerProvider);
    Json out = Json::object();
    if (a.user) {
        out["userId"] = str(a.user->id);
        out["name"] = str(a.user->displayName);
        out["status"] = str(a.user->status.value_or(QStringLiteral("online")));
    }
    if (!v.active) {
        out["inVoice"] = false;
    } else {
        out["voiceChannelId"] = str(v.active->id);
        out["voiceChannelName"] = str(v.active->name);
        out["muted"] = v.muted;
        out["deafened"] = v.deafened;
    }
    co_return agentJson(out);
}

QCoro::Task<QString> sendMessage(state::Ref ref, Json args) {
    const QString conversation = reqConversation(ref, args);
    const QString content = agentReqStr(args, "content");
    auto& messages = ref.read(conversations::messagesControllerProvider.notifier());
    Json out = Json::object();
    try {
        auto sending = messages.sendAndConfirm(content, conversation);
        const QString id = co_await std::move(sending);
        out["ok"] = true;
        out["messageId"] = str(id);
    } catch (const conversations::OutboxCancelled&) {
        out["ok"] = false;
        out["error"] = "cancelled";
        out["note"] = "The user deleted this message before it was sent; do not send it again.";
    } catch (const conversations::OutboxAbandoned&) {
        out["ok"] = false;
        out["error"] = "not_sent";
    } catch (const conversations::OutboxNotSent&) {
        out["ok"] = false;
        out["error"] = "not_sent";
        out["note"] = "Shown to the user as not sent with a Retry button; do not send it again.";
    } catch (const std::runtime_error& e) {
        // The 15-second wait for the stored message ran out.
        if (!QString::fromUtf8(e.what()).contains(QLatin1String("not confirmed"))) throw;
        out["ok"] = false;
        out["error"] = "not_sent";
        out["note"] = "Shown to the user as not sent with a Retry button; do not send it again.";
    }
    co_return agentJson(out);
}

QCoro::Task<QString> startDm(state::Ref ref, Json args) {
    const QString userId = agentReqStr(args, "userId");
    auto call = ref.read(friends::directChatsProvider.notifier()).startDm(userId);
    const contracts::DmPayload dm = co_await std::move(call);
    Json out = Json::object();
    out["conversationId"] = str(dm.conversationId);
    out["userId"] = str(dm.user.id);
    out["name"] = str(dm.user.displayName);
    co_return agentJson(out);
}

QCoro::Task<QString> createChannel(state::Ref ref, Json args) {
    const QString serverId = agentReqStr(args, "serverId");
    const QString name = agentReqStr(args, "name");
    const std::optional<QString> type = agentOptStr(args, "type");
    if (type && *type != QLatin1String("text") && *type != QLatin1String("voice"))
        throw AgentArgError("type must be \"text\" or \"voice\"");
    auto call = ref.read(servers::serverChannelsProvider.notifier())
                    .createChannel(serverId, name, std::nullopt, false, type.value_or(QStringLiteral("text")),
                                   /*land=*/false);
    const contracts::ChannelPayload c = co_await std::move(call);
    Json out = Json::object();
    out["id"] = str(c.id);
    out["name"] = str(c.name);
    out["type"] = str(c.type);
    if (c.conversationId) out["conversationId"] = str(*c.conversationId);
    co_return agentJson(out);
}

QCoro::Task<QString> setChannelPrivacy(state::Ref ref, Json args) {
    const QString serverId = agentReqStr(args, "serverId");
    const QString channelId = agentReqStr(args, "channelId");
    const bool isPrivate = agentReqBool(args, "isPrivate");
    auto call = ref.read(servers::serverChannelsProvider.notifier())
                    .setChannelPrivacy(serverId, channelId, isPrivate);
    const contracts::ChannelPayload c = co_await std::move(call);
    Json out = Json::object();
    out["id"] = str(c.id);
    out["private"] = c.isPrivate;
    co_return agentJson(out);
}

QCoro::Task<QString> setChannelPermissions(state::Ref ref, Json args) {
    const Json* rows = member(args, "overwrites");
    if (!rows || !rows->is_array()) throw AgentArgError("overwrites must be an array");
    const QString serverId = agentReqStr(args, "serverId");
    const QString channelId = agentReqStr(args, "channelId");
    std::vector<contracts::ChannelPermissionOverwritePayload> list;
    for (const Json& row : *rows) {
        const Json checked = agentCheckedOverwrite(row);
        contracts::ChannelPermissionOverwritePayload o;
        o.channelId = channelId;
        o.targetType = textOf(checked["targetType"]);
        o.targetId = textOf(checked["targetId"]);
        o.permissionKey = textOf(checked["permissionKey"]);
        o.effect = textOf(checked["effect"]);
        list.push_back(std::move(o));
    }
    auto call = ref.read(servers::serverChannelsProvider.notifier())
                    .setChannelPermissions(serverId, channelId,
                                           json::List<contracts::ChannelPermissionOverwritePayload>(list));
    const std::size_t stored = co_await std::move(call);
    Json out = Json::object();
    out["ok"] = true;
    out["overwrites"] = static_cast<std::int64_t>(stored);
    co_return agentJson(out);
}

std::optional<QStringList> permissionsArg(const Json& args) {
    const Json* p = member(args, "permissions");
    if (!p || !p->is_array()) return std::nullopt;
    return stringsOf(*p, "permissions");
}

QCoro::Task<QString> createRole(state::Ref ref, Json args) {
    const QString serverId = agentReqStr(args, "serverId");
    const QString name = agentReqStr(args, "name");
    const std::optional<QString> color = agentOptStr(args, "color");
    const std::optional<QStringList> permissions = permissionsArg(args);
    auto call =
        ref.read(servers::serverRolesProvider.notifier()).createRole(serverId, name, color, permissions);
    const contracts::RolePayload role = co_await std::move(call);
    Json out = Json::object();
    out["id"] = str(role.id);
    out["name"] = str(role.name);
    co_return agentJson(out);
}

// The role's colour as the client knows it: the open server's roles, then the details fetched in the run.
std::optional<QString> knownRoleColor(const state::Ref& ref, const QString& serverId, const QString& roleId) {
    if (const servers::DetailPtr open = ref.read(servers::activeServerDetailProvider);
        open && open->id == serverId)
        for (const auto& r : open->roles)
            if (r.id == roleId) return r.color;
    const AgentServerDetailsState fetched = ref.read(agentServerDetailsProvider);
    if (const auto it = fetched.find(serverId); it != fetched.end())
        for (const auto& r : it->second.roles)
            if (r.id == roleId) return r.color;
    return std::nullopt;
}

QCoro::Task<QString> updateRole(state::Ref ref, Json args) {
    const QString serverId = agentReqStr(args, "serverId");
    const QString roleId = agentReqStr(args, "roleId");
    const std::optional<QString> name = agentOptStr(args, "name");
    std::optional<QString> color = agentOptStr(args, "color");
    const std::optional<QStringList> permissions = permissionsArg(args);
    // The operation always sends a colour: without a new one the role keeps its own.
    if (!color) {
        color = knownRoleColor(ref, serverId, roleId);
        if (!color) {
            auto fetching = ref.read(net::serverOpsProvider).getServer(serverId);
            const contracts::ServerDetailPayload detail = co_await std::move(fetching);
            for (const auto& r : detail.roles)
                if (r.id == roleId) color = r.color;
        }
    }
    auto call =
        ref.read(net::memberOpsProvider).updateRole(serverId, roleId, name, color, std::nullopt, permissions);
    const contracts::RolePayload role = co_await std::move(call);
    ref.read(servers::serverRolesProvider.notifier())
        .update(serverId, [&role](const json::List<contracts::RolePayload>& roles) {
            std::vector<contracts::RolePayload> out = roles.toVector();
            for (auto& r : out)
                if (r.id == role.id) r = role;
            return json::List<contracts::RolePayload>(out);
        });
    Json perms = Json::array();
    for (const auto& p : role.permissions) perms.push_back(str(p));
    Json out = Json::object();
    out["id"] = str(role.id);
    out["name"] = str(role.name);
    out["permissions"] = std::move(perms);
    co_return agentJson(out);
}

QCoro::Task<QString> assignRoles(state::Ref ref, Json args) {
    const Json* ids = member(args, "roleIds");
    if (!ids || !ids->is_array()) throw AgentArgError("roleIds must be an array");
    const QString serverId = agentReqStr(args, "serverId");
    const QString userId = agentReqStr(args, "userId");
    const QStringList roleIds = stringsOf(*ids, "roleIds");
    auto call = ref.read(servers::serverMembersProvider.notifier()).setMemberRoles(serverId, userId, roleIds);
    const QStringList stored = co_await std::move(call);
    // The roles the server stored, which may differ from those asked for (it adds the default role).
    Json list = Json::array();
    for (const auto& id : stored) list.push_back(str(id));
    Json out = Json::object();
    out["ok"] = true;
    out["roleIds"] = std::move(list);
    co_return agentJson(out);
}

QCoro::Task<QString> createServer(state::Ref ref, Json args) {
    const QString name = agentReqStr(args, "name");
    auto call = ref.read(servers::serversControllerProvider.notifier()).createServer(name, false);
    const contracts::ServerPayload s = co_await std::move(call);
    Json out = Json::object();
    out["id"] = str(s.id);
    out["name"] = str(s.name);
    co_return agentJson(out);
}

QCoro::Task<QString> joinVoice(state::Ref ref, Json args) {
    const QString channelId = agentReqStr(args, "channelId");
    const voice::VoiceDirectoryState dir = ref.read(voice::voiceDirectoryProvider);
    const auto it = dir.find(channelId);
    const std::optional<QString> known =
        it == dir.end() ? std::nullopt : std::optional<QString>(it->second.channelName);
    auto call = ref.read(voice::voiceControllerProvider.notifier())
                    .tryJoinChannel(channelId, known.value_or(QStringLiteral("voice")));
    const std::optional<QString> failure = co_await std::move(call);
    Json out = Json::object();
    if (failure) {
        out["ok"] = false;
        out["error"] = str(*failure);
    } else {
        out["ok"] = true;
        out["channel"] = str(known.value_or(channelId));
    }
    co_return agentJson(out);
}

QCoro::Task<QString> leaveVoice(state::Ref ref, Json) {
    auto call = ref.read(voice::voiceControllerProvider.notifier()).leave();
    co_await std::move(call);
    co_return agentJson(Json{{"ok", true}});
}

QCoro::Task<QString> setMic(state::Ref ref, Json args) {
    const bool muted = agentReqBool(args, "muted");
    auto call = ref.read(voice::voiceControllerProvider.notifier()).setSelfMuted(muted);
    co_await std::move(call);
    co_return agentJson(Json{{"ok", true}, {"muted", muted}});
}

QCoro::Task<QString> setDeafen(state::Ref ref, Json args) {
    const bool deafened = agentReqBool(args, "deafened");
    auto call = ref.read(voice::voiceControllerProvider.notifier()).setSelfDeafened(deafened);
    co_await std::move(call);
    co_return agentJson(Json{{"ok", true}, {"deafened", deafened}});
}

QCoro::Task<QString> setAfk(state::Ref ref, Json args) {
    const bool afk = agentReqBool(args, "afk");
    auto call = ref.read(accounts::authControllerProvider.notifier())
                    .setManualStatus(afk ? QStringLiteral("idle") : QStringLiteral("online"));
    co_await std::move(call);
    co_return agentJson(Json{{"ok", true}});
}

std::vector<AgentToolSpec> makeTools() {
    const Json none = schema(Json::object());
    const QString permsText =
        QStringLiteral(
            "Replace a channel's permission overwrites with the FULL new list: a row left out is removed, so "
            "send the current rows you keep (get_server lists them) plus the changes. Each overwrite: "
            "{targetType: \"role\"|\"member\", targetId, permissionKey, effect: \"allow\"|\"deny\"}. Channel "
            "permission keys only: ") +
        agentChannelPermissionKeys().join(QStringLiteral(", ")) +
        QStringLiteral(
            ". Example — read-only for everyone: {role, <@everyone role id>, send_messages, deny}.");
    Json overwriteItem = schema(props({{"targetType", sStr("\"role\" or \"member\"")},
                                       {"targetId", sStr("Role id or user id")},
                                       {"permissionKey", sStr("Permission key")},
                                       {"effect", sStr("\"allow\" or \"deny\"")}}),
                                {"targetType", "targetId", "permissionKey", "effect"});
    Json overwrites = Json::object();
    overwrites["type"] = "array";
    overwrites["description"] = "The full new overwrite list";
    overwrites["items"] = std::move(overwriteItem);
    Json channelType = Json::object();
    channelType["type"] = "string";
    channelType["enum"] = Json::array({"text", "voice"});
    channelType["description"] = "Channel kind (default text)";

    return {
        {"list_servers", "List the servers the user is a member of, with ids and names.", none, false,
         listServers},
        {"get_server",
         "Full detail of one server: channels (with conversationId for text channels and their permission "
         "overwrites), roles with permissions, and members.",
         schema(props({{"serverId", sStr("Server id from list_servers")}}), {"serverId"}), false, getServer},
        {"read_messages",
         "Read the latest messages of a conversation (a text channel's conversationId or a DM "
         "conversationId). "
         "Newest last.",
         schema(props({{"conversationId", sStr("Conversation id")},
                       {"limit", sInt("How many, 1–50 (default 25)")}}),
                {"conversationId"}),
         false, readMessages},
        {"search_messages", "Full-text search inside one conversation.",
         schema(props({{"conversationId", sStr("Conversation id")},
                       {"query", sStr("Search text")},
                       {"limit", sInt("Max results, 1–25 (default 15)")}}),
                {"conversationId", "query"}),
         false, searchMessages},
        {"list_dms", "List the user's direct-message conversations with the peer's name and id.", none, false,
         listDms},
        {"voice_roster", "Who is in voice right now, per channel, across all the user's servers.", none,
         false, voiceRoster},
        {"my_status",
         "The user's own state: identity, presence status, and the voice channel they are in (if any) with "
         "mute/deafen flags.",
         none, false, myStatus},
        {"send_message",
         "Send a text message to a conversation (channel conversationId or DM conversationId) on the user's "
         "behalf. It will carry a visible \"assistant reply\" badge.",
         schema(props({{"conversationId", sStr("Conversation id")},
                       {"content", sStr("Message text (markdown allowed)")}}),
                {"conversationId", "content"}),
         true, sendMessage},
        {"start_dm",
         "Open (or return the existing) DM conversation with a user; the result carries the conversationId "
         "to "
         "send into.",
         schema(props({{"userId", sStr("The peer's user id")}}), {"userId"}), true, startDm},
        {"create_channel", "Create a channel on a server.",
         schema(
             props({{"serverId", sStr("Server id")}, {"name", sStr("Channel name")}, {"type", channelType}}),
             {"serverId", "name"}),
         true, createChannel},
        {"set_channel_privacy", "Make a channel private (invite-only via roles) or public.",
         schema(props({{"serverId", sStr("Server id")},
                       {"channelId", sStr("Channel id")},
                       {"isPrivate", sBool("true = private, false = public")}}),
                {"serverId", "channelId", "isPrivate"}),
         true, setChannelPrivacy},
        {"set_channel_permissions", permsText,
         schema(props({{"serverId", sStr("Server id")},
                       {"channelId", sStr("Channel id")},
                       {"overwrites", overwrites}}),
                {"serverId", "channelId", "overwrites"}),
         true, setChannelPermissions},
        {"create_role",
         "Create a role on a server. Permissions use the same keys as set_channel_permissions.",
         schema(props({{"serverId", sStr("Server id")},
                       {"name", sStr("Role name")},
                       {"color", sStr("Hex color like #7c5cff (optional)")},
                       {"permissions", sStrings("Permission keys the role grants")}}),
                {"serverId", "name"}),
         true, createRole},
        {"update_role", "Rename/recolor a role or replace its permission set.",
         schema(props({{"serverId", sStr("Server id")},
                       {"roleId", sStr("Role id")},
                       {"name", sStr("New name (optional)")},
                       {"color", sStr("New hex color (optional)")},
                       {"permissions", sStrings("Full new permission list (optional)")}}),
                {"serverId", "roleId"}),
         true, updateRole},
        {"assign_roles", "Replace the role set of a server member (the full list, not a delta).",
         schema(props({{"serverId", sStr("Server id")},
                       {"userId", sStr("Member user id")},
                       {"roleIds", sStrings("The member's complete new role-id list")}}),
                {"serverId", "userId", "roleIds"}),
         true, assignRoles},
        {"create_server", "Create a new server owned by the user.",
         schema(props({{"name", sStr("Server name")}}), {"name"}), true, createServer},
        {"join_voice", "Join a voice channel as the user.",
         schema(props({{"channelId", sStr("Voice channel id (see get_server / voice_roster)")}}),
                {"channelId"}),
         true, joinVoice},
        {"leave_voice", "Leave the current voice channel.", none, true, leaveVoice},
        {"set_mic", "Mute or unmute the user's microphone in voice.",
         schema(props({{"muted", sBool("true = mute, false = unmute")}}), {"muted"}), true, setMic},
        {"set_deafen", "Deafen or undeafen the user (deafen also mutes the microphone).",
         schema(props({{"deafened", sBool("true = deafen, false = undeafen")}}), {"deafened"}), true,
         setDeafen},
        {"set_afk", "Set the user's presence to AFK/idle (true) or back to online (false).",
         schema(props({{"afk", sBool("true = idle, false = online")}}), {"afk"}), true, setAfk},
    };
}

}  // namespace

const QStringList& agentChannelPermissionKeys() {
    static const QStringList keys{"view_channel",    "send_messages", "attach_files",
                                  "manage_messages", "use_ai",        "connect",
                                  "speak",           "move_members",  "view_hidden_members"};
    return keys;
}

const std::vector<AgentToolSpec>& agentTools() {
    static const std::vector<AgentToolSpec> tools = makeTools();
    return tools;
}

const AgentToolSpec* agentTool(const QString& name) {
    static const QHash<QString, const AgentToolSpec*> byName = [] {
        QHash<QString, const AgentToolSpec*> out;
        for (const auto& t : agentTools()) out.insert(t.name, &t);
        return out;
    }();
    return byName.value(name, nullptr);
}

void AgentServerDetails::put(contracts::ServerDetailPayload detail) {
    AgentServerDetailsState next = state();
    const QString id = detail.id;
    next.insert_or_assign(id, std::move(detail));
    setState(std::move(next));
}

void AgentServerDetails::clear() {
    if (!state().empty()) setState({});
}

const state::NotifierProvider<AgentServerDetails> agentServerDetailsProvider("agentServerDetailsProvider");

QString agentReqStr(const Json& args, const char* key) {
    const Json* v = member(args, key);
    if (!v || !v->is_string() || v->get_ref<const std::string&>().empty())
        throw AgentArgError(std::string("missing required string \"") + key + "\"");
    return textOf(*v);
}

std::optional<QString> agentOptStr(const Json& args, const char* key) {
    const Json* v = member(args, key);
    if (!v || !v->is_string() || v->get_ref<const std::string&>().empty()) return std::nullopt;
    return textOf(*v);
}

bool agentReqBool(const Json& args, const char* key) {
    const Json* v = member(args, key);
    if (!v || !v->is_boolean()) throw AgentArgError(std::string("missing required boolean \"") + key + "\"");
    return v->get<bool>();
}

int agentIntIn(const Json& args, int fallback, int max) {
    const Json* v = member(args, "limit");
    std::int64_t n = fallback;
    if (v && v->is_number_integer()) {
        n = v->is_number_unsigned()
                ? static_cast<std::int64_t>(std::min<std::uint64_t>(v->get<std::uint64_t>(), 1u << 30))
                : v->get<std::int64_t>();
    } else if (v && v->is_number_float()) {
        const double d = v->get<double>();
        n = std::isfinite(d) ? static_cast<std::int64_t>(std::clamp(std::trunc(d), -1e9, 1e9)) : fallback;
    }
    return static_cast<int>(std::clamp<std::int64_t>(n, 1, max));
}

QString agentCutOnCodePoint(const QString& text, int limit) {
    if (text.size() <= limit) return text;
    int cut = limit;
    if (cut > 0 && text.at(cut - 1).isHighSurrogate() && text.at(cut).isLowSurrogate()) --cut;
    return text.left(cut);
}

QString agentJson(const Json& value) {
    const QString text = QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
    if (text.size() <= kAgentResultLimit) return text;
    return agentCutOnCodePoint(text, kAgentResultLimit) + QStringLiteral("…(truncated)");
}

QString agentClipText(const QString& text) {
    if (text.size() <= kAgentClipText) return text;
    return agentCutOnCodePoint(text, kAgentClipText) + QStringLiteral("…");
}

Json agentMessageRow(const contracts::MessagePayload& m) {
    Json row = Json::object();
    row["id"] = str(m.id);
    row["authorId"] = str(m.authorId);
    if (m.author && !m.author->displayName.isEmpty())
        row["author"] = str(m.author->displayName);
    else if (m.author && !m.author->username.isEmpty())
        row["author"] = str(m.author->username);
    else
        row["author"] = nullptr;
    row["content"] = str(agentClipText(m.content));
    row["createdAt"] = str(m.createdAt);
    if (m.attachments && !m.attachments->empty())
        row["attachments"] = static_cast<std::int64_t>(m.attachments->size());
    if (m.sticker) row["sticker"] = true;
    if (m.aiSource) row["aiSource"] = str(*m.aiSource);
    return row;
}

Json agentFittingRows(const std::vector<Json>& rows) {
    // Newest rows are kept: rows are dropped from the front until the list fits whole.
    std::size_t total = 2;  // the brackets
    std::size_t from = rows.size();
    while (from > 0) {
        const std::size_t size =
            QString::fromStdString(rows[from - 1].dump(-1, ' ', false, Json::error_handler_t::replace))
                .size() +
            1;
        if (total + size > static_cast<std::size_t>(kAgentResultLimit)) break;
        total += size;
        --from;
    }
    Json out = Json::array();
    for (std::size_t i = from; i < rows.size(); ++i) out.push_back(rows[i]);
    return out;
}

Json agentCheckedOverwrite(const Json& row) {
    if (!row.is_object()) throw AgentArgError("each overwrite must be an object");
    const auto textAt = [&](const char* key) -> QString {
        const auto it = row.find(key);
        return it != row.end() && it->is_string() ? textOf(*it) : QString();
    };
    const QString targetType = textAt("targetType");
    const QString targetId = textAt("targetId");
    const QString key = textAt("permissionKey");
    const QString effect = textAt("effect");
    if (targetType != QLatin1String("role") && targetType != QLatin1String("member"))
        throw AgentArgError("overwrite targetType must be \"role\" or \"member\"");
    if (targetId.isEmpty()) throw AgentArgError("overwrite targetId must not be empty");
    if (!agentChannelPermissionKeys().contains(key))
        throw AgentArgError(("unknown channel permission key \"" + key + "\"").toStdString());
    if (effect != QLatin1String("allow") && effect != QLatin1String("deny"))
        throw AgentArgError("overwrite effect must be \"allow\" or \"deny\"");
    Json out = Json::object();
    out["targetType"] = str(targetType);
    out["targetId"] = str(targetId);
    out["permissionKey"] = str(key);
    out["effect"] = str(effect);
    return out;
}

}  // namespace talemo::ai
