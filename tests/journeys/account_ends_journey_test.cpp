// Anna's work ends while the backend holds its answer: Boris and Anna are both signed in, Anna starts a flow
// on "Press line" (a console line, a scenario run, a pin), the backend runs the operation but keeps its
// acknowledgement, and Anna's work ends: she switches to Boris, signs out from the settings, or logs her
// account out from its row in the accounts list. Then the answer goes out. Boris's screen shows no toast or
// dialog of Anna's, what Boris keeps (his console's recalled lines, his pins) is as before, and Boris does
// the same flow to its end.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QSet>
#include <QTest>
#include <functional>

#include "features/control/screens/control_screen.h"
#include "journey_fixture.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/virtual_list.h"

using namespace talemo;
using namespace talemo::test;

namespace {

// How Anna's work ends.
enum class Ending { switchToBoris, signOut, logOutFromTheList };

class AccountEndsJourney;

// One flow: the operation whose answer is held, the steps that start it, what Boris's screen shows of what
// he keeps, and the flow done by Boris to its end.
struct HeldFlow {
    const char* name;
    Ending ending;
    const char* operation;
    std::function<void(AccountEndsJourney&)> start;
    std::function<QStringList(AccountEndsJourney&)> kept;
    std::function<void(AccountEndsJourney&)> finish;
};

class AccountEndsJourney : public JourneyTest, public ::testing::WithParamInterface<HeldFlow> {
public:
    static constexpr auto kHold = "account-ends";
    using JourneyTest::settle;
    using JourneyTest::tap;
    using JourneyTest::waitShown;

    void openPressLine() {
        if (!shown(QStringLiteral("server-sidebar")) || !shown(QStringLiteral("channel-row:239"))) {
            openServer(kBigServer);
            scrollTo(QStringLiteral("server-channel-list"), QStringLiteral("ch:239"));
            ASSERT_TRUE(waitShown(QStringLiteral("channel-row:239")));
        }
        tap(QStringLiteral("channel-row:239"));
        ASSERT_TRUE(waitShown(QStringLiteral("control-screen:239")));
    }
    QPlainTextEdit* consoleInput() {
        EXPECT_TRUE(waitShown(QStringLiteral("control-console-input")));
        return findAs<QPlainTextEdit>(QStringLiteral("control-console-input"));
    }
    // The ids of the console's lines that show an answer time.
    QSet<QString> answeredLines() {
        QSet<QString> out;
        auto* console = findAs<control::ControlConsole>(QStringLiteral("control-console"));
        if (!console) return out;
        for (const QString& key : console->list()->visibleKeys())
            if (ui::ListItem* item = console->list()->visibleItem(key))
                for (const auto& part : item->parts())
                    if (part.key.startsWith(u"control-feed-ms:") && !part.text.isEmpty())
                        out.insert(part.key.mid(16));
        return out;
    }
    // Sends "status" from the console and waits for its answer.
    void sendStatusAndReadTheAnswer() {
        QPlainTextEdit* field = consoleInput();
        ASSERT_TRUE(field);
        tap(QStringLiteral("control-console-input"));
        const QSet<QString> before = answeredLines();
        QTest::keyClicks(field, "status");
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(spinUntil(
            [&] {
                settle();
                for (const QString& id : answeredLines())
                    if (!before.contains(id) &&
                        textOf(QStringLiteral("control-feed-line:") + id).contains(QStringLiteral("status")))
                        return true;
                return false;
            },
            std::chrono::seconds(20)));
    }
    // The pins on the rail.
    QStringList railPins() {
        settle();
        QStringList pins = shownKeys(QStringLiteral("rail-pin:"));
        pins.sort();
        return pins;
    }
    void pinFromTheMenu(const QString& scenarioId) {
        ASSERT_TRUE(waitShown(QStringLiteral("control-button:") + scenarioId));
        rightClick(QStringLiteral("control-button:") + scenarioId);
        tapMenu(QStringLiteral("control-button-menu:pin"));
    }

