#pragma once

// Names and channels of the open server as the message rows, call tiles and channel links read them.

#include <QString>
#include <optional>

#include "core/json/map.h"
#include "core/state/provider.h"
#include "features/preferences/local_nicknames.h"
#include "features/servers/servers_state.h"

namespace talemo::servers {

struct ServerMembersState;

using DisplayNames = json::Map<QString>;
using ChannelMap = json::Map<contracts::ChannelPayload>;

// User id -> name to show: the local nickname, else a non-empty server nickname, else the username.
// Recomputed only for a new detail object or a new nickname map.
DisplayNames serverDisplayNamesOf(const DetailPtr& detail, const preferences::NicknameMap& nicknames);
// The same names for a list of members.
DisplayNames displayNamesOf(const json::List<contracts::ServerMemberPayload>& members,
                            const preferences::NicknameMap& nicknames);
// Channel id -> channel of the detail (a later entry wins); recomputed only for a new detail object.
ChannelMap channelMapFor(const DetailPtr& detail);
// The user's nickname in the open server, when set and not empty.
std::optional<QString> selfServerNickname(const ServerMembersState& members,
                                          const std::optional<QString>& userId);

extern const state::Provider<DisplayNames> serverDisplayNamesProvider;
extern const state::Provider<std::optional<QString>> selfServerNicknameProvider;

}  // namespace talemo::servers
