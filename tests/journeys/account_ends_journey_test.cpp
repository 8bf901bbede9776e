// Anna's work ends while the backend holds its answer: Boris and Anna are both signed in, Anna starts a flow
// (a console line, a scenario run or stop, a pin, a folder, a block's deletion, a card's button, a workshop
// install, a terminal, a machine's pairing), the backend runs the operation but keeps its acknowledgement,
// and Anna's work ends: she switches to Boris, signs out from the settings, or logs her account out from its
// row in the accounts list. Then the answer goes out. Boris's screen shows no toast or layer of Anna's, what
// Boris keeps (his console's recalled line, his pins, the replies under his cards) is as before, and the
// flow still goes to its end: Boris's, or Anna's again where only she may do it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QSet>
#include <QTest>
#include <functional>
#include <iostream>
#include <random>

#include "console_steps.h"
#include "features/control/screens/control_screen.h"
#include "journey_fixture.h"
#include "log_capture.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/form_controls.h"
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
    using JourneyTest::findAs;
    using JourneyTest::settle;
    using JourneyTest::tap;
    using JourneyTest::waitGone;
    using JourneyTest::waitShown;

    // Each flow on a backend of its own: what Boris keeps starts as the demo world has it.
    bool backendKeepsState() const override { return true; }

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
        return answeredConsoleLines(findAs<control::ControlConsole>(QStringLiteral("control-console")));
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

    // The replies shown under the cards of #server-status.
    QStringList cardReplies() {
        openServerStatus();
        settle();
        QStringList keys;
        for (QWidget* w : window()->findChildren<QWidget*>())
            if (w->objectName().startsWith(QStringLiteral("control-card-reply-select:")) && w->isVisible())
                keys << w->objectName();
        keys.sort();
        return keys;
    }
    void openServerStatus() {
        window()->resize(1400, 1000);
        if (!shown(QStringLiteral("server-sidebar")) || !shown(QStringLiteral("channel-row:253"))) {
            openServer(kBigServer);
            scrollTo(QStringLiteral("server-channel-list"), QStringLiteral("ch:253"));
        }
        tap(QStringLiteral("channel-row:253"));
        ASSERT_TRUE(waitShown(QStringLiteral("message-list")));
        // The card's message in view once the cards came.
        ASSERT_TRUE(spinUntil([&] {
            settle();
            const auto list = backend().query(QStringLiteral("/control/cards/list"));
            for (const auto& card : list["cards"])
                if (card["id"] == "card-players")
                    scrollTo(QStringLiteral("message-scroll"),
                             QString::fromStdString(card["messageId"].get<std::string>()));
            return shown(QStringLiteral("control-card-button:card-players:greet"));
        }));
    }
    // The cards of Press line in its settings.
    void openCardsOfPressLine() {
        window()->resize(1500, 1000);
        openPressLine();
        tap(QStringLiteral("control-settings"));
        ASSERT_TRUE(waitShown(QStringLiteral("control-settings-screen")));
        tap(QStringLiteral("control-settings-tab:cards"));
        ASSERT_TRUE(waitShown(QStringLiteral("control-cards:239")));
        ASSERT_TRUE(waitShown(QStringLiteral("control-cards-toggle:card-players")));
    }
    // Whether the server has the "Players" card switched on.
    bool playersCardOn() {
        const auto list = backend().query(QStringLiteral("/control/cards/list"));
        for (const auto& card : list["cards"])
            if (card["id"] == "card-players") return card.value("enabled", false);
        return false;
    }
    void openTerminalTab() {
        openPressLine();
        ASSERT_TRUE(waitShown(QStringLiteral("control-tab-terminal")));
        tap(QStringLiteral("control-tab-terminal"));
        ASSERT_TRUE(waitShown(QStringLiteral("control-term-open")));
    }
    int terminalSessions() {
        return static_cast<int>(backend().query(QStringLiteral("/term/sessions"))["sessions"].size());
    }
    void openMachines() {
        openServer(kBigServer);
        tap(QStringLiteral("server-header-title"));
        tapMenu(QStringLiteral("server-menu:machines"));
        ASSERT_TRUE(waitShown(QStringLiteral("machines-pair")));
    }
    void runKick() {
        openPressLine();
        ASSERT_TRUE(waitShown(QStringLiteral("control-button:239-sc-kick")));
        tap(QStringLiteral("control-button:239-sc-kick"));
        ASSERT_TRUE(waitShown(QStringLiteral("control-run-input:player")));
        type(QStringLiteral("control-run-input:player"), QStringLiteral("Mira"), true);
        tap(QStringLiteral("control-run-go"));
        ASSERT_TRUE(waitShown(QStringLiteral("control-button-stop:239-sc-kick")));
    }
    void stopKick() {
        tap(QStringLiteral("control-button-stop:239-sc-kick"));
        ASSERT_TRUE(waitShown(QStringLiteral("control-confirm-go")));
        tap(QStringLiteral("control-confirm-go"));
    }
    // From a pin's menu on the rail into Anna's "Daily" folder.
    void pinIntoDaily(const QString& scenarioId) {
        ASSERT_TRUE(waitShown(QStringLiteral("rail-pin:") + scenarioId));
        rightClick(QStringLiteral("rail-pin:") + scenarioId);
        tapMenu(QStringLiteral("rail-pin-menu:folder"));
        tapMenu(QStringLiteral("pin-folder-choice:pf-daily"));
    }
    void sidebarShows(const QString& key) {
        ASSERT_TRUE(spinUntil([&] {
            settle();
            if (auto* list = findAs<ui::VirtualList>(QStringLiteral("server-channel-list")))
                list->ensureVisible(key);
            return shown(key);
        })) << key.toStdString();
    }
    // A control of the big server put into a new block "eu", and the block deleted from its menu in the
    // sidebar, confirmed.
    void deleteABlockOf(const QString& channelId) {
        openServer(kBigServer);
        sidebarShows(QStringLiteral("ch:") + channelId);
        rightClick(QStringLiteral("ch:") + channelId);
        tapMenu(QStringLiteral("control-menu-block"));
        tap(QStringLiteral("control-block-choice-new"));
        type(QStringLiteral("control-block-new-name"), QStringLiteral("eu"));
        tap(QStringLiteral("control-block-save"));
        sidebarShows(QStringLiteral("control-block:eu"));
        rightClick(QStringLiteral("control-block:eu"));
        tapMenu(QStringLiteral("control-block-menu-delete"));
        ASSERT_TRUE(waitShown(QStringLiteral("control-block-delete-ok")));
        tap(QStringLiteral("control-block-delete-ok"));
    }
    void pressInView(const QString& key) {
        ASSERT_TRUE(spinUntil([&] {
            if (!find(key)) return false;
            scrollIntoView(key);
            return shown(key);
        })) << key.toStdString();
        tap(key);
    }
    void pickFirstOption(const QString& key) {
        ASSERT_TRUE(waitShown(key));
        auto* select = findAs<ui::AppSelectField>(key);
        ASSERT_TRUE(select) << key.toStdString();
        QTest::mouseClick(select->button(), Qt::LeftButton, {}, select->button()->rect().center());
        settle();
        tapMenu(QStringLiteral("select-option:1"));
    }
    // "Whitelist sync" from the workshop of Press line's scenarios: its relay slot takes the lab relay, its
    // report channel the first text channel, and it installs.
    void installWhitelistSync() {
        openPressLine();
        tap(QStringLiteral("control-tab-scenarios"));
        pressInView(QStringLiteral("control-scenarios-workshop"));
        ASSERT_TRUE(waitShown(QStringLiteral("control-workshop")));
        pressInView(QStringLiteral("control-workshop-for-clear"));
        type(QStringLiteral("control-workshop-search"), QStringLiteral("Whitelist"));
        pressInView(QStringLiteral("control-workshop-card:wi-3"));
        pressInView(QStringLiteral("control-workshop-install"));
        ASSERT_TRUE(waitShown(QStringLiteral("control-workshop-install-dialog")));
        pickFirstOption(QStringLiteral("control-workshop-install-slot:relay"));
        ASSERT_TRUE(waitText(QStringLiteral("control-workshop-install-why"), QStringLiteral("report")));
        pickFirstOption(QStringLiteral("control-workshop-install-setting:pull:report"));
        ASSERT_TRUE(waitGone(QStringLiteral("control-workshop-install-why")));
        pressInView(QStringLiteral("control-workshop-install-go"));
    }
    // A switch from an account's row of the open accounts list, confirmed when the list asks.
    void switchFromTheRow(const QString& row) {
        tap(row);
        if (spinUntil([&] { return shown(QStringLiteral("accounts-switch-confirm-go")); },
                      std::chrono::milliseconds(300)))
            tap(QStringLiteral("accounts-switch-confirm-go"));
    }
    // Anna's account on screen again: switched back to when it is still stored, else signed in anew.
    void annaAgain() {
        const QString annaRow = QStringLiteral("accounts-row:") + QString::fromLatin1(kAnna.userId);
        tap(QStringLiteral("user-panel-profile"));
        if (spinUntil([&] { return shown(annaRow); }, std::chrono::milliseconds(1500))) {
            switchFromTheRow(annaRow);
            ASSERT_TRUE(waitText(QStringLiteral("user-panel-name"), QString::fromLatin1(kAnna.username)));
        } else {
            tap(QStringLiteral("accounts-add"));
            signIn(kAnna);
        }
    }

    // Toasts, menus and dialogs on screen (not the places that show toasts): a toast by its key and text, a
    // layer by its route name.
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
                else if (key.contains(QStringLiteral("toast")) && !key.endsWith(QStringLiteral("-host")) &&
                         !key.endsWith(QStringLiteral("-toaster")))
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
                switchFromTheRow(borisRow);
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
    {"CardPress", Ending::switchToBoris, "control:card:press",
     [](AccountEndsJourney& j) {
         j.openServerStatus();
         j.tap(QStringLiteral("control-card-button:card-players:greet"));
     },
     [](AccountEndsJourney& j) { return j.cardReplies(); },
     // Boris's press answers under the card.
     [](AccountEndsJourney& j) {
         const QStringList before = j.cardReplies();
         j.tap(QStringLiteral("control-card-button:card-players:greet"));
         EXPECT_TRUE(
             spinUntil([&] { return j.cardReplies().size() > before.size(); }, std::chrono::seconds(20)));
     }},
    {"CardSwitch", Ending::switchToBoris, "control:card:enable",
     [](AccountEndsJourney& j) {
         j.openCardsOfPressLine();
         j.tap(QStringLiteral("control-cards-toggle:card-players"));
     },
     [](AccountEndsJourney& j) { return j.railPins(); },
     // The server switched the card off; Anna, back on her account, sees it so and switches it on again.
     [](AccountEndsJourney& j) {
         EXPECT_FALSE(j.playersCardOn());
         j.annaAgain();
         j.openCardsOfPressLine();
         auto* toggle = j.findAs<ui::ClassicSwitch>(QStringLiteral("control-cards-toggle:card-players"));
         ASSERT_TRUE(toggle);
         EXPECT_FALSE(toggle->value());
         j.tap(QStringLiteral("control-cards-toggle:card-players"));
         EXPECT_TRUE(spinUntil([&] { return j.playersCardOn(); }, std::chrono::seconds(20)));
     }},
    {"TerminalOpen", Ending::signOut, "control:term:open",
     [](AccountEndsJourney& j) {
         j.openTerminalTab();
         j.tap(QStringLiteral("control-term-open"));
     },
     [](AccountEndsJourney& j) { return j.railPins(); },
     // Anna, signed in again, opens the terminal: a new session.
     [](AccountEndsJourney& j) {
         j.annaAgain();
         const int before = j.terminalSessions();
         j.openTerminalTab();
         j.tap(QStringLiteral("control-term-open"));
         EXPECT_TRUE(spinUntil([&] { return j.terminalSessions() > before; }, std::chrono::seconds(20)));
     }},
    {"MachinePairing", Ending::logOutFromTheList, "control:machine:code",
     [](AccountEndsJourney& j) {
         j.openMachines();
         j.tap(QStringLiteral("machines-pair"));
     },
     [](AccountEndsJourney& j) { return j.railPins(); },
     // Only Anna manages the machines: signed in again, she gets the pairing line.
     [](AccountEndsJourney& j) {
         j.annaAgain();
         j.openMachines();
         j.tap(QStringLiteral("machines-pair"));
         EXPECT_TRUE(j.waitShown(QStringLiteral("machine-line-copy")));
     }},
    {"ScenarioStop", Ending::switchToBoris, "control:run:stop",
     [](AccountEndsJourney& j) {
         j.runKick();
         j.stopKick();
     },
     [](AccountEndsJourney& j) { return j.railPins(); },
     // Boris runs "kick" and stops it: the stop button goes.
     [](AccountEndsJourney& j) {
         j.runKick();
         j.stopKick();
         EXPECT_TRUE(j.waitGone(QStringLiteral("control-button-stop:239-sc-kick")));
     }},
    {"FolderSave", Ending::logOutFromTheList, "control:pins:set",
     [](AccountEndsJourney& j) { j.pinIntoDaily(QStringLiteral("239-sc-kick")); },
     [](AccountEndsJourney& j) { return j.railPins(); },
     // Anna, signed in again, puts another pin into her folder: it leaves the rail's top level.
     [](AccountEndsJourney& j) {
         j.annaAgain();
         j.pinIntoDaily(QStringLiteral("250-sc-health"));
         EXPECT_TRUE(j.waitGone(QStringLiteral("rail-pin:250-sc-health")));
     }},
    {"BlockDelete", Ending::signOut, "channel:delete",
     [](AccountEndsJourney& j) { j.deleteABlockOf(QStringLiteral("251")); },
     [](AccountEndsJourney& j) { return j.railPins(); },
     // Anna, signed in again, deletes a block of another control: it goes from the sidebar.
     [](AccountEndsJourney& j) {
         j.annaAgain();
         j.deleteABlockOf(QStringLiteral("252"));
         EXPECT_TRUE(j.waitGone(QStringLiteral("control-block:eu")));
     }},
    {"WorkshopInstall", Ending::switchToBoris, "workshop:install",
     [](AccountEndsJourney& j) { j.installWhitelistSync(); },
     [](AccountEndsJourney& j) { return j.railPins(); },
     // Anna, back on her account, installs it (again): its toast tells her.
     [](AccountEndsJourney& j) {
         j.annaAgain();
         j.installWhitelistSync();
         EXPECT_TRUE(j.waitShown(QStringLiteral("control-workshop-installed-toast")));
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
    ASSERT_TRUE(spinUntil([&] { return backend().heldCount(QString::fromLatin1(kHold)) == 1; },
                          std::chrono::seconds(20)));
    endAnnasWork(flow.ending);
    const LogCapture log;
    EXPECT_EQ(backend().release(QString::fromLatin1(kHold)), 1);
    spinFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(overlays().isEmpty()) << overlays().join(QStringLiteral(", ")).toStdString();
    // Anna's work that ended with her account fails nowhere once its answer comes.
    EXPECT_FALSE(log.contains(QStringLiteral("Uncaught async error")))
        << log.matching(QStringLiteral("Uncaught")).join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("container used after dispose")));
    EXPECT_EQ(textOf(QStringLiteral("user-panel-name")), QString::fromLatin1(kBoris.username));
    EXPECT_EQ(flow.kept(*this), keptBefore);

    flow.finish(*this);
}

