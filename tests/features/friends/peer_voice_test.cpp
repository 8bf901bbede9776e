// Voice presence rules: the seat of a user as others see it, friends in voice, the voice cards and the
// visible users and occupancy of a server.
#include "features/friends/peer_voice.h"

#include <gtest/gtest.h>

using namespace talemo;
using namespace talemo::friends;

namespace {

contracts::VoiceParticipant seat(const char* user, bool hidden = false, bool streaming = false) {
    contracts::VoiceParticipant p;
    p.userId = QString::fromLatin1(user);
    p.username = p.userId;
    p.displayName = p.userId;
    p.hidden = hidden;
    p.streaming = streaming;
    return p;
}

contracts::VoiceChannelMeta meta(const char* server, const char* name, bool callRoom = false) {
    contracts::VoiceChannelMeta m;
    m.serverId = QString::fromLatin1(server);
    m.serverName = m.serverId;
    m.channelName = QString::fromLatin1(name);
    m.callRoom = callRoom;
    return m;
}

contracts::UserPayload friendNamed(const char* id, const char* name) {
    contracts::UserPayload u;
    u.id = QString::fromLatin1(id);
    u.username = QString::fromLatin1(name);
    u.displayName = u.username;
    return u;
}

}  // namespace

TEST(PeerVoice, HiddenSeatsAndUnknownChannels) {
    VoicePresence presence;
    presence.byChannel = {{"unknown", {seat("f1")}},
                          {"c1", {seat("f1", true), seat("me", true)}},
                          {"c2", {seat("f1"), seat("f2", false, true)}}};
    const VoiceDirectory directory{{"c1", meta("s1", "General")}, {"c2", meta("s1", "Games")}};
    // The first known channel lists f1 hidden: others see nothing, the seat itself is there.
    EXPECT_FALSE(seatOf(presence, directory, "f1", QStringLiteral("me"), true));
    EXPECT_EQ(seatOf(presence, directory, "f1", QStringLiteral("me"), false)->channelId,
              QStringLiteral("c1"));
    EXPECT_TRUE(seatOf(presence, directory, "f1", QStringLiteral("me"), false)->withYou);
    EXPECT_EQ(seatOf(presence, directory, "me", QStringLiteral("me"), true)->channelId, QStringLiteral("c1"));
    EXPECT_EQ(visibleVoiceUserIds(presence, directory, QStringLiteral("me")),
              (QSet<QString>{"me", "f1", "f2"}));
    EXPECT_EQ(visibleVoiceUserIds(presence, directory, std::nullopt), (QSet<QString>{"f1", "f2"}));
}

TEST(PeerVoice, CardsLeaveOutTheOwnChannelAndRank) {
    VoicePresence presence;
    presence.byChannel = {{"mine", {seat("me"), seat("f0")}},
                          {"b", {seat("f1"), seat("x"), seat("y")}},
                          {"a", {seat("f2"), seat("f3")}},
                          {"c", {seat("f4", false, true)}},
                          {"d", {seat("f5")}}};
    const VoiceDirectory directory{{"mine", meta("s1", "Mine")},
                                   {"a", meta("s1", "alpha")},
                                   {"b", meta("s1", "Beta")},
                                   {"c", meta("s2", "Gamma")},
                                   {"d", meta("s1", "beta")}};
    const json::List<contracts::UserPayload> friends({friendNamed("f0", "zed"), friendNamed("f1", "b"),
                                                      friendNamed("f2", "a"), friendNamed("f3", "C"),
                                                      friendNamed("f4", "z"), friendNamed("f5", "d")});
    const auto inVoice = friendsInVoice(friends, presence, directory);
    ASSERT_EQ(inVoice.size(), 6U);
    EXPECT_EQ(inVoice[0].user.id, QStringLiteral("f4"));  // streaming first
    EXPECT_EQ(inVoice[1].user.id, QStringLiteral("f2"));
    VoiceAffinity affinity;
    affinity.server[QStringLiteral("s2")] = 1.0;
    const auto cards = friendsNowCards(inVoice, presence, affinity, QStringLiteral("me"));
    QStringList order;
    for (const auto& card : cards) order << card.channelId;
    // Server affinity, then friends on the card, then everybody in it, then the name ignoring case.
    EXPECT_EQ(order, (QStringList{"c", "a", "b", "d"}));
    EXPECT_EQ(cards[2].total, 3);
    EXPECT_TRUE(friendsInVoice({}, presence, directory).empty());
}

TEST(PeerVoice, OccupancyCountsVisibleServerChannelsOnly) {
    VoicePresence presence;
    presence.byChannel = {{"v", {seat("a"), seat("b"), seat("c")}},
                          {"room", {seat("d"), seat("e")}},
                          {"gone", {seat("f")}},
                          {"other", {seat("g")}}};
    const VoiceDirectory directory{
        {"v", meta("s1", "Voice")}, {"room", meta("s1", "Room", true)}, {"other", meta("s2", "Voice")}};
    EXPECT_EQ(visibleVoiceOccupancy(presence, directory, "s1"), 3);
}
