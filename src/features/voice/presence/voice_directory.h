#pragma once

// Every voice channel of the user's servers by id, with its server, the server's name, its own name and
// whether it seats a call room: loaded from each server's detail and kept current by the channel, server,
// role and permission events, so that code holding a channel id from a voice roster can name it.

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "core/contracts/server.gen.h"
#include "core/contracts/voice.gen.h"
#include "core/json/json_fwd.h"
#include "core/json/list.h"
#include "core/state/notifier.h"

namespace talemo::voice {

using VoiceDirectoryState = std::map<QString, contracts::VoiceChannelMeta>;

class VoiceDirectory : public state::Notifier<VoiceDirectoryState> {
public:
    VoiceDirectory() = default;
    ~VoiceDirectory() override;
    VoiceDirectoryState build() override;

private:
    void reload(json::List<contracts::ServerPayload> servers);
    void reloadServer(const QString& serverId);
    void onChannelUpsert(const Json& p);
    void onChannelDeleted(const Json& p);
    void onServerUpdated(const Json& p);
    void onVisibilityMayChange(const Json& p);
    void onMyRolesUpdated(const Json& p);
    void endSubscriptions();

    std::vector<std::function<void()>> unsubscribers_;
    std::uint64_t generation_ = 0;
    bool loading_ = false;
    QSet<QString> pendingServers_;
    std::map<QString, std::uint64_t> serverTickets_;
};

extern const state::NotifierProvider<VoiceDirectory> voiceDirectoryProvider;

// The voice channels of one server's detail.
std::vector<std::pair<QString, contracts::VoiceChannelMeta>> voiceChannelsOf(
    const QString& serverId, const contracts::ServerDetailPayload& detail);

}  // namespace talemo::voice
