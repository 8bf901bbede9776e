#pragma once

// The editing model of the role settings: one draft per opened role, kept against the stored role it
// started from so that a change another admin pushes while the draft is open is taken in for what the
// user did not touch, and the updates a save sends.

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "core/contracts/server.gen.h"
#include "core/i18n/translator.h"

namespace talemo::net {
struct RoleUpdate;
}

namespace talemo::members {

enum class RoleSettingsTab { roles, expressions, bans, invites, audit, machines };

// The tab's id ("roles" ...), used in the tab's key "roles-tab:<id>".
QString roleSettingsTabId(RoleSettingsTab tab);
std::optional<RoleSettingsTab> roleSettingsTabOf(const QString& id);
// The tabs the user is offered, in order.
std::vector<RoleSettingsTab> roleSettingsTabs(const contracts::ServerDetailPayload* detail,
                                              const std::optional<QString>& userId, bool machinesFeature,
                                              bool packsFeature);

struct RoleDraft {
    QString name;
    std::optional<QString> color;
    bool hoist = false;
    QStringList permissions;  // insertion order, each key once
    // The stored role the draft's edits are measured against.
    contracts::RolePayload base;

    static RoleDraft from(const contracts::RolePayload& role);
    bool matches(const contracts::RolePayload& role) const;
    void setPermission(const QString& key, bool on);

    // Takes in a stored role that changed on the server: fields the user did not touch follow it, the
    // permissions become the stored ones with the user's additions and removals applied. True when a field
    // the user did touch changed on the server too (the user should be told).
    bool rebase(const contracts::RolePayload& stored);

    // The update a save sends: the default role only carries its permissions.
    net::RoleUpdate toUpdate() const;
};

// What a failed role operation shows: the translation key chosen from the server's text, or none to show
// that text itself.
std::optional<QString> roleErrorKey(const QString& serverText, bool connectionLost);

// What a refused save of several roles shows: `shown` (the text of the failure) naming the role the server's
// text ends with (": " and a stored name), as "role.error.inRole"; `shown` alone when it is the server's own
// text or names no saved role. `names` pairs each saved role's stored name with the name shown for it.
QString roleBatchErrorText(const QString& serverText, const QString& shown,
                           const std::vector<std::pair<QString, QString>>& names, const i18n::Translator& tr);

}  // namespace talemo::members
