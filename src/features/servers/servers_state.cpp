#include "features/servers/servers_state.h"

#include <QHash>

namespace talemo::servers {

using contracts::ServerMemberPayload;

bool ServersState::operator==(const ServersState& other) const {
    // The detail by identity: the controller makes a new one only for a change, and a walk over thousands
    // of members and channels per event would cost more than the change itself.
    return activeDetail == other.activeDetail && servers == other.servers && loading == other.loading &&
           error == other.error && listed == other.listed && seats == other.seats;
}

const json::List<contracts::ChannelPayload>& ServersState::channels() const {
    static const json::List<contracts::ChannelPayload> none;
    return activeDetail ? activeDetail->channels : none;
}

const json::List<ServerMemberPayload>& ServersState::members() const {
    static const json::List<ServerMemberPayload> none;
    return activeDetail ? activeDetail->members : none;
}

std::int64_t ServersState::memberCount() const {
    if (!activeDetail) return 0;
    return activeDetail->memberCount.value_or(static_cast<std::int64_t>(activeDetail->members.size()));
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
    if (!activeDetail) return std::nullopt;
    return activeDetail->id;
}

DetailPtr shareDetail(contracts::ServerDetailPayload detail) {
    return std::make_shared<const contracts::ServerDetailPayload>(std::move(detail));
}

}  // namespace talemo::servers
