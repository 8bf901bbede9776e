// Anna sets up the connections of her controls in their settings (and, on the press line, its access,
// webhooks and name): on "Fresh" she pastes the simulated game
// server's address with a scheme, a port and a path into the server host (the port is cut off and named),
// adds RCON, types its port and password and checks it (one connection made, its latency shown). On
// "Press line" the game server stops: the check fails with the no-answer hint, and the copy link gives the
// egress addresses one a line. She adds a WebSocket with two headers (their values are not shown again)
// and a quick command. Escape closes the settings, but not while the rename dialog is above them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QUrl>

#include <nlohmann/json.hpp>

#include "journey_fixture.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class ControlSettingsJourney : public JourneyTest {
protected:
    void game(const char* action) {
        backend().control(QStringLiteral("/control/game"), Json{{"name", "press-rcon"}, {"action", action}});
    }
    // The simulated game server's port, once the press line is linked to it.
    int gamePort() {
        int port = 0;
        spinUntil(
            [&] {
                const Json s = backend().query(QStringLiteral("/control/state"));
                for (const auto& c : s["controls"])
                    if (c["channelId"] == "239")
                        for (const auto& x : c["connections"])
                            if (x["kind"] == "rcon" && x["port"].is_number() && x["port"].get<int>() > 0)
                                port = x["port"].get<int>();
                return port > 0;
            },
            std::chrono::seconds(20));
        return port;
    }
    std::size_t received(const char* event) {
        return backend().query(QStringLiteral("/received?event=") + QString::fromLatin1(event)).size();
    }
    Json lastReceived(const char* event) {
        const Json all = backend().query(QStringLiteral("/received?event=") + QString::fromLatin1(event));
        return all.empty() ? Json() : all.back()["payload"];
    }
    void openSettingsOf(const char* channelId) {
        const QString id = QString::fromLatin1(channelId);
        scrollTo(QStringLiteral("server-channel-list"), QStringLiteral("ch:") + id);
        tap(QStringLiteral("channel-row:") + id);
        ASSERT_TRUE(waitShown(QStringLiteral("control-screen:") + id));
        tap(QStringLiteral("control-settings"));
        ASSERT_TRUE(waitShown(QStringLiteral("control-settings-screen")));
        ASSERT_TRUE(waitShown(QStringLiteral("control-connections:") + id));
    }
    // Scrolls the settings until the widget of `key` is in view (it may lie below the window).
    void bringIntoView(const QString& key) {
        ASSERT_TRUE(spinUntil([&] { return find(key) && find(key)->isVisible(); }, kShowWait))
            << key.toStdString();
        QWidget* w = find(key);
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(p)) {
                area->ensureWidgetVisible(w, 20, 60);
                break;
            }
        settle();
    }
    void enter(const QString& key) {
        auto* line = findAs<QLineEdit>(key);
        ASSERT_TRUE(line) << key.toStdString();
        QTest::keyClick(line, Qt::Key_Return);
        settle();
    }
    void escape() {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        QTest::keyClick(focused, Qt::Key_Escape);
        settle();
    }
};

}  // namespace

