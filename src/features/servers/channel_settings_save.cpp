#include "features/servers/channel_settings_save.h"

#include "core/net/ops/server_ops.h"
#include "features/servers/name_rules.h"

namespace talemo::servers {

using contracts::ChannelPayload;
using contracts::ChannelPermissionOverwritePayload;

namespace {

const QString kView = QStringLiteral("view_channel");

}  // namespace

std::optional<QString> defaultRoleIdOf(const contracts::ServerDetailPayload* detail) {
    if (!detail) return std::nullopt;
    for (const contracts::RolePayload& r : detail->roles) {
        if (r.isDefault) return r.id;
    }
    return std::nullopt;
}

bool channelIsPrivate(const ChannelPayload& channel, const std::optional<QString>& defaultRoleId) {
    if (!defaultRoleId || !channel.permissionOverwrites) return false;
    for (const ChannelPermissionOverwritePayload& o : *channel.permissionOverwrites) {
        if (o.targetType == QStringLiteral("role") && o.targetId == *defaultRoleId &&
            o.permissionKey == kView && o.effect == QStringLiteral("deny")) {
            return true;
        }
    }
    return false;
}

QSet<QString> viewAllows(const ChannelPayload& channel, const std::optional<QString>& defaultRoleId,
                         const QString& targetType) {
    QSet<QString> out;
    if (!channel.permissionOverwrites) return out;
    for (const ChannelPermissionOverwritePayload& o : *channel.permissionOverwrites) {
        if (o.targetType != targetType || o.permissionKey != kView || o.effect != QStringLiteral("allow"))
            continue;
        if (targetType == QStringLiteral("role") && o.targetId == defaultRoleId) continue;
        out.insert(o.targetId);
    }
    return out;
}

bool accessDirty(const ChannelPayload& channel, bool wasPrivate, const std::optional<QString>& defaultRoleId,
                 const ChannelSettingsDraft& draft, const std::optional<QString>& selfId) {
    if (!draft.isPrivate) return false;
    const QSet<QString> roles = viewAllows(channel, defaultRoleId, QStringLiteral("role"));
    QSet<QString> members = viewAllows(channel, defaultRoleId, QStringLiteral("member"));
    if (!wasPrivate && selfId) members.insert(*selfId);
    return draft.allowedRoles != roles || draft.allowedMembers != members;
}

bool reactionsDirty(const ChannelPayload& channel, const ChannelSettingsDraft& draft) {
    const contracts::ChannelReactionMode mode =
        channel.reactions ? channel.reactions->mode : contracts::ChannelReactionMode::all;
    if (draft.reactionMode != mode) return true;
    if (mode != contracts::ChannelReactionMode::selected) return false;
    const QStringList base = channel.reactions ? QStringList(channel.reactions->selected.begin(),
                                                             channel.reactions->selected.end())
                                               : QStringList();
    return draft.reactionPicks != base;
}

ChannelSettingsChanges channelSettingsChanges(const ChannelPayload& channel, bool wasPrivate,
                                              const std::optional<QString>& defaultRoleId,
                                              const ChannelSettingsDraft& draft,
                                              const std::optional<QString>& selfId, bool reactionsShown) {
    ChannelSettingsChanges c;
    const QString name = normalizeChannelName(draft.name, titledChannelName(channel.type));
    if (name != channel.name && !name.isEmpty()) c.name = name;
    const QString topic = draft.topic.trimmed();
    if (channel.type != QStringLiteral("voice") && topic != channel.topic.value_or(QString()).trimmed())
        c.topic = topic;
    c.privacy = draft.isPrivate != wasPrivate;
    c.access = accessDirty(channel, wasPrivate, defaultRoleId, draft, selfId);
    c.rights = permissions::channelRightsOffered(channel) && !draft.rights.empty();
    c.rooms = draft.rooms != channel.createsRooms.value_or(false);
    c.visibility = draft.showToAll != channel.showToAll.value_or(false) ||
                   draft.showMembers != channel.showMembers.value_or(true);
    c.reactions =
        reactionsShown && channel.conversationId && !channel.callRoomId && reactionsDirty(channel, draft);
    return c;
}

std::vector<ChannelPermissionOverwritePayload> buildOverwrites(
    const QString& channelId, const std::optional<json::List<ChannelPermissionOverwritePayload>>& base,
    const contracts::ServerDetailPayload* detail, const std::optional<QString>& defaultRoleId,
    const ChannelSettingsDraft& draft) {
    QSet<QString> roleIds;
    if (detail) {
        for (const contracts::RolePayload& r : detail->roles) roleIds.insert(r.id);
    }
    const permissions::StoredOverwrites stored = permissions::overwritesBySlot(base);
    // The rights draft goes on top of the access edits: for the same slot it wins.
    const permissions::OverwriteEdits edits =
        permissions::layEdits(permissions::accessEdits(draft.allowedMembers, draft.allowedRoles,
                                                       defaultRoleId, stored, draft.isPrivate, roleIds),
                              draft.rights);
    return permissions::mergeOverwrites(channelId, base, edits);
}

QCoro::Task<> saveChannelSettings(net::ServerOps ops, ChannelSaveInputs in) {
    const ChannelSettingsChanges& c = in.changes;
    const QString& channelId = in.channel.id;
    {
        if (c.name || c.topic) {
            QCoro::Task<ChannelPayload> rename =
                ops.renameChannel(in.serverId, channelId, c.name.value_or(in.channel.name),
                                  c.topic ? std::optional<QString>(*c.topic) : std::nullopt);
            co_await std::move(rename);
        }
        std::optional<json::List<ChannelPermissionOverwritePayload>> base =
            in.liveChannel ? in.liveChannel().permissionOverwrites : in.channel.permissionOverwrites;
        if (c.privacy) {
            QCoro::Task<ChannelPayload> privacy =
                ops.setChannelPrivacy(in.serverId, channelId, in.draft.isPrivate);
            const ChannelPayload answer = co_await std::move(privacy);
            if (answer.permissionOverwrites) base = answer.permissionOverwrites;
        }
        if (c.visibility) {
            const std::optional<bool> showMembers =
                in.draft.showMembers == in.channel.showMembers.value_or(true)
                    ? std::nullopt
                    : std::optional<bool>(in.draft.showMembers);
            const std::optional<bool> showToAll = in.draft.showToAll == in.channel.showToAll.value_or(false)
                                                      ? std::nullopt
                                                      : std::optional<bool>(in.draft.showToAll);
            QCoro::Task<ChannelPayload> visibility =
                ops.setChannelVisibility(in.serverId, channelId, showToAll, showMembers);
            co_await std::move(visibility);
        }
        if (c.rooms) {
            QCoro::Task<ChannelPayload> rooms = ops.setChannelRooms(in.serverId, channelId, in.draft.rooms);
            co_await std::move(rooms);
        }
        if (c.access || c.rights) {
            const contracts::ServerDetailPayload* detail = in.detail ? &*in.detail : nullptr;
            json::List<ChannelPermissionOverwritePayload> overwrites(
                buildOverwrites(channelId, base, detail, in.defaultRoleId, in.draft));
            QCoro::Task<std::vector<ChannelPermissionOverwritePayload>> set =
                ops.setChannelPermissions(in.serverId, channelId, std::move(overwrites));
            co_await std::move(set);
        }
        if (c.reactions) {
            QCoro::Task<ChannelPayload> reactions = ops.setChannelReactions(
                in.serverId, channelId, in.draft.reactionMode, in.draft.reactionPicks);
            co_await std::move(reactions);
        }
    }
}

}  // namespace talemo::servers
