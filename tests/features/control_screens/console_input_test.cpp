// The console's input, search and download on the in-process gateway: typing with hints and the ghost,
// Tab and Enter sending the line, the toasts of failed sends by kind (a lost acknowledgement may have
// been sent), no input without the console right, Ctrl+F stepping through matches, and the feed download
// through the save dialog's fallback with its written file and a failed write's toast.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include "control_screen_fixture.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/platform/file_io_queue.h"
#include "core/platform/file_picker.h"
#include "core/platform/window_state.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/control/cards/card_editor_opener.h"
#include "features/control/console/console_input.h"
#include "features/control/console/console_menus.h"
#include "features/control/console/feed_search.h"
#include "features/control/control_controller.h"
#include "features/control/control_history_store.h"
#include "features/control/control_scenarios/scenario_file.h"
#include "features/control/screens/control_screen.h"
#include "features/servers/servers_controller.h"
#include "manual_clock.h"
#include "run_task.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/status_toasts.h"

using namespace std::chrono_literals;
using namespace talemo;
using namespace talemo::control;
using namespace talemo::control::test_screen;

namespace {

class ConsoleInputTest : public test_screen::ControlScreenFixture {};

}  // namespace

namespace {

Json rcon(Json commands = Json::array()) {
    return Json{{"kind", "rcon"}, {"state", "connected"}, {"commands", commands}};
}

Json outLine(const char* id, const char* at, const char* text) {
    Json l = line(id, at, text);
    l["dir"] = "out";
    return l;
}

}  // namespace

TEST_F(ConsoleInputTest, TypedStaShowsTheGhostTabCompletesToStatusAndEnterSendsIt) {
    fake->reply("control:get", controlJson(Json::array({rcon(Json::array({Json{{"name", "status"}}}))})));
    fake->reply("control:feed:history", Json{{"lines", Json::array()}});
    fake->reply("control:console:send", Json::object());
    open();
    ASSERT_TRUE(waitShown("control-console-input"));
    auto* field = find<ConsoleField>("control-console-input");
    field->setFocus();
    QTest::keyClicks(field, "sta");
    settle();
    EXPECT_EQ(field->ghost(), QStringLiteral("tus"));
    ASSERT_TRUE(shown("control-console-hints"));
    EXPECT_FALSE(find("control-console-hints")->focusPolicy() & Qt::ClickFocus);
    QTest::keyClick(field, Qt::Key_Tab);
    settle();
    EXPECT_EQ(field->toPlainText(), QStringLiteral("status"));
    EXPECT_TRUE(field->hasFocus());
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !fake->payloads("control:console:send").empty() && field->toPlainText().isEmpty();
    }));
    const Json sent = fake->payloads("control:console:send").front();
    EXPECT_EQ(sent["text"], "status");
    EXPECT_EQ(sent["kind"], "rcon");
    // No local echo: the feed shows the line only when the server sends it back.
    EXPECT_TRUE(container->read(controlControllerProvider.notifier()).feedOf("c1").empty());
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(ConsoleInputTest, ASendWithoutAcknowledgementSaysItMayHaveBeenSentAndKeepsTheText) {
    fake->reply("control:get", controlJson(Json::array({rcon()})));
    fake->reply("control:feed:history", Json{{"lines", Json::array()}});
    fake->silence("control:console:send");
    open();
    ASSERT_TRUE(waitShown("control-console-input"));
    auto* field = find<ConsoleField>("control-console-input");
    field->setFocus();
    QTest::keyClicks(field, "kick Zed");
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_TRUE(field->isReadOnly());
    clock.advance(16s);
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !toasts.isEmpty();
    }));
    EXPECT_EQ(toasts.front(), translator.t("control.error.maybeSent"));
    EXPECT_EQ(field->toPlainText(), QStringLiteral("kick Zed"));
    EXPECT_FALSE(field->isReadOnly());
}

// The account goes (its console with it) while a send waits for its acknowledgement, which is then lost:
// nothing is told through the gone account's toaster.
TEST_F(ConsoleInputTest, ASendWhoseAccountWentWhileItWaitedEndsWithoutATellingToast) {
    fake->reply("control:get", controlJson(Json::array({rcon()})));
    fake->reply("control:feed:history", Json{{"lines", Json::array()}});
    fake->silence("control:console:send");
    open();
    ASSERT_TRUE(waitShown("control-console-input"));
    auto* field = find<ConsoleField>("control-console-input");
    field->setFocus();
    QTest::keyClicks(field, "kick Zed");
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    ASSERT_EQ(fake->payloads("control:console:send").size(), 1u);
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    subs.clear();
    container->dispose();
    clock.advance(16s);
    test::spinFor(50ms);
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(ConsoleInputTest, ADownWebSocketRefusalNamesTheKindAndAWebhookIsNeverOffered) {
    fake->reply("control:get", controlJson(Json::array({Json{{"kind", "webhook"}, {"state", "connected"}},
                                                        Json{{"kind", "ws"}, {"state", "connected"}}})));
    fake->reply("control:feed:history", Json{{"lines", Json::array()}});
    fake->refuse("control:console:send", "control:console:send: control_down");
    open();
    ASSERT_TRUE(waitShown("control-console-input"));
    auto* input = find<ConsoleInput>("control-console-input-row");
    EXPECT_EQ(input->kind(), QStringLiteral("ws"));
    auto* field = find<ConsoleField>("control-console-input");
    field->setFocus();
    QTest::keyClicks(field, "ping");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !toasts.isEmpty();
    }));
    EXPECT_EQ(toasts.front(), translator.t("control.error.linkDown", {{"kind", "WebSocket"}}));
    EXPECT_EQ(fake->payloads("control:console:send").front()["kind"], "ws");
}

TEST_F(ConsoleInputTest, AUserWithoutTheConsoleRightHasNoInput) {
    fake->reply("control:get",
                controlJson(Json::array({rcon()}), Json::array({"control_view", "control_feed"})));
    fake->reply("control:feed:history",
                Json{{"lines", Json::array({line("a", "2026-12-31T12:00:00Z", "hello")})}});
    open();
    ASSERT_TRUE(waitShown("control-console"));
    settle();
    EXPECT_FALSE(find("control-console-input"));
}

