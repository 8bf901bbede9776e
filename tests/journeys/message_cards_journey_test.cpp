// The cards a message's links bring, as a user meets them in #general against the development backend:
// an invite shows its server with Join, whose preview joins the server and opens it; a call-room link shows
// the room and who is in it, and its Join enters the room (its voice joined, its call screen shown); a
// profile link shows the person with a message button that opens the chat.
#include <gtest/gtest.h>

#include "features/chat/list/message_list_view.h"
#include "journey_fixture.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/chrome_button.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class MessageCardsJourney : public JourneyTest {};

}  // namespace

TEST_F(MessageCardsJourney, InviteCallRoomAndContactCardsActAsTheySay) {
    window()->resize(1400, 900);
    signIn(kAnna);
    openServer(kBigServer);
    tap(QStringLiteral("channel-row:233"));
    ASSERT_TRUE(waitShown(QStringLiteral("message-list")));
    backend().control(
        QStringLiteral("/messages/post"),
        {{"conversationId", "conv-233"},
         {"authorId", kVera.userId},
         {"content", std::string("Call: talemo://c/StandUp7, Boris: talemo://u/") + kBoris.userId}});
    backend().control(QStringLiteral("/messages/post"), {{"conversationId", "conv-233"},
                                                         {"authorId", kBoris.userId},
                                                         {"content", "Come over: talemo://invite/JOINME"}});

    // The room: its name, the people in it and Join.
    ASSERT_TRUE(waitShown(QStringLiteral("call-room-card-join:StandUp7")));
    EXPECT_TRUE(waitText(QStringLiteral("call-room-card-join:StandUp7"), QStringLiteral("Join")));
    // The person: a message button (no friend square: Boris is Anna's friend).
    ASSERT_TRUE(waitShown(QStringLiteral("contact-card-message:") + QString::fromLatin1(kBoris.userId)));
    EXPECT_FALSE(find(QStringLiteral("contact-card-friend:") + QString::fromLatin1(kBoris.userId)));
    // The invite: Join opens the preview, whose Join joins and opens the new server.
    ASSERT_TRUE(waitText(QStringLiteral("invite-card-action:JOINME"), QStringLiteral("Join")));
    tap(QStringLiteral("invite-card-action:JOINME"));
    ASSERT_TRUE(waitText(QStringLiteral("invite-preview-name"), QStringLiteral("Joined place")));
    tap(QStringLiteral("invite-preview-accept"));
    ASSERT_TRUE(waitGone(QStringLiteral("invite-preview")));
    EXPECT_TRUE(waitText(QStringLiteral("server-header-title"), QStringLiteral("Joined place")));

    // Back in #general, the contact's message button opens the chat with Boris.
    openServer(kBigServer);
    tap(QStringLiteral("channel-row:233"));
    tap(QStringLiteral("contact-card-message:") + QString::fromLatin1(kBoris.userId));
    EXPECT_TRUE(waitText(QStringLiteral("dm-top-bar-title"), QString::fromLatin1(kBoris.username)));
}

