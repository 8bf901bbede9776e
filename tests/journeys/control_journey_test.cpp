// The control channels in the sidebar: the dot of "Press line" follows its game server, turning "down" when
// the server stops and "connected" again once it is back.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "journey_fixture.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class ControlJourney : public JourneyTest {
protected:
    void game(const char* action) {
        backend().control(QStringLiteral("/control/game"),
                          nlohmann::ordered_json{{"name", "press-rcon"}, {"action", action}});
    }
    QString dot() {
        scrollTo(QStringLiteral("server-channel-list"), QStringLiteral("ch:239"));
        return textOf(QStringLiteral("channel-dot:239"));
    }
};

}  // namespace

TEST_F(ControlJourney, ThePressLineDotFollowsItsGameServer) {
    signIn(kAnna);
    openServer(kBigServer);
    scrollTo(QStringLiteral("server-channel-list"), QStringLiteral("ch:239"));
    ASSERT_TRUE(waitShown(QStringLiteral("channel-dot:239")));
    ASSERT_TRUE(spinUntil([&] { return dot() == QStringLiteral("connected"); }, std::chrono::seconds(20)))
        << dot().toStdString();
    game("stop");
    ASSERT_TRUE(spinUntil([&] { return dot() == QStringLiteral("down"); }, std::chrono::seconds(20)))
        << dot().toStdString();
    game("start");
    ASSERT_TRUE(spinUntil([&] { return dot() == QStringLiteral("connected"); }, std::chrono::seconds(30)))
        << dot().toStdString();
}
