#pragma once

// The open server of a test's container: "s1", owned by "me", with one text channel "ch" of conversation
// "conv" (with a reaction setting when one is given).

#include <nlohmann/json.hpp>

#include "core/json/json_fwd.h"
#include "core/state/provider_container.h"
#include "features/servers/servers_controller.h"
#include "features/servers/servers_state.h"
#include "open_server.h"

namespace talemo::test {

inline void openServerWithChannel(state::ProviderContainer& container, const Json& reactions = Json()) {
    Json channel = {{"id", "ch"},         {"name", "c"},  {"type", "text"}, {"conversationId", "conv"},
                    {"isPrivate", false}, {"position", 0}};
    if (!reactions.is_null()) channel["reactions"] = reactions;
    auto& servers = container.read(servers::serversControllerProvider.notifier());
    servers::ServersState s = container.read(servers::serversControllerProvider);
    s.openServer = test::openServerParts(
        container, contracts::ServerDetailPayload::fromJson(Json{{"id", "s1"},
                                                                 {"name", "S"},
                                                                 {"ownerId", "me"},
                                                                 {"memberCount", 1},
                                                                 {"channels", Json::array({channel})},
                                                                 {"categories", Json::array()},
                                                                 {"members", Json::array()}}));
    servers.setState(s);
}

}  // namespace talemo::test
