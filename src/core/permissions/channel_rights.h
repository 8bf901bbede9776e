#pragma once

// The editing model of per-target rights in one place (a channel, or anything else stored as overwrite
// rows): the stored rows by slot, a draft of the user's changes against them, the full replacement list a
// save sends, the access edits that make a channel private or public, the rights a channel offers, whom the
// actor may edit, and the order and counts of the listed targets. Pure functions over the records given.

#include <QSet>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "core/contracts/server.gen.h"

namespace talemo::permissions {

// One overwrite place: target id, permission key, target type ("role" or "member").
using OverwriteSlot = std::tuple<QString, QString, QString>;
// Per slot, a new effect or (none) the removal of the stored row, in the order given.
using OverwriteEdits = std::vector<std::pair<OverwriteSlot, std::optional<QString>>>;
// Slot to the stored effect ("allow" or "deny").
using StoredOverwrites = std::map<OverwriteSlot, QString>;

// A role or a member in the rights list.
struct RightsTarget {
    QString id;
    QString type;  // "role" or "member"
    bool operator==(const RightsTarget&) const = default;
    bool operator<(const RightsTarget& o) const { return type != o.type ? type < o.type : id < o.id; }
};

// Later rows with the same slot replace earlier ones.
StoredOverwrites overwritesBySlot(
    const std::optional<json::List<contracts::ChannelPermissionOverwritePayload>>& rows);

// The user's changes against the stored rows. An edit never equals the stored state; the draft has unsaved
// changes exactly when it holds an edit (targets only added are no change).
class ChannelRightsDraft {
public:
    std::optional<QString> effect(const StoredOverwrites& stored, const OverwriteSlot& slot) const;
    void set(const StoredOverwrites& stored, const OverwriteSlot& slot, const std::optional<QString>& effect);
    void clear(const StoredOverwrites& stored, const RightsTarget& target, const QStringList& keys);
    // After the stored rows or the roles changed: drops edits equal to the stored value, and effects and
    // added targets of roles that are gone (a removal of a gone role's row stays, so the row goes on save).
    void follow(const StoredOverwrites& stored, const QSet<QString>& roleIds);
    void reset();
    void add(const RightsTarget& target) { added_.insert(target); }
    // In the order the slots were first edited.
    const OverwriteEdits& edits() const { return edits_; }
    const std::set<RightsTarget>& added() const { return added_; }
    bool empty() const { return edits_.empty(); }

private:
    OverwriteEdits::iterator find(const OverwriteSlot& slot);
    OverwriteEdits::const_iterator find(const OverwriteSlot& slot) const;

    OverwriteEdits edits_;
    std::set<RightsTarget> added_;
};

// The complete list of rows to send: stored rows in their order (a changed one in its place with its new
// effect, a removed one left out), then new rows in the order of the edits. The caller's edits are kept.
std::vector<contracts::ChannelPermissionOverwritePayload> mergeOverwrites(
    const QString& channelId,
    const std::optional<json::List<contracts::ChannelPermissionOverwritePayload>>& stored,
    const OverwriteEdits& edits);

// The "view_channel" edits that make the channel public (lift the default role's denial) or private (deny
// the default role and allow exactly the selected roles and members).
OverwriteEdits accessEdits(const QSet<QString>& memberIds, const QSet<QString>& roleIds,
                           const std::optional<QString>& defaultRoleId, const StoredOverwrites& stored,
                           bool makePrivate, const QSet<QString>& existingRoleIds);
// Lays `top` over `base`: for the same slot `top` wins, other slots of `top` follow in their order.
OverwriteEdits layEdits(OverwriteEdits base, const OverwriteEdits& top);

enum class ChannelRightGroup { voice, messages };
bool channelRightsOffered(const contracts::ChannelPayload& channel);
std::vector<std::pair<ChannelRightGroup, QStringList>> channelRightGroups(
    const contracts::ChannelPayload& channel);

bool canEditRightsTarget(const contracts::ServerDetailPayload* server, const std::optional<QString>& actor,
                         const RightsTarget& target);
std::vector<RightsTarget> rightTargets(const contracts::ServerDetailPayload* server,
                                       const ChannelRightsDraft& draft, const QStringList& keys,
                                       const StoredOverwrites& stored);
struct RightCounts {
    int allowed = 0;
    int denied = 0;
    bool operator==(const RightCounts&) const = default;
};
RightCounts rightCounts(const ChannelRightsDraft& draft, const QStringList& keys,
                        const StoredOverwrites& stored, const RightsTarget& target);
// The change grants something: it allows a key not stored as allowed, or lifts a stored denial.
bool rightChangeGives(const std::optional<QString>& stored, const std::optional<QString>& chosen);
// The nickname when set and not empty, else the username.
QString memberLabel(const contracts::ServerMemberPayload& member);

}  // namespace talemo::permissions