INSTANTIATE_TEST_SUITE_P(AccountEnds, AccountEndsJourney, ::testing::ValuesIn(kFlows),
                         [](const ::testing::TestParamInfo<HeldFlow>& info) {
                             return std::string(info.param.name);
                         });

namespace {

// Boris and Anna both signed in; the user keeps working (opens #general and sends there, sends a console
// line on Press line, opens the settings and leaves them) while the accounts switch at random moments,
// mostly before the work's answers came. The seed is printed; TALEMO_JOURNEY_SEED gives it again.
class AccountSwitchesAtRandom : public AccountEndsJourney {
protected:
    static constexpr int kSwitches = 200;

    QString other() const {
        return textOf(QStringLiteral("user-panel-name")) == QString::fromLatin1(kAnna.username)
                   ? QString::fromLatin1(kBoris.userId)
                   : QString::fromLatin1(kAnna.userId);
    }
    void switchToTheOther() {
        const bool toBoris = other() == QString::fromLatin1(kBoris.userId);
        const QString row = QStringLiteral("accounts-row:") + other();
        tap(QStringLiteral("user-panel-profile"));
        switchFromTheRow(row);
        ASSERT_TRUE(waitText(QStringLiteral("user-panel-name"),
                             QString::fromLatin1(toBoris ? kBoris.username : kAnna.username)));
        ASSERT_TRUE(waitShown(QStringLiteral("server-rail")));
    }
    void openGeneral() {
        if (!shown(QStringLiteral("channel-row:233"))) openServer(kBigServer);
        tap(QStringLiteral("channel-row:233"));
    }
    void sendInGeneral(int n) {
        openGeneral();
        if (!waitShown(QStringLiteral("composer-input"))) return;
        QWidget* field = find(QStringLiteral("composer-input"));
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("still working %1").arg(n));
        QTest::keyClick(field, Qt::Key_Return);
    }
    void sendOnTheConsole() {
        openPressLine();
        QPlainTextEdit* field = consoleInput();
        if (!field) return;
        tap(QStringLiteral("control-console-input"));
        QTest::keyClicks(field, "status");
        QTest::keyClick(field, Qt::Key_Return);
    }
    void visitTheSettings() {
        tap(QStringLiteral("open-settings"));
        ASSERT_TRUE(waitShown(QStringLiteral("settings-route")));
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window();
        QTest::keyClick(target, Qt::Key_Escape);
        ASSERT_TRUE(waitGone(QStringLiteral("settings-route")));
    }
};

}  // namespace

