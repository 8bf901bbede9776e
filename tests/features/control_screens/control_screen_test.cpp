// The control screen on the in-process gateway: the empty state of a control without connections, the
// console with its lines, the banner of a connection that does not answer and its check (one test, one
// toast however often it is pressed), the no-connection bar, and no terminal tab without the feature.
#include "features/control/screens/control_screen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <nlohmann/json.hpp>

#include "control_screen_fixture.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/platform/window_state.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/control/control_controller.h"
#include "features/control/control_history_store.h"
#include "features/control/control_scenarios_controller.h"
#include "features/control/machine_terminal_ask.h"
#include "features/control/screens/control_widgets.h"
#include "features/control/workshop/workshop_controller.h"
#include "features/servers/servers_controller.h"
#include "manual_clock.h"
#include "run_task.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/status_toasts.h"

using namespace std::chrono_literals;
using namespace talemo;
using namespace talemo::control;
using namespace talemo::control::test_screen;

namespace {

class ControlScreenTest : public test_screen::ControlScreenFixture {};

}  // namespace

TEST_F(ControlScreenTest, AControlWithoutConnectionsOrLinesShowsTheEmptyStateWithItsKinds) {
    fake->reply("control:get", controlJson(Json::array()));
    fake->reply("control:feed:history", Json{{"lines", Json::array()}});
    open();
    ASSERT_TRUE(waitShown("control-empty"));
    EXPECT_TRUE(find("control-empty-add:rcon"));
    EXPECT_TRUE(find("control-empty-add:ws"));
    EXPECT_FALSE(find("control-console"));
    EXPECT_TRUE(find("control-header-none")->isVisible());
    // Without the terminal feature there are two tabs.
    EXPECT_TRUE(find("control-tab-scenarios")->isVisible());
    EXPECT_FALSE(find("control-tab-terminal")->isVisible());
}

TEST_F(ControlScreenTest, AControlWithoutConnectionsWhoseFeedHasLinesShowsTheConsoleAndTheNoConnectionBar) {
    fake->reply("control:get", controlJson(Json::array()));
    fake->reply("control:feed:history",
                Json{{"lines", Json::array({line("z", "2026-12-30T12:00:00Z", "yesterday"),
                                            line("a", "2026-12-31T12:00:00Z", "hello")})}});
    open();
    ASSERT_TRUE(waitShown("control-console"));
    EXPECT_FALSE(find("control-empty"));
    ASSERT_TRUE(waitShown("control-no-connection-bar"));
    EXPECT_TRUE(find("control-no-connection-add"));
    auto* console = find<ControlConsole>("control-console");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return console->list()->source() && console->list()->source()->indexOf("control-feed-head:a");
    }));
    // Each day has its heading, the first one too.
    const QDate first = QDateTime::fromString("2026-12-30T12:00:00Z", Qt::ISODate).toLocalTime().date();
    EXPECT_TRUE(console->list()->source()->indexOf("control-feed-day:" + first.toString(Qt::ISODate)));
    EXPECT_TRUE(
        console->list()->source()->indexOf("control-feed-day:" + first.addDays(1).toString(Qt::ISODate)));
}

TEST_F(ControlScreenTest, TheBannerOfAConnectionThatDoesNotAnswerChecksItOnceAndToastsOnce) {
    fake->reply(
        "control:get",
        controlJson(Json::array({Json{{"kind", "rcon"},
                                      {"state", "down"},
                                      {"lastError", "connection refused — is the game server running?"},
                                      {"lastOkAt", "2026-12-31T20:00:00Z"}}})),
        {.times = 0});
    fake->reply("control:feed:history", Json{{"lines", Json::array()}}, {.times = 0});
    fake->reply("control:connection:test", Json{{"ok", false}, {"error", "connection refused"}},
                {.delay = 200ms, .times = 0});
    open();
    ASSERT_TRUE(waitShown("control-banner-down:rcon"));
    auto* banner = find<BannerStrip>("control-banner-down:rcon");
    EXPECT_TRUE(banner->spec().text.contains("connection refused")) << banner->spec().text.toStdString();
    EXPECT_FALSE(banner->spec().text.contains("is the game server running"));
    tap("control-banner-check:rcon");
    settle();
    tap("control-banner-check:rcon");
    settle();
    clock.advance(300ms);
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !toasts.isEmpty();
    }));
    settle();
    EXPECT_EQ(fake->payloads("control:connection:test").size(), 1u);
    EXPECT_EQ(toasts, QStringList{"connection refused"});
}

