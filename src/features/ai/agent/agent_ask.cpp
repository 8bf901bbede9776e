#include "features/ai/agent/agent_ask.h"

#include <map>
#include <nlohmann/json.hpp>
#include <type_traits>

#include "core/i18n/translator.h"
#include "core/json/codec.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/ai/agent/agent_tools.h"
#include "features/friends/friends_controller.h"
#include "features/friends/self_chats.h"
#include "features/servers/servers_controller.h"
#include "features/voice/presence/voice_directory.h"
#include "features/voice/ui_state/voice_ui_state.h"

namespace talemo::ai {

namespace {

struct Reader {
    Json args = Json::object();
    bool raw = false;

    QString text(const char* key) const {
        const auto it = args.find(key);
        return it != args.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                   : QString();
    }
    std::optional<bool> flag(const char* key) const {
        const auto it = args.find(key);
        if (it == args.end() || !it->is_boolean()) return std::nullopt;
        return it->get<bool>();
    }
    const Json* list(const char* key) const {
        const auto it = args.find(key);
        return it != args.end() && it->is_array() ? &*it : nullptr;
    }
    // The name when it is known and the id not empty; else the id (or "?") and the raw line.
    QString named(const QString& id, const std::optional<QString>& name) {
        if (name && !id.isEmpty()) return *name;
        raw = true;
        return id.isEmpty() ? QStringLiteral("?") : id;
    }
    QString trimmedName(const char* key) {
        const QString n = text(key).trimmed();
        if (!n.isEmpty()) return n;
        raw = true;
        return QStringLiteral("?");
    }
};

template <class V>
std::optional<V> lookup(const QHash<QString, V>& map, const QString& key) {
    const auto it = map.constFind(key);
    if (it == map.constEnd()) return std::nullopt;
    return *it;
}

std::optional<QString> channelName(const AgentNames& n, const QString& id) {
    if (const auto c = n.channel(id)) return c->name;
    return std::nullopt;
}

// Calls `each` on the records of `list` in order; `far` is given the record 16 places ahead (to ask for its
// memory by address alone) and `near` the record 8 places ahead (to ask for what its fields point at).
template <class Record, class Far, class Near, class Each>
void walkAhead(const json::List<Record>& list, Far far, Near near, Each each) {
    std::vector<const Record*> records;
    records.reserve(list.size());
    for (const Record& record : list) records.push_back(&record);
    constexpr std::size_t kFar = 16;
    constexpr std::size_t kNear = 8;
    const std::size_t count = records.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kFar < count) far(records[i + kFar]);
        if (i + kNear < count) near(*records[i + kNear]);
        each(*records[i]);
    }
}

// The block of one detail, kept while the detail's name and lists are the very same: the block holds the
// lists, so their storage lives on and the same address means the same contents.
struct CachedBlock {
    QString name;
    std::shared_ptr<const AgentNamesBlock> block;
};
using BlockCache = std::map<QString, CachedBlock>;

std::shared_ptr<const AgentNamesBlock> blockOf(const contracts::ServerDetailPayload& d,
                                               const BlockCache& cache) {
    if (const auto it = cache.find(d.id); it != cache.end() && it->second.name == d.name &&
                                          &it->second.block->channelList.items() == &d.channels.items() &&
                                          &it->second.block->roleList.items() == &d.roles.items() &&
                                          &it->second.block->memberList.items() == &d.members.items())
        return it->second.block;
    auto b = std::make_shared<AgentNamesBlock>();
    b->serverId = d.id;
    b->channelList = d.channels;
    b->roleList = d.roles;
    b->memberList = d.members;
    // Views into the records the block holds: no id is copied and no name is touched until it is asked for.
    // Reading the ids is waiting for memory (each record and each id is its own allocation), so the walk
    // asks for the records and their ids some places ahead of where it is.
    b->channels.reset(b->channelList.size());
    b->conversations.reset(b->channelList.size());
    walkAhead(
        b->channelList,
        [](const contracts::ChannelPayload* c) {
            __builtin_prefetch(&c->id);
            __builtin_prefetch(&c->conversationId);
        },
        [](const contracts::ChannelPayload& c) {
            __builtin_prefetch(QStringView(c.id).utf16());
            if (c.conversationId) __builtin_prefetch(QStringView(*c.conversationId).utf16());
        },
        [&](const contracts::ChannelPayload& c) {
            b->channels.insert(QStringView(c.id), &c);
            if (c.conversationId) b->conversations.insert(QStringView(*c.conversationId), &c);
        });
    b->roles.reset(b->roleList.size());
    walkAhead(
        b->roleList, [](const contracts::RolePayload* role) { __builtin_prefetch(&role->id); },
        [](const contracts::RolePayload& role) { __builtin_prefetch(QStringView(role.id).utf16()); },
        [&](const contracts::RolePayload& role) { b->roles.insert(QStringView(role.id), &role); });
    b->users.reset(b->memberList.size());
    walkAhead(
        b->memberList, [](const contracts::ServerMemberPayload* m) { __builtin_prefetch(&m->id); },
        [](const contracts::ServerMemberPayload& m) { __builtin_prefetch(QStringView(m.id).utf16()); },
        [&](const contracts::ServerMemberPayload& m) { b->users.insert(QStringView(m.id), &m); });
    return b;
}

