// The console input's rules as tables: hints from their four sources, completion by Tab, the ghost after
// the caret, the hint keys, history recall and search, "http" Enter and Shift+Enter, and what Enter takes.
#include "features/control/console/console_input_model.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/i18n/i18n_data.h"

using namespace talemo;
using namespace talemo::control;

namespace {

i18n::Translator english() {
    return i18n::Translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
}

contracts::CatalogGame gameWith(Json commands) {
    return contracts::CatalogGame::fromJson(
        Json{{"id", "rust"}, {"protocol", "source"}, {"commands", commands}});
}

contracts::ControlServerCommand command(const char* name, const char* description = "") {
    contracts::ControlServerCommand c;
    c.name = QString::fromUtf8(name);
    c.description = QString::fromUtf8(description);
    return c;
}

QStringList texts(const std::vector<ConsoleHint>& hints) {
    QStringList out;
    for (const auto& h : hints) out << h.text;
    return out;
}

ConsoleKeyPress press(int key, bool shift = false, bool control = false, bool autoRepeat = false) {
    ConsoleKeyPress k;
    k.key = key;
    k.shift = shift;
    k.control = control;
    k.autoRepeat = autoRepeat;
    return k;
}

}  // namespace

TEST(ConsoleHintTest, HistoryComesFirstNewestFirstAndMergesTheCatalogsArgsAndDanger) {
    const auto tr = english();
    const auto game =
        gameWith(Json::array({Json{{"command", "say"}, {"args", "<text>"}, {"description", "Say"}},
                              Json{{"command", "kill"}, {"args", "<who>"}, {"dangerous", true}}}));
    const QStringList history{"kill bob", "say hello", "say bye"};
    auto hints = consoleHints(QStringLiteral("SA"), false, {}, &game, history, {}, tr);
    EXPECT_EQ(texts(hints), (QStringList{"say bye", "say hello", "say"}));
    EXPECT_EQ(hints[2].source, ConsoleHintSource::game);
    EXPECT_TRUE(hints[2].takesArgs);
    // A line typed before that is also a bridge command keeps its place and takes the command's marks.
    hints = consoleHints(QStringLiteral("#tl k"), false, {command("#tl kill", "kill one")}, nullptr,
                         {QStringLiteral("#tl kill")}, {}, tr);
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_EQ(hints[0].source, ConsoleHintSource::history);
    EXPECT_TRUE(hints[0].dangerous);
    EXPECT_TRUE(hints[0].takesArgs);
    EXPECT_EQ(hints[0].taken(), QStringLiteral("#tl kill "));
}

TEST(ConsoleHintTest, AnExactTextIsListedOnlyWhenItTakesArgumentsAndEmptyTextNeedsAll) {
    const auto tr = english();
    const auto game = gameWith(Json::array({Json{{"command", "say"}, {"args", "<text>"}}}));
    EXPECT_EQ(texts(consoleHints(QStringLiteral("say"), false, {}, &game, {}, {}, tr)), QStringList{"say"});
    EXPECT_TRUE(consoleHints(QStringLiteral("players"), false, {}, nullptr, {"players"}, {}, tr).empty());
    EXPECT_TRUE(consoleHints(QString(), false, {}, nullptr, {"players"}, {}, tr).empty());
    EXPECT_EQ(texts(consoleHints(QString(), true, {}, nullptr, {"players", "status", "players"}, {}, tr)),
              (QStringList{"players", "status"}));
    // Blank and multi-line entries are never hints.
    EXPECT_TRUE(consoleHints(QString(), true, {}, nullptr, {"  ", "GET /\nbody"}, {}, tr).empty());
}

TEST(ConsoleHintTest, BridgeWordsTakeTheirTextDangerAndArgumentsOthersKeepTheServersDescription) {
    const auto tr = english();
    const ConsoleHint say = bridgeHint(tr, command("#tl say", "server text"));
    EXPECT_EQ(say.description, tr.t("control.bridge.say"));
    EXPECT_NE(say.description, QStringLiteral("control.bridge.say"));
    EXPECT_TRUE(say.takesArgs);
    EXPECT_FALSE(say.dangerous);
    EXPECT_TRUE(bridgeHint(tr, command("#tl end")).dangerous);
    const ConsoleHint plain = bridgeHint(tr, command("players", "who is on"));
    EXPECT_EQ(plain.description, QStringLiteral("who is on"));
    EXPECT_FALSE(plain.dangerous);
    EXPECT_FALSE(plain.takesArgs);
    const ConsoleHint unknown = bridgeHint(tr, command("#tl dance", "server words"));
    EXPECT_EQ(unknown.description, QStringLiteral("server words"));
    EXPECT_EQ(bridgeKnownWords().size(), 30);
}