TEST_F(ControlScreenTest, AViewerSeesTheBannerWithoutItsCheck) {
    fake->reply("control:get", controlJson(Json::array({Json{{"kind", "rcon"}, {"state", "down"}}}),
                                           Json::array({"control_view", "control_feed"})));
    fake->reply("control:feed:history", Json{{"lines", Json::array()}});
    open();
    ASSERT_TRUE(waitShown("control-banner-down:rcon"));
    EXPECT_TRUE(find<BannerStrip>("control-banner-down:rcon")->spec().action.isEmpty());
    EXPECT_FALSE(find("control-settings")->isVisible());
}

TEST_F(ControlScreenTest, WithTwoKindsTheHeaderPicksWhichConnectionTheFeedShows) {
    fake->reply("control:get",
                controlJson(Json::array({Json{{"kind", "rcon"}, {"state", "connected"}},
                                         Json{{"kind", "ws"}, {"state", "connected"}}})),
                {.times = 0});
    Json ws = line("w", "2026-12-31T20:00:01Z", "from the socket");
    ws["kind"] = "ws";
    fake->reply("control:feed:history",
                Json{{"lines", Json::array({line("r", "2026-12-31T20:00:00Z", "from rcon"), ws})}},
                {.times = 0});
    open();
    ASSERT_TRUE(waitShown("control-header-connections"));
    tap("control-header-connections");
    ASSERT_TRUE(waitShown("control-feed-filter:ws"));
    tap("control-feed-filter:ws");
    settle();
    // The menu closes once a kind is chosen.
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        QWidget* row = find("control-feed-filter:ws");
        return !row || !row->isVisible();
    }));
    auto* console = find<ControlConsole>("control-console");
    ASSERT_TRUE(console);
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return console->list()->source() && !console->list()->source()->indexOf("control-feed-head:r");
    }));
    EXPECT_TRUE(console->list()->source()->indexOf("control-feed-head:w"));
}

TEST_F(ControlScreenTest, OnThePhoneTheHeaderShowsTheConnectionsLineAndTwoTabs) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    fake->reply("control:get",
                controlJson(Json::array(
                    {Json{{"kind", "rcon"}, {"state", "connected"}},
                     Json{{"kind", "http"}, {"state", "down"}, {"lastError", "timeout — check"}}})),
                {.times = 0});
    fake->reply("control:feed:history", Json{{"lines", Json::array()}}, {.times = 0});
    open();
    ASSERT_TRUE(waitShown("control-header-dot:http"));
    auto* dot = find<ControlDot>("control-header-dot:http");
    EXPECT_EQ(dot->state(), "down");
    EXPECT_EQ(dot->accessibleDescription(), "HTTP · not answering — timeout");
    EXPECT_TRUE(find("control-tab-console")->isVisible());
    EXPECT_TRUE(find("control-tab-scenarios")->isVisible());
    EXPECT_FALSE(find("control-tab-terminal") && find("control-tab-terminal")->isVisible());
    EXPECT_EQ(find("control-settings")->width(), 44);
    tap("control-tab-scenarios");
    ASSERT_TRUE(waitShown("control-scenarios-tab"));
    EXPECT_EQ(screen->tab(), 1);
}

