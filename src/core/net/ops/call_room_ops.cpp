// Typed operations: call rooms, their links, knocks and hosts.
#include "core/net/ops/call_room_ops.h"

#include "core/contracts/call_room.gen.h"
#include "core/net/gateway/gateway_ops.h"
#include "core/net/ops/call_room_results.gen.h"

namespace talemo::net {

using namespace contracts;
using ops::Payload;

const state::Provider<CallRoomOps> callRoomOpsProvider =
    ops::areaProvider<CallRoomOps>("callRoomOpsProvider");

namespace {

Json roomOf(const QString& roomId) {
    return Payload().put("roomId", roomId);
}

}  // namespace

QCoro::Task<CallRoomCardPayload> CallRoomOps::callRoomResolve(QString code) const {
    return request(QStringLiteral("call-room:resolve"), Payload().put("code", code),
                   &ops::readRecord<CallRoomCardPayload>);
}

QCoro::Task<OwnCallRooms> CallRoomOps::callRoomMine() const {
    return request(QStringLiteral("call-room:mine"), Payload(), &ops::readRecord<OwnCallRooms>);
}

QCoro::Task<CallRoomPayload> CallRoomOps::callRoomCreate(bool replace) const {
    return request(QStringLiteral("call-room:create"), Payload().putFlagIfTrue("replace", replace),
                   &ops::readRecord<CallRoomPayload>);
}

QCoro::Task<CallRoomEntry> CallRoomOps::callRoomJoin(QString code) const {
    return request(QStringLiteral("call-room:join"), Payload().put("code", code),
                   &ops::readRecord<CallRoomEntry>);
}

QCoro::Task<CallRoomEntry> CallRoomOps::callRoomKnock(QString channelId) const {
    return request(QStringLiteral("call-room:knock"), Payload().put("channelId", channelId),
                   &ops::readRecord<CallRoomEntry>);
}

QCoro::Task<> CallRoomOps::callRoomKnockCancel(QString roomId) const {
    return requestNone(QStringLiteral("call-room:knock-cancel"), roomOf(roomId));
}

QCoro::Task<> CallRoomOps::callRoomAnswer(QString roomId, bool admit, std::optional<QString> userId,
                                          bool all) const {
    return requestNone(QStringLiteral("call-room:answer"), Payload()
                                                               .put("roomId", roomId)
                                                               .putIfGiven("userId", userId)
                                                               .putFlagIfTrue("all", all)
                                                               .put("admit", admit));
}

QCoro::Task<> CallRoomOps::callRoomRemove(QString roomId, QString userId) const {
    return requestNone(QStringLiteral("call-room:remove"),
                       Payload().put("roomId", roomId).put("userId", userId));
}

QCoro::Task<CallRoomPayload> CallRoomOps::callRoomMakeHost(QString roomId, QString userId) const {
    return request(QStringLiteral("call-room:make-host"),
                   Payload().put("roomId", roomId).put("userId", userId), &ops::readRecord<CallRoomPayload>);
}

QCoro::Task<> CallRoomOps::callRoomTurnOff(QString roomId, QString userId, QString what) const {
    return requestNone(QStringLiteral("call-room:turn-off"),
                       Payload().put("roomId", roomId).put("userId", userId).put("what", what));
}

QCoro::Task<CallRoomPayload> CallRoomOps::callRoomNewLink(QString roomId) const {
    return request(QStringLiteral("call-room:new-link"), roomOf(roomId), &ops::readRecord<CallRoomPayload>);
}

QCoro::Task<CallRoomPayload> CallRoomOps::callRoomUpdate(QString roomId, std::optional<QString> name,
                                                         std::optional<bool> askWithLink) const {
    return request(
        QStringLiteral("call-room:update"),
        Payload().put("roomId", roomId).putIfGiven("name", name).putIfGiven("askWithLink", askWithLink),
        &ops::readRecord<CallRoomPayload>);
}

QCoro::Task<> CallRoomOps::callRoomClose(QString roomId) const {
    return requestNone(QStringLiteral("call-room:close"), roomOf(roomId));
}

}  // namespace talemo::net
