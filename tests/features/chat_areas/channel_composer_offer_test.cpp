// What a text channel's composer offers, by the account, the member and the channel: a table.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/contracts/server.gen.h"
#include "core/json/json_fwd.h"
#include "features/chat/areas/chat_areas.h"

using namespace talemo;
using chat::ChannelComposerOffer;
using chat::channelComposerOffer;

namespace {

Json member(const char* id, std::vector<std::string> roles, bool guest = false) {
    return Json{{"id", id}, {"username", id}, {"displayName", id}, {"roleIds", roles}, {"guest", guest}};
}

// Owner "o"; "u" may attach through the default role, "n" holds a role whose attach right the channel
// denies, "g" is a guest member.
contracts::ServerDetailPayload world() {
    Json roles = Json::array({Json{{"id", "everyone"},
                                   {"name", "everyone"},
                                   {"position", 0},
                                   {"isDefault", true},
                                   {"hoist", false},
                                   {"permissions", {"view_channel", "send_messages", "attach_files"}}},
                              Json{{"id", "muted"},
                                   {"name", "muted"},
                                   {"position", 1},
                                   {"isDefault", false},
                                   {"hoist", false},
                                   {"permissions", Json::array()}}});
    Json d{{"id", "s1"},
           {"name", "S"},
           {"ownerId", "o"},
           {"roles", roles},
           {"members",
            {member("o", {}), member("u", {"everyone"}), member("n", {"everyone", "muted"}),
             member("g", {"everyone"}, true)}}};
    return contracts::ServerDetailPayload::fromJson(d);
}

contracts::ChannelPayload channel(bool callRoom, bool ai) {
    Json c{{"id", "c1"},
           {"name", "c1"},
           {"type", "text"},
           {"isPrivate", false},
           {"position", 0},
           {"conversationId", "conv-1"},
           {"canUseAi", ai},
           {"permissionOverwrites",
            {Json{{"channelId", "c1"},
                  {"targetType", "role"},
                  {"targetId", "muted"},
                  {"permissionKey", "attach_files"},
                  {"effect", "deny"}}}}};
    if (callRoom) c["callRoomId"] = "room-1";
    return contracts::ChannelPayload::fromJson(c);
}

}  // namespace

TEST(ChannelComposerOffer, FollowsGuestsRightsAndCallRoomsAsATable) {
    const contracts::ServerDetailPayload d = world();
    struct Case {
        const char* who;
        bool guestAccount;
        bool callRoom;
        bool attach;
        bool voiceNotes;
        bool ai;
        bool expressions;
    };
    const Case cases[] = {
        // A member with the attach right gets the button and voice notes; the assistant where allowed.
        {"u", false, false, true, true, true, true},
        // Without the attach right: the button stays, voice notes go.
        {"n", false, false, true, false, true, true},
        // The owner always holds the right.
        {"o", false, false, true, true, true, true},
        // A guest member: neither.
        {"g", false, false, false, false, true, true},
        // A guest account: neither, whatever its rights.
        {"u", true, false, false, false, true, true},
        // A call room's chat: neither, no assistant, no stickers or GIFs.
        {"o", false, true, false, false, false, false},
        // Someone the server has not loaded yet: no verdict counts as allowed.
        {"x", false, false, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.who) + (c.guestAccount ? " guest account" : "") +
                     (c.callRoom ? " call room" : ""));
        const ChannelComposerOffer offer =
            channelComposerOffer(&d, QString::fromLatin1(c.who), c.guestAccount, channel(c.callRoom, true));
        EXPECT_EQ(offer.attach, c.attach);
        EXPECT_EQ(offer.voiceNotes, c.voiceNotes);
        EXPECT_EQ(offer.ai, c.ai);
        EXPECT_EQ(offer.expressions, c.expressions);
        EXPECT_EQ(offer.callRoom, c.callRoom);
    }
    // A channel that does not allow the assistant never offers it.
    EXPECT_FALSE(channelComposerOffer(&d, QStringLiteral("u"), false, channel(false, false)).ai);
}
