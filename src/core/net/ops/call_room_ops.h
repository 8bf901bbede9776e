#pragma once

// Call-room operations of the gateway: rooms a user opens for a call, reached through a link code, where
// guests knock and the host admits or refuses them, removes people, turns off their microphone, camera or
// screen, hands over the host role, renews the link and closes the room.

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "core/net/gateway/gateway_area.h"
#include "core/state/provider.h"

namespace talemo::contracts {
struct CallRoomPayload;
struct CallRoomCardPayload;
struct CallRoomKnockPayload;
}  // namespace talemo::contracts

namespace talemo::net {

// Its own results, declared in call_room_results.records: include "core/net/ops/call_room_results.gen.h" to
// use them.
struct CallRoomEntry;
struct OwnCallRooms;

class CallRoomOps : public GatewayArea {
public:
    using GatewayArea::GatewayArea;

    // The public card of the room a link code names.
    QCoro::Task<contracts::CallRoomCardPayload> callRoomResolve(QString code) const;
    QCoro::Task<OwnCallRooms> callRoomMine() const;
    // "replace" is sent only when set.
    QCoro::Task<contracts::CallRoomPayload> callRoomCreate(bool replace = false) const;
    QCoro::Task<CallRoomEntry> callRoomJoin(QString code) const;
    // Knocks on the room seated by the server channel `channelId`.
    QCoro::Task<CallRoomEntry> callRoomKnock(QString channelId) const;
    QCoro::Task<> callRoomKnockCancel(QString roomId) const;
    // Answers one knock (`userId` given, `admit` true or false) or everybody waiting (`all` true, `admit`
    // true, no `userId`).
    QCoro::Task<> callRoomAnswer(QString roomId, bool admit, std::optional<QString> userId = std::nullopt,
                                 bool all = false) const;
    QCoro::Task<> callRoomRemove(QString roomId, QString userId) const;
    // Hands the host role to `userId`.
    QCoro::Task<contracts::CallRoomPayload> callRoomMakeHost(QString roomId, QString userId) const;
    // `what`: "mic", "camera" or "screen".
    QCoro::Task<> callRoomTurnOff(QString roomId, QString userId, QString what) const;
    // The room with its new link.
    QCoro::Task<contracts::CallRoomPayload> callRoomNewLink(QString roomId) const;
    QCoro::Task<contracts::CallRoomPayload> callRoomUpdate(
        QString roomId, std::optional<QString> name = std::nullopt,
        std::optional<bool> askWithLink = std::nullopt) const;
    QCoro::Task<> callRoomClose(QString roomId) const;
};

// The area on the container's gateway port.
extern const state::Provider<CallRoomOps> callRoomOpsProvider;

}  // namespace talemo::net