TEST_F(ConsoleInputTest, ControlFStepsThroughTheMatchesWithWrapAndEscapeReturnsToTheInput) {
    fake->reply("control:get", controlJson(Json::array({rcon()})));
    fake->reply("control:feed:history",
                Json{{"lines", Json::array({outLine("a", "2026-12-31T12:00:00Z", "say one"),
                                            line("b", "2026-12-31T12:00:01Z", "[server] one"),
                                            outLine("c", "2026-12-31T12:00:02Z", "SAY two"),
                                            line("d", "2026-12-31T12:00:03Z", "players")})}});
    open();
    ASSERT_TRUE(waitShown("control-console-input"));
    auto* field = find<ConsoleField>("control-console-input");
    field->setFocus();
    QTest::keyClick(field, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(waitShown("control-search-window"));
    auto* query = find<QLineEdit>("control-feed-search-field");
    EXPECT_TRUE(query->hasFocus());
    QTest::keyClicks(query, "say");
    settle();
    auto* found = find<ui::TextBox>("control-feed-search-found");
    EXPECT_EQ(found->text(), translator.t("control.search.count", {{"i", 2}, {"n", 2}}));
    QTest::keyClick(query, Qt::Key_Return);
    settle();
    EXPECT_EQ(found->text(), translator.t("control.search.count", {{"i", 1}, {"n", 2}}));
    QTest::keyClick(query, Qt::Key_Return, Qt::ShiftModifier);
    settle();
    EXPECT_EQ(found->text(), translator.t("control.search.count", {{"i", 2}, {"n", 2}}));
    QTest::keyClicks(query, "x");
    settle();
    EXPECT_EQ(found->text(), translator.t("control.search.none"));
    QTest::keyClick(query, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(shown("control-search-window"));
    EXPECT_TRUE(field->hasFocus());
}

// Typing a query match by match: a JSON answer opened to show the match of "s" folds again once the query
// reads "status", whose match is the request above it.
TEST_F(ConsoleInputTest, AnAnswerTheSearchOpenedForAnEarlierQueryFoldsAgainAsTheQueryGrows) {
    Json answer = line("b", "2026-12-31T12:00:00.100Z", R"({"ok":true,"data":{"players":5}})");
    answer["re"] = "a";
    fake->reply("control:get", controlJson(Json::array({rcon()})));
    fake->reply("control:feed:history",
                Json{{"lines", Json::array({outLine("a", "2026-12-31T12:00:00Z", "status"), answer})}});
    open();
    ASSERT_TRUE(waitShown("control-console-input"));
    auto* console = find<ControlConsole>("control-console");
    const auto answerOpen = [&] {
        ui::VirtualListSource* source = console->list()->source();
        for (std::size_t i = 0; source && i < source->count(); ++i)
            if (source->keyAt(i).startsWith(u"control-feed-tree-row:b:")) return true;
        return false;
    };
    auto* field = find<ConsoleField>("control-console-input");
    field->setFocus();
    QTest::keyClick(field, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(waitShown("control-search-window"));
    auto* query = find<QLineEdit>("control-feed-search-field");
    QTest::keyClicks(query, "s");
    // The newest line holding "s" is the answer ("players"): it opens to show it.
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return answerOpen();
    }));
    QTest::keyClicks(query, "tatus");
    auto* found = find<ui::TextBox>("control-feed-search-found");
    EXPECT_TRUE(test::spinUntil([&] {
        settle();
        return found->text() == translator.t("control.search.count", {{"i", 1}, {"n", 1}}) && !answerOpen();
    }));
    EXPECT_FALSE(answerOpen());
}

TEST_F(ConsoleInputTest, TheDownloadWritesTheShownLinesWhereTheUserChoseAndAFailedWriteIsTold) {
    fake->reply("control:get", controlJson(Json::array({rcon()})));
    fake->reply("control:feed:history",
                Json{{"lines", Json::array({line("a", "2026-12-31T12:00:00Z", "hello feed")})}});
    QTemporaryDir dir;
    QString asked;
    QString target = dir.filePath(QStringLiteral("feed.txt"));
    platform::FilePicker::setFallback(platform::FilePicker::Fallback{
        .openFiles = nullptr, .openFile = nullptr, .save = [&](const QString& name) {
            asked = name;
            return target;
        }});
    open();
    ASSERT_TRUE(waitShown("control-console"));
    settle();
    tap(QStringLiteral("control-feed-download"));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        platform::FileIoQueue::drain();
        return QFile::exists(target);
    }));
    EXPECT_EQ(asked, QStringLiteral("control-Press line.txt"));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(QStringLiteral("hello feed")));
    // A folder that is not there: the write fails and says why.
    target = dir.filePath(QStringLiteral("missing/feed.txt"));
    tap(QStringLiteral("control-feed-download"));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        platform::FileIoQueue::drain();
        return !toasts.isEmpty();
    }));
    EXPECT_TRUE(toasts.front().startsWith(translator.t("control.feed.saveFailed", {{"reason", ""}})));
    platform::FilePicker::setFallback(std::nullopt);
}

TEST(ScenarioFileTest, NamesLoseRefusedCharactersControlsAndOuterDotsAndFitIn200Bytes) {
    struct Case {
        QString in;
        QString out;
    };
    for (const Case& c : {
             Case{QStringLiteral("control-a/b:c*?\"<>|.txt"), QStringLiteral("control-a_b_c______.txt")},
             Case{QStringLiteral("a/b:c?.x.json"), QStringLiteral("a_b_c_.x.json")},
             Case{QStringLiteral("..hidden"), QStringLiteral("scenario..hidden")},
             Case{QStringLiteral(".json"), QStringLiteral("scenario.json")},
             Case{QString(), QStringLiteral("scenario.json")},
             Case{QStringLiteral("Kick..."), QStringLiteral("Kick")},
             Case{QStringLiteral("Kick.json."), QStringLiteral("Kick.json")},
             Case{QString::fromUtf8("a\x01"
                                    "b\t") +
                      QChar(0) + QStringLiteral(".json"),
                  QStringLiteral("ab.json")},
             // Direction controls go: the name cannot show itself turned around.
             Case{QStringLiteral("feed") + QChar(0x202E) + QStringLiteral("txt.exe") + QChar(0x2066) +
                      QChar(0x200F) + QChar(0x061C) + QChar(0x2069) + QStringLiteral(".txt"),
                  QStringLiteral("feedtxt.exe.txt")},
         })
        EXPECT_EQ(scenarioFileName(c.in), c.out) << c.in.toStdString();
    // 400 bytes of two-byte letters, then the extension: cut before it, on a code point.
    const QString cut = scenarioFileName(QString(200, QChar(0x0416)) + QStringLiteral(".json"));
    EXPECT_EQ(cut, QString(97, QChar(0x0416)) + QStringLiteral(".json"));
    // Four-byte letters are never split.
    QString emoji;
    for (int i = 0; i < 60; ++i) emoji += QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString cutEmoji = scenarioFileName(emoji + QStringLiteral(".json"));
    EXPECT_LE(cutEmoji.toUtf8().size(), 200);
    EXPECT_EQ(cutEmoji.size(), 48 * 2 + 5);
}

TEST(ScenarioFileTest, UploadedFilesAreCheckedForSizeAndStrictUtf8) {
    EXPECT_EQ(scenarioFileText(QByteArray("{}"), 0).text, QStringLiteral("{}"));
    EXPECT_EQ(scenarioFileText(QByteArray("\xEF\xBB\xBF{}"), 0).text, QStringLiteral("{}"));
    EXPECT_EQ(scenarioFileText(QByteArray("{\"a\": \"\xFF\"}"), 0).refusal,
              ScenarioFileText::Refusal::notUtf8);
    EXPECT_EQ(scenarioFileText(QByteArray(11, 'a'), 10).refusal, ScenarioFileText::Refusal::tooBig);
    EXPECT_EQ(scenarioFileText(QByteArray(10, 'a'), 10).refusal, ScenarioFileText::Refusal::none);
    EXPECT_EQ(scenarioFileText(QByteArray(kScenarioFileMaxBytes + 1, ' '), 0).refusal,
              ScenarioFileText::Refusal::tooBig);
}

TEST(FeedSearchTest, MatchesTextOrAuthorInLowerCaseStepsWrapAndTheNewestIsChosenForANewQuery) {
    std::vector<contracts::ControlFeedLine> lines(3);
    lines[0].id = "a";
    lines[0].text = "Say Hello";
    lines[1].id = "b";
    lines[1].text = "nothing";
    lines[1].author.name = "sayer";
    lines[2].id = "c";
    lines[2].text = "players";
    FeedSearchIndex index;
    EXPECT_EQ(index.matches(lines, QStringLiteral("  SAY ")), (std::vector<QString>{"a", "b"}));
    EXPECT_TRUE(index.matches(lines, QStringLiteral("   ")).empty());
    const std::vector<QString> m{"a", "b", "c"};
    EXPECT_EQ(stepMatch(m, QStringLiteral("c"), +1), QStringLiteral("a"));
    EXPECT_EQ(stepMatch(m, QStringLiteral("a"), -1), QStringLiteral("c"));
    EXPECT_EQ(stepMatch(m, QStringLiteral("gone"), +1), QStringLiteral("c"));
    EXPECT_EQ(chooseMatch(m, QStringLiteral("a"), "say", "say").match, QStringLiteral("a"));
    EXPECT_EQ(chooseMatch(m, QStringLiteral("a"), "sa", "say").match, QStringLiteral("c"));
    EXPECT_TRUE(chooseMatch(m, QStringLiteral("gone"), "say", "say").changed);
    // The cache keeps only lines still in the feed.
    index.keepOnly({lines[0]});
    EXPECT_EQ(index.cached(), 1u);
}

