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

DetailPtr shareOpenServer(contracts::ServerDetailPayload detail) {
    detail.channels = {};
    detail.categories = std::nullopt;
    detail.members = {};
    detail.roles = {};
    detail.memberCount = std::nullopt;
    detail.onlineCount = std::nullopt;
    return shareDetail(std::move(detail));
}

}  // namespace talemo::servers
