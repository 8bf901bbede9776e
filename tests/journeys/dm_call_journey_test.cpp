// A direct call over the development backend: Anna opens her chat with Bob and calls him; the stage above
// the messages rings until Bob's bot answers, then counts the call; hanging up takes the stage away.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/platform/window_state.h"
#include "features/chat/areas/dm_header.h"
#include "features/chat/areas/mobile_dock_strip.h"
#include "journey_fixture.h"
#include "shared/widgets/chrome_button.h"

using namespace talemo;
using namespace talemo::test;

namespace {

// The camera is the test picture for the whole suite: the client's own media are made with the first call
// of the process and read it then.
class DmCallJourney : public JourneyTest {
protected:
    void SetUp() override {
        qputenv("TALEMO_VIDEO_TEST_SOURCE", "1");
        JourneyTest::SetUp();
    }
};
// In a process of its own: an earlier journey's client, still connected, would take the ring.
class DmRingJourney : public JourneyTest {};
// A call going on without the user, on a backend of its own.
class DmCallsJourney : public JourneyTest {};

}  // namespace

TEST_F(DmCallJourney, CallsBobSeesTheRingThenTheClockAndHangsUp) {
    window()->resize(1400, 900);
    signIn(kAnna);
    ASSERT_TRUE(waitShown(QStringLiteral("home-sidebar")));
    const QString row = QStringLiteral("home-row:dm-anna-bob");
    ASSERT_TRUE(waitShown(row)) << "no direct chat with Bob in the home list";
    tap(row);
    ASSERT_TRUE(waitShown(QStringLiteral("dm-call-voice")));
    EXPECT_FALSE(shown(QStringLiteral("call-stage")));
    tap(QStringLiteral("dm-call-voice"));
    ASSERT_TRUE(waitShown(QStringLiteral("call-stage")));
    EXPECT_TRUE(waitShown(QStringLiteral("call-stage-ring-status")));
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
        settle();
        window()->grab().save(dir + QStringLiteral("/journey_dm_call_ringing.png"));
    }
    // Bob's bot answers after about five seconds: the ring status goes and the clock runs.
    EXPECT_TRUE(waitGone(QStringLiteral("call-stage-ring-status"), std::chrono::seconds(20)));
    EXPECT_TRUE(
        waitText(QStringLiteral("call-stage-duration"), QStringLiteral(" · 00:"), std::chrono::seconds(20)));
    EXPECT_TRUE(waitShown(QStringLiteral("call-stage-deafen")));
    // The chat header's "In a call" counts from the same moment as the stage: the answer, not the ring.
    {
        auto seconds = [](const QString& text) {
            const QStringList parts = text.right(5).split(u':');
            return parts.size() == 2 ? parts[0].toInt() * 60 + parts[1].toInt() : -1;
        };
        auto* header = findAs<chat::PeerStatusText>(QStringLiteral("dm-header-status"));
        ASSERT_TRUE(header);
        EXPECT_TRUE(spinUntil(
            [&] {
                const int stage = seconds(textOf(QStringLiteral("call-stage-duration")));
                const int chat = seconds(header->line().text);
                return stage >= 0 && chat >= 0 && std::abs(chat - stage) <= 1;
            },
            kShowWait))
            << "header \"" << header->line().text.toStdString() << "\" stage \""
            << textOf(QStringLiteral("call-stage-duration")).toStdString() << "\"";
    }
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
        settle();
        window()->grab().save(dir + QStringLiteral("/journey_dm_call_connected.png"));
    }
    // Collapsed, the call is a strip over the messages with its own clock; expanding brings the stage back.
    tap(QStringLiteral("call-stage-collapse"));
    ASSERT_TRUE(waitShown(QStringLiteral("call-stage-collapsed")));
    EXPECT_TRUE(waitText(QStringLiteral("call-stage-strip-clock"), QStringLiteral("00:")));
    EXPECT_TRUE(waitGone(QStringLiteral("call-stage-deafen")));
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
        settle();
        window()->grab().save(dir + QStringLiteral("/journey_dm_call_collapsed.png"));
    }
    tap(QStringLiteral("call-stage-expand-strip"));
    ASSERT_TRUE(waitShown(QStringLiteral("call-stage-deafen")));
    EXPECT_FALSE(shown(QStringLiteral("call-stage-collapsed")));
    // In the call the header's call button is the live one, and the video button switches the camera;
    // with the call collapsed again, the live button brings it back.
    EXPECT_FALSE(shown(QStringLiteral("dm-call-voice")));
    ASSERT_TRUE(waitShown(QStringLiteral("dm-call-live")));
    auto* camera = findAs<ui::ChromeButton>(QStringLiteral("dm-call-video"));
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->tooltipText(), QStringLiteral("Turn on camera"));
    tap(QStringLiteral("call-stage-collapse"));
    ASSERT_TRUE(waitShown(QStringLiteral("call-stage-collapsed")));
    tap(QStringLiteral("dm-call-live"));
    ASSERT_TRUE(waitShown(QStringLiteral("call-stage-deafen"))) << "the live button did not expand the call";
    EXPECT_FALSE(shown(QStringLiteral("call-stage-collapsed")));
    tap(QStringLiteral("call-stage-hangup"));
    EXPECT_TRUE(waitGone(QStringLiteral("call-stage")));
    // The call leaves its record in the chat, Anna's: answered, so ended with its length.
    EXPECT_TRUE(spinUntil(
        [&] {
            const auto all = backend().query(QStringLiteral("/messages/all?conversationId=dm-anna-bob"));
            for (const auto& m : all)
                if (m.value("kind", 0) == 1 && m.value("content", std::string()).rfind("duration:", 0) == 0 &&
                    m.value("authorId", std::string()) == std::string(kAnna.userId))
                    return true;
            return false;
        },
        std::chrono::seconds(20)))
        << "no record of the call in the chat";
    // After a restart the chat list comes from the backend: Bob's row names the call (with its length once
    // it lasted a second), not the record's stored text.
    quitApp();
    startApp();
    ASSERT_TRUE(waitShown(row));
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            return textOf(row).contains(QStringLiteral("Outgoing call"));
        },
        kShowWait))
        << textOf(row).toStdString();
    EXPECT_FALSE(textOf(row).contains(QStringLiteral("duration:"))) << textOf(row).toStdString();
}

