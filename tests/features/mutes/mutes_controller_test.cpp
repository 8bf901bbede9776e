// The mutes controller on the fake gateway: loading by "mutes:list", "mute:updated", the expiry timer, the
// commands, and the queries by notification type.
#include "features/conversations/mutes/mutes_controller.h"

#include <gtest/gtest.h>

#include "../friends/friends_test_support.h"
#include "core/net/rest/bootstrap_retry.h"
#include "read_states.h"

using namespace std::chrono_literals;
using namespace talemo;
using contracts::MuteSourceType;
using contracts::NotificationType;
using conversations::MutesState;

namespace {

// 2026-12-17T12:00:00Z
constexpr std::int64_t kNoonMs = 1797508800000;

QString at(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

Json muteJson(const char* type, const char* id, std::optional<QString> until = std::nullopt) {
    Json m{{"sourceType", type}, {"sourceId", id}, {"createdAt", "2026-12-01T10:00:00.000Z"}};
    m["mutedUntil"] = until ? Json(until->toStdString()) : Json(nullptr);
    return m;
}

class MutesTest : public ::testing::Test, public test::ContainerFixture {
protected:
    void SetUp() override {
        clock.setWallMs(kNoonMs);
        net::bootstrapRetryWait() = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
        subscriptions.push_back(
            container->listen(conversations::mutesControllerProvider, [](auto*, auto&) {}));
    }
    void TearDown() override { net::bootstrapRetryWait() = nullptr; }
    conversations::MutesController& controller() {
        return container->read(conversations::mutesControllerProvider.notifier());
    }
    const MutesState& mutesNow() { return controller().state(); }
    QStringList sources() {
        QStringList out;
        for (const auto& m : mutesNow().mutes) out.append(m.sourceId);
        return out;
    }
    void load(Json list) {
        fake->reply(QStringLiteral("mutes:list"), std::move(list));
        container->read(net::gatewayConnectionProvider.notifier())
            .setState({.connected = true, .ready = true, .features = {}});
        test::spinFor(1ms);
    }
};

TEST_F(MutesTest, LoadsTheActiveMutesAndFollowsTheirEvents) {
    load(Json::array({muteJson("server", "s1"), muteJson("user", "u1", at(kNoonMs - 1000)),
                      muteJson("channel", "c1", QString())}));
    EXPECT_EQ(sources(), (QStringList{"s1", "c1"})) << "an ended mute is not taken";
    EXPECT_TRUE(mutesNow().isChannelSourceMuted(QStringLiteral("c1"), QDateTime::currentDateTimeUtc()))
        << "an empty end mutes for ever";
    fake->push(QStringLiteral("mute:updated"),
               {{"sourceType", "user"}, {"sourceId", "u2"}, {"mute", muteJson("user", "u2")}});
    EXPECT_EQ(sources(), (QStringList{"u2", "s1", "c1"}));
    fake->push(QStringLiteral("mute:updated"), {{"sourceType", "server"}, {"sourceId", "s1"}});
    EXPECT_EQ(sources(), (QStringList{"u2", "c1"})) << "an event without a mute lifts it";
    fake->push(QStringLiteral("mute:updated"), {{"sourceType", "channel"},
                                                {"sourceId", "c1"},
                                                {"mute", muteJson("channel", "c1", at(kNoonMs - 5))}});
    EXPECT_EQ(sources(), (QStringList{"u2"})) << "a mute that has already ended only removes";
    fake->push(QStringLiteral("mute:updated"), {{"sourceType", "planet"}, {"sourceId", "u2"}});
    EXPECT_EQ(sources(), (QStringList{"u2"}));
}

TEST_F(MutesTest, EachEndingMuteGoesAQuarterSecondAfterItsEnd) {
    load(Json::array({muteJson("user", "soon", at(kNoonMs + 60'000)),
                      muteJson("user", "later", at(kNoonMs + 120'000)),
                      muteJson("user", "odd", QStringLiteral("not a time"))}));
    EXPECT_EQ(sources(), (QStringList{"soon", "later", "odd"}));
    clock.advance(60'000ms);  // the wall clock moves with it
    test::spinFor(1ms);
    EXPECT_EQ(sources().size(), 3) << "at its end the mute is still listed";
    clock.advance(250ms);
    test::spinFor(1ms);
    EXPECT_EQ(sources(), (QStringList{"later", "odd"}));
    clock.advance(60'000ms);
    test::spinFor(1ms);
    EXPECT_EQ(sources(), (QStringList{"odd"})) << "an unreadable end mutes for ever";
}

TEST_F(MutesTest, CommandsReplaceTheSourcesEntryOnlyWhenTheServerTakesThem) {
    load(Json::array({muteJson("server", "s1")}));
    fake->reply(QStringLiteral("mute:set"), muteJson("server", "s1", at(kNoonMs + 900'000)));
    test::runTask(
        controller().muteSource(MuteSourceType::server, QStringLiteral("s1"), at(kNoonMs + 900'000)));
    ASSERT_EQ(mutesNow().mutes.size(), 1u);
    EXPECT_EQ(mutesNow().mutes.front().mutedUntil, at(kNoonMs + 900'000));
    fake->refuse(QStringLiteral("mute:clear"), QStringLiteral("no"));
    EXPECT_THROW(test::runTask(controller().unmuteSource(MuteSourceType::server, QStringLiteral("s1"))),
                 std::exception);
    EXPECT_EQ(sources(), (QStringList{"s1"})) << "a refusal leaves the list";
    fake->reply(QStringLiteral("mute:clear"), Json::object());
    test::runTask(controller().unmuteSource(MuteSourceType::server, QStringLiteral("s1")));
    EXPECT_TRUE(sources().isEmpty());
}

TEST(MuteQueries, NotificationsStaySilentByTheirType) {
    MutesState s;
    s.mutes = {test::muteOf(MuteSourceType::user, QStringLiteral("muted-user")),
               test::muteOf(MuteSourceType::channel, QStringLiteral("muted-channel")),
               test::muteOf(MuteSourceType::server, QStringLiteral("muted-server"))};
    struct Case {
        NotificationType type;
        const char* actor;
        const char* channel;
        const char* server;
        bool muted;
    };
    const std::vector<Case> cases{
        {NotificationType::friendRequest, "muted-user", nullptr, nullptr, true},
        {NotificationType::friendRequest, "other", nullptr, nullptr, false},
        {NotificationType::dmMessage, "muted-user", nullptr, nullptr, true},
        {NotificationType::missedCall, "muted-user", nullptr, nullptr, true},
        {NotificationType::channelMessage, "muted-user", nullptr, nullptr, false},
        {NotificationType::channelMessage, nullptr, "muted-channel", nullptr, true},
        {NotificationType::channelMessage, nullptr, "ch", "muted-server", true},
        {NotificationType::channelMessage, nullptr, "ch", "server", false},
        {NotificationType::mention, "muted-user", "muted-channel", "muted-server", false},
        {NotificationType::reply, "muted-user", "muted-channel", "muted-server", false},
        {NotificationType::loginAlert, "muted-user", nullptr, nullptr, false},
        {NotificationType::reaction, "muted-user", nullptr, nullptr, true},
        {NotificationType::reaction, "muted-user", "ch", "server", false},
        {NotificationType::reaction, "other", "muted-channel", nullptr, true},
    };
    for (const Case& c : cases) {
        contracts::NotificationPayload n;
        n.id = QStringLiteral("n");
        n.type = c.type;
        if (c.actor) n.actorId = QString::fromLatin1(c.actor);
        if (c.channel) n.channelId = QString::fromLatin1(c.channel);
        if (c.server) n.serverId = QString::fromLatin1(c.server);
        EXPECT_EQ(s.isNotificationMuted(n), c.muted)
            << static_cast<int>(c.type) << " " << (c.actor ? c.actor : "-") << " "
            << (c.channel ? c.channel : "-");
    }
    EXPECT_TRUE(s.isChannelMuted(QStringLiteral("any"), QStringLiteral("muted-server")));
    EXPECT_FALSE(s.isChannelMuted(QStringLiteral("any"), std::nullopt));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    s.mutes = {test::muteOf(MuteSourceType::user, QStringLiteral("gone"),
                            now.addSecs(-1).toString(Qt::ISODateWithMs))};
    EXPECT_FALSE(s.isSourceMuted(MuteSourceType::user, QStringLiteral("gone"), now))
        << "ended a second ago, before the timer removed it";
}

}  // namespace