    // Toasts, menus and dialogs on screen: a toast by its key and text, a layer by its route name.
    QStringList overlays() {
        settle();
        QStringList out;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) continue;
            for (QWidget* w : top->findChildren<QWidget*>()) {
                if (!w->isVisible()) continue;
                const QString key = w->objectName();
                if (auto* layer = qobject_cast<ui::Layer*>(w))
                    out << QStringLiteral("layer ") + layer->name() + QStringLiteral(" \"") + textIn(w) +
                               QStringLiteral("\"");
                else if (key.startsWith(QStringLiteral("status-toast-")) &&
                         key != QStringLiteral("status-toast-host"))
                    out << key + QStringLiteral(" \"") + textIn(w) + QStringLiteral("\"");
            }
        }
        return out;
    }

    void addAnna() {
        tap(QStringLiteral("user-panel-profile"));
        tap(QStringLiteral("accounts-add"));
        signIn(kAnna);
    }
    void endAnnasWork(Ending ending) {
        const QString annaRow = QStringLiteral("accounts-row:") + QString::fromLatin1(kAnna.userId);
        const QString borisRow = QStringLiteral("accounts-row:") + QString::fromLatin1(kBoris.userId);
        switch (ending) {
            case Ending::switchToBoris:
                tap(QStringLiteral("user-panel-profile"));
                ASSERT_TRUE(waitShown(borisRow));
                tap(borisRow);
                if (spinUntil([&] { return shown(QStringLiteral("accounts-switch-confirm-go")); },
                              std::chrono::milliseconds(500)))
                    tap(QStringLiteral("accounts-switch-confirm-go"));
                break;
            case Ending::signOut:
                tap(QStringLiteral("open-settings"));
                ASSERT_TRUE(waitShown(QStringLiteral("settings-nav:logout")));
                tap(QStringLiteral("settings-nav:logout"));
                break;
            case Ending::logOutFromTheList:
                tap(QStringLiteral("user-panel-profile"));
                ASSERT_TRUE(waitShown(annaRow));
                rightClick(annaRow);
                tapMenu(QStringLiteral("accounts-menu:logout"));
                break;
        }
        ASSERT_TRUE(waitText(QStringLiteral("user-panel-name"), QString::fromLatin1(kBoris.username)));
        ASSERT_TRUE(waitShown(QStringLiteral("server-rail")));
    }
};

const HeldFlow kFlows[] = {
    {"ConsoleSend", Ending::switchToBoris, "control:console:send",
     [](AccountEndsJourney& j) {
         j.openPressLine();
         QPlainTextEdit* field = j.consoleInput();
         ASSERT_TRUE(field);
         j.tap(QStringLiteral("control-console-input"));
         QTest::keyClicks(field, "status");
         QTest::keyClick(field, Qt::Key_Return);
     },
     // The line Boris's console recalls.
     [](AccountEndsJourney& j) -> QStringList {
         j.openPressLine();
         QPlainTextEdit* field = j.consoleInput();
         if (!field) return {QStringLiteral("no console")};
         j.tap(QStringLiteral("control-console-input"));
         QTest::keyClick(field, Qt::Key_Up);
         j.settle();
         const QString recalled = field->toPlainText();
         field->clear();
         return {recalled};
     },
     [](AccountEndsJourney& j) { j.sendStatusAndReadTheAnswer(); }},
    {"ScenarioRun", Ending::logOutFromTheList, "control:scenario:run",
     [](AccountEndsJourney& j) {
         j.openPressLine();
         ASSERT_TRUE(j.waitShown(QStringLiteral("control-button:239-sc-fetch")));
         j.tap(QStringLiteral("control-button:239-sc-fetch"));
     },
     [](AccountEndsJourney& j) { return j.railPins(); },
     // The fetch fails at its request: Boris's toast tells him.
     [](AccountEndsJourney& j) {
         j.openPressLine();
         ASSERT_TRUE(j.waitShown(QStringLiteral("control-button:239-sc-fetch")));
         j.tap(QStringLiteral("control-button:239-sc-fetch"));
         EXPECT_TRUE(j.waitShown(QStringLiteral("status-toast-action"), std::chrono::seconds(30)));
     }},
    {"PinSave", Ending::signOut, "control:pins:set",
     [](AccountEndsJourney& j) {
         j.openPressLine();
         j.pinFromTheMenu(QStringLiteral("239-sc-fetch"));
     },
     [](AccountEndsJourney& j) { return j.railPins(); },
     [](AccountEndsJourney& j) {
         j.openPressLine();
         j.pinFromTheMenu(QStringLiteral("239-sc-fetch"));
         EXPECT_TRUE(j.waitShown(QStringLiteral("rail-pin:239-sc-fetch")));
     }},
};

}  // namespace

TEST_P(AccountEndsJourney, TheHeldAnswerComesAfterAnnasWorkEnded) {
    const HeldFlow& flow = GetParam();
    signIn(kBoris);
    const QStringList keptBefore = flow.kept(*this);
    addAnna();
    DevServer::OpScript hold;
    hold.hold = QString::fromLatin1(kHold);
    backend().scriptOperation(QString::fromLatin1(flow.operation), hold);

    flow.start(*this);
    ASSERT_TRUE(spinUntil([&] { return backend().heldCount(QString::fromLatin1(kHold)) == 1; }, kShowWait));
    endAnnasWork(flow.ending);
    EXPECT_EQ(backend().release(QString::fromLatin1(kHold)), 1);
    spinFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(overlays().isEmpty()) << overlays().join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(textOf(QStringLiteral("user-panel-name")), QString::fromLatin1(kBoris.username));
    EXPECT_EQ(flow.kept(*this), keptBefore);

    flow.finish(*this);
}

INSTANTIATE_TEST_SUITE_P(AccountEnds, AccountEndsJourney, ::testing::ValuesIn(kFlows),
                         [](const ::testing::TestParamInfo<HeldFlow>& info) {
                             return std::string(info.param.name);
                         });
