// The remote terminal: Anna opens Press line's terminal tab on This computer, works in its real shell (the
// backend's sandboxed bash: arithmetic, colours, a resize that `stty size` follows, a paste that tries to end
// bracketed paste early), exits with a code and opens it again; from This computer's page in the server
// settings the terminal opens in Press line.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QPointer>

#include "features/control/machine_terminal/screens/terminal_view.h"
#include "journey_fixture.h"
#include "shared/widgets/kit/text.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class MachineTerminalJourney : public JourneyTest {
protected:
    void saveReview(const QString& name) {
        const QByteArray dir = qgetenv("TALEMO_REVIEW_DIR");
        if (dir.isEmpty() || !window()) return;
        QDir().mkpath(QString::fromUtf8(dir));
        window()->grab().save(QString::fromUtf8(dir) + QStringLiteral("/terminal-journey-") + name +
                              QStringLiteral(".png"));
    }
    control::TerminalView* view() const {
        for (QWidget* top : QApplication::topLevelWidgets())
            for (auto* v : top->findChildren<control::TerminalView*>())
                if (v->isVisible() && v->objectName().startsWith(QStringLiteral("control-term-view:")))
                    return v;
        return nullptr;
    }
    bool screenHas(const QString& text) const {
        control::TerminalView* v = view();
        if (!v || !v->model()) return false;
        for (int r = 0; r < v->model()->rows(); ++r)
            if (v->model()->screenLine(r).text().contains(text)) return true;
        return false;
    }
    bool screenHasLine(const QString& text) const {
        control::TerminalView* v = view();
        if (!v || !v->model()) return false;
        for (int r = 0; r < v->model()->rows(); ++r)
            if (v->model()->screenLine(r).text().trimmed() == text) return true;
        return false;
    }
    // Whether the shell's prompt is the last thing on the screen: it waits for a line (and has asked for
    // bracketed paste again).
    bool atPrompt() const {
        control::TerminalView* v = view();
        if (!v || !v->model()) return false;
        for (int r = v->model()->rows() - 1; r >= 0; --r) {
            const QString line = v->model()->screenLine(r).text().trimmed();
            if (!line.isEmpty())
                return line.startsWith(QStringLiteral("bash-")) &&
                       (line.endsWith(u'#') || line.endsWith(u'$'));
        }
        return false;
    }
    bool waitPrompt() {
        return spinUntil(
            [&] {
                settle();
                return atPrompt();
            },
            std::chrono::seconds(20));
    }
    // Waits for `text` somewhere on the screen or, with `wholeLine`, for a row that holds only it.
    bool waitScreen(const QString& text, bool wholeLine = false) {
        const bool ok = spinUntil(
            [&] {
                settle();
                return wholeLine ? screenHasLine(text) : screenHas(text);
            },
            std::chrono::seconds(20));
        if (!ok) {
            control::TerminalView* v = view();
            QStringList rows;
            if (v && v->model())
                for (int r = 0; r < v->model()->rows(); ++r) rows << v->model()->screenLine(r).text();
            ADD_FAILURE() << "no \"" << text.toStdString() << "\" on the screen; view "
                          << (v ? "shown" : "absent")
                          << ", rows: " << rows.join(QStringLiteral(" | ")).toStdString() << ", end strip: "
                          << textOf(QStringLiteral("control-term-end-words")).toStdString();
        }
        return ok;
    }
    // Waits for the session the open made and tells whether the backend gave it a real shell (a backend that
    // runs as root gives one only where bubblewrap can build its sandbox; elsewhere it is the scripted one).
    bool openedARealShell() {
        const bool opened = spinUntil(
            [&] {
                settle();
                return !backend().query(QStringLiteral("/term/sessions"))["sessions"].empty();
            },
            std::chrono::seconds(20));
        return opened && lastSession()["real"].get<bool>();
    }
    nlohmann::ordered_json lastSession() {
        const auto all = backend().query(QStringLiteral("/term/sessions"))["sessions"];
        return all.empty() ? nlohmann::ordered_json() : all.back();
    }
    QByteArray inputOf(const nlohmann::ordered_json& session) {
        QByteArray all;
        for (const auto& piece : session["input"])
            all += QByteArray::fromBase64(QByteArray::fromStdString(piece.get<std::string>()));
        return all;
    }
    void typeLine(const QString& line) {
        control::TerminalView* v = view();
        ASSERT_TRUE(v);
        QTest::keyClicks(v, line);
        QTest::keyClick(v, Qt::Key_Return);
        settle();
    }
    void openPressLine() {
        openServer(kBigServer);
        scrollTo(QStringLiteral("server-channel-list"), QStringLiteral("ch:239"));
        ASSERT_TRUE(waitShown(QStringLiteral("channel-row:239")));
        tap(QStringLiteral("channel-row:239"));
        ASSERT_TRUE(waitShown(QStringLiteral("control-screen:239")));
    }
};

}  // namespace

