#include "features/servers/dialogs/server_rights.h"

#include <algorithm>
#include <set>

namespace talemo::servers::dialogs {

namespace {

const QString kAllow = QStringLiteral("allow");
const QString kDeny = QStringLiteral("deny");
const QString kRole = QStringLiteral("role");
const QString kMember = QStringLiteral("member");

const contracts::ServerMemberPayload* memberOf(const contracts::ServerDetailPayload* detail,
                                               const QString& id) {
    if (!detail) return nullptr;
    for (const auto& m : detail->members) {
        if (m.id == id) return &m;
    }
    return nullptr;
}

const contracts::RolePayload* roleOf(const contracts::ServerDetailPayload* detail, const QString& id) {
    if (!detail) return nullptr;
    for (const auto& r : detail->roles) {
        if (r.id == id) return &r;
    }
    return nullptr;
}

// The highest position among the member's roles (the default role counts as 0).
std::int64_t highestPosition(const contracts::ServerDetailPayload* detail, const QString& userId) {
    const auto* member = memberOf(detail, userId);
    std::int64_t best = 0;
    if (!member) return best;
    for (const QString& id : member->roleIds) {
        if (const auto* role = roleOf(detail, id)) best = std::max(best, role->position);
    }
    return best;
}

}  // namespace

StoredOverwrites overwritesBySlot(
    const std::optional<json::List<contracts::ChannelPermissionOverwritePayload>>& list) {
    StoredOverwrites out;
    if (!list) return out;
    for (const auto& o : *list) out[{o.targetId, o.permissionKey, o.targetType}] = o.effect;
    return out;
}

bool can(const contracts::ServerDetailPayload* detail, const std::optional<QString>& userId,
         const QString& key) {
    if (!detail || !userId) return false;
    if (detail->ownerId == *userId) return true;
    const auto* member = memberOf(detail, *userId);
    if (!member) return false;
    const QSet<QString> held(member->roleIds.begin(), member->roleIds.end());
    for (const auto& role : detail->roles) {
        if (!role.isDefault && !held.contains(role.id)) continue;
        for (const QString& p : role.permissions) {
            if (p == key || p == QLatin1String("administrator")) return true;
        }
    }
    return false;
}

QSet<QString> computeChannelPermissions(const contracts::ServerDetailPayload* detail,
                                        const std::optional<QString>& userId,
                                        const contracts::ChannelPayload& channel) {
    QSet<QString> keys;
    if (!detail || !userId) return keys;
    const auto* member = memberOf(detail, *userId);
    const bool owner = detail->ownerId == *userId;
    const QSet<QString> held =
        member ? QSet<QString>(member->roleIds.begin(), member->roleIds.end()) : QSet<QString>();
    QString defaultRole;
    for (const auto& role : detail->roles) {
        if (role.isDefault) defaultRole = role.id;
        if (!role.isDefault && !held.contains(role.id)) continue;
        for (const QString& p : role.permissions) keys.insert(p);
    }
    const bool admin = keys.contains(QStringLiteral("administrator"));
    if (channel.permissionOverwrites) {
        // The default role's overwrites, then the held roles' (an allow among them wins), then the member's.
        auto apply = [&keys](const QString& key, const QString& effect) {
            if (effect == kAllow) keys.insert(key);
            if (effect == kDeny) keys.remove(key);
        };
        for (const auto& o : *channel.permissionOverwrites) {
            if (o.targetType == kRole && o.targetId == defaultRole) apply(o.permissionKey, o.effect);
        }
        QSet<QString> roleAllow, roleDeny;
        for (const auto& o : *channel.permissionOverwrites) {
            if (o.targetType != kRole || o.targetId == defaultRole || !held.contains(o.targetId)) continue;
            (o.effect == kAllow ? roleAllow : roleDeny).insert(o.permissionKey);
        }
        for (const QString& k : roleDeny) {
            if (!roleAllow.contains(k)) keys.remove(k);
        }
        for (const QString& k : roleAllow) keys.insert(k);
        for (const auto& o : *channel.permissionOverwrites) {
            if (o.targetType == kMember && o.targetId == *userId) apply(o.permissionKey, o.effect);
        }
    }
    if (owner || admin) {
        // Every key there is: the owner and administrators are not limited by overwrites.
        for (const auto& role : detail->roles) {
            for (const QString& p : role.permissions) keys.insert(p);
        }
        for (const char* k : {"view_channel", "send_messages", "attach_files", "manage_messages", "use_ai",
                              "connect", "speak", "move_members", "view_hidden_members", "manage_channels",
                              "manage_control", "manage_webhooks"}) {
            keys.insert(QString::fromLatin1(k));
        }
    }
    return keys;
}

std::vector<contracts::RolePayload> rolesSortedDesc(const contracts::ServerDetailPayload* detail) {
    std::vector<contracts::RolePayload> out;
    if (!detail) return out;
    for (const auto& r : detail->roles) {
        if (!r.isDefault) out.push_back(r);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.position > b.position; });
    return out;
}

