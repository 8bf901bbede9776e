#pragma once

#include <QByteArray>
#include <string>
#include <string_view>

namespace talemo::net::socketio {

// Engine.IO 4 packet types; on the wire each text packet starts with the type's digit.
enum class EnginePacketType : char {
    open = '0',
    close = '1',
    ping = '2',
    pong = '3',
    message = '4',
    upgrade = '5',
    noop = '6',
};

// Separates the packets of one HTTP long-polling payload.
inline constexpr char kRecordSeparator = '\x1e';

// One outgoing Engine.IO packet: a text packet in wire form (type digit first), or a binary message.
struct EngineFrame {
    std::string text;
    QByteArray binary;
    bool isBinary = false;

    static EngineFrame textPacket(std::string wire) { return EngineFrame{std::move(wire), {}, false}; }
    static EngineFrame packet(EnginePacketType type, std::string_view data = {});
    static EngineFrame binaryMessage(QByteArray data) { return EngineFrame{{}, std::move(data), true}; }
};

// Bytes the frame takes inside a polling payload (binary messages go as "b" and base64).
qsizetype pollingLength(const EngineFrame& frame);
// Bytes a binary message of `bytes` bytes takes inside a polling payload.
qsizetype pollingBinaryLength(qsizetype bytes);
// Appends the frame to a polling payload, with the record separator before every packet but the first.
void appendPollingFrame(QByteArray& payload, const EngineFrame& frame);

}  // namespace talemo::net::socketio
