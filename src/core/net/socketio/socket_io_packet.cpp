#include "core/net/socketio/socket_io_packet.h"

#include <array>
#include <charconv>

#include "core/json/codec.h"
#include "core/json/document.h"
#include "core/json/failures.h"
#include "core/json/nesting.h"

namespace talemo::net::socketio {
namespace {

constexpr std::size_t kMaxAttachments = 1u << 16;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Event names a server may not use: they would pose as the socket's own events.
bool isReservedEvent(std::string_view name) {
    static const std::array<std::string_view, 6> reserved{"connect",       "connect_error", "disconnect",
                                                          "disconnecting", "newListener",   "removeListener"};
    for (std::string_view r : reserved) {
        if (name == r) return true;
    }
    return false;
}

bool payloadFits(const SioPacket& p) {
    switch (p.type) {
        case SioPacketType::connect:
            return p.hasData && p.data.is_object();
        case SioPacketType::disconnect:
            return !p.hasData;
        case SioPacketType::connectError:
            return p.hasData && (p.data.is_object() || p.data.is_string());
        case SioPacketType::event:
        case SioPacketType::binaryEvent:
            if (!p.hasData || !p.data.is_array() || p.data.empty()) return false;
            if (p.data.front().is_number()) return true;
            return p.data.front().is_string() &&
                   !isReservedEvent(p.data.front().get_ref<const std::string&>());
        case SioPacketType::ack:
        case SioPacketType::binaryAck:
            return p.hasData && p.data.is_array();
    }
    return false;
}

bool hasBinary(const Json& value) {
    switch (value.type()) {
        case Json::value_t::binary:
            return true;
        case Json::value_t::array:
        case Json::value_t::object:
            for (const auto& item : value) {
                if (hasBinary(item)) return true;
            }
            return false;
        default:
            return false;
    }
}

Json deconstruct(const Json& value, std::vector<QByteArray>& attachments) {
    switch (value.type()) {
        case Json::value_t::binary: {
            const auto& bytes = value.get_binary();
            attachments.emplace_back(reinterpret_cast<const char*>(bytes.data()),
                                     static_cast<qsizetype>(bytes.size()));
            Json placeholder = Json::object();
            placeholder["_placeholder"] = true;
            placeholder["num"] = attachments.size() - 1;
            return placeholder;
        }
        case Json::value_t::array: {
            Json out = Json::array();
            for (const auto& item : value) out.push_back(deconstruct(item, attachments));
            return out;
        }
        case Json::value_t::object: {
            Json out = Json::object();
            for (auto it = value.begin(); it != value.end(); ++it)
                out[it.key()] = deconstruct(it.value(), attachments);
            return out;
        }
        default:
            return value;
    }
}

void appendJsonString(std::string& out, std::string_view text) {
    bool plain = true;
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\') {
            plain = false;
            break;
        }
    }
    if (plain) {
        out.push_back('"');
        out.append(text);
        out.push_back('"');
    } else {
        appendJson(out, Json(std::string(text)));
    }
}

// A name of printable ASCII without quotes or backslashes goes out as it is; any other through UTF-8.
void appendJsonString(std::string& out, QStringView text) {
    const std::size_t start = out.size();
    out.push_back('"');
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u >= 0x80 || u == '"' || u == '\\') {
            out.resize(start);
            const QByteArray utf8 = text.toUtf8();
            appendJsonString(out, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
            return;
        }
        out.push_back(static_cast<char>(u));
    }
    out.push_back('"');
}

template <typename Name>
void encodeEventNamed(std::string& out, Name event, const Json& payload, std::optional<std::uint64_t> ackId,
                      std::vector<QByteArray>& attachments, std::size_t* payloadStart) {
    const bool binary = hasBinary(payload);
    Json replaced;
    if (binary) {
        const std::size_t first = attachments.size();
        replaced = deconstruct(payload, attachments);
        out.push_back('5');
        out.append(std::to_string(attachments.size() - first));
        out.push_back('-');
    } else {
        out.push_back('2');
    }
    if (ackId) out.append(std::to_string(*ackId));
    out.push_back('[');
    appendJsonString(out, event);
    out.push_back(',');
    if (payloadStart) *payloadStart = out.size();
    appendJson(out, binary ? replaced : payload);
    out.push_back(']');
}

// Writes into whichever string it is pointed at: one serializer serves every call on a thread, so that
// writing a value costs no allocation of its own (a serializer allocates its adapter and indent buffer).
class RetargetedOutput final : public nlohmann::detail::output_adapter_protocol<char> {
public:
    void write_character(char c) override { out->push_back(c); }
    void write_characters(const char* s, std::size_t length) override { out->append(s, length); }
    std::string* out = nullptr;
};

struct ReusedSerializer {
    std::shared_ptr<RetargetedOutput> output = std::make_shared<RetargetedOutput>();
    nlohmann::detail::serializer<Json> serializer{output, ' ', nlohmann::detail::error_handler_t::replace};
};

// A value of one argument in its own JSON text, when it parses as exactly one value: the same decoder as
// the whole packet's (a NUL byte or a number beyond a double refuses the text), so both ways agree.
// Through the parsed form (its parser and tape are kept per thread): decoding with Json's own parser builds
// its stacks afresh for every value, a handful of allocations for each small event. The value goes into
// the storage `out` holds (Node::assignTo); `out` is left as it was when the text is refused.
bool parseOne(std::string_view text, Json& out) {
    if (text.find('\0') != std::string_view::npos) return false;
    try {
        const json::Document document = json::Document::parse(text);
        document.root().assignTo(out);
        return true;
    } catch (const json::FormatFailure&) {
        return false;
    }
}

}  // namespace