// One cache per account container.
const state::Provider<std::shared_ptr<BlockCache>> agentNamesCacheProvider(
    "agentNamesCacheProvider", [](state::Ref&) { return std::make_shared<BlockCache>(); });

// The latest block that knows `id` in the index `pick` chooses, and the record it points at.
template <class F,
          class Record = typename std::remove_pointer_t<
              decltype(std::declval<std::invoke_result_t<F, const AgentNamesBlock&>>().find(QStringView()))>>
std::optional<std::pair<const AgentNamesBlock*, const Record*>> fromBlocks(
    const std::vector<std::shared_ptr<const AgentNamesBlock>>& blocks, F pick, const QString& id) {
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
        if (const Record* found = pick(**it).find(QStringView(id))) return std::pair{it->get(), found};
    return std::nullopt;
}

QString permLabel(const QString& key, const i18n::Translator& tr) {
    const QString full = QStringLiteral("perm.") + key;
    const QString text = tr.t(full);
    return text != full ? text : key;
}

QString elementText(const Json& e) {
    if (e.is_string()) return QString::fromStdString(e.get<std::string>());
    return QString::fromStdString(e.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString permsLine(const Json& list, const i18n::Translator& tr) {
    QStringList labels;
    for (const Json& e : list) labels << permLabel(elementText(e), tr);
    const QString joined =
        labels.isEmpty() ? tr.t("aiChat.agent.detail.none") : labels.join(QStringLiteral(", "));
    return tr.t("aiChat.agent.detail.perms", {{"list", joined}});
}

}  // namespace

std::optional<AgentChannel> AgentNames::channel(const QString& id) const {
    if (const auto v = fromBlocks(
            blocks, [](const AgentNamesBlock& b) -> const auto& { return b.channels; }, id))
        return AgentChannel{v->second->name, v->first->serverId};
    return lookup(channels, id);
}

std::optional<AgentChannel> AgentNames::conversation(const QString& id) const {
    if (const auto v = fromBlocks(
            blocks, [](const AgentNamesBlock& b) -> const auto& { return b.conversations; }, id))
        return AgentChannel{v->second->name, v->first->serverId};
    return lookup(conversations, id);
}

std::optional<QString> AgentNames::role(const QString& id) const {
    if (const auto v = fromBlocks(
            blocks, [](const AgentNamesBlock& b) -> const auto& { return b.roles; }, id))
        return v->second->name;
    return lookup(roles, id);
}

std::optional<QString> AgentNames::user(const QString& id) const {
    if (const auto v = fromBlocks(
            blocks, [](const AgentNamesBlock& b) -> const auto& { return b.users; }, id))
        return v->second->nickname ? *v->second->nickname : v->second->displayName;
    return lookup(users, id);
}

std::optional<QString> AgentNames::server(const QString& id) const {
    return lookup(servers, id);
}

QString AgentAsk::label() const {
    return title.endsWith(QLatin1Char('?')) ? title.left(title.size() - 1) : title;
}

AgentAsk agentAskFor(const QString& tool, const QString& argsJson, const AgentNames& n,
                     const i18n::Translator& tr) {
    Reader r;
    if (argsJson.size() <= kAgentArgsLimit) {
        try {
            Json value = json::parseJson(argsJson.toStdString());
            if (value.is_object()) r.args = std::move(value);
        } catch (...) {
        }
    }
    AgentAsk ask;
    const auto serverOf = [&](const QString& serverId) { return r.named(serverId, n.server(serverId)); };

    if (tool == QLatin1String("send_message")) {
        const QString conversation = r.text("conversationId");
        if (const auto c = n.conversation(conversation)) {
            ask.title = tr.t("aiChat.agent.ask.sendChannel",
                             {{"channel", c->name}, {"server", serverOf(c->serverId)}});
        } else if (const auto dm = lookup(n.dms, conversation); dm && friends::isSelfChat(*dm, n.selfId)) {
            ask.title = tr.t("aiChat.agent.ask.sendSelf", {{"name", friends::selfChatName(*dm, tr)}});
        } else {
            std::optional<QString> peer;
            if (dm) peer = dm->user.displayName;
            ask.title = tr.t("aiChat.agent.ask.sendDm", {{"name", r.named(conversation, peer)}});
        }
        ask.quote = r.text("content");
    } else if (tool == QLatin1String("start_dm")) {
        const QString user = r.text("userId");
        ask.title = tr.t("aiChat.agent.ask.startDm", {{"name", r.named(user, n.user(user))}});
    } else if (tool == QLatin1String("create_channel")) {
        const QString name = r.trimmedName("name");
        const QString server = serverOf(r.text("serverId"));
        ask.title = r.text("type") == QLatin1String("voice")
                        ? tr.t("aiChat.agent.ask.createVoiceChannel", {{"name", name}, {"server", server}})
                        : tr.t("aiChat.agent.ask.createChannel", {{"name", name}, {"server", server}});
    } else if (tool == QLatin1String("set_channel_privacy") ||
               tool == QLatin1String("set_channel_permissions")) {
        const QString channelId = r.text("channelId");
        const QString channel = r.named(channelId, channelName(n, channelId));
        const QString server = serverOf(r.text("serverId"));
        const i18n::TrArgs where{{"channel", channel}, {"server", server}};
        if (tool == QLatin1String("set_channel_privacy")) {
            const std::optional<bool> isPrivate = r.flag("isPrivate");
            if (!isPrivate) r.raw = true;
            ask.title = isPrivate == false ? tr.t("aiChat.agent.ask.makePublic", where)
                                           : tr.t("aiChat.agent.ask.makePrivate", where);
        } else if (const Json* rows = r.list("overwrites"); !rows) {
            ask.title = tr.t("aiChat.agent.ask.setPermissions", where);
            r.raw = true;
        } else if (rows->empty()) {
            ask.title = tr.t("aiChat.agent.ask.clearPermissions", where);
        } else {
            ask.title = tr.t("aiChat.agent.ask.setPermissions", where);
            for (const Json& row : *rows) {
                Reader cell;
                if (row.is_object()) cell.args = row;
                const QString targetId = cell.text("targetId");
                const QString target =
                    cell.text("targetType") == QLatin1String("member")
                        ? tr.t("aiChat.agent.target.member", {{"name", r.named(targetId, n.user(targetId))}})
                        : tr.t("aiChat.agent.target.role", {{"name", r.named(targetId, n.role(targetId))}});
                const QString key = cell.text("permissionKey");
                if (key.isEmpty()) r.raw = true;
                const QString perm = key.isEmpty() ? QString() : permLabel(key, tr);
                ask.details << (cell.text("effect") == QLatin1String("deny")
                                    ? tr.t("aiChat.agent.rule.deny", {{"target", target}, {"perm", perm}})
                                    : tr.t("aiChat.agent.rule.allow", {{"target", target}, {"perm", perm}}));
            }
        }
    } else if (tool == QLatin1String("create_role")) {
        const QString name = r.trimmedName("name");
        ask.title =
            tr.t("aiChat.agent.ask.createRole", {{"name", name}, {"server", serverOf(r.text("serverId"))}});
        if (const Json* perms = r.list("permissions")) ask.details << permsLine(*perms, tr);
        if (const QString color = r.text("color"); !color.isEmpty())
            ask.details << tr.t("aiChat.agent.detail.color", {{"color", color}});
    } else if (tool == QLatin1String("update_role")) {
        const QString roleId = r.text("roleId");
        const QString role = r.named(roleId, n.role(roleId));
        ask.title =
            tr.t("aiChat.agent.ask.updateRole", {{"role", role}, {"server", serverOf(r.text("serverId"))}});
        if (const QString name = r.text("name"); !name.isEmpty())
            ask.details << tr.t("aiChat.agent.detail.name", {{"name", name}});
        if (const QString color = r.text("color"); !color.isEmpty())
            ask.details << tr.t("aiChat.agent.detail.color", {{"color", color}});
        if (const Json* perms = r.list("permissions")) ask.details << permsLine(*perms, tr);
    } else if (tool == QLatin1String("assign_roles")) {
        const QString userId = r.text("userId");
        const QString name = r.named(userId, n.user(userId));
        ask.title =
            tr.t("aiChat.agent.ask.assignRoles", {{"name", name}, {"server", serverOf(r.text("serverId"))}});
        QStringList roleNames;
        if (const Json* ids = r.list("roleIds")) {
            for (const Json& e : *ids) {
                const QString id = e.is_string() ? QString::fromStdString(e.get<std::string>()) : QString();
                roleNames << r.named(id, n.role(id));
            }
        } else {
            r.raw = true;
        }
        ask.details << tr.t("aiChat.agent.detail.roles",
                            {{"list", roleNames.isEmpty() ? tr.t("aiChat.agent.detail.none")
                                                          : roleNames.join(QStringLiteral(", "))}});
    } else if (tool == QLatin1String("create_server")) {
        ask.title = tr.t("aiChat.agent.ask.createServer", {{"name", r.trimmedName("name")}});
    } else if (tool == QLatin1String("join_voice")) {
        const QString channelId = r.text("channelId");
        const auto known = n.channel(channelId);
        const QString channel =
            r.named(channelId, known ? std::optional<QString>(known->name) : std::nullopt);
        const QString server = known ? serverOf(known->serverId) : QStringLiteral("?");
        ask.title = tr.t("aiChat.agent.ask.joinVoice", {{"channel", channel}, {"server", server}});
    } else if (tool == QLatin1String("leave_voice")) {
        ask.title = n.voiceChannel ? tr.t("aiChat.agent.ask.leaveVoice", {{"channel", *n.voiceChannel}})
                                   : tr.t("aiChat.agent.ask.leaveVoiceAny");
    } else if (tool == QLatin1String("set_mic")) {
        const std::optional<bool> muted = r.flag("muted");
        if (!muted) r.raw = true;
        ask.title = muted == false ? tr.t("aiChat.agent.ask.micOn") : tr.t("aiChat.agent.ask.micOff");
    } else if (tool == QLatin1String("set_deafen")) {
        const std::optional<bool> deafened = r.flag("deafened");
        if (!deafened) r.raw = true;
        ask.title =
            deafened == false ? tr.t("aiChat.agent.ask.deafenOff") : tr.t("aiChat.agent.ask.deafenOn");
    } else if (tool == QLatin1String("set_afk")) {
        const std::optional<bool> afk = r.flag("afk");
        if (!afk) r.raw = true;
        ask.title = tr.t("aiChat.agent.ask.status",
                         {{"status", afk == false ? tr.t("status.online") : tr.t("status.idle")}});
    } else {
        ask.title = tr.t("aiChat.agent.confirmTitle");
        r.raw = true;
    }
    ask.raw = r.raw;
    return ask;
}

const state::Provider<AgentNamesPtr> agentNamesProvider("agentNamesProvider", [](state::Ref& ref) {
    auto names = std::make_shared<AgentNames>();
    AgentNames& n = *names;
    const servers::ServersState& s = ref.watch(servers::serversControllerProvider);
    const AgentServerDetailsState& fetched = ref.watch(agentServerDetailsProvider);
    const voice::VoiceDirectoryState& dir = ref.watch(voice::voiceDirectoryProvider);
    const friends::FriendsState& f = ref.watch(friends::friendsControllerProvider);
    const std::optional<QString> voiceChannel = ref.select(
        voice::voiceControllerProvider, [](const voice::VoiceUiState& v) -> std::optional<QString> {
            if (!v.active) return std::nullopt;
            return v.active->name;
        });
    const std::optional<QString> self = ref.watch(accounts::selfUserIdProvider);
    const servers::DetailPtr open = ref.watch(servers::activeServerDetailProvider);

    for (const auto& server : s.servers) n.servers.insert(server.id, server.name);
    for (const auto& friendUser : f.friends) n.users.insert(friendUser.id, friendUser.displayName);
    for (const auto& dm : f.dms) {
        n.dms.insert(dm.conversationId, dm);
        if (!n.users.contains(dm.user.id)) n.users.insert(dm.user.id, dm.user.displayName);
    }
    for (const auto& [channelId, meta] : dir) {
        if (!n.servers.contains(meta.serverId)) n.servers.insert(meta.serverId, meta.serverName);
        n.channels.insert(channelId, AgentChannel{meta.channelName, meta.serverId});
    }
    // Blocks made for earlier values are reused while their details stay the same.
    const std::shared_ptr<BlockCache> cache = ref.read(agentNamesCacheProvider);
    BlockCache kept;
    const auto addDetail = [&](const contracts::ServerDetailPayload& d) {
        n.servers.insert(d.id, d.name);
        std::shared_ptr<const AgentNamesBlock> block = blockOf(d, *cache);
        kept[d.id] = CachedBlock{d.name, block};
        n.blocks.push_back(std::move(block));
    };
    if (open) addDetail(*open);
    for (const auto& [id, detail] : fetched) addDetail(detail);
    *cache = std::move(kept);
    n.selfId = self;
    n.voiceChannel = voiceChannel;
    return AgentNamesPtr(std::move(names));
});

}  // namespace talemo::ai
