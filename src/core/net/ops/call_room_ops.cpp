// Typed operations: call rooms, their links, knocks and hosts.
#include "core/net/ops/call_room_ops.h"

#include "core/contracts/call_room.gen.h"
#include "core/net/gateway/gateway_ops.h"

namespace talemo::net {

using namespace contracts;
using ops::Payload;

bool CallRoomEntry::operator==(const CallRoomEntry& other) const {
    if (waiting != other.waiting) return false;
    if (!room || !other.room) return room == other.room;
    return *room == *other.room;
}

bool OwnCallRooms::operator==(const OwnCallRooms&) const = default;

const state::Provider<CallRoomOps> callRoomOpsProvider =
    ops::areaProvider<CallRoomOps>("callRoomOpsProvider");

namespace {

Json roomOf(const QString& roomId) {
    return Payload().put("roomId", roomId);
}

// Joining and knocking: the room only when "room" is an object, waiting only when "waiting" is true.
CallRoomEntry readRoomOrWaiting(const Json& data) {
    const Json& room = ops::field(data, "room");
    CallRoomEntry entry;
    if (room.is_object())
        entry.room = std::make_shared<const CallRoomPayload>(CallRoomPayload::fromJson(room));
    entry.waiting = ops::trueFlag(data, "waiting");
    return entry;
}

// A list of the own-rooms answer: absent or null is empty, objects are decoded in order and other elements
// skipped; any other value is a type failure.
template <typename T>
std::vector<T> readObjectsOf(const Json& data, const char* key) {
    const Json& value = ops::field(data, key);
    if (value.is_null()) return {};
    if (!value.is_array()) {
        throw json::TypeFailure(QStringLiteral("gateway: \"%1\" must be a list, got %2")
                                    .arg(QLatin1String(key), QLatin1String(value.type_name()))
                                    .toStdString());
    }
    return ops::readFilteredList<T>(value);
}

OwnCallRooms readOwnRooms(const Json& data) {
    return {readObjectsOf<CallRoomKnockPayload>(data, "knocks"),
            readObjectsOf<CallRoomPayload>(data, "rooms")};
}

}  // namespace

QCoro::Task<CallRoomCardPayload> CallRoomOps::callRoomResolve(QString code) const {
    return request(QStringLiteral("call-room:resolve"), Payload().put("code", code),
                   &ops::readRecord<CallRoomCardPayload>);
}

QCoro::Task<OwnCallRooms> CallRoomOps::callRoomMine() const {
    return request(QStringLiteral("call-room:mine"), Payload(), &readOwnRooms);
}

QCoro::Task<CallRoomPayload> CallRoomOps::callRoomCreate(bool replace) const {
    return request(QStringLiteral("call-room:create"), Payload().putFlagIfTrue("replace", replace),
                   &ops::readRecord<CallRoomPayload>);
}

QCoro::Task<CallRoomEntry> CallRoomOps::callRoomJoin(QString code) const {
    return request(QStringLiteral("call-room:join"), Payload().put("code", code), &readRoomOrWaiting);
}

QCoro::Task<CallRoomEntry> CallRoomOps::callRoomKnock(QString channelId) const {
    return request(QStringLiteral("call-room:knock"), Payload().put("channelId", channelId),
                   &readRoomOrWaiting);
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
