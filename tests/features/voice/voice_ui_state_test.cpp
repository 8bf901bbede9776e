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

// A copy changes what it is given; a clear flag empties its field even when a value is given for it, and
// every field left out keeps its value.
TEST(VoiceUiStateTest, ACopyChangesWhatItIsGivenAndAClearFlagWins) {
    VoiceUiState s;
    s.active = ActiveVoiceChannel{.id = QStringLiteral("c1"), .name = QStringLiteral("Lounge")};
    s.error =
        contracts::VoiceError{VoiceErrorKind::micDenied, QStringLiteral("Microphone permission denied")};
    s.focusedStreamUserId = QStringLiteral("u2");
    s.fullscreenStreamUserId = QStringLiteral("u2");
    s.poppedOutStreamUserId = QStringLiteral("u3");
    s.popoutWindowId = 4;
    s.rttMs = 30;
    s.listenOnlyReason = QStringLiteral("no_speak");
    s.mediaPath = contracts::VoiceMediaPath{.protocol = QStringLiteral("udp")};
    s.serverNode = contracts::VoiceServerNode{.id = QStringLiteral("dev")};
    s.incomingCall = IncomingCall{.conversationId = QStringLiteral("dm1"), .userId = QStringLiteral("u9")};
    s.outgoingRing = OutgoingRingState::ringing;
    s.muted = true;

    EXPECT_EQ(s.copyWith({}), s);
    const VoiceUiState unmuted = s.copyWith({.muted = false, .focusedStreamUserId = QStringLiteral("u3")});
    EXPECT_FALSE(unmuted.muted);
    EXPECT_EQ(unmuted.focusedStreamUserId, QStringLiteral("u3"));
    EXPECT_EQ(unmuted.copyWith({.muted = true, .focusedStreamUserId = QStringLiteral("u2")}), s);

    const contracts::VoiceError other{VoiceErrorKind::micDenied, QStringLiteral("other")};
    EXPECT_FALSE(s.copyWith({.error = other, .clearError = true}).error);

    struct Case {
        const char* flag;
        VoiceUiState::Changes changes;
        std::function<bool(const VoiceUiState&)> cleared;
    };
    const std::vector<Case> cases = {
        {"clearActive", {.clearActive = true}, [](auto& v) { return !v.active; }},
        {"clearError", {.clearError = true}, [](auto& v) { return !v.error; }},
        {"clearFocused", {.clearFocused = true}, [](auto& v) { return !v.focusedStreamUserId; }},
        {"clearFullscreen", {.clearFullscreen = true}, [](auto& v) { return !v.fullscreenStreamUserId; }},
        {"clearIncomingCall", {.clearIncomingCall = true}, [](auto& v) { return !v.incomingCall; }},
        {"clearListenOnlyReason",
         {.clearListenOnlyReason = true},
         [](auto& v) { return !v.listenOnlyReason; }},
        {"clearMediaPath", {.clearMediaPath = true}, [](auto& v) { return !v.mediaPath; }},
        {"clearOutgoingRing", {.clearOutgoingRing = true}, [](auto& v) { return !v.outgoingRing; }},
        {"clearPopoutWindowId", {.clearPopoutWindowId = true}, [](auto& v) { return !v.popoutWindowId; }},
        {"clearPoppedOut", {.clearPoppedOut = true}, [](auto& v) { return !v.poppedOutStreamUserId; }},
        {"clearRttMs", {.clearRttMs = true}, [](auto& v) { return !v.rttMs; }},
        {"clearServerNode", {.clearServerNode = true}, [](auto& v) { return !v.serverNode; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        const VoiceUiState copy = s.copyWith(c.changes);
        EXPECT_TRUE(c.cleared(copy));
        EXPECT_TRUE(copy.muted) << "the rest is kept";
        EXPECT_EQ(copy.active.has_value() + copy.error.has_value() + copy.focusedStreamUserId.has_value() +
                      copy.fullscreenStreamUserId.has_value() + copy.incomingCall.has_value() +
                      copy.listenOnlyReason.has_value() + copy.mediaPath.has_value() +
                      copy.outgoingRing.has_value() + copy.popoutWindowId.has_value() +
                      copy.poppedOutStreamUserId.has_value() + copy.rttMs.has_value() +
                      copy.serverNode.has_value(),
                  11)
            << "only its own field is emptied";
    }
}

// What stops a voice note being recorded: a call ringing, leaving the surface (for none or another), a
// drop of the media connection while still in voice; nothing else, the reconnect and a join included.
TEST(VoiceUiStateTest, AVoiceNoteIsInterruptedByARingALeaveASwitchOrADrop) {
    const auto in = [](const char* id, VoiceConnectionState connection) {
        VoiceUiState s;
        s.active = ActiveVoiceChannel{.id = QString::fromLatin1(id), .name = QStringLiteral("n")};
        s.connection = connection;
        return s;
    };
    const VoiceUiState none;
    VoiceUiState ringing = in("c1", VoiceConnectionState::connected);
    ringing.incomingCall =
        IncomingCall{.conversationId = QStringLiteral("dm"), .userId = QStringLiteral("2")};
    struct Case {
        const char* what;
        VoiceUiState previous;
        VoiceUiState next;
        std::optional<QString> reason;
    };
    const auto connected = VoiceConnectionState::connected;
    const auto reconnecting = VoiceConnectionState::reconnecting;
    const std::vector<Case> cases = {
        {"leave", in("c1", connected), none, QStringLiteral("voiceLeft")},
        {"switch", in("c1", connected), in("c2", VoiceConnectionState::connecting),
         QStringLiteral("voiceLeft")},
        {"drop", in("c1", connected), in("c1", reconnecting), QStringLiteral("voiceDropped")},
        {"lost", in("c1", connected), in("c1", VoiceConnectionState::disconnected),
         QStringLiteral("voiceDropped")},
        {"reconnect", in("c1", reconnecting), in("c1", connected), std::nullopt},
        {"ring", in("c1", connected), ringing, QStringLiteral("call")},
        {"join", none, in("c1", VoiceConnectionState::connecting), std::nullopt},
        {"same", in("c1", connected), in("c1", connected), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(voiceNoteInterruption(c.previous, c.next), c.reason);
    }
}

}  // namespace
