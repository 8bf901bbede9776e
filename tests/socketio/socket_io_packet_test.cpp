// The Socket.IO packet decoder and the binary placeholder walk, fed generated frames directly.
#include <gtest/gtest.h>

#include <QByteArray>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/net/socketio/socket_io_packet.h"
#include "hostile_json.h"

using talemo::Json;
using talemo::net::socketio::decodeSimpleAck;
using talemo::net::socketio::decodeSimpleEvent;
using talemo::net::socketio::decodeSioPacket;
using talemo::net::socketio::reconstructBinary;
using talemo::net::socketio::SioPacket;
using talemo::test::nestedArrays;

namespace {

const std::string kPlaceholder = R"({"_placeholder":true,"num":0})";
const std::string kTooDeep = "JSON nested deeper than 256 levels";

// The innermost value of a value nested in arrays, each holding one element.
const Json& innermost(const Json& value) {
    const Json* at = &value;
    while (at->is_array() && at->size() == 1) at = &at->front();
    return *at;
}

// `core` inside `depth` arrays, built in code rather than decoded.
Json builtNested(int depth, Json core) {
    Json root = Json::array();
    Json* at = &root;
    for (int i = 1; i < depth; ++i) {
        at->push_back(Json::array());
        at = &at->back();
    }
    at->push_back(std::move(core));
    return root;
}

TEST(SioPacketDecoder, RefusesFramesNestedBeyondTheLimitBeforeParsingThem) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> refusal;
    };
    // The event's own array is one level, a placeholder object another.
    const std::vector<Case> cases{
        {"BinaryEventAtTheLimit", "51-[\"note\"," + nestedArrays(254, kPlaceholder) + "]", std::nullopt},
        {"BinaryEventOneBeyond", "51-[\"note\"," + nestedArrays(255, kPlaceholder) + "]", kTooDeep},
        {"BinaryEventFarBeyond", "51-[\"note\"," + nestedArrays(30000, kPlaceholder) + "]", kTooDeep},
        {"EventOfObjects",
         "2[\"note\"," +
             [] {
                 std::string text;
                 for (int i = 0; i < 30000; ++i) text += "{\"a\":";
                 return text + "1" + std::string(30000, '}');
             }() +
             "]",
         kTooDeep},
        {"AckFarBeyond", "3/chat,7" + nestedArrays(30000), kTooDeep},
        {"ConnectErrorFarBeyond", "4{\"message\":\"x\",\"data\":" + nestedArrays(30000) + "}", kTooDeep},
        {"BracketsInsideTextsDoNotCount", "2[\"note\",\"" + std::string(30000, '[') + "\"]", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SioPacket packet;
        EXPECT_EQ(decodeSioPacket(c.text, packet), c.refusal);
    }
}

TEST(SioPacketDecoder, ABinaryEventAtTheLimitGetsItsAttachment) {
    SioPacket packet;
    ASSERT_EQ(decodeSioPacket("51-[\"note\"," + nestedArrays(254, kPlaceholder) + "]", packet), std::nullopt);
    EXPECT_EQ(packet.attachments, 1u);
    const std::vector<QByteArray> attachments{QByteArray("\x00\x01", 2)};
    ASSERT_TRUE(reconstructBinary(packet.data, attachments));
    EXPECT_EQ(innermost(packet.data[1]), Json::binary({0, 1}));
}

// The walk needs no stack of its own for the depth, whatever made the data.
TEST(SioPacketDecoder, PlaceholderWalkDoesNotRecurse) {
    const std::vector<QByteArray> attachments{QByteArray("\xff", 1)};
    Json data = builtNested(30000, Json::parse(kPlaceholder));
    ASSERT_TRUE(reconstructBinary(data, attachments));
    EXPECT_EQ(innermost(data), Json::binary({255}));

    Json unknown = builtNested(30000, Json::parse(R"({"_placeholder":true,"num":1})"));
    EXPECT_FALSE(reconstructBinary(unknown, attachments));
}

