// The terminal tab of the control screen on the in-process gateway: the intro opens a shell on the shown
// machine, keys and pastes reach the machine only while it is live, output shows in the view painted
// once a frame, copy across the scroll-back, right-click copies or pastes, the end strip with its again
// button, a refusal back on the intro, and the session lead with the machines picker in the header.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QWheelEvent>
#include <cmath>

#include <nlohmann/json.hpp>

#include "control_screen_fixture.h"
#include "core/theme/color_schemes.h"
#include "core/theme/scheme_steps.h"
#include "features/control/control_grounds.h"
#include "features/control/machine_terminal/screens/terminal_lead.h"
#include "features/control/machine_terminal/screens/terminal_view.h"
#include "features/control/machine_terminal/vterm_model.h"
#include "features/control/terminal/terminal_header.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/text.h"

using namespace std::chrono_literals;
using namespace talemo;
using namespace talemo::control;
using namespace talemo::control::test_screen;

namespace {

Json machine(const char* id, const char* name, bool online, Json extra = Json::object()) {
    Json m{{"id", id},
           {"serverId", "s1"},
           {"name", name},
           {"online", online},
           {"pairedAt", "2026-12-01T10:00:00Z"},
           {"facts", {{"hostname", name}, {"os", "linux"}, {"account", "deploy"}}}};
    for (auto it = extra.begin(); it != extra.end(); ++it) m[it.key()] = it.value();
    return m;
}

class TerminalTabTest : public ControlScreenFixture {
protected:
    void SetUp() override {
        ControlScreenFixture::SetUp();
        features << QStringLiteral("controlTerminal");
        fake->reply("control:get",
                    controlJson(Json::array({Json{{"kind", "rcon"}, {"state", "connected"}}}),
                                Json::array({"control_view", "control_feed", "control_machine"})),
                    {.times = 0});
        fake->reply("control:feed:history", Json{{"lines", Json::array()}}, {.times = 0});
        fake->reply("control:machine:list",
                    Json{{"machines", Json::array({machine("m2", "beta", false), machine("m1", "alpha", true),
                                                   machine("m3", "gamma", true, {{"controls", {"c9"}}})})}},
                    {.times = 0});
        fake->reply("control:term:open", Json{{"sessionId", "t1"}, {"name", "alpha"}, {"shell", "bash"}},
                    {.times = 0});
        QGuiApplication::clipboard()->clear();
    }
    void toTerminal() {
        open();
        ASSERT_TRUE(waitShown("control-tab-terminal"));
        tap("control-tab-terminal");
        ASSERT_TRUE(waitShown("control-term-intro"));
    }
    void openShell() {
        toTerminal();
        ASSERT_TRUE(waitShown("control-term-open"));
        tap("control-term-open");
        ASSERT_TRUE(test::spinUntil([&] {
            settle();
            return view() && !view()->readOnly();
        }));
        settle();
    }
    TerminalView* view() const {
        for (auto* v : window->findChildren<TerminalView*>())
            if (v->objectName().startsWith(QStringLiteral("control-term-view:"))) return v;
        return nullptr;
    }
    std::vector<QByteArray> inputs() const {
        std::vector<QByteArray> out;
        for (const Json& p : fake->payloads("control:term:input"))
            out.push_back(QByteArray::fromBase64(QByteArray::fromStdString(p["data"].get<std::string>())));
        return out;
    }
    QByteArray allInput() const {
        QByteArray all;
        for (const auto& b : inputs()) all += b;
        return all;
    }
    void output(const QByteArray& bytes) {
        fake->push("control:term:output",
                   Json{{"sessionId", "t1"}, {"data", bytes.toBase64().toStdString()}});
    }
    QString screenText(int row) const { return view()->model()->screenLine(row).text(); }
    void rightClickView(QPoint at) {
        QTest::mouseClick(window->windowHandle(), Qt::RightButton, {}, view()->mapTo(window.get(), at));
    }
};

}  // namespace

TEST_F(TerminalTabTest, TheIntroShowsTheFirstOnlineMachineAndOpensAShellOnIt) {
    toTerminal();
    ASSERT_TRUE(find("control-term-pick"));
    EXPECT_EQ(find<ui::TextBox>("control-term-pick-name")->text(), QStringLiteral("alpha"));
    EXPECT_EQ(find<ui::TextBox>("control-term-account")->text(),
              translator.t("control.term.account", {{"account", "deploy"}}));
    tap("control-term-open");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !fake->payloads("control:term:open").empty() && view();
    }));
    const Json asked = fake->payloads("control:term:open")[0];
    EXPECT_EQ(asked["agentId"], "m1");
    // Live: the lead names the machine and the shell in the header.
    ASSERT_TRUE(waitShown("control-term-machine"));
    EXPECT_EQ(find<ui::TextBox>("control-term-machine-name")->text(), QStringLiteral("alpha"));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        auto* words = find<ui::TextBox>("control-term-state");
        return words && words->text().startsWith(QStringLiteral("bash · "));
    }));
    EXPECT_TRUE(shown("control-term-close"));
}