// A query that holds the last one looks among the last matches only and finds what a fresh look finds;
// another query, or lines changed in between, look at every line again.
TEST(FeedSearchTest, AGrowingQueryNarrowsTheLastMatchesToWhatAFreshLookFinds) {
    std::vector<contracts::ControlFeedLine> lines(4);
    const char* texts[] = {"Boris joined", "borisov left", "bob", "anna"};
    for (int i = 0; i < 4; ++i) {
        lines[i].id = QString::number(i);
        lines[i].text = QString::fromLatin1(texts[i]);
    }
    lines[3].author.name = "Boris";
    FeedSearchIndex index;
    FeedSearchIndex fresh;
    EXPECT_EQ(index.matches(lines, QStringLiteral("bo")), (std::vector<QString>{"0", "1", "2", "3"}));
    for (const char* query : {"bor", " BORIS ", "borisov"}) {
        const auto narrowed = index.narrow(QString::fromLatin1(query));
        ASSERT_TRUE(narrowed) << query;
        EXPECT_EQ(*narrowed, fresh.matches(lines, QString::fromLatin1(query))) << query;
    }
    EXPECT_FALSE(index.narrow(QStringLiteral("boris")));
    const auto byId = [&](const QString& id) -> const contracts::ControlFeedLine* {
        return &lines[static_cast<std::size_t>(id.toInt())];
    };
    const auto idAt = [](std::size_t i) { return QString::number(i); };
    EXPECT_EQ(index.matchesOf(4, idAt, byId, QStringLiteral("b")),
              (std::vector<QString>{"0", "1", "2", "3"}));
    index.forgetLast();
    EXPECT_FALSE(index.narrow(QStringLiteral("bob")));
    EXPECT_TRUE(index.matchesOf(4, idAt, byId, QStringLiteral("  ")).empty());
    EXPECT_FALSE(index.narrow(QStringLiteral("bob")));
    // The same set of lines is gone through in order again; another set is looked up line by line.
    const auto none = [](const QString&) -> const contracts::ControlFeedLine* { return nullptr; };
    FeedSearchIndex inOrder;
    EXPECT_EQ(inOrder.matchesOf(4, idAt, byId, QStringLiteral("bob"), 7), (std::vector<QString>{"2"}));
    EXPECT_EQ(inOrder.matchesOf(2, idAt, none, QStringLiteral("ann"), 7), (std::vector<QString>{"3"}));
    EXPECT_EQ(inOrder.matchesOf(2, idAt, none, QStringLiteral("ann"), 8), (std::vector<QString>{}));
}

namespace {

QWidget* anyWidget(const QString& key) {
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == key && w->isVisible()) return w;
    return nullptr;
}

}  // namespace

TEST(ConsoleMenusTest, RepeatNeedsTheConsoleRightAnOutgoingLineAndAConnectionOfItsKind) {
    contracts::ControlPayload control;
    control.rights = json::List<QString>{QStringLiteral("control_console")};
    contracts::ControlConnectionPayload rconConnection;
    rconConnection.kind = QStringLiteral("rcon");
    control.connections = json::List<contracts::ControlConnectionPayload>{rconConnection};
    contracts::ControlFeedLine out;
    out.dir = QStringLiteral("out");
    out.kind = QStringLiteral("rcon");
    EXPECT_TRUE(lineMenuEntries(out, control, false).repeat);
    EXPECT_FALSE(lineMenuEntries(out, control, false).copyAnswer);
    out.kind = QStringLiteral("ws");  // no WebSocket connection any more: copy only
    const LineMenuEntries ws = lineMenuEntries(out, control, false);
    EXPECT_TRUE(ws.copy);
    EXPECT_FALSE(ws.repeat || ws.toField);
    out.kind = QStringLiteral("rcon");
    out.dir = QStringLiteral("in");
    EXPECT_FALSE(lineMenuEntries(out, control, true).repeat);
    out.dir = QStringLiteral("out");
    control.rights = json::List<QString>{QStringLiteral("control_view")};
    EXPECT_FALSE(lineMenuEntries(out, control, false).repeat);
}

TEST(ConsoleMenusTest, ASentLineBecomesAQuickCommandForManagersOfAControlThatKeepsThem) {
    contracts::ControlPayload control;
    control.rights = json::List<QString>{QStringLiteral("control_manage")};
    control.quickCommands = json::List<contracts::ControlQuickCommand>{};
    contracts::ControlFeedLine out;
    out.dir = QStringLiteral("out");
    out.kind = QStringLiteral("rcon");
    out.text = QStringLiteral("status");
    EXPECT_TRUE(lineMenuEntries(out, control, false).saveQuick);
    out.dir = QStringLiteral("in");
    EXPECT_FALSE(lineMenuEntries(out, control, false).saveQuick);
    out.dir = QStringLiteral("out");
    control.quickCommands.reset();
    EXPECT_FALSE(lineMenuEntries(out, control, false).saveQuick);
    control.quickCommands = json::List<contracts::ControlQuickCommand>{};
    control.rights = json::List<QString>{QStringLiteral("control_console")};
    EXPECT_FALSE(lineMenuEntries(out, control, false).saveQuick);
}

TEST(ConsoleMenusTest, BridgeDangerWordsAndCatalogDangerFlagsMarkACommandDangerous) {
    const auto game = contracts::CatalogGame::fromJson(
        Json{{"commands", Json::array({Json{{"command", "quit"}, {"dangerous", true}},
                                       Json{{"command", "say"}, {"args", "<text>"}}})}});
    EXPECT_TRUE(consoleCommandDangerous("#tl kill Zed", "rcon", {}, nullptr));
    EXPECT_TRUE(consoleCommandDangerous("  #tl end", "rcon", {}, nullptr));
    EXPECT_FALSE(consoleCommandDangerous("#tl say kill", "rcon", {}, nullptr));
    EXPECT_TRUE(consoleCommandDangerous("QUIT now", "rcon", {}, &game));
    EXPECT_FALSE(consoleCommandDangerous("say quit", "rcon", {}, &game));
    EXPECT_FALSE(consoleCommandDangerous("#tl kill Zed", "ws", {}, nullptr));

    // Any white space between the words, and any case, as the game server reads the line.
    for (const char* line : {"#tl\tkill Mira", "#tl  kill\tMira", "\t#tl kill", "#tl Kill Mira", "#TL END",
                             "#tl\u00a0despawn x", "#tl\r\nkill"})
        EXPECT_TRUE(consoleCommandDangerous(QString::fromUtf8(line), "rcon", {}, nullptr)) << line;
    EXPECT_FALSE(consoleCommandDangerous("#tlkill Mira", "rcon", {}, nullptr));
    EXPECT_FALSE(consoleCommandDangerous("#tl\tsay kill", "rcon", {}, nullptr));
    EXPECT_TRUE(consoleCommandDangerous("Quit\tnow", "rcon", {}, &game));
    EXPECT_FALSE(consoleCommandDangerous("quitting", "rcon", {}, &game));
    const auto listed =
        contracts::ControlServerCommand::fromJson(Json{{"name", "#tl side"}, {"description", ""}});
    EXPECT_TRUE(consoleCommandDangerous("#tl\tSIDE red", "rcon", {listed}, nullptr));
}