TEST_F(MachineTerminalJourney, AnnaWorksInThisComputersRealShellExitsAndOpensItAgain) {
    signIn(kAnna);
    openPressLine();
    ASSERT_TRUE(waitShown(QStringLiteral("control-tab-terminal")));
    tap(QStringLiteral("control-tab-terminal"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-term-intro")));
    // Only This computer is lent to Press line.
    ASSERT_TRUE(waitText(QStringLiteral("control-term-pick-name"), QStringLiteral("This computer")));
    saveReview(QStringLiteral("intro"));
    const QString runsAs = textOf(QStringLiteral("control-term-account"));
    tap(QStringLiteral("control-term-open"));
    if (!openedARealShell())
        GTEST_SKIP() << "this machine's backend gives no real shell (no working bubblewrap)";
    // bash's own prompt: a real shell, not the scripted one.
    ASSERT_TRUE(waitPrompt());
    ASSERT_TRUE(waitText(QStringLiteral("control-term-machine-name"), QStringLiteral("This computer")));
    view()->setFocus();

    // The picker named the account the shell really runs as.
    typeLine(QStringLiteral("whoami"));
    const auto account = [&] {
        control::TerminalView* v = view();
        for (int r = 0; v && v->model() && r + 1 < v->model()->rows(); ++r)
            if (v->model()->screenLine(r).text().trimmed().endsWith(QStringLiteral("$ whoami")) ||
                v->model()->screenLine(r).text().trimmed().endsWith(QStringLiteral("# whoami")))
                return v->model()->screenLine(r + 1).text().trimmed();
        return QString();
    };
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            return !account().isEmpty() && atPrompt();
        },
        std::chrono::seconds(20)));
    EXPECT_EQ(runsAs, QStringLiteral("Runs as %1").arg(account()));

    typeLine(QStringLiteral("echo $((6*7))"));
    ASSERT_TRUE(waitScreen(QStringLiteral("42"), true));
    typeLine(QStringLiteral(
        R"(for i in 0 1 2 3 4 5 6 7; do printf "\e[3${i}m colour$i \e[9${i}m bright$i \e[4${i}m  \e[0m\n"; done)"));
    ASSERT_TRUE(waitScreen(QStringLiteral("bright7")));
    saveReview(QStringLiteral("colours-dark"));

    // The shell's own size, then a wider window: the shell learns the new size.
    typeLine(QStringLiteral("stty size"));
    const auto sizeWords = [&] {
        return QStringLiteral("%1 %2").arg(view()->model()->rows()).arg(view()->model()->cols());
    };
    ASSERT_TRUE(waitScreen(sizeWords(), true));
    const int colsBefore = lastSession()["cols"].get<int>();
    window()->resize(window()->width() + 240, window()->height());
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            return lastSession()["cols"].get<int>() > colsBefore;
        },
        std::chrono::seconds(20)))
        << colsBefore << " " << view()->model()->cols() << " " << window()->width();
    EXPECT_EQ(lastSession()["cols"].get<int>(), view()->model()->cols());
    typeLine(QStringLiteral("clear; stty size"));
    ASSERT_TRUE(waitScreen(sizeWords(), true));
    ASSERT_TRUE(waitPrompt());

    // A paste that carries the end of bracketed paste arrives as one paste, the marker taken out.
    QGuiApplication::clipboard()->setText(QStringLiteral("echo pasted\x1b[201~done\n"));
    QTest::keyClick(view(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(view(), Qt::Key_Return);
    ASSERT_TRUE(waitScreen(QStringLiteral("pasteddone"), true));
    const QByteArray typed = inputOf(lastSession());
    EXPECT_TRUE(typed.contains("\x1b[200~echo pasteddone\r\x1b[201~")) << typed.toStdString();
    EXPECT_EQ(typed.count("\x1b[201~"), 1);

    // The shell exits with a code: the end strip says so and Again opens a new one.
    typeLine(QStringLiteral("exit 3"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-term-end")));
    EXPECT_TRUE(textOf(QStringLiteral("control-term-end-words")).contains(QStringLiteral("3")));
    saveReview(QStringLiteral("end-exit"));
    const std::string ended = lastSession()["sessionId"].get<std::string>();
    tap(QStringLiteral("control-term-again"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-term-end")));
    ASSERT_TRUE(waitPrompt());
    EXPECT_NE(lastSession()["sessionId"].get<std::string>(), ended);

    // Closing it from the header ends it with the neutral strip.
    tap(QStringLiteral("control-term-close"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-term-end")));
    saveReview(QStringLiteral("end-closed"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return lastSession()["closed"].get<bool>();
    }));
}

TEST_F(MachineTerminalJourney, AMachinePageOpensItsTerminalInTheChannelItIsLentTo) {
    signIn(kAnna);
    openServer(kBigServer);
    tap(QStringLiteral("server-header-title"));
    tapMenu(QStringLiteral("server-menu:machines"));
    ASSERT_TRUE(waitShown(QStringLiteral("machine-row:agent-this")));
    tap(QStringLiteral("machine-row:agent-this"));
    ASSERT_TRUE(waitShown(QStringLiteral("machine-page:agent-this")));
    ASSERT_TRUE(waitShown(QStringLiteral("machine-terminal")));
    tap(QStringLiteral("machine-terminal"));
    // The settings close, Press line shows its terminal tab with This computer chosen.
    ASSERT_TRUE(waitGone(QStringLiteral("machine-page:agent-this")));
    ASSERT_TRUE(waitShown(QStringLiteral("control-screen:239")));
    ASSERT_TRUE(waitShown(QStringLiteral("control-term-intro")));
    EXPECT_TRUE(waitText(QStringLiteral("control-term-pick-name"), QStringLiteral("This computer")));
}

TEST_F(MachineTerminalJourney, ThePickerOpensTheMachinePageOfTheLiveShellInTheServerSettings) {
    signIn(kAnna);
    openPressLine();
    ASSERT_TRUE(waitShown(QStringLiteral("control-tab-terminal")));
    tap(QStringLiteral("control-tab-terminal"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-term-open")));
    tap(QStringLiteral("control-term-open"));
    if (!openedARealShell())
        GTEST_SKIP() << "this machine's backend gives no real shell (no working bubblewrap)";
    ASSERT_TRUE(waitPrompt());
    const std::string live = lastSession()["sessionId"].get<std::string>();

    // The lead's picker: the machine page first, the machines locked while the shell is live.
    ASSERT_TRUE(waitShown(QStringLiteral("control-term-machine")));
    tap(QStringLiteral("control-term-machine"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-term-machine-page")));
    EXPECT_TRUE(waitShown(QStringLiteral("control-term-machine:agent-this")));
    EXPECT_TRUE(waitShown(QStringLiteral("control-term-all-machines")));
    saveReview(QStringLiteral("picker"));
    tapMenu(QStringLiteral("control-term-machine-page"));

    // The server settings open on This computer's page; its terminal button comes back to the live shell.
    ASSERT_TRUE(waitShown(QStringLiteral("machine-page:agent-this")));
    ASSERT_TRUE(waitShown(QStringLiteral("machine-terminal")));
    tap(QStringLiteral("machine-terminal"));
    ASSERT_TRUE(waitGone(QStringLiteral("machine-page:agent-this")));
    ASSERT_TRUE(waitShown(QStringLiteral("control-screen:239")));
    ASSERT_TRUE(waitPrompt());
    EXPECT_EQ(lastSession()["sessionId"].get<std::string>(), live);
    EXPECT_FALSE(lastSession()["closed"].get<bool>());
    // The keyboard is the shell's again: what is typed into the window reaches it.
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return QApplication::focusWidget() == view();
    })) << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("echo back-$((40+2))"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitScreen(QStringLiteral("back-42"), true));
}