QString memberLabel(const contracts::ServerMemberPayload& member) {
    return member.nickname && !member.nickname->isEmpty() ? *member.nickname : member.username;
}

bool canEditRightsTarget(const contracts::ServerDetailPayload* detail, const std::optional<QString>& userId,
                         const RightsTarget& target) {
    if (!detail || !userId) return false;
    if (detail->ownerId == *userId) return true;
    const std::int64_t mine = highestPosition(detail, *userId);
    if (target.type == kMember) {
        if (target.id == *userId) return true;
        if (target.id == detail->ownerId) return false;
        return mine > highestPosition(detail, target.id);
    }
    const auto* role = roleOf(detail, target.id);
    return !role || mine > role->position;
}

bool rightChangeGives(const std::optional<QString>& stored, const std::optional<QString>& next) {
    if (next == kAllow && stored != kAllow) return true;
    return !next && stored == kDeny;
}

std::optional<QString> ChannelRightsDraft::effect(const StoredOverwrites& stored,
                                                  const OverwriteSlot& slot) const {
    if (auto it = edits_.find(slot); it != edits_.end()) return it->second;
    if (auto it = stored.find(slot); it != stored.end()) return it->second;
    return std::nullopt;
}

void ChannelRightsDraft::set(const StoredOverwrites& stored, const OverwriteSlot& slot,
                             const std::optional<QString>& effect) {
    const auto it = stored.find(slot);
    const std::optional<QString> base =
        it == stored.end() ? std::nullopt : std::optional<QString>(it->second);
    if (effect == base) {
        edits_.erase(slot);
    } else {
        edits_[slot] = effect;
    }
}

void ChannelRightsDraft::clear(const StoredOverwrites& stored, const RightsTarget& target,
                               const QStringList& keys) {
    for (const QString& key : keys) {
        const OverwriteSlot slot{target.id, key, target.type};
        if (stored.count(slot)) {
            edits_[slot] = std::nullopt;
        } else {
            edits_.erase(slot);
        }
    }
    added_.erase(target);
}

void ChannelRightsDraft::follow(const StoredOverwrites& stored, const QSet<QString>& roleIds) {
    for (auto it = edits_.begin(); it != edits_.end();) {
        const auto& [id, key, type] = it->first;
        const auto s = stored.find(it->first);
        const std::optional<QString> base =
            s == stored.end() ? std::nullopt : std::optional<QString>(s->second);
        const bool roleGone = type == kRole && !roleIds.contains(id);
        if (it->second == base || (roleGone && it->second)) {
            it = edits_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = added_.begin(); it != added_.end();) {
        if (it->type == kRole && !roleIds.contains(it->id)) {
            it = added_.erase(it);
        } else {
            ++it;
        }
    }
}

OverwriteEdits ChannelRightsDraft::asEdits() const {
    OverwriteEdits out;
    for (const auto& [slot, effect] : edits_) out.emplace_back(slot, effect);
    return out;
}

std::vector<RightsTarget> rightTargets(const contracts::ServerDetailPayload* detail,
                                       const ChannelRightsDraft& draft, const QStringList& keys,
                                       const StoredOverwrites& stored) {
    std::set<RightsTarget> found;
    const QSet<QString> keySet(keys.begin(), keys.end());
    for (const auto& [slot, effect] : stored) {
        if (keySet.contains(std::get<1>(slot))) found.insert({std::get<0>(slot), std::get<2>(slot)});
    }
    for (const auto& [slot, effect] : draft.edits()) {
        if (keySet.contains(std::get<1>(slot))) found.insert({std::get<0>(slot), std::get<2>(slot)});
    }
    for (const auto& t : draft.added()) found.insert(t);
    std::optional<QString> defaultRole = defaultRoleIdOf(detail);
    std::vector<RightsTarget> out;
    if (defaultRole) {
        out.push_back({*defaultRole, kRole});
        found.erase({*defaultRole, kRole});
    }
    std::vector<RightsTarget> roles, goneRoles, members, goneMembers;
    for (const auto& t : found) {
        if (t.type == kRole) {
            (roleOf(detail, t.id) ? roles : goneRoles).push_back(t);
        } else {
            (memberOf(detail, t.id) ? members : goneMembers).push_back(t);
        }
    }
    std::stable_sort(roles.begin(), roles.end(), [detail](const auto& a, const auto& b) {
        return roleOf(detail, a.id)->position > roleOf(detail, b.id)->position;
    });
    std::stable_sort(members.begin(), members.end(), [detail](const auto& a, const auto& b) {
        const QString la = memberLabel(*memberOf(detail, a.id)).toLower();
        const QString lb = memberLabel(*memberOf(detail, b.id)).toLower();
        return la != lb ? la < lb : a.id < b.id;
    });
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

}  // namespace talemo::servers::dialogs