TEST_F(ConsoleInputTest, RepeatingADangerousLineAsksFirstAndSendsOnlyOnYes) {
    fake->reply("control:get", controlJson(Json::array({rcon()})));
    fake->reply("control:feed:history",
                Json{{"lines", Json::array({outLine("k", "2026-12-31T12:00:00Z", "#tl kill Zed")})}});
    fake->reply("control:console:send", Json::object(), {.times = 0});
    open();
    ASSERT_TRUE(waitShown("control-console-input"));
    auto* console = find<ControlConsole>("control-console");
    const QString row = QStringLiteral("control-feed-head:k");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !console->list()->itemRect(row).isEmpty();
    }));
    const QPoint at =
        console->list()->viewport()->mapTo(window.get(), console->list()->itemRect(row).center());
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, {}, at);
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return anyWidget("control-feed-menu:repeat") != nullptr;
    }));
    auto tapKey = [&](const char* key) {
        QWidget* w = anyWidget(QString::fromLatin1(key));
        ASSERT_TRUE(w) << key;
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    };
    tapKey("control-feed-menu:repeat");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return anyWidget("control-confirm-go") != nullptr;
    }));
    EXPECT_TRUE(fake->payloads("control:console:send").empty());
    tapKey("control-confirm-cancel");
    settle();
    EXPECT_TRUE(fake->payloads("control:console:send").empty());
    // Asked again, and this time sent.
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, {}, at);
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return anyWidget("control-feed-menu:repeat") != nullptr;
    }));
    tapKey("control-feed-menu:repeat");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return anyWidget("control-confirm-go") != nullptr;
    }));
    tapKey("control-confirm-go");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return fake->payloads("control:console:send").size() == 1u;
    }));
    EXPECT_EQ(fake->payloads("control:console:send").front()["text"], "#tl kill Zed");
}

TEST_F(ConsoleInputTest, AnOpenedJsonAnswerShowsTreeRowsWhoseTapsOpenAndCloseBranches) {
    fake->reply("control:get", controlJson(Json::array({rcon()})));
    fake->reply(
        "control:feed:history",
        Json{{"lines", Json::array({line("j", "2026-12-31T12:00:00Z",
                                         R"({"ok":true,"data":{"map":"de_press","players":[1,2]}})")})}});
    open();
    ASSERT_TRUE(waitShown("control-console"));
    auto* console = find<ControlConsole>("control-console");
    ui::VirtualList* list = console->list();
    // The place of a named piece of a row on screen, in the window.
    auto pieceAt = [&](const QString& key) -> std::optional<QPoint> {
        for (const QString& row : list->visibleKeys())
            if (ui::ListItem* item = list->visibleItem(row))
                for (const auto& part : item->parts())
                    if (part.key == key)
                        return list->viewport()->mapTo(
                            window.get(), part.rect.translated(list->itemRect(row).topLeft()).center());
        return std::nullopt;
    };
    auto tapPiece = [&](const QString& key) {
        std::optional<QPoint> at;
        ASSERT_TRUE(test::spinUntil([&] {
            settle();
            at = pieceAt(key);
            return at.has_value();
        })) << key.toStdString();
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, *at);
        settle();
    };
    tapPiece(QStringLiteral("control-feed-json"));
    // The envelope's data opens by default; the list inside stays folded.
    tapPiece(QStringLiteral("control-feed-tree:j:data › players"));
    EXPECT_TRUE(test::spinUntil([&] {
        settle();
        return pieceAt(QStringLiteral("control-feed-tree:j:data › players › 0")).has_value();
    }));
    tapPiece(QStringLiteral("control-feed-tree:j:data › players"));
    EXPECT_TRUE(test::spinUntil([&] {
        settle();
        return !pieceAt(QStringLiteral("control-feed-tree:j:data › players › 0")).has_value();
    }));
    EXPECT_TRUE(pieceAt(QStringLiteral("control-feed-tree:j:data › map")).has_value());
    // The selected row's path shows in the pinned row, which copies its address.
    tapPiece(QStringLiteral("control-feed-tree:j:data › map"));
    ASSERT_TRUE(waitShown("control-pin-path"));
    tap(QStringLiteral("control-pin-path"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("data.map"));
    EXPECT_TRUE(toasts.contains(translator.t("control.feed.pathCopied")));
}

TEST_F(ConsoleInputTest, AnOpenedLongAnswerScrolledPastItsRequestShowsItsLinesInThePinnedRowWhichFoldsIt) {
    QStringList dump;
    for (int i = 0; i < 100; ++i) dump << QStringLiteral("entity %1").arg(i, 3, 10, QLatin1Char('0'));
    Json answer = line("a", "2026-12-31T12:00:01Z", dump.join(u'\n').toUtf8().constData());
    answer["re"] = "q";
    fake->reply("control:get", controlJson(Json::array({rcon()})));
    fake->reply("control:feed:history",
                Json{{"lines", Json::array({outLine("q", "2026-12-31T12:00:00Z", "dump"), answer})}});
    open();
    ASSERT_TRUE(waitShown("control-console"));
    auto* console = find<ControlConsole>("control-console");
    ui::VirtualList* list = console->list();
    const std::optional<QPoint> more = partPoint(list, QStringLiteral("control-feed-more"));
    ASSERT_TRUE(more.has_value());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, *more);
    settle();
    EXPECT_FALSE(shown("control-feed-pinned"));
    list->scrollTo(QStringLiteral("control-feed-head:q"), 400);
    ASSERT_TRUE(waitShown("control-feed-pinned"));
    auto* lines = find<ui::TextBox>("control-feed-pinned-lines");
    ASSERT_TRUE(lines);
    EXPECT_TRUE(lines->text().endsWith(QStringLiteral(" 100"))) << lines->text().toStdString();
    EXPECT_FALSE(lines->text().startsWith(QStringLiteral("lines 1–")));
    tap(QStringLiteral("control-pin-fold"));
    EXPECT_TRUE(test::spinUntil([&] {
        settle();
        return !shown("control-feed-pinned");
    }));
}

TEST_F(ConsoleInputTest, TheRecordUnderThePointerShowsItsPanelWhoseMoreMenuCopiesTheAnswer) {
    Json answer = line("a", "2026-12-31T12:00:01Z", "5 players online");
    answer["re"] = "q";
    fake->reply("control:get", controlJson(Json::array({rcon()})));
    fake->reply("control:feed:history",
                Json{{"lines", Json::array({outLine("q", "2026-12-31T12:00:00Z", "players"), answer})}});
    open();
    ASSERT_TRUE(waitShown("control-console-input"));
    auto* console = find<ControlConsole>("control-console");
    const QString row = QStringLiteral("control-feed-head:q");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !console->list()->itemRect(row).isEmpty();
    }));
    const QPoint at =
        console->list()->viewport()->mapTo(window.get(), console->list()->itemRect(row).center());
    QTest::mouseMove(window->windowHandle(), at);
    ASSERT_TRUE(waitShown("control-record-panel"));
    tap(QStringLiteral("control-record-more"));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return anyWidget("control-feed-menu:copy-answer") != nullptr;
    }));
    QWidget* copy = anyWidget("control-feed-menu:copy-answer");
    QTest::mouseClick(copy, Qt::LeftButton, {}, copy->rect().center());
    settle();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("5 players online"));
}