void appendJson(std::string& out, const Json& value) {
    thread_local ReusedSerializer reused;
    reused.output->out = &out;
    reused.serializer.dump(value, false, false, 0);
    reused.output->out = nullptr;
}

std::optional<std::string> decodeSioHeader(std::string_view text, SioHeader& out) {
    if (text.empty() || text[0] < '0' || text[0] > '6') return "unknown packet type";
    out.type = static_cast<SioPacketType>(text[0] - '0');
    std::size_t i = 1;

    out.attachments = 0;
    if (out.type == SioPacketType::binaryEvent || out.type == SioPacketType::binaryAck) {
        const std::size_t start = i;
        while (i < text.size() && isDigit(text[i])) ++i;
        if (i == start || i >= text.size() || text[i] != '-') return "malformed attachment count";
        const auto [end, ec] = std::from_chars(text.data() + start, text.data() + i, out.attachments);
        if (ec != std::errc() || out.attachments > kMaxAttachments) return "malformed attachment count";
        (void)end;
        ++i;
    }

    if (i < text.size() && text[i] == '/') {
        const std::size_t comma = text.find(',', i);
        const std::size_t stop = comma == std::string_view::npos ? text.size() : comma;
        out.nsp = text.substr(i, stop - i);
        i = comma == std::string_view::npos ? text.size() : comma + 1;
    } else {
        out.nsp = "/";
    }

    out.id.reset();
    if (i < text.size() && isDigit(text[i])) {
        const std::size_t start = i;
        while (i < text.size() && isDigit(text[i])) ++i;
        std::uint64_t id = 0;
        const auto [end, ec] = std::from_chars(text.data() + start, text.data() + i, id);
        if (ec != std::errc()) return "malformed acknowledgement id";
        (void)end;
        out.id = id;
    }
    out.data = text.substr(i);
    return std::nullopt;
}

std::optional<std::string> checkSioNesting(const SioHeader& header) {
    // The parser itself does not recurse, but copies, comparisons and the walks over the data do.
    try {
        json::checkNesting(header.data);
    } catch (const json::FormatFailure& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

std::optional<std::string> decodeSioData(const SioHeader& header, SioPacket& out) {
    out.type = header.type;
    out.nsp.assign(header.nsp);
    out.id = header.id;
    out.attachments = header.attachments;
    out.hasData = !header.data.empty();
    if (out.hasData) {
        if (!json::tryParseJson(header.data, out.data)) return "malformed JSON";
    } else {
        out.data = nullptr;
    }
    if (!payloadFits(out)) return "payload does not fit the packet type";
    return std::nullopt;
}

std::optional<std::string> decodeSioPacket(std::string_view text, SioPacket& out) {
    SioHeader header;
    if (auto refusal = decodeSioHeader(text, header)) return refusal;
    if (auto refusal = checkSioNesting(header)) return refusal;
    return decodeSioData(header, out);
}

bool decodeSimpleEvent(std::string_view data, std::string_view& name, Json& argument) {
    if (data.size() < 4 || data.front() != '[' || data[1] != '"' || data.back() != ']') return false;
    std::size_t close = 2;
    for (; close < data.size(); ++close) {
        const auto c = static_cast<unsigned char>(data[close]);
        if (c == '"') break;
        if (c < 0x20 || c >= 0x80 || c == '\\') return false;
    }
    // The name's closing quote stands before the list's closing bracket.
    if (close + 1 >= data.size()) return false;
    const std::string_view plain = data.substr(2, close - 2);
    if (isReservedEvent(plain)) return false;
    const std::size_t after = close + 1;
    if (data[after] == ']') {
        if (after + 1 != data.size()) return false;
        argument = nullptr;
    } else if (data[after] != ',' || !parseOne(data.substr(after + 1, data.size() - after - 2), argument)) {
        return false;
    }
    name = plain;
    return true;
}

bool decodeSimpleAck(std::string_view data, Json& value) {
    if (data.size() < 2 || data.front() != '[' || data.back() != ']') return false;
    const std::string_view inner = data.substr(1, data.size() - 2);
    if (inner.empty()) {
        value = nullptr;
        return true;
    }
    return parseOne(inner, value);
}

void encodeEvent(std::string& out, std::string_view eventUtf8, const Json& payload,
                 std::optional<std::uint64_t> ackId, std::vector<QByteArray>& attachments,
                 std::size_t* payloadStart) {
    encodeEventNamed(out, eventUtf8, payload, ackId, attachments, payloadStart);
}

void encodeEvent(std::string& out, QStringView event, const Json& payload, std::optional<std::uint64_t> ackId,
                 std::vector<QByteArray>& attachments, std::size_t* payloadStart) {
    encodeEventNamed(out, event, payload, ackId, attachments, payloadStart);
}

bool reconstructBinary(Json& data, const std::vector<QByteArray>& attachments) {
    // An explicit stack of the values still to visit: the data may nest as deep as its sender likes.
    std::vector<Json*> pending{&data};
    while (!pending.empty()) {
        Json& value = *pending.back();
        pending.pop_back();
        if (value.is_object()) {
            const auto marker = value.find("_placeholder");
            if (marker != value.end() && marker->is_boolean() && marker->get<bool>()) {
                const auto num = value.find("num");
                if (num == value.end() || !num->is_number_unsigned()) return false;
                const auto index = num->get<std::uint64_t>();
                if (index >= attachments.size()) return false;
                const QByteArray& bytes = attachments[index];
                value = Json::binary(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
                continue;
            }
        }
        if (value.is_structured()) {
            for (auto& item : value) pending.push_back(&item);
        }
    }
    return true;
}

}  // namespace talemo::net::socketio