// The short readers of events and acknowledgements take a text only where the whole decoder would have
// read the same name and first argument from it; every other text is left to the whole decoder.
TEST(SioPacketDecoder, ShortReadersAgreeWithTheWholeDecoderOrDecline) {
    struct Case {
        const char* name;
        std::string data;  // the packet's JSON data
        bool shortForm;    // the short reader takes it
    };
    const std::vector<Case> events{
        {"NameAndObject", R"(["note",{"a":1,"b":[true,null,"x"]}])", true},
        {"NameOnly", R"(["note"])", true},
        {"EmptyName", R"(["",1])", true},
        {"ArgumentWithSpaces", R"(["note", {"a" : 1} ])", true},
        {"TwoArguments", R"(["note",1,2])", false},
        {"EscapedName", R"(["no\"te",1])", false},
        {"NonAsciiName", "[\"n\xc3\xb6te\",1]", false},
        {"SpaceBeforeName", R"([ "note",1])", false},
        {"NumberName", R"([7,1])", false},
        {"ReservedName", R"(["connect",1])", false},
        {"MissingArgument", R"(["note",])", false},
        {"TrailingBracket", R"(["note",1]])", false},
        {"UnclosedName", R"(["note])", false},
        {"NotAList", R"({"note":1})", false},
        {"BrokenArgument", R"(["note",{"a":])", false},
    };
    for (const Case& c : events) {
        SCOPED_TRACE(c.name);
        std::string_view name = "<unset>";
        Json argument = "<unset>";
        ASSERT_EQ(decodeSimpleEvent(c.data, name, argument), c.shortForm);
        if (!c.shortForm) continue;
        SioPacket whole;
        ASSERT_EQ(decodeSioPacket("2" + c.data, whole), std::nullopt);
        EXPECT_EQ(name, whole.data[0].get<std::string>());
        EXPECT_EQ(argument, whole.data.size() > 1 ? whole.data[1] : Json());
    }

    const std::vector<Case> acks{
        {"OneValue", R"([{"ok":true,"data":{"z":1,"a":2}}])", true},
        {"NoValue", "[]", true},
        {"ValueWithSpaces", "[ 1 ]", true},
        {"TwoValues", "[1,2]", false},
        {"BlankList", "[ ]", false},
        {"NotAList", R"({"ok":true})", false},
        {"BrokenValue", R"([{"ok":tru])", false},
    };
    for (const Case& c : acks) {
        SCOPED_TRACE(c.name);
        Json value = "<unset>";
        ASSERT_EQ(decodeSimpleAck(c.data, value), c.shortForm);
        if (!c.shortForm) continue;
        SioPacket whole;
        ASSERT_EQ(decodeSioPacket("30" + c.data, whole), std::nullopt);
        EXPECT_EQ(value, whole.data.empty() ? Json() : whole.data[0]);
        EXPECT_EQ(value.dump(), (whole.data.empty() ? Json() : whole.data[0]).dump());  // key order too
    }
}

// Texts that are not JSON although a lax decoder would take a prefix of them: a NUL byte (the decoder's end
// of input) or a number beyond a double. The short readers decline them and the whole decoder refuses
// them, so a frame means the same whichever way it is read.
TEST(SioPacketDecoder, HostileDataIsRefusedByTheShortReadersAndTheWholeDecoderAlike) {
    using namespace std::string_literals;
    const std::vector<std::string> events{
        "[\"note\",{\"a\":1}\0garbage]"s, "[\"note\",{\"a\":1}\0]"s, "[\"note\",1]\0"s,
        "[\"note\",\"x\0y\"]"s,           "[\"note\",61e996]"s,      "[\"note\",{\"n\":-1e309}]"s,
    };
    for (const std::string& data : events) {
        SCOPED_TRACE(testing::PrintToString(data));
        std::string_view name = "<unset>";
        Json argument = "<unset>";
        EXPECT_FALSE(decodeSimpleEvent(data, name, argument));
        SioPacket whole;
        EXPECT_EQ(decodeSioPacket("2" + data, whole), "malformed JSON");
    }
    const std::vector<std::string> acks{
        "[{\"a\":1}\0garbage]"s,         "[{\"a\":1}\0]"s, "[1]\0"s, "[\"x\0\"]"s, "[61e996]"s,
        "[{\"ok\":true,\"n\":1E+400}]"s,
    };
    for (const std::string& data : acks) {
        SCOPED_TRACE(testing::PrintToString(data));
        Json value = "<unset>";
        EXPECT_FALSE(decodeSimpleAck(data, value));
        SioPacket whole;
        EXPECT_EQ(decodeSioPacket("30" + data, whole), "malformed JSON");
    }
}

}  // namespace
