#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

#include "core/contracts/server.gen.h"
#include "core/json/list.h"
#include "core/state/notifier.h"

namespace talemo::servers {

struct ServersState {
    json::List<contracts::ServerPayload> servers = {};
    bool listed = false;  // the server list has been loaded
    // The channels of the open server's detail; empty while no detail is loaded.
    json::List<contracts::ChannelPayload> channels = {};

    bool operator==(const ServersState&) const = default;
};

// The servers of the account and the open server's channels.
class ServersController : public state::Notifier<ServersState> {
public:
    ServersState build() override { return {}; }

    // Loads the server's detail, joins it and selects it in the view with a channel: `preferredChannelId`
    // when it is a text channel of the server, else the view's last text channel of the server while it
    // still is one, else the first text channel. Without a connection, or when the load fails, the server
    // is selected without a channel.
    QCoro::Task<> loadServerAndSelect(QString serverId, std::optional<QString> preferredChannelId);
};

extern const state::NotifierProvider<ServersController> serversControllerProvider;

}  // namespace talemo::servers
