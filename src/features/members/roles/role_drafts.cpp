#include "features/members/roles/role_drafts.h"

#include <QSet>
#include <array>

#include "core/net/ops/member_ops.h"
#include "core/permissions/permissions.h"

namespace talemo::members {

namespace {

struct TabInfo {
    RoleSettingsTab tab;
    const char* id;
    std::vector<const char*> keys;
};

const std::array<TabInfo, 6>& tabInfos() {
    static const std::array<TabInfo, 6> infos{{
        {RoleSettingsTab::roles, "roles", {"manage_roles"}},
        {RoleSettingsTab::expressions, "expressions", {"manage_expressions"}},
        {RoleSettingsTab::bans, "bans", {"ban_members"}},
        {RoleSettingsTab::invites, "invites", {"manage_server", "create_invite"}},
        {RoleSettingsTab::audit, "audit", {"manage_server"}},
        {RoleSettingsTab::machines, "machines", {"manage_control", "view_machines", "manage_machines"}},
    }};
    return infos;
}

QStringList listOf(const json::List<QString>& keys) {
    QStringList out;
    for (const QString& k : keys) {
        if (!out.contains(k)) out.push_back(k);
    }
    return out;
}

}  // namespace

QString roleSettingsTabId(RoleSettingsTab tab) {
    return QString::fromLatin1(tabInfos().at(static_cast<std::size_t>(tab)).id);
}

std::optional<RoleSettingsTab> roleSettingsTabOf(const QString& id) {
    for (const auto& info : tabInfos()) {
        if (id == QLatin1String(info.id)) return info.tab;
    }
    return std::nullopt;
}

std::vector<RoleSettingsTab> roleSettingsTabs(const contracts::ServerDetailPayload* detail,
                                              const std::optional<QString>& userId, bool machinesFeature,
                                              bool packsFeature) {
    std::vector<RoleSettingsTab> out;
    const permissions::PermissionSet held = permissions::computeMemberPermissions(detail, userId);
    for (const auto& info : tabInfos()) {
        if (info.tab == RoleSettingsTab::expressions && !packsFeature) continue;
        if (info.tab == RoleSettingsTab::machines && !machinesFeature) continue;
        for (const char* key : info.keys) {
            if (held.contains(QString::fromLatin1(key))) {
                out.push_back(info.tab);
                break;
            }
        }
    }
    return out;
}

RoleDraft RoleDraft::from(const contracts::RolePayload& role) {
    return RoleDraft{role.name, role.color, role.hoist, listOf(role.permissions), role};
}

bool RoleDraft::matches(const contracts::RolePayload& role) const {
    if (name != role.name || color != role.color || hoist != role.hoist) return false;
    const QStringList stored = listOf(role.permissions);
    if (stored.size() != permissions.size()) return false;
    for (const QString& key : stored) {
        if (!permissions.contains(key)) return false;
    }
    return true;
}

void RoleDraft::setPermission(const QString& key, bool on) {
    if (on && !permissions.contains(key)) permissions.push_back(key);
    if (!on) permissions.removeAll(key);
}

bool RoleDraft::rebase(const contracts::RolePayload& stored) {
    bool clash = false;
    auto follow = [&clash](auto& field, const auto& was, const auto& now) {
        if (was == now) return;  // nothing changed on the server
        if (field == was) {
            field = now;  // untouched here: take the server's value
        } else if (field != now) {
            clash = true;  // both changed it: the user's value stays
        }
    };
    follow(name, base.name, stored.name);
    follow(color, base.color, stored.color);
    follow(hoist, base.hoist, stored.hoist);
    const QStringList was = listOf(base.permissions);
    const QStringList now = listOf(stored.permissions);
    QStringList added, removed;
    for (const QString& k : permissions) {
        if (!was.contains(k)) added.push_back(k);
    }
    for (const QString& k : was) {
        if (!permissions.contains(k)) removed.push_back(k);
    }
    QStringList next;
    for (const QString& k : now) {
        if (!removed.contains(k)) next.push_back(k);
    }
    for (const QString& k : added) {
        if (!next.contains(k)) next.push_back(k);
    }
    // A key the user changed that the server changed too went the same way (on or off): never a clash.
    permissions = next;
    base = stored;
    return clash;
}

net::RoleUpdate RoleDraft::toUpdate() const {
    net::RoleUpdate update{.roleId = base.id, .permissions = permissions};
    if (!base.isDefault) {
        update.name = name;
        update.color = color;
        update.hoist = hoist;
    }
    return update;
}

std::optional<QString> roleErrorKey(const QString& serverText, bool connectionLost) {
    if (connectionLost) return QStringLiteral("role.error.connection");
    const QString lower = serverText.toLower();
    if (lower.contains(u"grant permissions")) return QStringLiteral("role.error.grantAbove");
    if (lower.contains(u"overwrite limit")) return QStringLiteral("role.error.overwriteLimit");
    if (lower.contains(u"role not found")) return QStringLiteral("role.error.notFound");
    return std::nullopt;
}

QString roleBatchErrorText(const QString& serverText, const QString& shown,
                           const std::vector<std::pair<QString, QString>>& names,
                           const i18n::Translator& tr) {
    if (shown == serverText) return shown;
    for (const auto& [stored, name] : names) {
        if (!stored.isEmpty() && serverText.endsWith(QStringLiteral(": ") + stored))
            return tr.t("role.error.inRole", {{"text", shown}, {"role", name}});
    }
    return shown;
}

}  // namespace talemo::members
