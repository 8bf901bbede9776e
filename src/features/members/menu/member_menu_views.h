#pragma once

// The member menu's two lists beside the main one: the servers the person can be invited to (an invite is
// made or reused and its link sent to the person in the direct chat), and the voice channels a member can be
// moved to. On the desktop they open as cascades of their row; on the phone sheet as a page with a back row.

#include <QString>
#include <functional>
#include <vector>

#include "core/contracts/server.gen.h"
#include "core/contracts/user.gen.h"

class QWidget;

namespace talemo::state {
class ProviderContainer;
}
namespace talemo::ui {
class Layer;
}

namespace talemo::members {

// The servers to offer, in the list's order: the open server only when the viewer holds "create_invite"
// there and the person is not its member; any other unless its `canInvite` is false.
std::vector<contracts::ServerPayload> inviteToServerChoices(
    const contracts::ServerDetailPayload* active, const std::optional<QString>& viewerId,
    const std::vector<contracts::ServerPayload>& servers, const QString& personId);

// The rows ("invite-to-server:" and the server id; "invite-to-server-empty" when there is none), headed by
// a back row ("invite-to-server-back") when `back` is given, in one column ("invite-to-server-items").
// Picking a server closes the menu and sends.
std::vector<QWidget*> inviteToServerRows(ui::Layer& menu, state::ProviderContainer& graph,
                                         contracts::UserPayload person, std::function<void()> back = {});

// Makes (or reuses) a week-long invite of the server and sends its link to the person in the direct chat;
// the outcome is a toast on `host`. Never throws.
void sendServerInviteTo(QWidget* host, state::ProviderContainer& graph, contracts::ServerPayload server,
                        contracts::UserPayload person);

// The voice channels of the server the member can be moved to: every voice channel but the one they sit
// in, that the viewer may move members into.
std::vector<contracts::ChannelPayload> voiceMoveChoices(const contracts::ServerDetailPayload* server,
                                                        const std::optional<QString>& viewerId,
                                                        const std::optional<QString>& seatChannelId);

// The rows ("voice-move:" and the channel id; "voice-move-empty" when there is none), headed by a back row
// ("voice-move-back") when `back` is given. Picking a channel closes the menu and moves the member; a
// refusal is a toast.
std::vector<QWidget*> voiceMoveRows(ui::Layer& menu, state::ProviderContainer& graph, const QString& serverId,
                                    const QString& userId, std::function<void()> back = {});

}  // namespace talemo::members
