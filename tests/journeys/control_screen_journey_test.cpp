// A control channel: Anna opens "Press line" in the Workshop; when its game server stops, the connection's
// banner and dot turn, the banner's check tells her so, and a restart clears them; scrolled up, new lines
// show the new-lines button, which keeps counting when a flood trims the line it counts from and brings her
// back to the end.
#include <gtest/gtest.h>

#include <QPointer>

#include "features/control/screens/control_screen.h"
#include "features/control/screens/control_widgets.h"
#include "journey_fixture.h"
#include "shared/widgets/virtual_list.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class ControlScreenJourney : public JourneyTest {
protected:
    void game(const char* action) {
        backend().control(QStringLiteral("/control/game"), {{"name", "press-rcon"}, {"action", action}});
    }
    QString dotState() {
        auto* dot = findAs<control::ControlDot>(QStringLiteral("control-header-dot:rcon"));
        return dot ? dot->state() : QString();
    }
};

}  // namespace

TEST_F(ControlScreenJourney, TheBannerFollowsTheGameServerAndNewLinesShowTheUnseenButton) {
    signIn(kAnna);
    openServer(kBigServer);
    // "Press line" stands in the Machines category, below the voice channels.
    scrollTo(QStringLiteral("server-channel-list"), QStringLiteral("ch:239"));
    ASSERT_TRUE(waitShown(QStringLiteral("channel-row:239")));
    tap(QStringLiteral("channel-row:239"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-screen:239")));
    ASSERT_TRUE(waitShown(QStringLiteral("control-feed")));
    ASSERT_TRUE(waitText(QStringLiteral("control-header-name"), QStringLiteral("Press line")));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return dotState() == u"connected";
    }));

    // The game server stops: the banner and the dot turn, the check says it does not answer.
    game("stop");
    ASSERT_TRUE(waitShown(QStringLiteral("control-banner-down:rcon")));
    EXPECT_TRUE(spinUntil([&] {
        settle();
        return dotState() == u"down" || dotState() == u"connecting";
    }));
    // The sidebar's dot of the channel turns with it.
    EXPECT_TRUE(spinUntil([&] {
        settle();
        return textOf(QStringLiteral("channel-dot:239")) != u"connected";
    }));
    tap(QStringLiteral("control-banner-check:rcon"));
    ASSERT_TRUE(waitShown(QStringLiteral("status-toast-message")));
    EXPECT_FALSE(textOf(QStringLiteral("status-toast-message")).isEmpty());

    // A restart clears them.
    game("start");
    EXPECT_TRUE(waitGone(QStringLiteral("control-banner-down:rcon"), std::chrono::seconds(30)));
    EXPECT_TRUE(spinUntil([&] {
        settle();
        return textOf(QStringLiteral("channel-dot:239")) == u"connected";
    }));
    EXPECT_TRUE(spinUntil([&] {
        settle();
        return dotState() == u"connected";
    }));

    // Scrolled up, new lines do not move the feed and show the unseen button.
    QPointer<control::ControlConsole> console =
        findAs<control::ControlConsole>(QStringLiteral("control-console"));
    ASSERT_TRUE(console);
    console->list()->scrollBy(-600);
    settle();
    ASSERT_TRUE(console) << "the console was made again";
    ASSERT_FALSE(console->atEnd());
    for (int i = 0; i < 3; ++i)
        backend().control(QStringLiteral("/control/feed"),
                          {{"channelId", "239"}, {"text", "unseen line " + std::to_string(i)}});
    ASSERT_TRUE(waitShown(QStringLiteral("control-feed-unseen")));
    EXPECT_TRUE(spinUntil([&] {
        settle();
        return console && console->unseenCount() == 3;
    }));
    // A flood trims the line the count starts from: the count goes on with every line later than it
    // (the whole kept feed), never back to none.
    backend().control(QStringLiteral("/control/flood"),
                      {{"channelId", "239"}, {"perSecond", 400}, {"seconds", 1}});
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            return console && console->unseenCount() == 300;
        },
        std::chrono::seconds(30)));
    ASSERT_TRUE(console);
    EXPECT_FALSE(console->atEnd());
    EXPECT_TRUE(waitShown(QStringLiteral("control-feed-unseen")));
    tap(QStringLiteral("control-feed-unseen"));
    EXPECT_TRUE(waitGone(QStringLiteral("control-feed-unseen")));
    ASSERT_TRUE(console);
    EXPECT_TRUE(console->atEnd());
}
