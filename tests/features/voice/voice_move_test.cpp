#include "features/voice/ui_state/voice_move.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/json/json_fwd.h"
#include "core/net/gateway/gateway_exception.h"

namespace talemo::voice {
namespace {

using contracts::ChannelPayload;
using contracts::ServerDetailPayload;

Json channel(const char* id, const char* type, int position, Json extra = Json::object()) {
    Json c{{"id", id},           {"name", id},           {"type", type},
           {"isPrivate", false}, {"position", position}, {"permissionOverwrites", Json::array()}};
    for (auto it = extra.begin(); it != extra.end(); ++it) c[it.key()] = it.value();
    return c;
}
Json deny(const char* channelId, const char* key) {
    return Json{{"channelId", channelId},
                {"targetType", "role"},
                {"targetId", "everyone"},
                {"permissionKey", key},
                {"effect", "deny"}};
}

// Owner "o"; "mover" may move members and connect; "plain" may only connect. Voice channels at positions
// 5 and 2, the user's own at 0, a temporary-room entry, a text channel and one the movers cannot connect to.
ServerDetailPayload server() {
    Json d{{"id", "s1"},
           {"name", "S"},
           {"ownerId", "o"},
           {"roles",
            {Json{{"id", "everyone"},
                  {"name", "everyone"},
                  {"position", 0},
                  {"isDefault", true},
                  {"hoist", false},
                  {"permissions", {"view_channel", "connect", "speak"}}},
             Json{{"id", "movers"},
                  {"name", "movers"},
                  {"position", 3},
                  {"isDefault", false},
                  {"hoist", false},
                  {"permissions", {"move_members"}}}}},
           {"members",
            {Json{{"id", "o"},
                  {"username", "o"},
                  {"displayName", "o"},
                  {"roleIds", Json::array()},
                  {"guest", false}},
             Json{{"id", "mover"},
                  {"username", "mover"},
                  {"displayName", "mover"},
                  {"roleIds", {"everyone", "movers"}},
                  {"guest", false}},
             Json{{"id", "plain"},
                  {"username", "plain"},
                  {"displayName", "plain"},
                  {"roleIds", {"everyone"}},
                  {"guest", false}}}},
           {"channels",
            {channel("five", "voice", 5), channel("here", "voice", 0), channel("text", "text", 1),
             channel("two", "voice", 2), channel("rooms", "voice", 3, Json{{"createsRooms", true}}),
             channel("shut", "voice", 4, Json{{"permissionOverwrites", {deny("shut", "connect")}}})}}};
    return ServerDetailPayload::fromJson(d);
}

QStringList idsOf(const std::vector<ChannelPayload>& channels) {
    QStringList out;
    for (const auto& c : channels) out.push_back(c.id);
    return out;
}

TEST(VoiceMove, TargetsAreTheVoiceChannelsTheMoverMayEnterLowestPositionFirst) {
    const ServerDetailPayload d = server();
    // Never the current channel, the text channel, the room entry or a channel the mover cannot connect to.
    EXPECT_EQ(idsOf(voiceMoveTargets(&d, QStringLiteral("mover"), QStringLiteral("here"))),
              (QStringList{"two", "five"}));
    // The owner passes every permission check, the entry channel stays out.
    EXPECT_EQ(idsOf(voiceMoveTargets(&d, QStringLiteral("o"), QStringLiteral("here"))),
              (QStringList{"two", "shut", "five"}));
    EXPECT_TRUE(voiceMoveTargets(nullptr, QStringLiteral("o"), std::nullopt).empty());
    EXPECT_TRUE(voiceMoveTargets(&d, std::nullopt, std::nullopt).empty());
}

TEST(VoiceMove, ADropNeverGoesToTheChannelTheMemberSitsIn) {
    const ServerDetailPayload d = server();
    const auto byId = [&](const char* id) {
        for (const auto& c : d.channels)
            if (c.id == QLatin1String(id)) return c;
        return ChannelPayload{};
    };
    const VoiceMoveDrag fromHere{.userId = QStringLiteral("plain"), .fromChannelId = QStringLiteral("here")};
    EXPECT_FALSE(voiceDropAllowed(&d, QStringLiteral("mover"), fromHere, byId("here")));
    EXPECT_TRUE(voiceDropAllowed(&d, QStringLiteral("mover"), fromHere, byId("two")));
    EXPECT_FALSE(voiceDropAllowed(&d, QStringLiteral("mover"), fromHere, byId("shut")));
    EXPECT_FALSE(voiceDropAllowed(&d, QStringLiteral("mover"), fromHere, byId("rooms")));
    EXPECT_FALSE(voiceDropAllowed(&d, QStringLiteral("mover"), fromHere, byId("text")));
}

TEST(VoiceMove, RefusalsMapToTheirTextsByTheFirstKnownPhrase) {
    struct Case {
        std::exception_ptr error;
        const char* key;
    };
    const auto gateway = [](const char* text) {
        return std::make_exception_ptr(net::GatewayException(QString::fromLatin1(text)));
    };
    const Case cases[] = {
        {gateway("Missing permission"), "voice.move.denied"},
        {gateway("Target has no access"), "voice.move.noAccess"},
        {gateway("Cannot move the server owner"), "voice.move.rank"},
        {gateway("Target has an equal or higher role"), "voice.move.rank"},
        {gateway("Not in a voice channel"), "voice.move.notInVoice"},
        {gateway("voice_move_unsupported"), "voice.move.oldClient"},
        {gateway("voice_move_hidden_members"), "voice.move.hiddenMembers"},
        {gateway("Not connected; Missing permission"), "voice.move.notConnected"},
        {std::make_exception_ptr(net::GatewayAckLost(QStringLiteral("ack timeout"))), "voice.move.failed"},
        {std::make_exception_ptr(std::runtime_error("Missing permission")), "voice.move.denied"},
        {std::make_exception_ptr(42), "voice.move.failed"},
    };
    for (const auto& c : cases) EXPECT_EQ(voiceMoveRefusalKey(c.error), QLatin1String(c.key)) << c.key;
}

TEST(VoiceMove, TheViewFollowsOnlyWhenItShowedTheChannelLeft) {
    EXPECT_EQ(viewAfterMove(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")),
              QStringLiteral("b"));
    EXPECT_EQ(viewAfterMove(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")), std::nullopt);
    EXPECT_EQ(viewAfterMove(QStringLiteral("a"), QStringLiteral("b"), std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace talemo::voice
