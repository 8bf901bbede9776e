#include "core/permissions/channel_rights.h"

#include <algorithm>

#include "core/permissions/permissions.h"

namespace talemo::permissions {

namespace {

const QString kAllow = QStringLiteral("allow");
const QString kDeny = QStringLiteral("deny");
const QString kRoleTarget = QStringLiteral("role");
const QString kMemberTarget = QStringLiteral("member");
const QString kViewKey = QStringLiteral("view_channel");

std::optional<QString> storedAt(const StoredOverwrites& stored, const OverwriteSlot& slot) {
    const auto it = stored.find(slot);
    if (it == stored.end()) return std::nullopt;
    return it->second;
}

const Role* roleIn(const Detail* server, const QString& id) {
    if (!server) return nullptr;
    for (const Role& role : server->roles) {
        if (role.id == id) return &role;
    }
    return nullptr;
}

}  // namespace

StoredOverwrites overwritesBySlot(
    const std::optional<json::List<contracts::ChannelPermissionOverwritePayload>>& rows) {
    StoredOverwrites out;
    if (!rows) return out;
    for (const auto& row : *rows) out[{row.targetId, row.permissionKey, row.targetType}] = row.effect;
    return out;
}

OverwriteEdits::iterator ChannelRightsDraft::find(const OverwriteSlot& slot) {
    return std::find_if(edits_.begin(), edits_.end(), [&slot](const auto& e) { return e.first == slot; });
}

OverwriteEdits::const_iterator ChannelRightsDraft::find(const OverwriteSlot& slot) const {
    return std::find_if(edits_.begin(), edits_.end(), [&slot](const auto& e) { return e.first == slot; });
}

std::optional<QString> ChannelRightsDraft::effect(const StoredOverwrites& stored,
                                                  const OverwriteSlot& slot) const {
    if (const auto it = find(slot); it != edits_.end()) return it->second;
    return storedAt(stored, slot);
}

void ChannelRightsDraft::set(const StoredOverwrites& stored, const OverwriteSlot& slot,
                             const std::optional<QString>& effect) {
    const auto it = find(slot);
    if (effect == storedAt(stored, slot)) {
        if (it != edits_.end()) edits_.erase(it);
        return;
    }
    if (it != edits_.end()) {
        it->second = effect;
    } else {
        edits_.emplace_back(slot, effect);
    }
}

void ChannelRightsDraft::clear(const StoredOverwrites& stored, const RightsTarget& target,
                               const QStringList& keys) {
    for (const QString& key : keys) set(stored, {target.id, key, target.type}, std::nullopt);
    added_.erase(target);
}

void ChannelRightsDraft::follow(const StoredOverwrites& stored, const QSet<QString>& roleIds) {
    std::erase_if(edits_, [&](const auto& e) {
        const auto& [id, key, type] = e.first;
        const bool roleGone = type == kRoleTarget && !roleIds.contains(id);
        return e.second == storedAt(stored, e.first) || (roleGone && e.second);
    });
    std::erase_if(added_,
                  [&](const RightsTarget& t) { return t.type == kRoleTarget && !roleIds.contains(t.id); });
}

void ChannelRightsDraft::reset() {
    edits_.clear();
    added_.clear();
}

std::vector<contracts::ChannelPermissionOverwritePayload> mergeOverwrites(
    const QString& channelId,
    const std::optional<json::List<contracts::ChannelPermissionOverwritePayload>>& stored,
    const OverwriteEdits& edits) {
    OverwriteEdits work = edits;
    std::vector<contracts::ChannelPermissionOverwritePayload> out;
    if (stored) {
        for (const auto& row : *stored) {
            const OverwriteSlot slot{row.targetId, row.permissionKey, row.targetType};
            const auto it =
                std::find_if(work.begin(), work.end(), [&slot](const auto& e) { return e.first == slot; });
            if (it == work.end()) {
                out.push_back(row);
                continue;
            }
            const std::optional<QString> effect = it->second;
            work.erase(it);
            if (!effect) continue;
            contracts::ChannelPermissionOverwritePayload changed = row;
            changed.effect = *effect;
            out.push_back(std::move(changed));
        }
    }
    for (const auto& [slot, effect] : work) {
        if (!effect) continue;
        const auto& [target, key, type] = slot;
        out.push_back(contracts::ChannelPermissionOverwritePayload{.channelId = channelId,
                                                                   .targetType = type,
                                                                   .targetId = target,
                                                                   .permissionKey = key,
                                                                   .effect = *effect});
    }
    return out;
}

OverwriteEdits accessEdits(const QSet<QString>& memberIds, const QSet<QString>& roleIds,
                           const std::optional<QString>& defaultRoleId, const StoredOverwrites& stored,
                           bool makePrivate, const QSet<QString>& existingRoleIds) {
    OverwriteEdits out;
    if (!defaultRoleId) return out;
    const OverwriteSlot everyone{*defaultRoleId, kViewKey, kRoleTarget};
    if (!makePrivate) {
        if (storedAt(stored, everyone) == kDeny) out.emplace_back(everyone, std::nullopt);
        return out;
    }
    if (storedAt(stored, everyone) != kDeny) out.emplace_back(everyone, kDeny);
    for (const auto& [slot, effect] : stored) {
        const auto& [target, key, type] = slot;
        if (key != kViewKey || effect != kAllow || slot == everyone) continue;
        const QSet<QString>& chosen = type == kRoleTarget ? roleIds : memberIds;
        if (!chosen.contains(target)) out.emplace_back(slot, std::nullopt);
    }
    // Sorted, so the same choice always gives the same list.
    QStringList roles(roleIds.begin(), roleIds.end());
    roles.sort();
    for (const QString& role : roles) {
        const OverwriteSlot slot{role, kViewKey, kRoleTarget};
        if (role == *defaultRoleId || !existingRoleIds.contains(role) || storedAt(stored, slot) == kAllow)
            continue;
        out.emplace_back(slot, kAllow);
    }
    QStringList members(memberIds.begin(), memberIds.end());
    members.sort();
    for (const QString& member : members) {
        const OverwriteSlot slot{member, kViewKey, kMemberTarget};
        if (storedAt(stored, slot) != kAllow) out.emplace_back(slot, kAllow);
    }
    return out;
}

OverwriteEdits layEdits(OverwriteEdits base, const OverwriteEdits& top) {
    for (const auto& edit : top) {
        const auto& [slot, effect] = edit;
        const auto it =
            std::find_if(base.begin(), base.end(), [&edit](const auto& e) { return e.first == edit.first; });
        if (it != base.end()) {
            it->second = effect;
        } else {
            base.emplace_back(slot, effect);
        }
    }
    return base;
}

bool channelRightsOffered(const contracts::ChannelPayload& channel) {
    return (channel.type == u"text" || channel.type == u"voice") && !channel.callRoomId &&
           !channel.locked.value_or(false) && !channel.seatOnly.value_or(false);
}

std::vector<std::pair<ChannelRightGroup, QStringList>> channelRightGroups(
    const contracts::ChannelPayload& channel) {
    std::vector<std::pair<ChannelRightGroup, QStringList>> out;
    if (channel.type == u"voice") {
        out.emplace_back(ChannelRightGroup::voice,
                         QStringList{QStringLiteral("connect"), QStringLiteral("speak"),
                                     QStringLiteral("move_members"), QStringLiteral("view_hidden_members")});
    }
    if (channel.type == u"text" || channel.conversationId) {
        out.emplace_back(ChannelRightGroup::messages,
                         QStringList{QStringLiteral("send_messages"), QStringLiteral("attach_files"),
                                     QStringLiteral("manage_messages"), QStringLiteral("use_ai")});
    }
    return out;
}

bool canEditRightsTarget(const Detail* server, const UserId& actor, const RightsTarget& target) {
    if (!server || !actor) return false;
    if (server->ownerId == *actor) return true;
    if (target.type == kMemberTarget) return target.id == *actor || canActOn(*server, actor, target.id);
    const Role* role = roleIn(server, target.id);
    return !role || static_cast<double>(role->position) < memberTopPosition(server, actor);
}

std::vector<RightsTarget> rightTargets(const Detail* server, const ChannelRightsDraft& draft,
                                       const QStringList& keys, const StoredOverwrites& stored) {
    std::set<RightsTarget> found;
    const QSet<QString> offered(keys.begin(), keys.end());
    for (const auto& [slot, effect] : stored) {
        if (offered.contains(std::get<1>(slot))) found.insert({std::get<0>(slot), std::get<2>(slot)});
    }
    for (const auto& [slot, effect] : draft.edits()) {
        if (offered.contains(std::get<1>(slot))) found.insert({std::get<0>(slot), std::get<2>(slot)});
    }
    for (const RightsTarget& t : draft.added()) found.insert(t);
    std::vector<RightsTarget> out;
    if (const Role* everyone = defaultRoleOf(server)) {
        out.push_back({everyone->id, kRoleTarget});
        found.erase({everyone->id, kRoleTarget});
    }
    std::vector<RightsTarget> roles, goneRoles, members, goneMembers;
    for (const RightsTarget& t : found) {
        if (t.type == kRoleTarget) {
            (roleIn(server, t.id) ? roles : goneRoles).push_back(t);
        } else {
            (memberById(server, t.id) ? members : goneMembers).push_back(t);
        }
    }
    std::stable_sort(roles.begin(), roles.end(), [server](const RightsTarget& a, const RightsTarget& b) {
        return roleIn(server, a.id)->position > roleIn(server, b.id)->position;
    });
    std::sort(goneRoles.begin(), goneRoles.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    std::sort(members.begin(), members.end(), [server](const RightsTarget& a, const RightsTarget& b) {
        const QString la = memberLabel(*memberById(server, a.id)).toLower();
        const QString lb = memberLabel(*memberById(server, b.id)).toLower();
        return la != lb ? la < lb : a.id < b.id;
    });
    std::sort(goneMembers.begin(), goneMembers.end(),
              [](const auto& a, const auto& b) { return a.id < b.id; });
    for (auto* part : {&roles, &goneRoles, &members, &goneMembers})
        out.insert(out.end(), part->begin(), part->end());
    return out;
}

RightCounts rightCounts(const ChannelRightsDraft& draft, const QStringList& keys,
                        const StoredOverwrites& stored, const RightsTarget& target) {
    RightCounts counts;
    for (const QString& key : keys) {
        const auto e = draft.effect(stored, {target.id, key, target.type});
        if (e == kAllow) ++counts.allowed;
        if (e == kDeny) ++counts.denied;
    }
    return counts;
}

bool rightChangeGives(const std::optional<QString>& stored, const std::optional<QString>& chosen) {
    if (chosen == kAllow) return stored != kAllow;
    return !chosen && stored == kDeny;
}

QString memberLabel(const contracts::ServerMemberPayload& member) {
    return member.nickname && !member.nickname->isEmpty() ? *member.nickname : member.username;
}

}  // namespace talemo::permissions
