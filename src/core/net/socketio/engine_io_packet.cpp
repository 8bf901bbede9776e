#include "core/net/socketio/engine_io_packet.h"

namespace talemo::net::socketio {

EngineFrame EngineFrame::packet(EnginePacketType type, std::string_view data) {
    std::string wire;
    wire.reserve(data.size() + 1);
    wire.push_back(static_cast<char>(type));
    wire.append(data);
    return textPacket(std::move(wire));
}

qsizetype pollingLength(const EngineFrame& frame) {
    if (frame.isBinary) return pollingBinaryLength(frame.binary.size());
    return static_cast<qsizetype>(frame.text.size());
}

qsizetype pollingBinaryLength(qsizetype bytes) {
    return 1 + (bytes + 2) / 3 * 4;
}

void appendPollingFrame(QByteArray& payload, const EngineFrame& frame) {
    if (!payload.isEmpty()) payload.append(kRecordSeparator);
    if (frame.isBinary) {
        payload.append('b');
        payload.append(frame.binary.toBase64());
    } else {
        payload.append(frame.text.data(), static_cast<qsizetype>(frame.text.size()));
    }
}

}  // namespace talemo::net::socketio