TEST_F(ConsoleInputTest, ADragOverThreeFeedRowsSelectsTheirTextAndControlCCopiesItInOrder) {
    fake->reply("control:get", controlJson(Json::array({rcon()})));
    fake->reply("control:feed:history",
                Json{{"lines", Json::array({line("a", "2026-12-31T12:00:00Z", "alpha line"),
                                            line("b", "2026-12-31T12:00:01Z", "beta line"),
                                            line("c", "2026-12-31T12:00:02Z", "gamma line")})}});
    open();
    ASSERT_TRUE(waitShown("control-console-input"));
    auto* console = find<ControlConsole>("control-console");
    ui::VirtualList* list = console->list();
    const QString first = QStringLiteral("control-feed-head:a");
    const QString last = QStringLiteral("control-feed-head:c");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !list->itemRect(first).isEmpty() && !list->itemRect(last).isEmpty();
    }));
    // From the start of the first row's time to past the end of the third row's text.
    const QPoint from = list->viewport()->mapTo(window.get(), QPoint(17, list->itemRect(first).top() + 16));
    const QPoint to = list->viewport()->mapTo(window.get(), QPoint(700, list->itemRect(last).top() + 16));
    QWindow* win = window->windowHandle();
    QTest::mousePress(win, Qt::LeftButton, {}, from);
    QTest::mouseMove(win, (from + to) / 2);
    QTest::mouseMove(win, to);
    QTest::mouseRelease(win, Qt::LeftButton, {}, to);
    settle();
    ASSERT_TRUE(list->hasTextSelection());
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(win, Qt::Key_C, Qt::ControlModifier);
    const QString expected = feedTimeText("2026-12-31T12:00:00Z") + " alpha line\n" +
                             feedTimeText("2026-12-31T12:00:01Z") + " beta line\n" +
                             feedTimeText("2026-12-31T12:00:02Z") + " gamma line\n";
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
    // The release that ended the drag tapped nothing, and a click clears the selection.
    QTest::mouseClick(win, Qt::LeftButton, {}, to);
    settle();
    EXPECT_FALSE(list->hasTextSelection());
}

TEST_F(ConsoleInputTest, ASecondaryClickOnAFinishedRunsHeadOpensItsMenuWhoseCopyTakesTheRunsLines) {
    fake->reply("control:get", controlJson(Json::array({rcon()})));
    fake->reply(
        "control:feed:history",
        Json{{"lines", Json::array({runLine("s", "2026-12-31T12:00:00Z", "▶ Morning check", "note", "start"),
                                    runLine("b", "2026-12-31T12:00:01Z", "status", "out", nullptr),
                                    runLine("e", "2026-12-31T12:00:02Z", "✓ done", "note", "end")})}});
    open();
    ASSERT_TRUE(waitShown("control-console"));
    ui::VirtualList* list = find<ControlConsole>("control-console")->list();
    const QString head = QStringLiteral("control-feed-run-probe:r1");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !list->itemRect(head).isEmpty();
    }));
    const QPoint at = list->viewport()->mapTo(window.get(), list->itemRect(head).center());
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, {}, at);
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return anyWidget("control-feed-menu:copy") != nullptr;
    }));
    // The feed already tells the run's outcome: no stop entry; no scenario list: nothing to open.
    EXPECT_EQ(anyWidget("control-feed-menu:stop"), nullptr);
    EXPECT_EQ(anyWidget("control-feed-menu:open-scenario"), nullptr);
    QGuiApplication::clipboard()->clear();
    QWidget* copy = anyWidget("control-feed-menu:copy");
    QWidget* top = copy->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, copy->mapTo(top, copy->rect().center()));
    settle();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("▶ Morning check\nstatus\n✓ done"));
    EXPECT_EQ(anyWidget("control-feed-menu:copy"), nullptr);
}

TEST_F(ConsoleInputTest, ThePinnedRowCountsWrappedDisplayLinesByTheRowsLayoutNotByTwentyPixels) {
    // Each display line is long enough to wrap over about three laid-out lines.
    QStringList dump;
    for (int i = 0; i < 100; ++i)
        dump << QStringLiteral("entity %1 ").arg(i, 3, 10, QLatin1Char('0')) + QString(340, u'x');
    Json answer = line("a", "2026-12-31T12:00:01Z", dump.join(u'\n').toUtf8().constData());
    answer["re"] = "q";
    fake->reply("control:get", controlJson(Json::array({rcon()})));
    fake->reply("control:feed:history",
                Json{{"lines", Json::array({outLine("q", "2026-12-31T12:00:00Z", "dump"), answer})}});
    open();
    ASSERT_TRUE(waitShown("control-console"));
    ui::VirtualList* list = find<ControlConsole>("control-console")->list();
    const std::optional<QPoint> more = partPoint(list, QStringLiteral("control-feed-more"));
    ASSERT_TRUE(more.has_value());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, *more);
    settle();
    list->scrollTo(QStringLiteral("control-feed-head:q"), 400);
    ASSERT_TRUE(waitShown("control-feed-pinned"));
    auto* lines = find<ui::TextBox>("control-feed-pinned-lines");
    ASSERT_TRUE(lines);
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("(\\d+)–(\\d+) of 100")).match(lines->text());
    ASSERT_TRUE(m.hasMatch()) << lines->text().toStdString();
    const int first = m.captured(1).toInt(), last = m.captured(2).toInt();
    // 400 px down is about the seventh display line (each about 60 px high), and the viewport holds about
    // a dozen of them; counting 20 px a line would say the 18th and about 38.
    EXPECT_GE(first, 4);
    EXPECT_LE(first, 9);
    EXPECT_LE(last - first, 16);
}

TEST_F(ConsoleInputTest, TheHoveredRecordTintsAllItsRowsAndHoldsItsPanelWhileItsMenuIsOpen) {
    Json answer = line("a", "2026-12-31T12:00:01Z", "5 players online");
    answer["re"] = "q";
    fake->reply("control:get", controlJson(Json::array({rcon()})));
    fake->reply("control:feed:history",
                Json{{"lines", Json::array({outLine("q", "2026-12-31T12:00:00Z", "players"), answer,
                                            line("z", "2026-12-31T12:00:05Z", "later")})}});
    open();
    ASSERT_TRUE(waitShown("control-console-input"));
    ui::VirtualList* list = find<ControlConsole>("control-console")->list();
    const QString request = QStringLiteral("control-feed-head:q"),
                  reply = QStringLiteral("control-feed-head:a");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !list->itemRect(reply).isEmpty();
    }));
    QTest::mouseMove(window->windowHandle(),
                     list->viewport()->mapTo(window.get(), list->itemRect(reply).center()));
    ASSERT_TRUE(waitShown("control-record-panel"));
    // The request and its answer are one record: both tint; the later line does not.
    EXPECT_TRUE(list->hoverGroup().count(request));
    EXPECT_TRUE(list->hoverGroup().count(reply));
    EXPECT_FALSE(list->hoverGroup().count(QStringLiteral("control-feed-head:z")));
    tap(QStringLiteral("control-record-more"));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return anyWidget("control-feed-menu:copy") != nullptr;
    }));
    // The pointer leaves the list while the menu is open: the panel and the tint stay.
    QTest::mouseMove(window->windowHandle(), QPoint(1090, 690));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(list->viewport(), &leave);
    settle();
    EXPECT_TRUE(shown("control-record-panel"));
    EXPECT_TRUE(list->hoverGroup().count(request));
    ui::closeCurrentMenu();
    EXPECT_TRUE(test::spinUntil([&] {
        settle();
        return !shown("control-record-panel") && list->hoverGroup().empty();
    }));
}

