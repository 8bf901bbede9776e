// The remote terminal: Anna opens Press line's terminal tab on This computer, works in its demo shell
// (arithmetic in echo, a resize, a paste that tries to end bracketed paste early), exits with a code and
// opens it again; from This computer's page in the server settings the terminal opens in Press line.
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
    bool waitScreen(const QString& text) {
        const bool ok = spinUntil(
            [&] {
                settle();
                return screenHas(text);
            },
            std::chrono::seconds(20));
        if (!ok) {
            control::TerminalView* v = view();
            QStringList rows;
            if (v && v->model())
                for (int r = 0; r < std::min(5, v->model()->rows()); ++r)
                    rows << v->model()->screenLine(r).text();
            ADD_FAILURE() << "no \"" << text.toStdString() << "\" on the screen; view "
                          << (v ? "shown" : "absent")
                          << ", rows: " << rows.join(QStringLiteral(" | ")).toStdString() << ", end strip: "
                          << textOf(QStringLiteral("control-term-end-words")).toStdString();
        }
        return ok;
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

TEST_F(MachineTerminalJourney, AnnaWorksInThisComputersShellExitsAndOpensItAgain) {
    signIn(kAnna);
    openPressLine();
    ASSERT_TRUE(waitShown(QStringLiteral("control-tab-terminal")));
    tap(QStringLiteral("control-tab-terminal"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-term-intro")));
    // Only This computer is lent to Press line.
    ASSERT_TRUE(waitText(QStringLiteral("control-term-pick-name"), QStringLiteral("This computer")));
    saveReview(QStringLiteral("intro"));
    tap(QStringLiteral("control-term-open"));
    ASSERT_TRUE(waitScreen(QStringLiteral("A demo shell on This computer")));
    ASSERT_TRUE(waitText(QStringLiteral("control-term-machine-name"), QStringLiteral("This computer")));
    view()->setFocus();

    typeLine(QStringLiteral("echo talemo-$((6*7))"));
    ASSERT_TRUE(waitScreen(QStringLiteral("talemo-42")));
    typeLine(QStringLiteral("colors"));
    ASSERT_TRUE(waitScreen(QStringLiteral("colour15")));
    saveReview(QStringLiteral("colours-dark"));

    // A wider window: the shell learns the new size.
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

    // A paste that carries the end of bracketed paste arrives as one paste, the marker taken out.
    QGuiApplication::clipboard()->setText(QStringLiteral("echo pasted\x1b[201~done\n"));
    QTest::keyClick(view(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitScreen(QStringLiteral("pasteddone")));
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
    ASSERT_TRUE(waitScreen(QStringLiteral("A demo shell on This computer")));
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
