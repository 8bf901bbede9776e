// The rail's own actions on the fake gateway: a failed layout save explained once by a toast, and a folder's
// servers marked read with at most four acknowledgements in flight.
#include "features/rail/actions/rail_actions.h"
#include "features/notifications/notifications_controller.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "../friends/friends_test_support.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "features/rail/rail_layout_controller.h"
#include "features/servers/servers_controller.h"
#include "read_states.h"
#include "shared/widgets/status_toasts.h"

using namespace std::chrono_literals;
using namespace talemo;
using namespace talemo::rail;
using talemo::Json;

namespace {

class RailActionsTest : public ::testing::Test, public test::ContainerFixture {
protected:
    RailActionsTest()
        : test::ContainerFixture({i18n::i18nDataProvider.overrideWithValue(
              std::make_shared<const i18n::I18nData>(i18n::I18nData::load()))}) {}
    void SetUp() override {
        subscriptions.push_back(container->listen(railLayoutControllerProvider, [](auto*, auto&) {}));
        subscriptions.push_back(container->listen(ui::statusToastsProvider, [this](auto*, const auto& s) {
            if (s.toast) toasts << s.toast->message;
        }));
        servers::ServersState joined;
        std::vector<contracts::ServerPayload> list;
        for (const char* id : {"a", "b", "c"}) {
            contracts::ServerPayload server;
            server.id = QString::fromLatin1(id);
            server.name = server.id.toUpper();
            list.push_back(server);
        }
        joined.servers = json::List<contracts::ServerPayload>(std::move(list));
        container->read(servers::serversControllerProvider.notifier()).setState(joined);
        fake->push(
            QStringLiteral("servers:layout:updated"),
            {{"items",
              Json::array({{{"folder", {{"id", "F"}, {"serverIds", Json::array({"b", "c", "a"})}}}}})}});
    }
    QStringList flat() { return railFlatOrder(container->read(railLayoutControllerProvider).items); }
    QStringList toasts;
};

contracts::NotificationPayload notification(const char* id, const char* serverId, bool read) {
    contracts::NotificationPayload n;
    n.id = QString::fromLatin1(id);
    n.userId = QStringLiteral("me");
    n.serverId = QString::fromLatin1(serverId);
    n.createdAt = QStringLiteral("2026-01-01T00:00:00Z");
    if (read) n.readAt = QStringLiteral("2026-01-01T00:00:01Z");
    return n;
}

}  // namespace

TEST_F(RailActionsTest, UngroupSavesTheServersInFolderOrderAndAFailureToastsOnceAndGoesBack) {
    fake->reply(QStringLiteral("servers:layout:set"),
                {{"items", Json::array({{{"serverId", "b"}}, {{"serverId", "c"}}, {{"serverId", "a"}}})}});
    const auto ungroup = [](RailLayout l) { return railWithFolderDissolved(l, QStringLiteral("F")); };
    EXPECT_TRUE(test::runTask(editRail(container.get(), ungroup)));
    EXPECT_EQ(fake->payloads(QStringLiteral("servers:layout:set")).back()["items"],
              Json::array({{{"serverId", "b"}}, {{"serverId", "c"}}, {{"serverId", "a"}}}));
    EXPECT_EQ(flat(), (QStringList{"b", "c", "a"}));
    // Nothing changed: nothing sent, nothing shown.
    EXPECT_TRUE(test::runTask(editRail(container.get(), [](RailLayout l) { return l; })));
    EXPECT_EQ(calls("servers:layout:set"), 1u);
    EXPECT_TRUE(toasts.isEmpty());

    fake->refuse(QStringLiteral("servers:layout:set"), QStringLiteral("no"));
    fake->reply(QStringLiteral("servers:layout:get"),
                {{"items", Json::array({{{"serverId", "b"}}, {{"serverId", "c"}}, {{"serverId", "a"}}})}});
    const auto move = [](RailLayout l) { return railWithServerMoved(l, "a", RailDropBeside{"s:b", false}); };
    EXPECT_FALSE(test::runTask(editRail(container.get(), move, QStringLiteral("serverFolder.orderFailed"))));
    EXPECT_EQ(toasts, (QStringList{container->read(i18n::translatorProvider).t("serverFolder.orderFailed")}));
    EXPECT_TRUE(log.contains(QStringLiteral("rail edit.error: ")));
    EXPECT_EQ(flat(), (QStringList{"b", "c", "a"}));
}