TEST_F(ConsoleInputTest, OnThePhoneTheToolRowsSearchOpensABarThatNarrowsTheFeedAndTellsWhatItFound) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    fake->reply("control:get", controlJson(Json::array({rcon()})), {.times = 0});
    fake->reply("control:feed:history",
                Json{{"lines", Json::array({line("a", "2026-12-31T12:00:00Z", "say hello"),
                                            line("b", "2026-12-31T12:00:01Z", "status ok"),
                                            line("c", "2026-12-31T12:00:02Z", "say goodbye")})}},
                {.times = 0});
    open();
    ASSERT_TRUE(waitShown("control-feed-tool-search"));
    EXPECT_TRUE(shown("control-feed-tool-download"));
    EXPECT_FALSE(shown("control-feed-search-bar"));
    tap(QStringLiteral("control-feed-tool-search"));
    ASSERT_TRUE(waitShown("control-feed-search-field"));
    auto* field = find<QLineEdit>("control-feed-search-field");
    EXPECT_TRUE(field->hasFocus());
    for (const char c : {'s', 'a', 'y'}) QTest::keyClick(window->windowHandle(), c);
    ui::VirtualList* list = find<ControlConsole>("control-console")->list();
    // Only the matching lines stay, and the bar counts them.
    EXPECT_TRUE(test::spinUntil([&] {
        settle();
        return !list->source()->indexOf("control-feed-head:b") &&
               list->source()->indexOf("control-feed-head:a") &&
               list->source()->indexOf("control-feed-head:c");
    }));
    EXPECT_EQ(find<ui::TextBox>("control-feed-search-found")->text(),
              translator.plural("control.feed.search.found", 2, {{"n", 2}, {"count", 2}}));
    // The tool closes it again, and every line is back.
    tap(QStringLiteral("control-feed-tool-search"));
    EXPECT_TRUE(test::spinUntil([&] {
        settle();
        return !shown("control-feed-search-bar") && list->source()->indexOf("control-feed-head:b");
    }));
}

TEST_F(ConsoleInputTest, OnThePhoneAQuickChipPutsItsCommandIntoTheInputWithoutSendingIt) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    Json control = controlJson(Json::array({rcon()}));
    control["quickCommands"] = Json::array({Json{{"label", "Status"}, {"command", "status"}},
                                            Json{{"label", "Players"}, {"command", "players"}}});
    fake->reply("control:get", control, {.times = 0});
    fake->reply("control:feed:history", Json{{"lines", Json::array()}}, {.times = 0});
    open();
    ASSERT_TRUE(waitShown("control-console-quick-chip:1"));
    tap(QStringLiteral("control-console-quick-chip:1"));
    settle();
    auto* input = find<ConsoleInput>("control-console-input-row");
    ASSERT_TRUE(input);
    EXPECT_EQ(input->field()->toPlainText(), QStringLiteral("players"));
    EXPECT_TRUE(input->field()->hasFocus());
    // Nothing was sent, and the hint list stays closed for the command.
    EXPECT_TRUE(fake->payloads("control:console:send").empty());
    EXPECT_FALSE(input->hintList()->isVisible());
}

TEST_F(ConsoleInputTest, TheRecordPanelOffersShowInChannelOnlyForTheServersJsonAnswerWhereCardsAreServed) {
    features << QStringLiteral("controlCards");
    Json json = line("a", "2026-12-31T12:00:01Z", R"({"ok":true,"players":3})");
    json["re"] = "q";
    json["author"] = {{"kind", "system"}, {"name", "сервер"}};
    Json plain = line("b", "2026-12-31T12:00:03Z", "3 players online");
    plain["re"] = "p";
    plain["author"] = {{"kind", "system"}, {"name", "сервер"}};
    fake->reply("control:get", controlJson(Json::array({rcon()})));
    fake->reply("control:feed:history",
                Json{{"lines", Json::array({outLine("q", "2026-12-31T12:00:00Z", "status"), json,
                                            outLine("p", "2026-12-31T12:00:02Z", "players"), plain})}});
    open();
    ASSERT_TRUE(waitShown("control-console-input"));
    ui::VirtualList* list = find<ControlConsole>("control-console")->list();
    const auto hover = [&](const QString& row) {
        EXPECT_TRUE(test::spinUntil([&] {
            settle();
            return !list->itemRect(row).isEmpty();
        }));
        QTest::mouseMove(window->windowHandle(),
                         list->viewport()->mapTo(window.get(), list->itemRect(row).center()));
        return waitShown("control-record-panel");
    };
    // A plain-text answer makes no card.
    ASSERT_TRUE(hover(QStringLiteral("control-feed-head:p")));
    EXPECT_FALSE(shown("control-record-show"));
    ASSERT_TRUE(hover(QStringLiteral("control-feed-head:q")));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return shown("control-record-show");
    }));
    tap(QStringLiteral("control-record-show"));
    EXPECT_TRUE(test::spinUntil([&] {
        settle();
        return toasts.contains(translator.t("shell.opener.unavailable"));
    }));
    // With the control settings there, the editor opens on a new card made from the exchange.
    std::optional<CardEditTarget> opened;
    cardEditorOpener.set([&](QWidget*, const QString& controlId, const CardEditTarget& target) {
        if (controlId == u"c1") opened = target;
    });
    ASSERT_TRUE(hover(QStringLiteral("control-feed-head:q")));
    tap(QStringLiteral("control-record-show"));
    cardEditorOpener.reset();
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->connection, QStringLiteral("rcon"));
    EXPECT_EQ(opened->command, QStringLiteral("status"));
    EXPECT_EQ(opened->sample, QStringLiteral(R"({"ok":true,"players":3})"));
    EXPECT_FALSE(opened->cardId);
}

namespace {

std::string atSecond(int n) {
    return QStringLiteral("2026-12-31T12:%1:%2Z")
        .arg(n / 60, 2, 10, QLatin1Char('0'))
        .arg(n % 60, 2, 10, QLatin1Char('0'))
        .toStdString();
}

// `before` lines, Anna's "dump" ("q"), `between` lines, its answer ("a") of 100 lines, and 40 lines after
// it (so that the answer's row can stand at the feed's top).
Json dumpFeed(int before, int between) {
    Json lines = Json::array();
    int n = 0;
    for (int i = 0; i < before; ++i, ++n)
        lines.push_back(line(("b" + std::to_string(i)).c_str(), atSecond(n).c_str(), "filler"));
    lines.push_back(outLine("q", atSecond(n++).c_str(), "dump"));
    for (int i = 0; i < between; ++i, ++n)
        lines.push_back(line(("m" + std::to_string(i)).c_str(), atSecond(n).c_str(), "between"));
    QStringList dump;
    for (int i = 0; i < 100; ++i) dump << QStringLiteral("entity %1").arg(i, 3, 10, QLatin1Char('0'));
    Json answer = line("a", atSecond(n).c_str(), dump.join(u'\n').toUtf8().constData());
    answer["re"] = "q";
    lines.push_back(answer);
    ++n;
    for (int i = 0; i < 40; ++i, ++n)
        lines.push_back(line(("z" + std::to_string(i)).c_str(), atSecond(n).c_str(), "after"));
    return Json{{"lines", lines}};
}

}  // namespace

