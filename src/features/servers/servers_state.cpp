#include "features/servers/servers_state.h"

#include <QHash>

namespace talemo::servers {

bool ServersState::operator==(const ServersState& other) const {
    // The detail by identity: the controller makes a new one only for a change.
    return openServer == other.openServer && servers == other.servers && loading == other.loading &&
           error == other.error && listed == other.listed && seats == other.seats;
}

bool ServersState::knows(const QString& serverId) const {
    for (const auto& s : servers) {
        if (s.id == serverId) return true;
    }
    for (const auto& s : seats) {
        if (s.id == serverId) return true;
    }
    return false;
}

std::optional<QString> ServersState::activeServerId() const {
    if (!openServer) return std::nullopt;
    return openServer->id;
}

DetailPtr shareDetail(contracts::ServerDetailPayload detail) {
    return std::make_shared<const contracts::ServerDetailPayload>(std::move(detail));
}

OpenServer OpenServer::of(const contracts::ServerDetailPayload& detail) {
    return OpenServer{.id = detail.id,
                      .name = detail.name,
                      .ownerId = detail.ownerId,
                      .iconId = detail.iconId,
                      .presenceLive = detail.presenceLive,
                      .invitesPausedUntil = detail.invitesPausedUntil,
                      .vanityCode = detail.vanityCode,
                      .callRooms = detail.callRooms};
}

contracts::ServerDetailPayload OpenServer::asDetail() const {
    return contracts::ServerDetailPayload{.id = id,
                                          .name = name,
                                          .ownerId = ownerId,
                                          .iconId = iconId,
                                          .presenceLive = presenceLive,
                                          .invitesPausedUntil = invitesPausedUntil,
                                          .vanityCode = vanityCode,
                                          .callRooms = callRooms};
}

OpenServerPtr shareOpenServer(const contracts::ServerDetailPayload& detail) {
    return shareOpenServer(OpenServer::of(detail));
}

OpenServerPtr shareOpenServer(OpenServer server) {
    return std::make_shared<const OpenServer>(std::move(server));
}

}  // namespace talemo::servers