TEST(ConsoleHintTest, CompletionTakesACommonPrefixThatAddsMoreThanBlanksElseTheFirstHint) {
    auto hint = [](const char* text, bool takes = false) {
        ConsoleHint h = ConsoleHint::of(QString::fromUtf8(text), ConsoleHintSource::history);
        h.takesArgs = takes;
        return h;
    };
    EXPECT_EQ(consoleCompletion("SA", {hint("say hello"), hint("say", true)}), QStringLiteral("say"));
    EXPECT_EQ(consoleCompletion("say", {hint("say hello"), hint("say", true)}), QStringLiteral("say hello"));
    EXPECT_EQ(consoleCompletion("say", {hint("say hello"), hint("say bye")}), QStringLiteral("say hello"));
    EXPECT_EQ(consoleCompletion("say", {hint("say", true)}), QStringLiteral("say "));
    EXPECT_EQ(consoleCompletion("x", {}), std::nullopt);
}

class ConsoleInputModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        m.sources.tr = english();
        m.focused = true;
    }
    void type(const QString& text) { m.edited(text, static_cast<int>(text.size())); }
    ConsoleInputModel m;
};

TEST_F(ConsoleInputModelTest, TabOnAnEmptyInputOpensEveryHintThenCompletes) {
    m.sources.history = {"status", "players"};
    m.sources.quick = {contracts::ControlQuickCommand{.label = "Players", .command = "players"}};
    EXPECT_FALSE(m.hintsOpen(m.text));
    EXPECT_EQ(m.onKey(press(Qt::Key_Tab)), ConsoleKeyResult::handled);
    EXPECT_EQ(texts(m.shownHints()), (QStringList{"players", "status"}));
    EXPECT_EQ(m.onKey(press(Qt::Key_Tab)), ConsoleKeyResult::handled);
    EXPECT_EQ(m.text, QStringLiteral("players"));
    // Shift+Tab is never taken.
    EXPECT_EQ(m.onKey(press(Qt::Key_Tab, true)), ConsoleKeyResult::ignored);
}

TEST_F(ConsoleInputModelTest, TypedStaTabGivesStatusAndTheGhostShowsTheRest) {
    const auto game = gameWith(Json::array({Json{{"command", "status"}, {"description", "Status"}}}));
    m.sources.game = &game;
    type("sta");
    EXPECT_EQ(m.ghostRest(), QStringLiteral("tus"));
    m.composing = true;
    EXPECT_EQ(m.ghostRest(), std::nullopt);
    m.composing = false;
    m.edited("sta", 1);  // the caret not at the end
    EXPECT_EQ(m.ghostRest(), std::nullopt);
    type("sta");
    EXPECT_EQ(m.onKey(press(Qt::Key_Tab)), ConsoleKeyResult::handled);
    EXPECT_EQ(m.text, QStringLiteral("status"));
    // Enter with no row chosen sends; the kind "rcon" leaves Enter to the field's submit.
    EXPECT_EQ(m.onKey(press(Qt::Key_Return)), ConsoleKeyResult::ignored);
    EXPECT_TRUE(m.submit());
}

TEST_F(ConsoleInputModelTest, ArrowsCycleTheRowsEnterTakesEscapeClosesUntilTheTextChanges) {
    m.sources.history = {"say a", "say b", "sample"};
    type("sa");
    EXPECT_EQ(m.shownHints().size(), 3u);
    m.onKey(press(Qt::Key_Down));
    EXPECT_EQ(m.hintAt, 0);
    m.onKey(press(Qt::Key_Up));
    EXPECT_EQ(m.hintAt, -1);
    m.onKey(press(Qt::Key_Up));
    EXPECT_EQ(m.hintAt, 2);
    m.onKey(press(Qt::Key_Down));
    EXPECT_EQ(m.hintAt, -1);
    m.onKey(press(Qt::Key_Down));
    EXPECT_FALSE(m.submit());  // Enter takes the chosen row, sends nothing
    EXPECT_EQ(m.text, QStringLiteral("sample"));
    type("sa");
    EXPECT_EQ(m.onKey(press(Qt::Key_Escape)), ConsoleKeyResult::handled);
    EXPECT_TRUE(m.shownHints().empty());
    type("say");
    EXPECT_FALSE(m.shownHints().empty());
    type("sa");
    EXPECT_TRUE(m.shownHints().empty());
}