// A video call: the camera goes on with the call, so the stage's camera button offers to turn it off.
TEST_F(DmCallJourney, AVideoCallToBobStartsWithTheCameraOn) {
    qputenv("TALEMO_VIDEO_TEST_SOURCE", "1");
    window()->resize(1400, 900);
    signIn(kAnna);
    const QString row = QStringLiteral("home-row:dm-anna-bob");
    ASSERT_TRUE(waitShown(row)) << "no direct chat with Bob in the home list";
    tap(row);
    ASSERT_TRUE(waitShown(QStringLiteral("dm-call-video")));
    tap(QStringLiteral("dm-call-video"));
    ASSERT_TRUE(waitShown(QStringLiteral("call-stage")));
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            QWidget* camera = find(QStringLiteral("call-stage-camera"));
            return camera && camera->accessibleName() == QStringLiteral("Turn off camera");
        },
        std::chrono::seconds(20)))
        << "the camera did not go on with the video call";
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
        settle();
        window()->grab().save(dir + QStringLiteral("/journey_dm_video_call.png"));
    }
    tap(QStringLiteral("call-stage-hangup"));
    EXPECT_TRUE(waitGone(QStringLiteral("call-stage")));
    qunsetenv("TALEMO_VIDEO_TEST_SOURCE");
}

// The call circle of a friend row rings the friend; the call is the chat's, so the chat shows its stage.
// The chat's profile panel starts a call too.
TEST_F(DmCallJourney, TheFriendRowAndTheProfilePanelCallBob) {
    window()->resize(1400, 900);
    signIn(kAnna);
    const QString circle = QStringLiteral("friend-action:call:200");
    ASSERT_TRUE(waitShown(circle)) << "no call circle on Bob's friend row";
    tap(circle);
    const QString row = QStringLiteral("home-row:dm-anna-bob");
    ASSERT_TRUE(waitShown(row));
    tap(row);
    ASSERT_TRUE(waitShown(QStringLiteral("call-stage"))) << "the friend row's call did not start";
    tap(QStringLiteral("call-stage-hangup"));
    ASSERT_TRUE(waitGone(QStringLiteral("call-stage")));
    // The profile panel beside the chat calls the same way.
    ASSERT_TRUE(waitShown(QStringLiteral("profile-action:call")));
    tap(QStringLiteral("profile-action:call"));
    ASSERT_TRUE(waitShown(QStringLiteral("call-stage"))) << "the profile panel's call did not start";
    tap(QStringLiteral("call-stage-hangup"));
    EXPECT_TRUE(waitGone(QStringLiteral("call-stage")));
}

