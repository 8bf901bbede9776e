#pragma once

// The logic of the channel settings dialog: which of its drafts changed, the permission overwrites to
// send, and the save that sends its operations in a fixed order.

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "core/contracts/server.gen.h"
#include "core/permissions/channel_rights.h"

namespace talemo::net {
class ServerOps;
}

namespace talemo::servers {

struct ChannelSettingsDraft {
    QString name = {};
    QString topic = {};
    bool isPrivate = false;
    bool rooms = false;
    bool showToAll = false;
    bool showMembers = true;
    contracts::ChannelReactionMode reactionMode = contracts::ChannelReactionMode::all;
    QStringList reactionPicks = {};
    QSet<QString> allowedRoles = {};
    QSet<QString> allowedMembers = {};
    permissions::OverwriteEdits rights = {};
};

struct ChannelSettingsChanges {
    bool reactions = false;
    bool rights = false;
    std::optional<QString> name = std::nullopt;
    std::optional<QString> topic = std::nullopt;
    bool privacy = false;
    bool access = false;
    bool rooms = false;
    bool visibility = false;

    bool empty() const {
        return !name && !topic && !reactions && !rights && !privacy && !access && !rooms && !visibility;
    }
    bool operator==(const ChannelSettingsChanges&) const = default;
};

std::optional<QString> defaultRoleIdOf(const contracts::ServerDetailPayload* detail);
// The default role is denied "view_channel".
bool channelIsPrivate(const contracts::ChannelPayload& channel, const std::optional<QString>& defaultRoleId);
// Targets of the given type allowed "view_channel" (the default role left out).
QSet<QString> viewAllows(const contracts::ChannelPayload& channel,
                         const std::optional<QString>& defaultRoleId, const QString& targetType);
bool accessDirty(const contracts::ChannelPayload& channel, bool wasPrivate,
                 const std::optional<QString>& defaultRoleId, const ChannelSettingsDraft& draft,
                 const std::optional<QString>& selfId);
bool reactionsDirty(const contracts::ChannelPayload& channel, const ChannelSettingsDraft& draft);
ChannelSettingsChanges channelSettingsChanges(const contracts::ChannelPayload& channel, bool wasPrivate,
                                              const std::optional<QString>& defaultRoleId,
                                              const ChannelSettingsDraft& draft,
                                              const std::optional<QString>& selfId, bool reactionsShown);
// The complete overwrite list to send: the base with the access edits and the rights draft laid over it.
std::vector<contracts::ChannelPermissionOverwritePayload> buildOverwrites(
    const QString& channelId,
    const std::optional<json::List<contracts::ChannelPermissionOverwritePayload>>& base,
    const contracts::ServerDetailPayload* detail, const std::optional<QString>& defaultRoleId,
    const ChannelSettingsDraft& draft);

struct ChannelSaveInputs {
    QString serverId = {};
    contracts::ChannelPayload channel = {};  // the live channel of the last build
    std::optional<QString> defaultRoleId = std::nullopt;
    std::optional<contracts::ServerDetailPayload> detail = std::nullopt;
    bool wasPrivate = false;
    ChannelSettingsDraft draft = {};
    ChannelSettingsChanges changes = {};
    // The live channel as the state holds it now (read again after the rename); none: `channel`.
    std::function<contracts::ChannelPayload()> liveChannel = nullptr;
};

// Sends rename, privacy, visibility, rooms, permissions and reactions, in that order, each after the
// previous one was acknowledged; stops at the first failure and fails with it (steps already done stay
// done on the server).
QCoro::Task<> saveChannelSettings(net::ServerOps ops, ChannelSaveInputs inputs);

}  // namespace talemo::servers
