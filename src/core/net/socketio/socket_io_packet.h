#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/json_fwd.h"

namespace talemo::net::socketio {

// Socket.IO 5 packet types (the first digit of a packet's text form).
enum class SioPacketType : int {
    connect = 0,
    disconnect = 1,
    event = 2,
    ack = 3,
    connectError = 4,
    binaryEvent = 5,
    binaryAck = 6,
};

// One decoded Socket.IO packet. For the binary types `attachments` binary messages follow the text form;
// their placeholders in `data` are replaced by `reconstructBinary` once all of them arrived.
struct SioPacket {
    SioPacketType type = SioPacketType::event;
    std::string nsp = "/";
    std::optional<std::uint64_t> id;
    std::size_t attachments = 0;
    bool hasData = false;
    Json data;
};

// Decodes the text form of a packet into `out`. Returns none when it decoded, otherwise why it was refused:
// the text is malformed, its payload does not fit its type, or its JSON nests deeper than json::kMaxNesting
// (refused before any of it is parsed, so no later walk over the data can exhaust the stack). The caller
// closes the connection with "parse error".
std::optional<std::string> decodeSioPacket(std::string_view text, SioPacket& out);

// Appends the text form of an EVENT of the default namespace with one argument, `["event",payload]`, to
// `out`. When the payload holds binary values it becomes a BINARY_EVENT: each binary value is replaced by a
// placeholder and appended to `attachments`, which are sent as binary messages after the text.
void encodeEvent(std::string& out, std::string_view eventUtf8, const Json& payload,
                 std::optional<std::uint64_t> ackId, std::vector<QByteArray>& attachments);

// Appends `value` as compact JSON (invalid UTF-8 replaced, never throws on content).
void appendJson(std::string& out, const Json& value);

// Replaces every placeholder {"_placeholder":true,"num":n} in `data` by attachment n as a binary value;
// false when a placeholder names no attachment. Walks `data` without recursion, however deep it nests.
bool reconstructBinary(Json& data, const std::vector<QByteArray>& attachments);

}  // namespace talemo::net::socketio
