#pragma once

// The member panel's grouping: members who may see the open channel, under their hoisted roles, then
// online, then offline, each group sorted by label.

#include <QString>
#include <vector>

#include "core/contracts/server.gen.h"
#include "core/contracts/user.gen.h"
#include "core/permissions/channel_rights.h"
#include "features/preferences/local_nicknames.h"

namespace talemo::members {

struct MemberGroup {
    QString id;  // a role id, "__online" or "__offline"
    QString label;
    std::vector<contracts::ServerMemberPayload> members;
    bool offline = false;
    bool operator==(const MemberGroup&) const = default;
};

// The members a search shows: the server's answer (its ids in order, among the loaded members), then loaded
// members whose local nickname holds the query (`loweredQuery` already in lower case).
std::vector<contracts::ServerMemberPayload> membersForQuery(const contracts::ServerDetailPayload& detail,
                                                            const json::List<QString>& answerIds,
                                                            const preferences::NicknameMap& nicknames,
                                                            const QString& loweredQuery);

std::vector<MemberGroup> buildMemberGroups(const contracts::ServerDetailPayload* detail,
                                           const contracts::ChannelPayload* openChannel,
                                           const QString& offlineLabel, const QString& onlineLabel,
                                           const std::vector<contracts::ServerMemberPayload>& members);

}  // namespace talemo::members
