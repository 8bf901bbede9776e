#pragma once

#include <QByteArray>
#include <QStringView>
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

// The part of a packet's text before its JSON data, and the data's text (a view into the packet's text).
struct SioHeader {
    SioPacketType type = SioPacketType::event;
    std::string_view nsp = "/";
    std::optional<std::uint64_t> id;
    std::size_t attachments = 0;
    std::string_view data;  // empty when the packet has none
};

// Decodes the text form of a packet into `out`. Returns none when it decoded, otherwise why it was refused:
// the text is malformed, its payload does not fit its type, or its JSON nests deeper than json::kMaxNesting
// (refused before any of it is parsed, so no later walk over the data can exhaust the stack). The caller
// closes the connection with "parse error".
std::optional<std::string> decodeSioPacket(std::string_view text, SioPacket& out);

// The steps of decodeSioPacket, for a reader that takes common packets a shorter way. Each returns why
// the packet is refused, or none.
// The header; the data is not looked at.
std::optional<std::string> decodeSioHeader(std::string_view text, SioHeader& out);
// The data's nesting (json::kMaxNesting).
std::optional<std::string> checkSioNesting(const SioHeader& header);
// The whole packet from its header, whose nesting was checked.
std::optional<std::string> decodeSioData(const SioHeader& header, SioPacket& out);

// An EVENT of the form ["name"] or ["name",argument] with a plain name (ASCII without escapes), read
// without building its argument list: sets `name` (a view into `data`) and `argument` (null when there is
// none; read into the storage it holds) and returns true. False for any other text, which decodeSioData
// then decodes whole; true only where it would have decoded the same name and first argument.
bool decodeSimpleEvent(std::string_view data, std::string_view& name, Json& argument);
// An ACK's argument list of the form [] or [value], read without building the list: sets `value` (null
// for []) and returns true; false for any other text, with the same promise as decodeSimpleEvent.
bool decodeSimpleAck(std::string_view data, Json& value);

// Appends the text form of an EVENT of the default namespace with one argument, `["event",payload]`, to
// `out`. When the payload holds binary values it becomes a BINARY_EVENT: each binary value is replaced by a
// placeholder and appended to `attachments`, which are sent as binary messages after the text. When
// `payloadStart` is given it gets the offset in `out` where the payload's JSON text begins (it ends one
// byte before the end of `out`).
void encodeEvent(std::string& out, std::string_view eventUtf8, const Json& payload,
                 std::optional<std::uint64_t> ackId, std::vector<QByteArray>& attachments,
                 std::size_t* payloadStart = nullptr);
// The same with the event's name as UTF-16 (encoded straight into `out`).
void encodeEvent(std::string& out, QStringView event, const Json& payload, std::optional<std::uint64_t> ackId,
                 std::vector<QByteArray>& attachments, std::size_t* payloadStart = nullptr);

// Appends `value` as compact JSON (invalid UTF-8 replaced, never throws on content). Allocates nothing
// beyond what `out` grows by.
void appendJson(std::string& out, const Json& value);

// Replaces every placeholder {"_placeholder":true,"num":n} in `data` by attachment n as a binary value;
// false when a placeholder names no attachment. Walks `data` without recursion, however deep it nests.
bool reconstructBinary(Json& data, const std::vector<QByteArray>& attachments);

}  // namespace talemo::net::socketio