TEST_F(MessageCardsJourney, JoiningACallRoomFromItsCardEntersTheRoom) {
    window()->resize(1400, 900);
    openGeneralWithTheStandupLink(kAnna);
    ASSERT_TRUE(waitText(QStringLiteral("call-room-card-join:StandUp7"), QStringLiteral("Join")));
    tap(QStringLiteral("call-room-card-join:StandUp7"));
    // The room asks first: Anna knocks, the card follows her request (with a way to take it back), and Boris,
    // its host, lets her in.
    EXPECT_TRUE(spinUntil([&] { return find(QStringLiteral("call-room-card-waiting:StandUp7")) != nullptr; },
                          kShowWait));
    EXPECT_TRUE(waitShown(QStringLiteral("call-room-card-withdraw:StandUp7")));
    backend().control(QStringLiteral("/call-rooms/answer"), {{"roomId", "cr-1"}, {"userId", kAnna.userId}});
    // In the room: the voice panel names it, and the backend seats Anna in the room's channel.
    EXPECT_TRUE(waitText(QStringLiteral("voice-panel-headline"), QStringLiteral("Morning stand-up")));
    EXPECT_TRUE(spinUntil(
        [&] {
            const auto rooms = backend().query(QStringLiteral("/voice/rooms"));
            if (!rooms.contains("rooms")) return false;
            for (const auto& room : rooms["rooms"])
                if (room.value("id", std::string()) == "244")
                    for (const auto& seat : room["seats"])
                        if (seat.value("userId", std::string()) == kAnna.userId) return true;
            return false;
        },
        kShowWait))
        << "Anna was not seated in the call room's channel";
    // The room's call screen is what the window shows: Anna is alone there, so the room's card offers its
    // link (no knocking switch: Boris hosts the room).
    ASSERT_TRUE(waitShown(QStringLiteral("call-room-alone")));
    EXPECT_TRUE(waitShown(QStringLiteral("call-room-alone-link")));
    EXPECT_FALSE(shown(QStringLiteral("call-room-alone-ask")));
    // Once in voice; a toast the join raised (a machine without a microphone says so) goes first.
    EXPECT_TRUE(waitText(QStringLiteral("voice-panel-status"), QStringLiteral("In voice")));
    spinFor(std::chrono::milliseconds(500));
    if (shown(QStringLiteral("status-toast-close"))) tap(QStringLiteral("status-toast-close"));
    tap(QStringLiteral("call-room-alone-copy"));
    EXPECT_TRUE(waitText(QStringLiteral("status-toast-message"), QStringLiteral("Room link copied")));
    // The panel names it a call room and leaving it says so.
    EXPECT_TRUE(waitText(QStringLiteral("voice-panel-caption"), QStringLiteral("Call room")));
    auto* leave = dynamic_cast<ui::ChromeButton*>(find(QStringLiteral("voice-panel-leave")));
    ASSERT_TRUE(leave);
    EXPECT_EQ(leave->tooltipText(), QStringLiteral("Leave the room"));
    // The bar's invite copies the room's link.
    tap(QStringLiteral("call-controls-copy-link"));
    EXPECT_TRUE(waitText(QStringLiteral("status-toast-message"), QStringLiteral("Room link copied")));
    // From elsewhere, the panel's name brings the room back without joining it again.
    tap(QStringLiteral("rail-coin"));
    ASSERT_TRUE(waitGone(QStringLiteral("call-room-alone")));
    tap(QStringLiteral("voice-panel-path"));
    EXPECT_TRUE(waitShown(QStringLiteral("call-room-alone")));
    EXPECT_TRUE(waitText(QStringLiteral("voice-panel-headline"), QStringLiteral("Morning stand-up")));
    // The room's view menu has neither the member list nor the channel settings.
    tap(QStringLiteral("voice-header-more"));
    ASSERT_TRUE(waitShown(QStringLiteral("voice-menu:diagnostics")));
    EXPECT_FALSE(shown(QStringLiteral("voice-menu:members")));
    EXPECT_FALSE(shown(QStringLiteral("voice-menu:settings")));
    // Its own rows: the link for everybody, nothing of the host's.
    EXPECT_TRUE(shown(QStringLiteral("call-room-menu:copy")));
    EXPECT_FALSE(shown(QStringLiteral("call-room-menu:rename")));
    EXPECT_FALSE(shown(QStringLiteral("call-room-menu:close")));
}

// Boris hosts the stand-up room: alone in it, he makes people who come by the link knock first, sees who
// knocks over the call, and finds the host's rows in the room's menu.
TEST_F(MessageCardsJourney, TheHostOfARoomSeesItsLinkItsKnocksAndItsMenu) {
    window()->resize(1400, 900);
    openGeneralWithTheStandupLink(kBoris);
    // #general opens at his first unread message: down to the latest.
    if (spinUntil([&] { return shown(QStringLiteral("chat-jump-to-latest")); }, std::chrono::seconds(3)))
        tap(QStringLiteral("chat-jump-to-latest"));
    // He is among the room's people but not in the call: the card offers to join.
    ASSERT_TRUE(waitShown(QStringLiteral("call-room-card-join:StandUp7")));
    tap(QStringLiteral("call-room-card-join:StandUp7"));
    ASSERT_TRUE(waitShown(QStringLiteral("call-room-alone")));
    ASSERT_TRUE(waitShown(QStringLiteral("call-room-alone-ask")));
    // The room asks first already: a tap lets people straight in, another asks again.
    const auto asking = [&](bool on) {
        return spinUntil(
            [&] {
                auto* ask = dynamic_cast<ui::ClassicSwitch*>(find(QStringLiteral("call-room-alone-ask")));
                return ask && ask->value() == on;
            },
            kShowWait);
    };
    ASSERT_TRUE(asking(true));
    tap(QStringLiteral("call-room-alone-ask"));
    ASSERT_TRUE(asking(false)) << "the switch did not follow the room";
    tap(QStringLiteral("call-room-alone-ask"));
    EXPECT_TRUE(asking(true)) << "the switch did not follow the room";
    // Somebody knocks: the card floats over the call.
    veraKnocksOnTheStandupRoom();
    ASSERT_TRUE(waitShown(QStringLiteral("call-room-knock:") + QString::fromLatin1(kVera.userId)));
    EXPECT_TRUE(waitText(QStringLiteral("call-room-knock-title"), QStringLiteral("demo.vera")));
    // The room's menu carries the host's rows.
    tap(QStringLiteral("voice-header-more"));
    ASSERT_TRUE(waitShown(QStringLiteral("call-room-menu:copy")));
    for (const char* key :
         {"call-room-menu:rename", "call-room-menu:ask", "call-room-menu:new-link", "call-room-menu:close"})
        EXPECT_TRUE(shown(QString::fromLatin1(key))) << key;
}