TEST_F(AccountSwitchesAtRandom, TheUserKeepsWorkingWhileTheAccountsSwitch) {
    const QByteArray given = qgetenv("TALEMO_JOURNEY_SEED");
    const std::uint32_t seed = given.isEmpty() ? std::random_device{}() : given.toUInt();
    std::cout << "account switches at random: TALEMO_JOURNEY_SEED=" << seed << std::endl;
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 random(seed);
    const auto below = [&](int n) { return static_cast<int>(random() % static_cast<std::uint32_t>(n)); };

    signIn(kBoris);
    addAnna();
    for (int i = 0; i < kSwitches; ++i) {
        switch (below(4)) {
            case 0:
                openGeneral();
                break;
            case 1:
                sendInGeneral(i);
                break;
            case 2:
                sendOnTheConsole();
                break;
            default:
                visitTheSettings();
                break;
        }
        // The switch comes at once or a moment later, while the work's answers are on their way.
        spinFor(std::chrono::milliseconds(below(4) * 40));
        switchToTheOther();
        if (HasFatalFailure()) {
            ADD_FAILURE() << "switch " << i << " of seed " << seed;
            return;
        }
    }
    settle();
    // The client still works: a console line goes and its answer comes.
    openPressLine();
    sendStatusAndReadTheAnswer();
}