TEST_F(RailActionsTest, MarkReadAcknowledgesEveryUnreadChannelFourAtATimeWithTheNotifications) {
    conversations::ReadStateState read;
    for (int i = 0; i < 9; ++i) {
        const QString id = QStringLiteral("ch%1").arg(i);
        if (i % 2)
            test::putRead(read, id, 3, 0, QStringLiteral("a"));
        else
            test::putRead(read, id, 0, 1, QStringLiteral("a"));
    }
    test::putRead(read, QStringLiteral("quiet"), 0, 0, QStringLiteral("a"));
    test::putRead(read, QStringLiteral("other"), 5, 0, QStringLiteral("z"));
    container->read(conversations::readStateControllerProvider.notifier()).setState(read);
    auto& notes = container->read(notifications::notificationsControllerProvider.notifier());
    std::vector<contracts::NotificationPayload> items{
        notification("n1", "a", false), notification("n2", "a", true), notification("n3", "z", false),
        notification("n4", "b", false)};
    notes.setState({.items = json::List<contracts::NotificationPayload>(std::move(items))});

    fake->reply(QStringLiteral("read:ack"),
                {{"conversationId", "x"}, {"unreadCount", 0}, {"mentionCount", 0}},
                {.delay = 10ms, .times = 0});
    fake->reply(QStringLiteral("notifications:mark-read"), {{"ids", Json::array({"n1", "n4"})}});
    auto task = markServersRead(container.get(), {QStringLiteral("a"), QStringLiteral("b")});
    std::size_t most = 0;
    for (int step = 0; step < 5; ++step) {
        test::spinFor(1ms);
        most = std::max(most, fake->pending());
        clock.advance(10ms);
    }
    test::runTask(std::move(task));
    EXPECT_EQ(most, 4u);
    EXPECT_EQ(calls("read:ack"), 9u);
    EXPECT_EQ(fake->payloads(QStringLiteral("notifications:mark-read")).front()["ids"],
              Json::array({"n1", "n4"}));
    EXPECT_TRUE(log.contains(QStringLiteral("serverFolder.readAll servers=2 channels=9 ms=")));
    const auto after = container->read(conversations::readStateControllerProvider);
    EXPECT_EQ(after.unreadCount(QStringLiteral("ch1")), 0);
    EXPECT_EQ(after.mentionCount(QStringLiteral("ch0")), 0);
    EXPECT_EQ(after.unreadCount(QStringLiteral("other")), 5);
    EXPECT_TRUE(
        container->read(notifications::notificationsControllerProvider).items.at(3).readAt.has_value());
}

TEST_F(RailActionsTest, MarkReadWithNothingUnreadSendsAndLogsNothing) {
    conversations::ReadStateState read;
    test::putRead(read, QStringLiteral("quiet"), 0, 0, QStringLiteral("a"));
    container->read(conversations::readStateControllerProvider.notifier()).setState(read);
    test::runTask(markServersRead(container.get(), {QStringLiteral("a")}));
    EXPECT_TRUE(fake->received().empty());
    EXPECT_FALSE(log.contains(QStringLiteral("serverFolder.readAll")));
}

TEST_F(RailActionsTest, ARefusedAcknowledgementBringsTheCountsBack) {
    conversations::ReadStateState read;
    test::putRead(read, QStringLiteral("c1"), 4, 2);
    auto& reader = container->read(conversations::readStateControllerProvider.notifier());
    reader.setState(read);
    fake->refuse(QStringLiteral("read:ack"), QStringLiteral("no"), {.delay = 10ms});
    auto task = reader.ackNewest(QStringLiteral("c1"));
    EXPECT_EQ(reader.state().unreadCount(QStringLiteral("c1")), 0);
    test::runTask(reader.ackNewest(QStringLiteral("c1")));  // already being acknowledged: nothing sent
    EXPECT_EQ(fake->payloads(QStringLiteral("read:ack")).front()["lastReadId"], "9223372036854775807");
    clock.advance(10ms);
    test::runTask(std::move(task));
    EXPECT_EQ(calls("read:ack"), 1u);
    EXPECT_EQ(reader.state().unreadCount(QStringLiteral("c1")), 4);
    EXPECT_EQ(reader.state().mentionCount(QStringLiteral("c1")), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("readState ackNewest.error: ")));
}