TEST_F(ControlScreenTest, AnAnswerWithRowsOpensAsASidewaysTableAndFoldsAgain) {
    fake->reply("control:get", controlJson(Json::array({Json{{"kind", "rcon"}, {"state", "connected"}}})),
                {.times = 0});
    fake->reply(
        "control:feed:history",
        Json{{"lines",
              Json::array({line("t", "2026-12-31T12:00:00Z",
                                R"({"ok":true,"data":[{"name":"Mira","ping":20},{"name":"Zed"}]})")})}},
        {.times = 0});
    open();
    ASSERT_TRUE(waitShown("control-console"));
    auto* console = find<ControlConsole>("control-console");
    ui::VirtualList* list = console->list();
    const QString row = QStringLiteral("control-feed-head:t");
    // Taps a named piece of the painted row where a user would.
    auto tapPart = [&](const QString& key) -> bool {
        settle();
        ui::ListItem* item = list->visibleItem(row);
        if (!item) return false;
        for (const auto& part : item->parts()) {
            if (part.key != key) continue;
            const QPoint at = list->itemRect(row).topLeft() + part.rect.center();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
            settle();
            return true;
        }
        return false;
    };
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return list->visibleItem(row) != nullptr;
    }));
    ASSERT_TRUE(tapPart("control-feed-json"));
    ASSERT_TRUE(waitShown("control-feed-table"));
    EXPECT_EQ(list->liveWidgetCount(), 1);
    ASSERT_TRUE(tapPart("control-feed-json"));
    EXPECT_TRUE(test::spinUntil([&] {
        settle();
        return list->liveWidgetCount() == 0;
    }));
}

TEST_F(ControlScreenTest, AFinishedRunFoldsUnderItsHeadAndItsChipUnfoldsIt) {
    fake->reply("control:get", controlJson(Json::array({Json{{"kind", "rcon"}, {"state", "connected"}}})),
                {.times = 0});
    fake->reply(
        "control:feed:history",
        Json{{"lines", Json::array({runLine("s", "2026-12-31T12:00:00Z", "▶ Morning check", "note", "start"),
                                    runLine("b", "2026-12-31T12:00:01Z", "status", "out", nullptr),
                                    runLine("e", "2026-12-31T12:00:02Z", "✓ done · 1,5 с", "note", "end")})}},
        {.times = 0});
    open();
    ASSERT_TRUE(waitShown("control-console"));
    ui::VirtualList* list = find<ControlConsole>("control-console")->list();
    const QString head = QStringLiteral("control-feed-run-probe:r1");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return list->visibleItem(head) != nullptr;
    }));
    // Done runs start folded: the body line is not a row.
    EXPECT_FALSE(list->source()->indexOf("control-feed-head:b"));
    ui::ListItem* item = list->visibleItem(head);
    QRect chip;
    for (const auto& part : item->parts())
        if (part.key == u"control-feed-run-toggle:r1") chip = part.rect;
    ASSERT_FALSE(chip.isEmpty());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->itemRect(head).topLeft() + chip.center());
    EXPECT_TRUE(test::spinUntil([&] {
        settle();
        return list->source()->indexOf("control-feed-head:b").has_value();
    }));
}

TEST_F(ControlScreenTest,
       AServerManagerWithoutTheControlRightGetsRenameDuplicateDeleteAndNotificationsButNoSettings) {
    features << QStringLiteral("controlRename");
    serverWith(QStringLiteral("u1"));
    fake->reply("control:get",
                controlJson(Json::array({Json{{"kind", "rcon"}, {"state", "connected"}}}),
                            Json::array({"control_view", "control_feed"})),
                {.times = 0});
    fake->reply("control:feed:history", Json{{"lines", Json::array()}}, {.times = 0});
    open();
    ASSERT_TRUE(waitShown("control-header-menu"));
    EXPECT_FALSE(shown("control-settings"));
    tap("control-header-menu");
    ASSERT_TRUE(waitShown("control-menu-delete"));
    EXPECT_TRUE(shown("control-menu-rename"));
    EXPECT_TRUE(shown("control-menu-duplicate"));
    EXPECT_TRUE(shown("channel-menu:notify"));
    EXPECT_TRUE(shown("notify-mute"));
    EXPECT_FALSE(shown("control-menu-settings"));
}

