#include <gtest/gtest.h>

#include "features/voice/ui_state/voice_ui_state.h"

using namespace talemo;
using namespace talemo::voice;

namespace {

contracts::VoiceParticipant seated(const char* id) {
    contracts::VoiceParticipant p;
    p.userId = QString::fromLatin1(id);
    p.username = p.userId;
    return p;
}

TEST(VoiceUiStateTest, SetsCountWithoutTheirOrderAndRostersInTheirs) {
    VoiceUiState a;
    VoiceUiState b;
    a.previewUserIds = {QStringLiteral("u1"), QStringLiteral("u2")};
    b.previewUserIds.insert(QStringLiteral("u2"));
    b.previewUserIds.insert(QStringLiteral("u1"));
    a.presence.speakingUserIds = {QStringLiteral("u1"), QStringLiteral("u3")};
    b.presence.speakingUserIds = {QStringLiteral("u3"), QStringLiteral("u1")};
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());

    a.presence.byChannel = RosterMap().with(QStringLiteral("c1"), {seated("u1"), seated("u2")});
    b.presence.byChannel = RosterMap().with(QStringLiteral("c1"), {seated("u2"), seated("u1")});
    EXPECT_NE(a, b) << "a roster keeps its order";
    b.presence.byChannel = RosterMap().with(QStringLiteral("c1"), {seated("u1"), seated("u2")});
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());

    b.ownStreamShown = true;
    EXPECT_NE(a, b);
    EXPECT_NE(a.hash(), b.hash());
}

TEST(VoiceUiStateTest, NobodySpeaksForADeafenedUserAndRostersAreReadByChannel) {
    VoiceUiState s;
    s.presence.speakingUserIds = {QStringLiteral("u2")};
    s.presence.byChannel = RosterMap().with(QStringLiteral("c1"), {seated("u1"), seated("u2")});
    EXPECT_TRUE(s.isSpeaking(QStringLiteral("u2")));
    EXPECT_FALSE(s.isSpeaking(QStringLiteral("u1")));
    s.deafened = true;
    EXPECT_FALSE(s.isSpeaking(QStringLiteral("u2")));

    EXPECT_TRUE(s.activeRoster().empty()) << "in no channel";
    s.active = ActiveVoiceChannel{.id = QStringLiteral("c1"), .name = QStringLiteral("Lounge")};
    ASSERT_EQ(s.activeRoster().size(), 2u);
    EXPECT_EQ(s.activeRoster()[1].userId, QStringLiteral("u2"));
    EXPECT_TRUE(s.rosterOf(QStringLiteral("c9")).empty());

    EXPECT_FALSE(s.degradedPath());
    s.mediaPath = contracts::VoiceMediaPath{.protocol = QStringLiteral("tcp")};
    EXPECT_TRUE(s.degradedPath());
}

}  // namespace