TEST_F(ControlSettingsJourney, AnnaSetsUpRconChecksItAndAddsAWebSocketAndAQuickCommand) {
    window()->resize(1500, 1000);
    game("start");
    const int port = gamePort();
    ASSERT_GT(port, 0);
    signIn(kAnna);
    openServer(kBigServer);
    openSettingsOf("251");
    // The pasted address: the scheme, the path and the port go; the port is named.
    type(QStringLiteral("control-host:input"), QStringLiteral("rcon://127.0.0.1:%1/x").arg(port), true);
    enter(QStringLiteral("control-host:input"));
    EXPECT_EQ(textOf(QStringLiteral("control-host:input")), QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-host-port-cut")));
    EXPECT_TRUE(textOf(QStringLiteral("control-host-port-cut")).contains(QString::number(port)));
    // No connection carries it yet: it waits for the first.
    EXPECT_TRUE(shown(QStringLiteral("control-host-pending")));
    const std::size_t setsBefore = received("control:connection:set");
    tap(QStringLiteral("control-conn-add"));
    tapMenu(QStringLiteral("control-conn-add:rcon"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-conn-card:rcon")));
    EXPECT_TRUE(shown(QStringLiteral("control-conn-test-wait")));
    type(QStringLiteral("control-rcon-port:input"), QString::number(port), true);
    type(QStringLiteral("control-rcon-password:input"), QStringLiteral("press-demo"));
    bringIntoView(QStringLiteral("control-conn-test"));
    tap(QStringLiteral("control-conn-test"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-conn-result:text"), std::chrono::seconds(30)));
    EXPECT_TRUE(textOf(QStringLiteral("control-conn-result:text")).contains(QStringLiteral("ms")));
    // One connection made, with the host typed above and the password; the field is empty again.
    ASSERT_EQ(received("control:connection:set"), setsBefore + 1);
    const Json sent = lastReceived("control:connection:set");
    EXPECT_EQ(sent["controlHost"], "127.0.0.1");
    EXPECT_EQ(sent["port"], port);
    EXPECT_TRUE(textOf(QStringLiteral("control-rcon-password:input")).isEmpty());
    EXPECT_FALSE(shown(QStringLiteral("control-host-pending")));
    tap(QStringLiteral("control-settings-close"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-settings-screen")));

    // "Press line": its game server stops; the check tells why and where the service connects from.
    openSettingsOf("239");
    game("stop");
    bringIntoView(QStringLiteral("control-conn-test"));
    tap(QStringLiteral("control-conn-test"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-conn-fail-hint"), std::chrono::seconds(30)));
    EXPECT_TRUE(textOf(QStringLiteral("control-conn-fail-hint")).contains(QStringLiteral("192.0.2.10")));
    bringIntoView(QStringLiteral("control-conn-firewall-copy"));
    tap(QStringLiteral("control-conn-firewall-copy"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("192.0.2.10\n198.51.100.7"));
    game("start");
    // Where the game keeps its RCON settings: the lines to copy into its config, and a note.
    bringIntoView(QStringLiteral("control-rcon-where"));
    tap(QStringLiteral("control-rcon-where"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-rcon-where-box")));
    auto* lines = findAs<QLabel>(QStringLiteral("control-rcon-where-box:config"));
    ASSERT_TRUE(lines);
    EXPECT_FALSE(lines->text().isEmpty());
    tap(QStringLiteral("control-rcon-where"));
    EXPECT_TRUE(waitGone(QStringLiteral("control-rcon-where-box")));

    // A WebSocket with two headers: their values are sent once and never shown again.
    bringIntoView(QStringLiteral("control-conn-add"));
    tap(QStringLiteral("control-conn-add"));
    tapMenu(QStringLiteral("control-conn-add:ws"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-conn-card:ws")));
    bringIntoView(QStringLiteral("control-conn-address:ws:input"));
    type(QStringLiteral("control-conn-address:ws:input"), QStringLiteral("127.0.0.1"));
    bringIntoView(QStringLiteral("control-conn-port:ws:input"));
    type(QStringLiteral("control-conn-port:ws:input"), QStringLiteral("9300"));
    for (int i = 0; i < 2; ++i) {
        bringIntoView(QStringLiteral("control-conn-header-add:ws"));
        tap(QStringLiteral("control-conn-header-add:ws"));
        const QString n = QString::number(i);
        bringIntoView(QStringLiteral("control-conn-header-name:ws:") + n + QStringLiteral(":input"));
        type(QStringLiteral("control-conn-header-name:ws:") + n + QStringLiteral(":input"),
             QStringLiteral("X-Key-") + n);
        type(QStringLiteral("control-conn-header-value:ws:") + n + QStringLiteral(":input"),
             QStringLiteral("secret-") + n);
    }
    // Leaving the last value saves the connection with both headers.
    bringIntoView(QStringLiteral("control-conn-path:ws:input"));
    type(QStringLiteral("control-conn-path:ws:input"), QStringLiteral("/relay"));
    enter(QStringLiteral("control-conn-path:ws:input"));
    ASSERT_TRUE(spinUntil(
        [&] {
            const Json s = lastReceived("control:connection:set");
            return s.is_object() && s["kind"] == "ws" && s["config"]["path"] == "/relay";
        },
        kShowWait))
        << backend().query(QStringLiteral("/received?event=control:connection:set")).dump();
    // Each value went exactly once (a save asked for while another ran may carry it with the path).
    int valueSent = 0;
    for (const auto& r : backend().query(QStringLiteral("/received?event=control:connection:set")))
        for (const auto& h : r["payload"].value("headers", Json::array()))
            if (h.value("value", "") == "secret-1") ++valueSent;
    EXPECT_EQ(valueSent, 1)
        << backend().query(QStringLiteral("/received?event=control:connection:set")).dump();
    Json names = Json::array();
    const Json last = lastReceived("control:connection:set");
    for (const auto& h : last["headers"]) names.push_back(h["name"]);
    EXPECT_EQ(names, (Json::array({"X-Key-0", "X-Key-1"})));
    ASSERT_TRUE(spinUntil(
        [&] {
            auto* v = findAs<QLineEdit>(QStringLiteral("control-conn-header-value:ws:1:input"));
            return v && v->text().isEmpty() &&
                   findAs<QLineEdit>(QStringLiteral("control-conn-header-name:ws:1:input"))->isReadOnly();
        },
        kShowWait));

    // A quick command.
    tap(QStringLiteral("control-settings-tab:quick"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-quick:239")));
    tap(QStringLiteral("control-quick-add"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-quick-dialog")));
    type(QStringLiteral("control-quick-label:input"), QStringLiteral("Who is on"));
    type(QStringLiteral("control-quick-command:input"), QStringLiteral("players"));
    tap(QStringLiteral("control-quick-ok"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-quick-dialog")));
    ASSERT_TRUE(spinUntil(
        [&] { return textOf(QStringLiteral("control-quick:239")).contains(QStringLiteral("Who is on")); },
        kShowWait));
    EXPECT_EQ(lastReceived("control:quick:set")["commands"].back()["command"], "players");

    // Escape: the rename dialog above the settings takes it first.
    tap(QStringLiteral("control-settings-rename"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-rename")));
    escape();
    ASSERT_TRUE(waitGone(QStringLiteral("control-rename")));
    EXPECT_TRUE(shown(QStringLiteral("control-settings-screen")));
    escape();
    EXPECT_TRUE(waitGone(QStringLiteral("control-settings-screen")));
    // The demo world as it was.
    backend().control(QStringLiteral("/reset"), Json::object());
}

// Anna moves through the press line's settings by its navigation: she gives @everyone the console after
// confirming it, makes a webhook and copies its link (the card shows it masked), and renames the control
// from the navigation.
TEST_F(ControlSettingsJourney, AnnaSetsAccessMakesAWebhookAndRenamesFromTheNavigation) {
    window()->resize(1500, 1000);
    signIn(kAnna);
    openServer(kBigServer);
    openSettingsOf("239");

    tap(QStringLiteral("control-settings-tab:access"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-access-level:213:console")));
    // The grid keeps its widgets through the pick and its reload.
    const QPointer<QWidget> grid = find(QStringLiteral("control-access"));
    const QPointer<QWidget> edit = find(QStringLiteral("control-access-level:213:edit"));
    tap(QStringLiteral("control-access-level:213:console"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-confirm-go")));
    EXPECT_EQ(received("control:access:set"), 0u);
    tap(QStringLiteral("control-confirm-go"));
    ASSERT_TRUE(spinUntil([&] { return received("control:access:set") == 1; }, kShowWait));
    EXPECT_EQ(lastReceived("control:access:set"),
              (Json{{"channelId", "239"}, {"roleId", "213"}, {"level", "console"}}));
    ASSERT_TRUE(waitGone(QStringLiteral("control-confirm")));
    EXPECT_TRUE(grid && grid == find(QStringLiteral("control-access")));
    EXPECT_TRUE(edit && edit == find(QStringLiteral("control-access-level:213:edit")));
    // The focus is back on the mark that asked, not on the navigation's first control.
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("control-access-level:213:console"));

    tap(QStringLiteral("control-settings-tab:webhooks"));
    ASSERT_TRUE(waitShown(QStringLiteral("webhook:wh-press")));
    tap(QStringLiteral("webhooks-new"));
    ASSERT_TRUE(spinUntil([&] { return received("webhook:create") == 1; }, kShowWait));
    const QString made = QString::fromStdString(lastReceived("webhook:create").value("name", std::string()));
    EXPECT_FALSE(made.isEmpty());
    ASSERT_TRUE(spinUntil(
        [&] { return textOf(QStringLiteral("webhooks-count")).contains(QStringLiteral("4")); }, kShowWait));
    // The link shows masked.
    EXPECT_FALSE(textOf(QStringLiteral("webhook-link:wh-press")).contains(QStringLiteral("http")));
    EXPECT_TRUE(textOf(QStringLiteral("webhook-link:wh-press")).endsWith(QString(12, QChar(0x2022))));
    tap(QStringLiteral("webhook-copy:wh-press"));
    ASSERT_TRUE(spinUntil(
        [&] { return QGuiApplication::clipboard()->text().contains(QStringLiteral("/hooks/wh-press/")); },
        kShowWait));
    // An outside service calls the link: the scenario starts, and the card and the usage line tell.
    // The usage line in either language: "…: 0 of 600".
    EXPECT_TRUE(textOf(QStringLiteral("webhooks-usage")).contains(QStringLiteral(": 0 ")));
    const QString link = QGuiApplication::clipboard()->text();
    const auto call = backend().request("POST", QUrl(link).path(), R"({"version":"1.2"})");
    EXPECT_EQ(call.status, 202);
    ASSERT_TRUE(
        spinUntil([&] { return textOf(QStringLiteral("webhooks-usage")).contains(QStringLiteral(": 1 ")); },
                  kShowWait));
    EXPECT_TRUE(textOf(QStringLiteral("webhook-line:wh-press")).endsWith(QStringLiteral("202")))
        << textOf(QStringLiteral("webhook-line:wh-press")).toStdString();

    tap(QStringLiteral("control-settings-rename"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-rename")));
    type(QStringLiteral("control-rename-name"), QStringLiteral("Press desk"), true);
    tap(QStringLiteral("control-rename-save"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-rename")));
    ASSERT_TRUE(spinUntil([&] { return textOf(QStringLiteral("control-settings-name")) == u"Press desk"; },
                          kShowWait));
    backend().control(QStringLiteral("/reset"), Json::object());
}

// Anna checks her links and adds to her tools: on the press line a wrong RCON password shows the password
// hint and the right one passes; on the lab relay the WebSocket test passes; the #announcements channel gets
// a webhook from its settings; and "kick {player}" typed into the console's quick button form becomes a pill.
TEST_F(ControlSettingsJourney, AnnaTestsHerLinksAddsAChannelWebhookAndAQuickButton) {
    window()->resize(1500, 1000);
    game("start");
    ASSERT_GT(gamePort(), 0);
    signIn(kAnna);
    openServer(kBigServer);
    openSettingsOf("239");
    ASSERT_TRUE(waitShown(QStringLiteral("control-conn:rcon")));
    type(QStringLiteral("control-rcon-password:input"), QStringLiteral("not-the-password"));
    bringIntoView(QStringLiteral("control-conn-test"));
    tap(QStringLiteral("control-conn-test"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-conn-fail-title"), std::chrono::seconds(30)));
    EXPECT_TRUE(textOf(QStringLiteral("control-conn-fail-title")).contains(QStringLiteral("неверный пароль")))
        << textOf(QStringLiteral("control-conn-fail-title")).toStdString();
    EXPECT_FALSE(textOf(QStringLiteral("control-conn-fail-hint")).isEmpty());
    bringIntoView(QStringLiteral("control-rcon-password:input"));
    type(QStringLiteral("control-rcon-password:input"), QStringLiteral("press-demo"));
    bringIntoView(QStringLiteral("control-conn-test"));
    tap(QStringLiteral("control-conn-test"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-conn-result:text"), std::chrono::seconds(30)));
    EXPECT_TRUE(textOf(QStringLiteral("control-conn-result:text")).contains(QStringLiteral("ms")));
    EXPECT_FALSE(shown(QStringLiteral("control-conn-fail-title")));
    tap(QStringLiteral("control-settings-close"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-settings-screen")));

    // The lab relay's WebSocket answers its test.
    openSettingsOf("250");
    tap(QStringLiteral("control-conn-toggle:ws"));
    bringIntoView(QStringLiteral("control-conn-test:ws"));
    tap(QStringLiteral("control-conn-test:ws"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-conn-result:ws:text"), std::chrono::seconds(30)));
    EXPECT_TRUE(textOf(QStringLiteral("control-conn-result:ws:text")).contains(QStringLiteral("ms")));
    tap(QStringLiteral("control-settings-close"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-settings-screen")));

    // A webhook for #announcements, made in the channel's settings, outside its Save.
    scrollTo(QStringLiteral("server-channel-list"), QStringLiteral("ch:232"));
    rightClick(QStringLiteral("channel-row:232"));
    tapMenu(QStringLiteral("channel-menu:settings"));
    ASSERT_TRUE(waitShown(QStringLiteral("channel-settings-dialog")));
    ASSERT_TRUE(waitShown(QStringLiteral("channel-webhooks:232")));
    const std::size_t made = received("webhook:create");
    bringIntoView(QStringLiteral("webhooks-new"));
    tap(QStringLiteral("webhooks-new"));
    ASSERT_TRUE(spinUntil([&] { return received("webhook:create") == made + 1; }, kShowWait));
    EXPECT_EQ(lastReceived("webhook:create")["channelId"], "232");
    ASSERT_TRUE(spinUntil(
        [&] { return textOf(QStringLiteral("webhooks-count")).contains(QStringLiteral("2")); }, kShowWait))
        << textOf(QStringLiteral("webhooks-count")).toStdString();
    escape();
    ASSERT_TRUE(waitGone(QStringLiteral("channel-settings-dialog")));

    // "kick {player}" from the press line's console becomes a pill of its own.
    scrollTo(QStringLiteral("server-channel-list"), QStringLiteral("ch:239"));
    tap(QStringLiteral("channel-row:239"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-screen:239")));
    // The add pill ends the row, past the pills that fill its view.
    bringIntoView(QStringLiteral("control-button-add"));
    tap(QStringLiteral("control-button-add"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-quick-button")));
    // The label has the focus as the form opens.
    ASSERT_TRUE(spinUntil(
        [&] {
            QWidget* f = QApplication::focusWidget();
            return f && f->parentWidget() &&
                   find(QStringLiteral("control-quick-button-label"))->isAncestorOf(f);
        },
        kShowWait));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Kick"));
    auto* command = find(QStringLiteral("control-quick-button-command"))->findChild<QLineEdit*>();
    ASSERT_TRUE(command);
    QTest::mouseClick(command, Qt::LeftButton, {}, command->rect().center());
    QTest::keyClicks(command, QStringLiteral("kick {player}"));
    settle();
    const std::size_t saved = received("control:scenario:save");
    tap(QStringLiteral("control-quick-button-save"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-quick-button"), std::chrono::seconds(20)));
    ASSERT_EQ(received("control:scenario:save"), saved + 1);
    EXPECT_EQ(lastReceived("control:scenario:save")["graph"]["name"], "Kick");
    ASSERT_TRUE(spinUntil(
        [&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                for (QWidget* w : top->findChildren<QWidget*>())
                    if (w->isVisible() && w->objectName().startsWith(QStringLiteral("control-button:")) &&
                        textIn(w).contains(QStringLiteral("Kick")))
                        return true;
            return false;
        },
        kShowWait));
    backend().control(QStringLiteral("/reset"), Json::object());
}