TEST_F(ControlScreenTest, AControlManagerWithoutTheServerRightGetsSettingsAndNotificationsOnly) {
    serverWith(QStringLiteral("someone-else"));
    fake->reply("control:get", controlJson(Json::array({Json{{"kind", "rcon"}, {"state", "connected"}}})),
                {.times = 0});
    fake->reply("control:feed:history", Json{{"lines", Json::array()}}, {.times = 0});
    open();
    ASSERT_TRUE(waitShown("control-header-menu"));
    tap("control-header-menu");
    ASSERT_TRUE(waitShown("control-menu-settings"));
    EXPECT_TRUE(shown("channel-menu:notify"));
    // Renaming needs the backend's rename; duplicating and deleting need the server right.
    EXPECT_FALSE(shown("control-menu-rename"));
    EXPECT_FALSE(shown("control-menu-duplicate"));
    EXPECT_FALSE(shown("control-menu-delete"));
}

TEST_F(ControlScreenTest, AServerManagerIsOfferedTheTerminalWithoutTheControlsMachineRight) {
    features << QStringLiteral("controlTerminal");
    serverWith(QStringLiteral("u1"));
    fake->reply("control:get",
                controlJson(Json::array({Json{{"kind", "rcon"}, {"state", "connected"}}}),
                            Json::array({"control_view", "control_feed"})),
                {.times = 0});
    fake->reply("control:feed:history", Json{{"lines", Json::array()}}, {.times = 0});
    open();
    ASSERT_TRUE(waitShown("control-tab-terminal"));
}

TEST_F(ControlScreenTest, OnThePhoneFilterChipsChooseWhichConnectionTheFeedShows) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    fake->reply("control:get",
                controlJson(Json::array({Json{{"kind", "rcon"}, {"state", "connected"}},
                                         Json{{"kind", "ws"}, {"state", "connected"}}})),
                {.times = 0});
    Json ws = line("w", "2026-12-31T20:00:01Z", "from the socket");
    ws["kind"] = "ws";
    fake->reply("control:feed:history",
                Json{{"lines", Json::array({line("r", "2026-12-31T20:00:00Z", "from rcon"), ws})}},
                {.times = 0});
    open();
    ASSERT_TRUE(waitShown("control-filter-chip:ws"));
    EXPECT_TRUE(shown("control-filter-chip:all"));
    EXPECT_TRUE(shown("control-filter-chip:rcon"));
    EXPECT_EQ(find("control-filter-chip:ws")->accessibleName(), "WebSocket");
    auto* console = find<ControlConsole>("control-console");
    ASSERT_TRUE(console);
    // The phone's feed has no day headings.
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return console->list()->source() && console->list()->source()->indexOf("control-feed-head:r");
    }));
    for (const char* day : {"control-feed-day:2026-12-31", "control-feed-day:2027-01-01"})
        EXPECT_FALSE(console->list()->source()->indexOf(QString::fromLatin1(day)));
    tap("control-filter-chip:ws");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return console->list()->source() && !console->list()->source()->indexOf("control-feed-head:r");
    }));
    EXPECT_TRUE(console->list()->source()->indexOf("control-feed-head:w"));
    tap("control-filter-chip:all");
    EXPECT_TRUE(test::spinUntil([&] {
        settle();
        return console->list()->source()->indexOf("control-feed-head:r").has_value();
    }));
}

TEST_F(ControlScreenTest, OnThePhoneOneKindShowsNoChips) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    fake->reply("control:get", controlJson(Json::array({Json{{"kind", "rcon"}, {"state", "connected"}}})),
                {.times = 0});
    fake->reply("control:feed:history",
                Json{{"lines", Json::array({line("r", "2026-12-31T20:00:00Z", "x")})}}, {.times = 0});
    open();
    ASSERT_TRUE(waitShown("control-console"));
    EXPECT_FALSE(shown("control-filter-chips"));
    EXPECT_FALSE(find("control-filter-chip:all"));
}