TEST_F(ConsoleInputModelTest, UpAndDownWalkTheHistoryWithinItsBoundsAndAutoRepeatIsIgnored) {
    m.sources.history = {"one", "two", "three"};
    EXPECT_EQ(m.onKey(press(Qt::Key_Down)), ConsoleKeyResult::ignored);
    m.onKey(press(Qt::Key_Up));
    EXPECT_EQ(m.text, QStringLiteral("three"));
    EXPECT_TRUE(m.shownHints().empty());  // a text from history opens no list
    m.onKey(press(Qt::Key_Up));
    m.onKey(press(Qt::Key_Up));
    m.onKey(press(Qt::Key_Up));
    EXPECT_EQ(m.text, QStringLiteral("one"));
    EXPECT_EQ(m.onKey(press(Qt::Key_Down, false, false, true)), ConsoleKeyResult::ignored);
    m.onKey(press(Qt::Key_Down));
    m.onKey(press(Qt::Key_Down));
    EXPECT_EQ(m.text, QStringLiteral("three"));
    m.onKey(press(Qt::Key_Down));
    EXPECT_EQ(m.text, QString());
    EXPECT_EQ(m.historyAt, -1);
}

TEST_F(ConsoleInputModelTest, ControlRFindsOlderLinesWithTheNeedleAndTypingStartsANewSearch) {
    m.sources.history = {"say old", "status", "say new"};
    type("say");
    EXPECT_EQ(m.onKey(press(Qt::Key_R, false, true)), ConsoleKeyResult::handled);
    EXPECT_EQ(m.text, QStringLiteral("say new"));
    m.onKey(press(Qt::Key_R, false, true));
    EXPECT_EQ(m.text, QStringLiteral("say old"));
    EXPECT_EQ(m.onKey(press(Qt::Key_R, false, true)), ConsoleKeyResult::handled);  // nothing further
    EXPECT_EQ(m.text, QStringLiteral("say old"));
    type("st");
    EXPECT_EQ(m.recallAt, -1);
    m.onKey(press(Qt::Key_R, false, true));
    EXPECT_EQ(m.text, QStringLiteral("status"));
}

TEST_F(ConsoleInputModelTest, HttpEnterSendsShiftEnterBreaksTheLineAndUpInsideIsNotTaken) {
    m.kind = QStringLiteral("http");
    m.sources.history = {"GET /"};
    m.edited("GET /x", 3);
    EXPECT_EQ(m.onKey(press(Qt::Key_Return, true)), ConsoleKeyResult::handled);
    EXPECT_EQ(m.text, QStringLiteral("GET\n /x"));
    EXPECT_EQ(m.caret, 4);
    EXPECT_EQ(m.onKey(press(Qt::Key_Up)), ConsoleKeyResult::ignored);
    EXPECT_EQ(m.onKey(press(Qt::Key_Tab)), ConsoleKeyResult::ignored);  // multi-line: no hints
    EXPECT_EQ(m.onKey(press(Qt::Key_Enter)), ConsoleKeyResult::send);
    m.sending = true;
    EXPECT_EQ(m.onKey(press(Qt::Key_Enter)), ConsoleKeyResult::ignored);
}

TEST_F(ConsoleInputModelTest, TheQuickListShowsTwelveAndTypingSwitchesToMatchingHints) {
    for (int i = 0; i < 14; ++i)
        m.sources.quick.push_back({.label = QString::number(i), .command = QStringLiteral("q%1").arg(i)});
    m.sources.history = {"status"};
    m.openQuick();
    EXPECT_EQ(m.shownHints().size(), 12u);
    type("s");
    EXPECT_EQ(texts(m.shownHints()), QStringList{"status"});
    // Losing the focus closes the list; the kind follows what is offered.
    m.focusChanged(false);
    EXPECT_TRUE(m.shownHints().empty());
    m.offer({"ws", "http"});
    EXPECT_EQ(m.kind, QStringLiteral("ws"));
    m.offer({"rcon", "ws"});
    EXPECT_EQ(m.kind, QStringLiteral("ws"));
}
