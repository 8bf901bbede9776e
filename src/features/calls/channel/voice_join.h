#pragma once

// The way into a voice channel from the call screens: asks before leaving one channel for another.

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

namespace talemo::state {
class ProviderContainer;
}
namespace talemo::contracts {
struct ChannelPayload;
}

namespace talemo::calls {

// True when the join was asked for (the engine reports its own failures), false when the user declined
// the switch or the calling screen went away before the answer.
QCoro::Task<bool> requestJoinVoice(QPointer<QWidget> context, QString channelId, QString channelName);

// Into a temporary room of a room entry channel: back to the user's own room of that entry when they are
// in it already; otherwise (after the switch question) asks the server for a room and joins it. The room's
// channel id, or none when declined or refused (a refusal is logged and told in a toast).
QCoro::Task<std::optional<QString>> requestJoinRoom(QPointer<QWidget> context,
                                                    contracts::ChannelPayload entry);

// Whether a click on the channel should also open its view: the user is there already, or the setting says
// joining opens the view.
bool voiceViewFollowsClick(state::ProviderContainer& graph, const QString& channelId);

}  // namespace talemo::calls
