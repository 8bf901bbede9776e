#pragma once

// Moving a member between the voice channels of a server: whether the server offers it, which channels a
// member may be moved into, the payload of a dragged participant row and the drop rule, the request with
// its refusal texts, and where the view goes after a move.

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/contracts/server.gen.h"

namespace talemo::state {
class ProviderContainer;
}
namespace talemo::net {
class GatewayPort;
}

namespace talemo::voice {

// What a dragged participant row carries.
struct VoiceMoveDrag {
    QString userId;
    QString fromChannelId;
    bool self = false;  // the dragged member is the signed-in user
    bool operator==(const VoiceMoveDrag&) const = default;
};

// The server announced "voiceMove" among its features.
bool voiceMoveSupported(const net::GatewayPort* gateway);

// Every voice channel of the server but `currentChannelId` that the acting user may move members into,
// lowest position first (the server's order among equal positions).
std::vector<contracts::ChannelPayload> voiceMoveTargets(const contracts::ServerDetailPayload* server,
                                                        const std::optional<QString>& actorId,
                                                        const std::optional<QString>& currentChannelId);

// A drop of `drag` on `channel`: never on the channel the member sits in; else whether the acting user may
// move members into it.
bool voiceDropAllowed(const contracts::ServerDetailPayload* server, const std::optional<QString>& actorId,
                      const VoiceMoveDrag& drag, const contracts::ChannelPayload& channel);

// The translation key of a refused move, chosen by the first known phrase in the error's text.
QString voiceMoveRefusalKey(const std::exception_ptr& error);

// Asks the server to move the member (through the servers controller). A refusal is logged and shown with
// `toast` as the text of its key; success shows nothing (the presence events move the rows). Never throws.
using VoiceMoveToaster = std::function<void(const QString& text)>;
QCoro::Task<> moveVoiceMemberFromUi(state::ProviderContainer* graph, VoiceMoveToaster toast,
                                    QString channelId, QString serverId, QString userId);

// The channel the open server view should switch to after the user was moved from `previousId` to `newId`:
// the new one while the view shows the previous one, else none.
std::optional<QString> viewAfterMove(const QString& previousId, const QString& newId,
                                     const std::optional<QString>& viewedId);

}  // namespace talemo::voice
