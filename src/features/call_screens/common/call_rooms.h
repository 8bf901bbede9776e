#pragma once

// The call rooms the client knows, by the channel that seats each: every voice channel of a loaded server
// that carries a call room, with its room's id and the channel's name (the name the room seats under), and
// in their place the full room records the client was handed (entering a room by its link answers one).
// Opening a room shows its channel, joining it only when asked; the leave label names the room.

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/call_room.gen.h"
#include "core/json/json_fwd.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"

class QWidget;

namespace talemo::net {
class GatewayFeature;
}
namespace talemo::state {
class ProviderContainer;
class Ref;
}  // namespace talemo::state

namespace talemo::call_screens {

struct CallRoomsState {
    // Channel id → the call room it seats.
    std::map<QString, contracts::CallRoomPayload> roomOfChannel;
    // People asking to enter the user's rooms, oldest first; one per person and room.
    std::vector<contracts::CallRoomKnockPayload> knocks;
    std::vector<contracts::CallRoomKnockPayload> knocksOf(const QString& roomId) const;
    bool operator==(const CallRoomsState&) const = default;
};

// The knocks on the user's rooms as the server pushes them. A notifier of its own that depends on nothing
// else, so that its subscriptions never end with a rebuild and no knock is missed.
class CallRoomKnocksController : public state::Notifier<std::vector<contracts::CallRoomKnockPayload>> {
public:
    CallRoomKnocksController();
    ~CallRoomKnocksController() override;
    std::vector<contracts::CallRoomKnockPayload> build() override;

private:
    void onKnock(const contracts::CallRoomKnockPayload& knock);
    void onKnockGone(const Json& payload);

    std::unique_ptr<net::GatewayFeature> gateway_;
};

extern const state::NotifierProvider<CallRoomKnocksController> callRoomKnocksProvider;

class CallRoomsController : public state::Notifier<CallRoomsState> {
public:
    CallRoomsState build() override;
    // A room whose full record the client has; it stands in for what the voice directory says of its channel.
    void learn(contracts::CallRoomPayload room);
    // Shows the room's channel in the main view (its server opened first when needed); joins its voice only
    // when `join` is true, from `context` (the switch question needs a window).
    QCoro::Task<> open(contracts::CallRoomPayload room, bool join, QWidget* context = nullptr);

private:
    CallRoomsState merged() const;

    std::vector<contracts::CallRoomKnockPayload> knocks_;    // from callRoomKnocksProvider
    std::map<QString, contracts::CallRoomPayload> seated_;   // from the voice directory
    std::map<QString, contracts::CallRoomPayload> learned_;  // the entered rooms' full records, by channel id
};

extern const state::NotifierProvider<CallRoomsController> callRoomsControllerProvider;
// The call room a channel seats, or none.
extern const state::ProviderFamily<std::optional<contracts::CallRoomPayload>, QString>
    callRoomOfChannelProvider;
// "callRoom.leave" while the active voice channel seats a call room, else "voice.controls.leave"; watched.
extern const state::Provider<QString> voiceLeaveLabelProvider;
QString voiceLeaveLabel(state::ProviderContainer& graph);
// The voice guests: the open server's members marked as guests, and the signed-in user when the account is a
// guest's; watched.
extern const state::Provider<QSet<QString>> voiceGuestsProvider;

// The room's link: its own URL, else the web site's "/c/" address of its code; empty while neither is known
// (a room seen only as a channel of a server).
QString callRoomLink(const contracts::CallRoomPayload& room);
// Puts the room's link on the clipboard and says so with a toast.
void copyCallRoomLink(QWidget* context, const contracts::CallRoomPayload& room);

}  // namespace talemo::call_screens