TEST_F(TerminalTabTest, KeysGoOutOnlyWhileLiveAndOutputShows) {
    fake->silence("control:term:open", {.times = 1, .first = true});
    toTerminal();
    tap("control-term-open");
    ASSERT_TRUE(waitShown("control-term-opening"));
    ASSERT_TRUE(view());
    view()->setFocus();
    QTest::keyClicks(view(), QStringLiteral("ls"));
    EXPECT_TRUE(fake->payloads("control:term:input").empty());
    // The close button ends the pending open; Again opens again and this time it answers.
    tap("control-term-close");
    ASSERT_TRUE(waitShown("control-term-again"));
    tap("control-term-again");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !view()->readOnly();
    }));
    QTest::keyClicks(view(), QStringLiteral("ls"));
    QTest::keyClick(view(), Qt::Key_Return);
    QTest::keyClick(view(), Qt::Key_Up);
    QTest::keyClick(view(), Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(view(), Qt::Key_Tab);
    EXPECT_EQ(allInput(), QByteArray("ls\r\x1b[A\x03\t"));
    EXPECT_TRUE(view()->hasFocus());
    output("hello \xD1");
    output("\x8F world\r\n");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return screenText(0) == QStringLiteral("hello я world");
    }));
}

TEST_F(TerminalTabTest, ManyWritesInATurnArePaintedOnce) {
    openShell();
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return view()->paints() > 0;
    }));
    const int before = view()->paints();
    for (int i = 0; i < 200; ++i) output(QByteArray("line ") + QByteArray::number(i) + "\r\n");
    ASSERT_TRUE(test::spinUntil([&] {
        QCoreApplication::processEvents();
        return view()->paints() > before;
    }));
    settle();
    EXPECT_EQ(view()->paints(), before + 1);
    EXPECT_EQ(screenText(view()->model()->rows() - 2), QStringLiteral("line 199"));
}

TEST_F(TerminalTabTest, CopyAcrossTheScrollbackAndPasteWithTheKeys) {
    openShell();
    QByteArray lines;
    for (int i = 0; i < 80; ++i) lines += "row " + QByteArray::number(i) + "\r\n";
    output(lines);
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return view()->model()->scrollbackSize() > 0;
    }));
    // Up through the history, then select from the top row down into the screen.
    const int rows = view()->model()->rows();
    view()->scrollBy(10);
    settle();
    const QPointF top = view()->cellPosition(0, 0) + QPointF(1, view()->lineHeight() / 2);
    const QPointF down = view()->cellPosition(rows - 1, 3) + QPointF(1, view()->lineHeight() / 2);
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, view()->mapTo(window.get(), top.toPoint()));
    QTest::mouseMove(window->windowHandle(), view()->mapTo(window.get(), down.toPoint()));
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {},
                        view()->mapTo(window.get(), down.toPoint()));
    ASSERT_TRUE(view()->hasSelection());
    QTest::keyClick(view(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    const QString copied = QGuiApplication::clipboard()->text();
    const int firstShown = view()->model()->scrollbackSize() - 10;
    EXPECT_TRUE(copied.startsWith(QStringLiteral("row %1\n").arg(firstShown)))
        << copied.left(40).toStdString();
    EXPECT_GT(copied.count(QLatin1Char('\n')), rows - 3);
    EXPECT_TRUE(fake->payloads("control:term:input").empty());
    // Paste with Ctrl+Shift+V and Shift+Insert, cleaned of what could end bracketed paste.
    QGuiApplication::clipboard()->setText(QStringLiteral("echo a\x1b[201~b\n"));
    QTest::keyClick(view(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(view(), Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(allInput(), QByteArray("echo ab\recho ab\r"));
    EXPECT_FALSE(view()->hasSelection());
}

TEST_F(TerminalTabTest, RightClickCopiesASelectionOrPastes) {
    openShell();
    output("copy me\r\n");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return screenText(0) == QStringLiteral("copy me");
    }));
    view()->selectAll();
    rightClickView(view()->cellPosition(1, 1).toPoint());
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("copy me")));
    EXPECT_FALSE(view()->hasSelection());
    EXPECT_TRUE(fake->payloads("control:term:input").empty());
    QGuiApplication::clipboard()->setText(QStringLiteral("whoami"));
    rightClickView(view()->cellPosition(1, 1).toPoint());
    EXPECT_EQ(allInput(), QByteArray("whoami"));
}