class ConsoleFoldTest : public ConsoleInputTest {
protected:
    // Opens the answer "a" of `feed` by its button with the answer's row at the feed's top, reads on 400 px
    // under its pinned row and folds it from there; the list's position after the fold.
    std::optional<ui::VirtualList::Position> openReadAndFold(const Json& feed, bool requestAbove) {
        fake->reply("control:get", controlJson(Json::array({rcon()})));
        fake->reply("control:feed:history", feed);
        open();
        if (!waitShown("control-console")) return std::nullopt;
        ui::VirtualList* list = find<ControlConsole>("control-console")->list();
        const QString answer = QStringLiteral("control-feed-head:a");
        if (!test::spinUntil([&] {
                settle();
                return list->source() && list->source()->indexOf(answer);
            }))
            return std::nullopt;
        list->scrollTo(answer, 0);
        settle();
        // The request's row is off screen, right above the answer's or far above it.
        EXPECT_TRUE(list->itemRect(QStringLiteral("control-feed-head:q")).isNull());
        EXPECT_EQ(list->source()->indexOf(QStringLiteral("control-feed-head:q")).value_or(0) + 1 ==
                      list->source()->indexOf(answer).value_or(0),
                  requestAbove);
        const std::optional<QPoint> more = partPoint(list, QStringLiteral("control-feed-more"));
        if (!more) return std::nullopt;
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, *more);
        settle();
        list->scrollBy(400);
        if (!waitShown("control-feed-pinned")) return std::nullopt;
        tap(QStringLiteral("control-pin-fold"));
        test::spinUntil([&] {
            settle();
            return !shown("control-feed-pinned");
        });
        settle();
        return list->position();
    }
};

// The answer is opened from its own row at the feed's top, its request just above it; folded from the
// pinned row, the feed goes back there and then brings the request's row to the top.
TEST_F(ConsoleFoldTest,
       FoldingFromThePinnedRowGoesBackToWhereTheAnswerWasOpenedThenBringsTheRequestJustAboveToTheTop) {
    const auto at = openReadAndFold(dumpFeed(40, 0), true);
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(*at, (ui::VirtualList::Position{QStringLiteral("control-feed-head:q"), 0}))
        << at->anchor.toStdString();
    EXPECT_FALSE(shown("control-feed-pinned"));
}

// With its request far above (other lines came between), the fold only goes back to where the answer was
// opened: its own row at the top.
TEST_F(ConsoleFoldTest, FoldingAnAnswerWhoseRequestIsFarAboveGoesBackOnlyToWhereItWasOpened) {
    const auto at = openReadAndFold(dumpFeed(5, 30), false);
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(*at, (ui::VirtualList::Position{QStringLiteral("control-feed-head:a"), 0}))
        << at->anchor.toStdString();
}

// On the phone the pinned answer is a chip at the feed's top right: the lines in view of the answer and the
// fold word; a tap on it folds the answer.
TEST_F(ConsoleInputTest, OnThePhoneAnOpenedLongAnswerScrolledPastItsRequestShowsAChipWhoseTapFoldsIt) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    fake->reply("control:get", controlJson(Json::array({rcon()})), {.times = 0});
    fake->reply("control:feed:history", dumpFeed(3, 0), {.times = 0});
    open();
    ASSERT_TRUE(waitShown("control-console"));
    ui::VirtualList* list = find<ControlConsole>("control-console")->list();
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return list->source() && list->source()->indexOf(QStringLiteral("control-feed-head:a"));
    }));
    list->scrollTo(QStringLiteral("control-feed-head:a"), 0);
    const std::optional<QPoint> more = partPoint(list, QStringLiteral("control-feed-more"));
    ASSERT_TRUE(more.has_value());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, *more);
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return list->source()->indexOf(QStringLiteral("control-feed-foot:a")).has_value();
    }));
    EXPECT_FALSE(shown("control-feed-pinned-chip"));
    list->scrollTo(QStringLiteral("control-feed-head:q"), 400);
    ASSERT_TRUE(waitShown("control-feed-pinned-chip"));
    EXPECT_FALSE(shown("control-feed-pinned"));
    auto* lines = find<ui::TextBox>("control-feed-pinned-chip-lines");
    ASSERT_TRUE(lines);
    EXPECT_TRUE(lines->text().endsWith(QStringLiteral(" of 100"))) << lines->text().toStdString();
    EXPECT_EQ(find<ui::TextBox>("control-feed-pinned-chip-fold")->text(),
              translator.t("control.feed.collapse"));
    // At the feed's top right.
    QWidget* chip = find("control-feed-pinned-chip");
    const QRect feed(list->mapTo(window.get(), QPoint(0, 0)), list->viewport()->size());
    const QRect at(chip->mapTo(window.get(), QPoint(0, 0)), chip->size());
    EXPECT_EQ(at.top(), feed.top() + 8);
    EXPECT_EQ(at.right() + 1, feed.left() + feed.width() - 12);
    EXPECT_EQ(at.height(), 36);
    tap(QStringLiteral("control-feed-pinned-chip"));
    EXPECT_TRUE(test::spinUntil([&] {
        settle();
        return !shown("control-feed-pinned-chip") &&
               !list->source()->indexOf(QStringLiteral("control-feed-foot:a")).has_value();
    }));
}

