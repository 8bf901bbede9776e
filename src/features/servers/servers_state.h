#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/server.gen.h"
#include "core/json/list.h"

namespace talemo::servers {

// The open server's detail. Shared and never changed in place: every change makes a new one, so screens
// and memos can tell a new detail by its identity.
using DetailPtr = std::shared_ptr<const contracts::ServerDetailPayload>;

// The open server's own fields, as its detail sent them. Its channels, members and roles are not here (they
// are their own notifiers'), so a read of them from the servers state does not compile.
struct OpenServer {
    QString id = {};
    QString name = {};
    QString ownerId = {};
    std::optional<QString> iconId = std::nullopt;
    std::optional<bool> presenceLive = std::nullopt;
    std::optional<QString> invitesPausedUntil = std::nullopt;
    std::optional<QString> vanityCode = std::nullopt;
    std::optional<contracts::CallRoomsInfo> callRooms = std::nullopt;

    bool operator==(const OpenServer&) const = default;

    static OpenServer of(const contracts::ServerDetailPayload& detail);
    // A detail with these fields and nothing else.
    contracts::ServerDetailPayload asDetail() const;
};

// Shared and never changed in place, like the detail.
using OpenServerPtr = std::shared_ptr<const OpenServer>;

// The joined servers, the call-room seats and the detail of the server the main view shows (its channels,
// members and roles are held apart). Replaced whole on every change.
struct ServersState {
    // Joined servers in rail order (call-room seats are kept in `seats`).
    json::List<contracts::ServerPayload> servers = {};
    // The open server's own fields; its channels and categories, members, roles and counts are
    // `serverChannelsProvider`'s, `serverMembersProvider`'s and `serverRolesProvider`'s
    // (`activeServerDetailProvider` joins them), so a channel rename, a presence change or a role edit leaves
    // it as it is.
    OpenServerPtr openServer = nullptr;
    bool loading = false;                         // a server list request is running
    std::optional<QString> error = std::nullopt;  // text of the last failed server list request
    bool listed = false;                          // the server list has been received at least once
    json::List<contracts::ServerPayload> seats = {};

    // The detail compares by identity (see DetailPtr), every other field by value.
    bool operator==(const ServersState& other) const;

    // A joined server or a seat with that id.
    bool knows(const QString& serverId) const;
    std::optional<QString> activeServerId() const;
};

// The detail as a new shared value.
DetailPtr shareDetail(contracts::ServerDetailPayload detail);
// The detail's own fields as `ServersState::openServer` holds them.
OpenServerPtr shareOpenServer(const contracts::ServerDetailPayload& detail);
OpenServerPtr shareOpenServer(OpenServer server);

}  // namespace talemo::servers