TEST_F(TerminalTabTest, TheEndStripNamesTheExitAndAgainOpensANewShell) {
    openShell();
    fake->push("control:term:exit", Json{{"sessionId", "t1"}, {"reason", "exit"}, {"code", 3}});
    ASSERT_TRUE(waitShown("control-term-end"));
    EXPECT_TRUE(find<ui::TextBox>("control-term-end-words")
                    ->text()
                    .startsWith(translator.t("control.term.end.exit", {{"code", "3"}})));
    EXPECT_TRUE(view()->readOnly());
    EXPECT_FALSE(shown("control-term-close"));
    EXPECT_EQ(find<ui::TextBox>("control-term-state")->text(), translator.t("control.term.ended"));
    const auto before = fake->payloads("control:term:open").size();
    tap("control-term-again");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return fake->payloads("control:term:open").size() == before + 1 && !shown("control-term-end");
    }));
}

TEST_F(TerminalTabTest, ARefusalReturnsToTheIntroWithItsWords) {
    fake->refuse("control:term:open", "control:term:open: machine_offline", {.times = 1, .first = true});
    toTerminal();
    tap("control-term-open");
    ASSERT_TRUE(waitShown("control-term-failure"));
    EXPECT_EQ(find<ui::TextBox>("control-term-failure")->text(), translator.t("control.term.offline"));
    EXPECT_TRUE(shown("control-term-intro"));
    EXPECT_FALSE(shown("control-term-machine"));
}

TEST_F(TerminalTabTest, ThePickerListsOnlineFirstAndLocksWhileLive) {
    openShell();
    ASSERT_TRUE(waitShown("control-term-machine"));
    tap("control-term-machine");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return QApplication::activeWindow() && window->findChild<QWidget*>("control-term-machines");
    }));
    auto* list = window->findChild<QWidget*>("control-term-machines");
    std::vector<QString> order;
    for (auto* w : list->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w->objectName().startsWith(QStringLiteral("control-term-machine:")))
            order.push_back(w->objectName());
    // gamma is lent elsewhere; alpha is online, beta is not.
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("control-term-machine:m1"),
                                           QStringLiteral("control-term-machine:m2")}));
    EXPECT_TRUE(find<ui::MenuRow>("control-term-machine:m1")->item().enabled);
    EXPECT_FALSE(find<ui::MenuRow>("control-term-machine:m2")->item().enabled);
    EXPECT_TRUE(find("control-term-machine-picked"));
    // Locked: choosing another machine does nothing, the shell keeps its machine.
    tap("control-term-machine:m2");
    settle();
    EXPECT_TRUE(shown("control-term-machine"));
    EXPECT_EQ(find<ui::TextBox>("control-term-machine-name")->text(), QStringLiteral("alpha"));
    EXPECT_EQ(fake->payloads("control:term:close").size(), 0u);
}

TEST_F(TerminalTabTest, TheLeadCountsItsNameAtMost160Wide) {
    const QString shortName = QStringLiteral("box");
    const QString longName(80, QLatin1Char('W'));
    const QString words = QStringLiteral("bash · 5 min");
    EXPECT_DOUBLE_EQ(TerminalSessionLead::widthOf(longName, {}), 160 + 74);
    EXPECT_DOUBLE_EQ(TerminalSessionLead::widthOf(shortName, words),
                     std::ceil(measureText(shortName, ui::TextStyle::of(13))) + 74 + 10 +
                         std::ceil(measureText(words, ui::TextStyle::of(12.5))));
    // In the header the long name is cut to that room.
    fake->reply("control:term:open",
                Json{{"sessionId", "t1"}, {"name", longName.toStdString()}, {"shell", "bash"}},
                {.first = true});
    fake->reply("control:machine:list",
                Json{{"machines", Json::array({machine("m1", longName.toUtf8().constData(), true)})}},
                {.times = 0, .first = true});
    openShell();
    ASSERT_TRUE(waitShown("control-term-machine-name"));
    EXPECT_LE(find("control-term-machine-name")->width(), 160);
}