// The newest line is a long answer: opened at the feed's end and read on with the wheel, its request leaves
// the top while the list's scroll bar, whose range is estimated, already stands at its end and moves no
// more. The pinned row still shows, and counts the lines in view.
TEST_F(ConsoleInputTest, ALongAnswerOpenedAtTheFeedsEndAndReadOnWithTheWheelShowsItsPinnedRow) {
    QStringList dump;
    for (int i = 0; i < 45; ++i) dump << QStringLiteral("entity %1").arg(i, 3, 10, QLatin1Char('0'));
    Json lines = Json::array();
    for (int i = 0; i < 20; ++i)
        lines.push_back(line(("b" + std::to_string(i)).c_str(), atSecond(i).c_str(), "filler"));
    lines.push_back(outLine("q", atSecond(20).c_str(), "dump"));
    Json answer = line("a", atSecond(21).c_str(), dump.join(u'\n').toUtf8().constData());
    answer["re"] = "q";
    lines.push_back(answer);
    fake->reply("control:get", controlJson(Json::array({rcon()})));
    fake->reply("control:feed:history", Json{{"lines", lines}});
    open();
    ASSERT_TRUE(waitShown("control-console"));
    ui::VirtualList* list = find<ControlConsole>("control-console")->list();
    const std::optional<QPoint> more = partPoint(list, QStringLiteral("control-feed-more"));
    ASSERT_TRUE(more.has_value());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, *more);
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return list->source()->indexOf(QStringLiteral("control-feed-foot:a")).has_value();
    }));
    QWidget* viewport = list->viewport();
    const QPoint at = viewport->rect().center();
    const QString request = QStringLiteral("control-feed-head:q");
    // Wheel steps until the request's row has left the top: the pin shows then, with no other step.
    for (int step = 0; step < 12 && !list->itemRect(request).isNull(); ++step) {
        QWheelEvent wheel(QPointF(at), QPointF(viewport->mapToGlobal(at)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
        settle();
    }
    ASSERT_TRUE(list->itemRect(request).isNull());
    ASSERT_TRUE(waitShown("control-feed-pinned"));
    EXPECT_TRUE(find<ui::TextBox>("control-feed-pinned-lines")->text().endsWith(QStringLiteral(" of 45")));
}

namespace {

// The server's JSON answer "a" to "status" ("q"), and an HTTP answer "h" to "GET /state" ("g") whose body
// after its head line is `httpBody`.
Json cardFeed(const char* httpBody) {
    Json json = line("a", "2026-12-31T12:00:01Z", R"({"ok":true,"players":3})");
    json["re"] = "q";
    json["author"] = {{"kind", "system"}, {"name", "сервер"}};
    Json get = outLine("g", "2026-12-31T12:00:02Z", "GET /state");
    get["kind"] = "http";
    Json http = line("h", "2026-12-31T12:00:03Z", (std::string("200 · 12 мс\n") + httpBody).c_str());
    http["kind"] = "http";
    http["re"] = "g";
    http["author"] = {{"kind", "system"}, {"name", "сервер"}};
    return Json{{"lines", Json::array({outLine("q", "2026-12-31T12:00:00Z", "status"), json, get, http})}};
}

}  // namespace

class ConsoleShowInChannelTest : public ConsoleInputTest {
protected:
    // Opens the card feed (its HTTP answer's body `httpBody`) with or without the server's cards and with
    // the rights given, and tells whether hovering the row's record offers "show in channel".
    bool offeredIn(bool cards, Json rightKeys, const char* httpBody, const char* row) {
        if (cards) features << QStringLiteral("controlCards");
        fake->reply("control:get",
                    controlJson(Json::array({rcon(), Json{{"kind", "http"}, {"state", "connected"}}}),
                                std::move(rightKeys)));
        fake->reply("control:feed:history", cardFeed(httpBody));
        open();
        EXPECT_TRUE(waitShown("control-console-input"));
        return offered(QString::fromLatin1(row));
    }
    // Hovers the record of the row and tells whether its panel offers "show in channel".
    bool offered(const QString& row) {
        ui::VirtualList* list = find<ControlConsole>("control-console")->list();
        EXPECT_TRUE(test::spinUntil([&] {
            settle();
            return !list->itemRect(row).isEmpty();
        }));
        // The pointer comes from outside the list, as a user's would, so a case that follows another one
        // does not start with the pointer already resting on the row.
        QTest::mouseMove(window->windowHandle(), QPoint(1, 1));
        settle();
        QTest::mouseMove(window->windowHandle(),
                         list->viewport()->mapTo(window.get(), list->itemRect(row).center()));
        // The panel shows for the record (its copy is always there), with or without the button.
        EXPECT_TRUE(waitShown("control-record-panel"));
        return shown("control-record-show");
    }
};

TEST_F(ConsoleShowInChannelTest, AServerThatServesNoCardsOffersNoShowInChannel) {
    EXPECT_FALSE(offeredIn(false, rights(), R"({"ok":true})", "control-feed-head:q"));
}

TEST_F(ConsoleShowInChannelTest, AUserWhoMayNotManageTheControlIsOfferedNoShowInChannel) {
    EXPECT_FALSE(offeredIn(true, Json::array({"control_view", "control_feed", "control_console"}),
                           R"({"ok":true})", "control-feed-head:q"));
}

TEST_F(ConsoleShowInChannelTest, AnHttpAnswerIsReadWithoutItsHeadLine) {
    EXPECT_TRUE(offeredIn(true, rights(), R"({"state":"up"})", "control-feed-head:g"));
}

TEST_F(ConsoleShowInChannelTest, AnHttpAnswerWhoseBodyIsNoJsonOffersNoShowInChannel) {
    EXPECT_FALSE(offeredIn(true, rights(), "state: up", "control-feed-head:g"));
}

// On the phone the download tool looks disabled while no line is shown (dimmed, no tap), and is on once a
// line came.
TEST_F(ConsoleInputTest, OnThePhoneTheDownloadToolLooksDisabledUntilALineIsShown) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    fake->reply("control:get", controlJson(Json::array({rcon()})), {.times = 0});
    fake->reply("control:feed:history", Json{{"lines", Json::array()}}, {.times = 0});
    open();
    ASSERT_TRUE(waitShown("control-feed-tool-download"));
    const auto dimmed = [&] {
        auto* effect =
            qobject_cast<QGraphicsOpacityEffect*>(find("control-feed-tool-download")->graphicsEffect());
        return effect && effect->opacity() < 0.5;
    };
    EXPECT_TRUE(dimmed());
    EXPECT_EQ(find("control-feed-tool-download")->cursor().shape(), Qt::ArrowCursor);
    fake->push("control:feed",
               Json{{"channelId", "c1"}, {"line", line("a", "2026-12-31T12:00:00Z", "status ok")}});
    EXPECT_TRUE(test::spinUntil([&] {
        settle();
        return !dimmed();
    }));
    EXPECT_EQ(find("control-feed-tool-download")->cursor().shape(), Qt::PointingHandCursor);
}

// On the phone the hints are rows of 40 px with no footer of keys; a tap on a row puts its hint into the
// field and sends nothing.
TEST_F(ConsoleInputTest, OnThePhoneTheHintsAreRowsOfFortyPixelsWithoutTheKeysAndATapPutsOneIn) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    fake->reply(
        "control:get",
        controlJson(Json::array({rcon(Json::array({Json{{"name", "status"}}, Json{{"name", "stats"}}}))})),
        {.times = 0});
    fake->reply("control:feed:history", Json{{"lines", Json::array()}}, {.times = 0});
    open();
    ASSERT_TRUE(waitShown("control-console-input"));
    auto* field = find<ConsoleField>("control-console-input");
    field->setFocus();
    QTest::keyClicks(field, "sta");
    settle();
    ASSERT_TRUE(waitShown("control-console-hints"));
    auto* hints = find<ConsoleHintList>("control-console-hints");
    ASSERT_TRUE(hints->phone());
    ASSERT_EQ(hints->hints().size(), 2u);
    EXPECT_EQ(hints->height(), 2 * 40 + 8);
    EXPECT_EQ(hints->rowRect(1).height(), 40);
    EXPECT_TRUE(fake->payloads("control:console:send").empty());
    const QString second = hints->hints()[1].taken();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      hints->mapTo(window.get(), hints->rowRect(1).center()));
    EXPECT_TRUE(test::spinUntil([&] {
        settle();
        return field->toPlainText() == second;
    })) << field->toPlainText().toStdString();
    EXPECT_TRUE(fake->payloads("control:console:send").empty());
}

// A sent line saved as a quick command from its menu: the entry, pressed by its key, hands the line's text
// and channel to the quick command dialog.
TEST_F(ConsoleInputTest, TheLineMenusQuickEntrySavesThatLineAsAQuickCommand) {
    std::vector<std::pair<QString, QString>> saved;
    saveQuickCommand.set([&saved](QWidget*, const QString& channelId, const QString& text) {
        saved.emplace_back(channelId, text);
    });
    Json control = controlJson(Json::array({rcon()}));
    control["quickCommands"] = Json::array();
    fake->reply("control:get", control);
    fake->reply("control:feed:history",
                Json{{"lines", Json::array({outLine("k", "2026-12-31T12:00:00Z", "say hello")})}});
    open();
    ASSERT_TRUE(waitShown("control-console-input"));
    auto* console = find<ControlConsole>("control-console");
    const QString row = QStringLiteral("control-feed-head:k");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !console->list()->itemRect(row).isEmpty();
    }));
    const QPoint at =
        console->list()->viewport()->mapTo(window.get(), console->list()->itemRect(row).center());
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, {}, at);
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return anyWidget("control-feed-menu:quick") != nullptr;
    }));
    QWidget* entry = anyWidget("control-feed-menu:quick");
    QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
    settle();
    EXPECT_EQ(saved, (std::vector<std::pair<QString, QString>>{{"c1", "say hello"}}));
    // The menu closed with the press.
    EXPECT_TRUE(test::spinUntil([&] {
        settle();
        return anyWidget("control-feed-menu:quick") == nullptr;
    }));
    saveQuickCommand.reset();
}