TEST_F(ControlScreenTest, TheWorkshopsRequestShowsTheScenariosOfItsOwnChannelOnly) {
    fake->reply("control:get", controlJson(Json::array({Json{{"kind", "rcon"}, {"state", "connected"}}})),
                {.times = 0});
    fake->reply("control:feed:history", Json{{"lines", Json::array()}}, {.times = 0});
    auto& workshop = container->read(workshopControllerProvider.notifier());
    // Asked before the screen opens: taken as it starts.
    workshop.askScenarios(QStringLiteral("c1"));
    open();
    ASSERT_TRUE(waitShown("control-scenarios-tab"));
    EXPECT_EQ(screen->tab(), 1);
    EXPECT_FALSE(container->read(workshopControllerProvider).scenariosAsk.has_value());
    // This server runs no scenarios: the tab says so.
    ASSERT_TRUE(waitShown("control-scenarios-empty"));
    EXPECT_EQ(find<ui::TextBox>("control-scenarios-empty")->text(),
              translator.t("control.scenarios.notServed"));
    // Back on the console, a request for another control stays for that control's screen.
    tap("control-tab-console");
    ASSERT_TRUE(waitShown("control-console"));
    workshop.askScenarios(QStringLiteral("c2"));
    settle();
    EXPECT_EQ(screen->tab(), 0);
    EXPECT_TRUE(container->read(workshopControllerProvider).scenariosAsk.has_value());
    // Asked while the screen shows: taken at once.
    workshop.askScenarios(QStringLiteral("c1"));
    ASSERT_TRUE(waitShown("control-scenarios-tab"));
    EXPECT_FALSE(container->read(workshopControllerProvider).scenariosAsk.has_value());
}

TEST_F(ControlScreenTest, ATerminalRequestForTheChannelShowsTheTerminalTab) {
    features << QStringLiteral("controlTerminal");
    fake->reply("control:get",
                controlJson(Json::array({Json{{"kind", "rcon"}, {"state", "connected"}}}),
                            Json::array({"control_view", "control_feed", "control_machine"})),
                {.times = 0});
    fake->reply("control:feed:history", Json{{"lines", Json::array()}}, {.times = 0});
    open();
    ASSERT_TRUE(waitShown("control-console"));
    auto& asks = container->read(machineTerminalAskProvider.notifier());
    asks.openMachineTerminal(QStringLiteral("c2"), QStringLiteral("m1"));
    settle();
    EXPECT_EQ(screen->tab(), 0);
    asks.openMachineTerminal(QStringLiteral("c1"), QStringLiteral("m1"));
    ASSERT_TRUE(waitShown("control-term"));
    EXPECT_EQ(screen->tab(), 2);
    EXPECT_FALSE(container->read(machineTerminalAskProvider).has_value());
}

TEST_F(ControlScreenTest, ATerminalRequestWithoutTheTerminalOfferedKeepsTheConsole) {
    fake->reply("control:get", controlJson(Json::array({Json{{"kind", "rcon"}, {"state", "connected"}}})),
                {.times = 0});
    fake->reply("control:feed:history", Json{{"lines", Json::array()}}, {.times = 0});
    open();
    ASSERT_TRUE(waitShown("control-console"));
    container->read(machineTerminalAskProvider.notifier())
        .openMachineTerminal(QStringLiteral("c1"), QStringLiteral("m1"));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !container->read(machineTerminalAskProvider).has_value();
    }));
    // The stored tab is the terminal's, the tab in effect the console.
    EXPECT_EQ(screen->tab(), 2);
    EXPECT_TRUE(shown("control-console"));
    EXPECT_FALSE(find("control-term"));
}