// The lead lays out exactly as wide as its width says: the machine button is 74 wider than the name, so
// the state words beside it get the whole of their measured width and are never cut.
TEST_F(TerminalTabTest, TheLeadsWordsGetTheirWholeWidthInTheHeader) {
    window->resize(1400, 800);
    openShell();
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        auto* words = find<ui::TextBox>("control-term-state");
        return words && words->isVisible() && words->text().startsWith(QStringLiteral("bash · "));
    }));
    auto* words = find<ui::TextBox>("control-term-state");
    const QString name = find<ui::TextBox>("control-term-machine-name")->text();
    EXPECT_EQ(find("control-term-machine")->width(),
              static_cast<int>(std::ceil(measureText(name, ui::TextStyle::of(13)))) + 74);
    EXPECT_GE(words->width(),
              static_cast<int>(std::ceil(measureText(words->text(), ui::TextStyle::of(12.5)))));
}

namespace {

void saveReview(QWidget* w, const QString& name) {
    const QByteArray dir = qgetenv("TALEMO_REVIEW_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(QString::fromUtf8(dir));
    w->grab().save(QString::fromUtf8(dir) + QStringLiteral("/terminal-") + name + QStringLiteral(".png"));
}

QByteArray sixteenColours() {
    QByteArray out;
    for (int base : {30, 90}) {
        for (int i = 0; i < 8; ++i)
            out += "\x1b[" + QByteArray::number(base + i) + "m colour" +
                   QByteArray::number(base == 30 ? i : i + 8) + " \x1b[0m";
        out += "\r\n";
    }
    for (int base : {40, 100}) {
        for (int i = 0; i < 8; ++i) out += "\x1b[" + QByteArray::number(base + i) + "m      \x1b[0m";
        out += "\r\n";
    }
    return out + "\x1b[1mbold\x1b[0m \x1b[4munderline\x1b[0m \x1b[7mreverse\x1b[0m\r\n$ ";
}

}  // namespace

TEST_F(TerminalTabTest, ReviewTheOpeningCoverAndSixteenColoursOnDarkAndLight) {
    fake->silence("control:term:open", {.times = 1, .first = true});
    toTerminal();
    tap("control-term-open");
    ASSERT_TRUE(waitShown("control-term-opening"));
    saveReview(window.get(), QStringLiteral("opening"));
    for (const bool light : {false, true}) {
        const theme::SchemeSpec* scheme = nullptr;
        for (const auto& s : theme::schemePresets())
            if (s.light == light) {
                scheme = &s;
                break;
            }
        ASSERT_TRUE(scheme);
        auto model = makeVtermModel(100, 80, 8);
        model->write(sixteenColours());
        TerminalView view(model.get());
        view.setTheme(terminalThemeOf(
            controlSteps(theme::SchemeSteps::derive(scheme->accent, scheme->bg, scheme->danger, scheme->afk,
                                                    scheme->light, scheme->text, scheme->voice))));
        view.setReadOnly(false);
        view.resize(static_cast<int>(2 * TerminalView::kPadX + 80 * view.cellWidth()) + 2,
                    static_cast<int>(2 * TerminalView::kPadY + 8 * view.lineHeight()) + 2);
        view.show();
        QCoreApplication::processEvents();
        const QImage shot = view.grab().toImage();
        // The pattern is drawn: more than the ground's colour.
        EXPECT_NE(
            shot.pixel(shot.width() / 4, static_cast<int>(TerminalView::kPadY + 2.5 * view.lineHeight())),
            shot.pixel(shot.width() - 3, shot.height() - 3));
        saveReview(&view, light ? QStringLiteral("colours-light") : QStringLiteral("colours-dark"));
    }
}

TEST_F(TerminalTabTest, TheHistoryHoldsStillWhileOutputArrivesAndTypingReturnsToTheEnd) {
    openShell();
    QByteArray lines;
    for (int i = 0; i < 120; ++i) lines += "old " + QByteArray::number(i) + "\r\n";
    output(lines);
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return view()->model()->scrollbackSize() > 40;
    }));
    QTest::keyClick(view(), Qt::Key_PageUp, Qt::ShiftModifier);
    ASSERT_GT(view()->scrolledBack(), 0);
    auto topText = [&] {
        TerminalModel* m = view()->model();
        return m->scrollbackLine(m->scrollbackSize() - view()->scrolledBack()).text();
    };
    const QString top = topText();
    output("new 1\r\nnew 2\r\nnew 3\r\n");
    settle();
    EXPECT_EQ(topText(), top);
    QTest::keyClick(view(), Qt::Key_PageDown, Qt::ShiftModifier);
    QTest::keyClick(view(), Qt::Key_X, Qt::NoModifier, 0);
    QTest::keyClicks(view(), QStringLiteral("x"));
    EXPECT_EQ(view()->scrolledBack(), 0);
}
