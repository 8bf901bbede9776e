#include "features/chat/list/mention_maps.h"

namespace talemo::chat {

MentionMaps mentionMapsFor(const servers::DetailPtr& detail, const preferences::NicknameMap& nicknames) {
    struct Memo {
        servers::DetailPtr detail;
        std::shared_ptr<const json::Map<contracts::RolePayload>> roles =
            std::make_shared<const json::Map<contracts::RolePayload>>();
    };
    static Memo memo;
    if (memo.detail != detail) {
        std::vector<json::Map<contracts::RolePayload>::Entry> entries;
        if (detail) {
            entries.reserve(detail->roles.size());
            for (const contracts::RolePayload& role : detail->roles) entries.emplace_back(role.id, role);
        }
        memo.detail = detail;
        memo.roles = std::make_shared<const json::Map<contracts::RolePayload>>(std::move(entries));
    }
    return MentionMaps{memo.roles, servers::serverDisplayNamesOf(detail, nicknames)};
}

ServerRowNames serverRowNamesFor(const servers::DetailPtr& detail, const servers::DisplayNames& names,
                                 const std::optional<QString>& myUserId) {
    struct Memo {
        bool set = false;
        servers::DetailPtr detail;
        servers::DisplayNames names;
        std::optional<QString> myUserId;
        ServerRowNames built;
    };
    static Memo memo;
    if (memo.set && memo.detail == detail && memo.names == names && memo.myUserId == myUserId)
        return memo.built;
    ServerRowNames out;
    for (std::size_t i = 0; i < names.size(); ++i) out.userNames.insert(names.keyAt(i), names.valueAt(i));
    if (detail) {
        QHash<QString, const contracts::RolePayload*> roles;
        for (const contracts::RolePayload& role : detail->roles) {
            roles.insert(role.id, &role);
            out.roleNames.insert(role.id, role.name);
            if (role.color && !role.color->isEmpty()) out.roleColors.insert(role.id, *role.color);
            if (role.isDefault && !out.defaultRoleId) out.defaultRoleId = role.id;
        }
        for (const contracts::ChannelPayload& channel : detail->channels)
            out.channelNames.insert(channel.id, channel.name);
        bool mine = false;
        for (const contracts::ServerMemberPayload& member : detail->members) {
            // The top coloured role: the highest position among the member's roles that have a colour.
            const contracts::RolePayload* top = nullptr;
            for (const QString& id : member.roleIds) {
                const contracts::RolePayload* role = roles.value(id);
                if (!role || !role->color || role->color->isEmpty()) continue;
                if (!top || role->position > top->position) top = role;
            }
            if (top && !out.authorColors.contains(member.id)) out.authorColors.insert(member.id, *top->color);
            if (!mine && myUserId && member.id == *myUserId) {
                mine = true;
                out.myRoleIds.assign(member.roleIds.begin(), member.roleIds.end());
            }
        }
    }
    memo = Memo{true, detail, names, myUserId, out};
    return out;
}

}  // namespace talemo::chat