TEST_F(DmRingJourney, BobRingsAndIsDeclinedWithAReplyAndTheSidebarShowsWhoIsInVoice) {
    window()->resize(1400, 900);
    signIn(kAnna);
    ASSERT_TRUE(waitShown(QStringLiteral("home-sidebar")));
    // Bob calls Anna: the card covers the window.
    nlohmann::ordered_json from{{"userId", "200"},         {"username", "bob"}, {"displayName", "Bob"},
                                {"discriminator", "0000"}, {"muted", false},    {"deafened", false},
                                {"streaming", false}};
    // Once the chats are in, the gateway is connected and the ring reaches the client.
    ASSERT_TRUE(waitShown(QStringLiteral("home-row:dm-anna-bob")));
    const nlohmann::ordered_json ring{
        {"event", "call:ring"},
        {"data", {{"conversationId", "dm-anna-bob"}, {"from", from}, {"video", false}, {"ringId", "j1"}}}};
    backend().control(QStringLiteral("/push"), ring);
    ASSERT_TRUE(waitShown(QStringLiteral("call-incoming-card")));
    EXPECT_TRUE(waitShown(QStringLiteral("call-incoming-scrim"))) << "no backdrop behind the card";
    // The card is drawn over this app's own window.
    EXPECT_TRUE(window()->findChild<QWidget*>(QStringLiteral("call-incoming-card")) != nullptr);
    EXPECT_TRUE(waitText(QStringLiteral("call-incoming-name"), QStringLiteral("Bob")));
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
        settle();
        window()->grab().save(dir + QStringLiteral("/journey_incoming_call.png"));
    }
    tap(QStringLiteral("call-reply-toggle"));
    ASSERT_TRUE(waitShown(QStringLiteral("call-reply-template-0")));
    tap(QStringLiteral("call-reply-template-0"));
    EXPECT_TRUE(waitGone(QStringLiteral("call-incoming-card")));
    EXPECT_TRUE(waitGone(QStringLiteral("call-incoming-scrim")));

    // The sine bot sits in the big server's Hangout: its row is under the channel.
    openServer(kBigServer);
    ASSERT_TRUE(waitShown(QStringLiteral("channel-row:236")));
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            return !shownKeys(QStringLiteral("voice-row:")).isEmpty();
        },
        kShowWait));
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
        settle();
        window()->grab().save(dir + QStringLiteral("/journey_sidebar_voice_rows.png"));
    }
}

// Bob sits in his call with Anna before she signs in: the chat list marks the chat, the header says a call
// goes on, and the stage above the messages offers to join it with Bob's picture; when Bob hangs up the
// call ends and every mark goes.
TEST_F(DmCallsJourney, ACallGoingOnWithoutTheUserIsShownUntilItEnds) {
    window()->resize(1400, 900);
    backend().control(QStringLiteral("/voice/seat"), {{"conversationId", "dm-anna-bob"}, {"userId", "200"}});
    signIn(kAnna);
    const QString row = QStringLiteral("home-row:dm-anna-bob");
    ASSERT_TRUE(waitShown(row)) << "no direct chat with Bob in the home list";
    EXPECT_TRUE(waitShown(QStringLiteral("dm-call-live:dm-anna-bob"))) << "the list does not mark the call";
    tap(row);
    ASSERT_TRUE(waitShown(QStringLiteral("call-stage-ongoing")));
    EXPECT_TRUE(waitShown(QStringLiteral("call-stage-ongoing-avatars")))
        << "the call's people were not loaded";
    EXPECT_TRUE(waitText(QStringLiteral("dm-header-status-text"), QStringLiteral("Call going on")));
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
        settle();
        window()->grab().save(dir + QStringLiteral("/journey_dm_call_ongoing.png"));
    }
    backend().control(QStringLiteral("/voice/unseat"),
                      {{"conversationId", "dm-anna-bob"}, {"userId", "200"}});
    EXPECT_TRUE(waitGone(QStringLiteral("call-stage-ongoing")));
    EXPECT_TRUE(waitGone(QStringLiteral("dm-call-live:dm-anna-bob")));
    EXPECT_FALSE(shown(QStringLiteral("call-stage")));
}

// On the phone, the dock strip of the chat with Bob offers his call while it goes on without Anna; its
// return button joins it and the strip becomes the voice bar.
TEST_F(DmCallsJourney, OnThePhoneTheDockStripJoinsACallGoingOnWithoutTheUser) {
    window()->resize(1400, 900);
    backend().control(QStringLiteral("/voice/seat"), {{"conversationId", "dm-anna-bob"}, {"userId", "200"}});
    signIn(kAnna);
    ASSERT_TRUE(waitShown(QStringLiteral("dm-call-live:dm-anna-bob"))) << "the list does not mark the call";
    auto* phone = new QWidget(window());
    platform::setShellModeScope(phone, platform::ShellMode::mobile);
    phone->setGeometry(0, window()->height() - 56, 420, 56);
    contracts::UserPayload bob;
    bob.id = QStringLiteral("200");
    bob.username = QStringLiteral("bob");
    auto* strip = new chat::MobileDockStrip(QStringLiteral("dm-anna-bob"), bob, phone);
    strip->setGeometry(phone->rect());
    phone->show();
    phone->raise();
    ASSERT_TRUE(waitShown(QStringLiteral("dm-call-return-row")));
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty()) {
        settle();
        window()->grab().save(dir + QStringLiteral("/journey_dm_call_return_row.png"));
    }
    tap(QStringLiteral("mobile-voice-bar-return"));
    EXPECT_TRUE(waitGone(QStringLiteral("dm-call-return-row"))) << "the return button did not join the call";
    EXPECT_TRUE(waitShown(QStringLiteral("mobile-voice-bar")));
    delete phone;
}
