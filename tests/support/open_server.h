#pragma once

// A test that sets the servers state by hand opens a server the way a loaded detail does: its channels,
// members and roles start in their own notifiers, and the servers state holds the rest.

#include "core/state/provider_container.h"
#include "features/servers/servers_controller.h"
#include "features/servers/servers_state.h"

namespace talemo::test {

// Starts the detail's channels, members and roles; the value for `ServersState::openServer`.
inline servers::OpenServerPtr openServerParts(state::ProviderContainer& container,
                                              const contracts::ServerDetailPayload& detail) {
    container.read(servers::serverChannelsProvider.notifier()).start(detail);
    container.read(servers::serverMembersProvider.notifier()).start(detail);
    container.read(servers::serverRolesProvider.notifier()).start(detail);
    return servers::shareOpenServer(detail);
}

}  // namespace talemo::test
