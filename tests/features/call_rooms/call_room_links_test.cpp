// What counts as a call room link, in a clicked link and in message text, and the call room a link from
// outside leaves pending.

#include "features/calls/rooms/call_room_links.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/config/app_config.h"
#include "core/state/provider_container.h"
#include "example_site_config.h"

namespace talemo::calls {
namespace {

class CallRoomLinksTest : public test::ExampleSiteTest {};

TEST_F(CallRoomLinksTest, ALinkNamesAnEightCharacterCode) {
    struct Case {
        const char* href;
        std::optional<QString> code;
    };
    const Case cases[] = {
        {"talemo://c/StandUp7", QStringLiteral("StandUp7")},
        {"  TALEMO://C/StandUp7/?from=chat ", QStringLiteral("StandUp7")},
        {"talemo://c/StandUp7#x", QStringLiteral("StandUp7")},
        {"https://talemo.example/c/StandUp7/", QStringLiteral("StandUp7")},
        {"http://www.talemo.example/c/AbCd2345", QStringLiteral("AbCd2345")},
        {"https://talemo.example/C/StandUp7", std::nullopt},
        {"https://talemo.example/c/StandUp77", std::nullopt},
        {"https://talemo.example/c/StandUp7/more", std::nullopt},
        {"https://elsewhere.example/c/StandUp7", std::nullopt},
        {"ftp://talemo.example/c/StandUp7", std::nullopt},
        {"talemo://c/Stand-p7", std::nullopt},
        {"talemo://c/Stand_p7", std::nullopt},
        {"talemo://c/standup-room", std::nullopt},
        {"talemo://c/StandUp", std::nullopt},
        {"talemo://invite/StandUp7", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(callRoomCodeFromHref(QString::fromUtf8(c.href)), c.code) << c.href;
}

TEST_F(CallRoomLinksTest, MessageTextGivesUpToThreeCodesOutsideCode) {
    struct Case {
        const char* text;
        QStringList codes;
    };
    const Case cases[] = {
        {"no links here", {}},
        {"join talemo://c/StandUp7.", {"StandUp7"}},
        {"`talemo://c/StandUp7` and ```talemo://c/RetroRm2``` talemo://c/AbCd2345", {"AbCd2345"}},
        {"talemo://c/StandUp7 talemo://c/StandUp7", {"StandUp7"}},
        {"talemo://c/AAAAAAA1 talemo://c/AAAAAAA2 talemo://c/AAAAAAA3 talemo://c/AAAAAAA4",
         {"AAAAAAA1", "AAAAAAA2", "AAAAAAA3"}},
    };
    for (const Case& c : cases) EXPECT_EQ(callRoomCodesIn(QString::fromUtf8(c.text)), c.codes) << c.text;
}

TEST_F(CallRoomLinksTest, APendingRoomIsTheLastOfferedAndTakenOnce) {
    auto container = std::make_unique<state::ProviderContainer>();
    auto& pending = container->read(pendingCallRoomProvider.notifier());
    pending.offer(QStringLiteral("talemo://invite/WORKSHOP"));
    EXPECT_FALSE(container->read(pendingCallRoomProvider));
    pending.offer(QStringLiteral("talemo://c/StandUp7"));
    pending.offer(QStringLiteral("https://talemo.example/c/RetroRm2"));
    const auto taken = pending.take();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->code, QStringLiteral("RetroRm2"));
    // A link from outside asks first and closes the microphone.
    EXPECT_TRUE(taken->outside);
    EXPECT_TRUE(taken->micClosed);
    EXPECT_FALSE(pending.take());
    EXPECT_TRUE(pending.enter(QStringLiteral("AbCd2345")));
    EXPECT_EQ(container->read(pendingCallRoomProvider)->code, QStringLiteral("AbCd2345"));
    // The guest's own entry goes in without a question, with the microphone as the user left it.
    EXPECT_FALSE(container->read(pendingCallRoomProvider)->outside);
    EXPECT_FALSE(container->read(pendingCallRoomProvider)->micClosed);
    // A text that is no code is not kept: the code entered before stays.
    EXPECT_FALSE(pending.enter(QStringLiteral("standup-room")));
    EXPECT_EQ(container->read(pendingCallRoomProvider)->code, QStringLiteral("AbCd2345"));
    // The guest entry the sign-in screen made for a pending link from outside asks nothing more but keeps
    // the microphone closed; entered for another room, it does not.
    pending.offer(QStringLiteral("talemo://c/StandUp7"));
    EXPECT_TRUE(pending.enter(QStringLiteral("StandUp7")));
    EXPECT_FALSE(container->read(pendingCallRoomProvider)->outside);
    EXPECT_TRUE(container->read(pendingCallRoomProvider)->micClosed);
    pending.offer(QStringLiteral("talemo://c/StandUp7"));
    EXPECT_TRUE(pending.enter(QStringLiteral("RetroRm2")));
    EXPECT_FALSE(container->read(pendingCallRoomProvider)->micClosed);
    // The sign-in told it the room came from outside (the link was pending in the graph before the sign-in).
    EXPECT_TRUE(pending.enter(QStringLiteral("RetroRm2"), true));
    EXPECT_TRUE(container->read(pendingCallRoomProvider)->micClosed);
    EXPECT_FALSE(container->read(pendingCallRoomProvider)->outside);
    container->dispose();
}

}  // namespace
}  // namespace talemo::calls
