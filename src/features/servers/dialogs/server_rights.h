#pragma once

// The permission tests and the rights draft the channel dialogs work with: what the user holds in a server
// and a channel, whom they may edit, and the edits of per-target overwrites before they are saved.

#include <QSet>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "core/contracts/server.gen.h"
#include "core/contracts/user.gen.h"
#include "features/servers/channel_settings_save.h"

namespace talemo::servers::dialogs {

// A role or a member that overwrites rights.
struct RightsTarget {
    QString id;
    QString type;  // "role" or "member"
    bool operator==(const RightsTarget&) const = default;
    bool operator<(const RightsTarget& o) const { return type != o.type ? type < o.type : id < o.id; }
};

// Slot (target id, key, target type) to "allow" or "deny".
using StoredOverwrites = std::map<OverwriteSlot, QString>;

StoredOverwrites overwritesBySlot(
    const std::optional<json::List<contracts::ChannelPermissionOverwritePayload>>& list);

// Whether the member holds the permission in the server (the owner holds all, "administrator" grants all).
bool can(const contracts::ServerDetailPayload* detail, const std::optional<QString>& userId,
         const QString& key);
// The keys the user holds in the channel: the roles' permissions with the channel's overwrites applied.
QSet<QString> computeChannelPermissions(const contracts::ServerDetailPayload* detail,
                                        const std::optional<QString>& userId,
                                        const contracts::ChannelPayload& channel);
// The roles without the default one, by position, highest first.
std::vector<contracts::RolePayload> rolesSortedDesc(const contracts::ServerDetailPayload* detail);
QString memberLabel(const contracts::ServerMemberPayload& member);
bool canEditRightsTarget(const contracts::ServerDetailPayload* detail, const std::optional<QString>& userId,
                         const RightsTarget& target);
// The change allows a key not stored as allowed, or lifts a stored deny.
bool rightChangeGives(const std::optional<QString>& stored, const std::optional<QString>& next);

// The edits of the rights block: per slot a new effect or (none) the removal of the stored overwrite, and
// targets added without any overwrite yet.
class ChannelRightsDraft {
public:
    std::optional<QString> effect(const StoredOverwrites& stored, const OverwriteSlot& slot) const;
    void set(const StoredOverwrites& stored, const OverwriteSlot& slot, const std::optional<QString>& effect);
    void clear(const StoredOverwrites& stored, const RightsTarget& target, const QStringList& keys);
    // Drops edits equal to the stored value and edits or added targets of roles that no longer exist.
    void follow(const StoredOverwrites& stored, const QSet<QString>& roleIds);
    void add(const RightsTarget& target) { added_.insert(target); }
    const std::map<OverwriteSlot, std::optional<QString>>& edits() const { return edits_; }
    const std::set<RightsTarget>& added() const { return added_; }
    // The edits in slot order, as the save sends them.
    OverwriteEdits asEdits() const;
    bool empty() const { return edits_.empty(); }

private:
    std::map<OverwriteSlot, std::optional<QString>> edits_;
    std::set<RightsTarget> added_;
};

std::vector<RightsTarget> rightTargets(const contracts::ServerDetailPayload* detail,
                                       const ChannelRightsDraft& draft, const QStringList& keys,
                                       const StoredOverwrites& stored);
struct RightCounts {
    int allowed = 0;
    int denied = 0;
};
RightCounts rightCounts(const ChannelRightsDraft& draft, const QStringList& keys,
                        const StoredOverwrites& stored, const RightsTarget& target);

}  // namespace talemo::servers::dialogs
