// The console's buttons and the pins on the rail: Anna opens "Press line", finds its buttons in the stored
// order, runs "kick" (it asks for the player, runs with its elapsed time and stop, ends done), sees the
// failing fetch toast once and its output, carries a pill to a new place in the row (the new order goes to
// the server), finds her pin and her "Daily" folder on the rail, pulls a pill out of the console onto the
// rail, pins another from its menu, runs the pinned fetch, whose failure's output opens the editor at the
// failed node, opens the folder, drops a pin on a pin to make a folder and opens it, and after a restart
// the pins, the open folders and the order are there and a pin runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "core/i18n/translator.h"
#include "features/control/control_scenarios/control_buttons.h"
#include "features/control/scenario_editor/scenario_editor_page.h"
#include "journey_fixture.h"
#include "shared/widgets/kit/text.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class ControlPinsJourney : public JourneyTest {
protected:
    bool backendKeepsState() const override { return true; }
    void openPressLine() {
        openServer(kBigServer);
        scrollTo(QStringLiteral("server-channel-list"), QStringLiteral("ch:239"));
        ASSERT_TRUE(waitShown(QStringLiteral("channel-row:239")));
        tap(QStringLiteral("channel-row:239"));
        ASSERT_TRUE(waitShown(QStringLiteral("control-screen:239")));
    }
    int shownCount(const QString& key) const {
        int n = 0;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible())
                for (QWidget* w : top->findChildren<QWidget*>(key)) n += w->isVisible() ? 1 : 0;
        return n;
    }
    // Presses on a widget, pulls the pointer by `away` with the press held, then carries it on to a point of
    // another widget (its centre plus `offset`) and lets go: a drag that leaves its row before it turns.
    void dragThrough(const QString& fromKey, QPoint away, const QString& toKey, QPoint offset = {}) {
        ASSERT_TRUE(waitShown(fromKey));
        ASSERT_TRUE(waitShown(toKey));
        QWidget* from = find(fromKey);
        QWidget* to = find(toKey);
        ASSERT_TRUE(from && to && from->window() == to->window());
        QWindow* window = from->window()->windowHandle();
        ASSERT_TRUE(window);
        const QPoint start = from->mapTo(from->window(), from->rect().center());
        const QPoint turn = start + away;
        const QPoint end = to->mapTo(to->window(), to->rect().center()) + offset;
        QTest::mousePress(window, Qt::LeftButton, {}, start);
        const auto walk = [&](QPoint a, QPoint b, int steps) {
            for (int i = 1; i <= steps; ++i) {
                QTest::mouseMove(window, a + (b - a) * i / steps);
                spinFor(std::chrono::milliseconds(20));
            }
        };
        walk(start, turn, 8);
        walk(turn, end, 16);
        QTest::mouseRelease(window, Qt::LeftButton, {}, end);
        settle();
    }
    // Drops one pin on another and waits for the folder the two make to come back saved; its key, or an
    // empty text when none came.
    QString folderOfDrop(const QString& fromKey, const QString& toKey) {
        const QStringList before = shownKeys(QStringLiteral("rail-pin-folder:"));
        dragThrough(fromKey, QPoint(), toKey);
        QString made;
        spinUntil([&] {
            settle();
            for (const QString& key : shownKeys(QStringLiteral("rail-pin-folder:")))
                if (!before.contains(key) && !key.startsWith(QStringLiteral("rail-pin-folder-")) &&
                    !key.startsWith(QStringLiteral("rail-pin-folder:new:")))
                    made = key;
            return !made.isEmpty();
        });
        return made;
    }
    // Whether the pill of that scenario comes to show the mark of that key.
    bool pillShows(const QString& scenarioId, const QString& markKey) {
        return spinUntil(
            [&] {
                settle();
                QWidget* pill = find(QStringLiteral("control-button:") + scenarioId);
                QWidget* mark = pill ? pill->findChild<QWidget*>(markKey) : nullptr;
                return mark && mark->isVisible();
            },
            std::chrono::seconds(30));
    }
    // The shown pills from left to right.
    QStringList pills() {
        settle();
        QList<control::ButtonPill*> all;
        for (QWidget* top : QApplication::topLevelWidgets())
            for (auto* p : top->findChildren<control::ButtonPill*>())
                if (p->isVisible() && p->objectName().startsWith(QStringLiteral("control-button:"))) all << p;
        std::sort(all.begin(), all.end(), [](QWidget* a, QWidget* b) {
            return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
        });
        QStringList out;
        for (auto* p : all) out << p->objectName().mid(15);
        return out;
    }
};

}  // namespace

TEST_F(ControlPinsJourney, AnnaRunsButtonsPinsThemAndFindsThemAfterARestart) {
    withoutNotice();
    signIn(kAnna);
    // Her pins stand on the rail from the start, before any control is opened.
    EXPECT_TRUE(waitShown(QStringLiteral("rail-pin:239-sc-kick")));
    openPressLine();
    ASSERT_TRUE(waitShown(QStringLiteral("control-button:239-sc-kick")));
    const QStringList order = pills();
    ASSERT_GE(order.size(), 5);
    EXPECT_EQ(order.mid(0, 5), (QStringList{"239-sc-kick", "239-sc-backup", "239-sc-restart", "239-sc-inputs",
                                            "239-sc-fetch"}));

    // She carries "kick" past "Backup": the row takes the new order and sends it.
    const auto ordersBefore = backend().query(QStringLiteral("/received?event=control:buttons:order")).size();
    QWidget* backupPill = find(QStringLiteral("control-button:239-sc-backup"));
    ASSERT_TRUE(backupPill);
    drag(QStringLiteral("control-button:239-sc-kick"), QStringLiteral("control-button:239-sc-backup"),
         QPoint(backupPill->width() / 2 - 4, 0));
    nlohmann::ordered_json sentOrder;
    ASSERT_TRUE(spinUntil([&] {
        const auto orders = backend().query(QStringLiteral("/received?event=control:buttons:order"));
        if (orders.size() <= ordersBefore) return false;
        sentOrder = orders.back()["payload"];
        return true;
    }));
    EXPECT_EQ(sentOrder["channelId"], "239");
    const QStringList reordered{"239-sc-backup", "239-sc-kick", "239-sc-restart", "239-sc-inputs",
                                "239-sc-fetch"};
    QStringList sentIds;
    for (const auto& id : sentOrder["scenarioIds"]) sentIds << QString::fromStdString(id.get<std::string>());
    EXPECT_EQ(sentIds.mid(0, 5), reordered);
    ASSERT_TRUE(spinUntil([&] { return pills().mid(0, 5) == reordered; }));

    // "kick" asks for the player, runs with its time and stop, and ends done.
    tap(QStringLiteral("control-button:239-sc-kick"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-run-input:player")));
    type(QStringLiteral("control-run-input:player"), QStringLiteral("Mira"), true);
    tap(QStringLiteral("control-run-go"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-run-form")));
    ASSERT_TRUE(waitShown(QStringLiteral("control-button-stop:239-sc-kick")));
    EXPECT_TRUE(shown(QStringLiteral("control-button-elapsed")));
    ASSERT_TRUE(pillShows(QStringLiteral("239-sc-kick"), QStringLiteral("control-button-outcome:done")));

    // The fetch fails at its request: one toast, and its output names the failure.
    tap(QStringLiteral("control-button:239-sc-fetch"));
    ASSERT_TRUE(pillShows(QStringLiteral("239-sc-fetch"), QStringLiteral("control-button-outcome:failed")));
    rightClick(QStringLiteral("control-button:239-sc-fetch"));
    tapMenu(QStringLiteral("control-button-menu:output"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-run-output-status")));
    EXPECT_TRUE(waitText(QStringLiteral("control-run-output-error"), QStringLiteral("ssrf_blocked")));
    tap(QStringLiteral("control-run-output-close"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-run-output")));

    // Her pins stand on the rail; she pulls a pill up out of the console and drops it on the rail under
    // "kick": it is pinned there.
    ASSERT_TRUE(waitShown(QStringLiteral("rail-pin:239-sc-kick")));
    ASSERT_TRUE(waitShown(QStringLiteral("rail-pin-folder:pf-daily")));
    dragThrough(QStringLiteral("control-button:239-sc-inputs"), QPoint(0, -80),
                QStringLiteral("rail-pin:239-sc-kick"), QPoint(0, 20));
    ASSERT_TRUE(waitShown(QStringLiteral("rail-pin:239-sc-inputs")));
    EXPECT_LT(topOf(QStringLiteral("rail-pin:239-sc-kick")), topOf(QStringLiteral("rail-pin:239-sc-inputs")));
    EXPECT_LT(topOf(QStringLiteral("rail-pin:239-sc-inputs")),
              topOf(QStringLiteral("rail-pin-folder:pf-daily")));
    // One more from a pill's menu. The pinned fetch fails too: its toast opens the output, whose editor
    // button opens the scenario at the node where the run stopped (the request, the third node).
    rightClick(QStringLiteral("control-button:239-sc-fetch"));
    tapMenu(QStringLiteral("control-button-menu:pin"));
    ASSERT_TRUE(waitShown(QStringLiteral("rail-pin:239-sc-fetch")));
    // The console's toast of the first failure has gone by now or goes first.
    ASSERT_TRUE(waitGone(QStringLiteral("status-toast-action"), std::chrono::seconds(20)));
    tap(QStringLiteral("rail-pin:239-sc-fetch"));
    ASSERT_TRUE(waitShown(QStringLiteral("status-toast-action"), std::chrono::seconds(30)));
    settle();
    EXPECT_EQ(shownCount(QStringLiteral("status-toast-action")), 1);
    tap(QStringLiteral("status-toast-action"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-run-output-editor")));
    tap(QStringLiteral("control-run-output-editor"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-run-output")));
    ASSERT_TRUE(spinUntil([&] {
        auto* page = findAs<control::ScenarioEditorPage>(QStringLiteral("control-editor"));
        return page && page->model().selected == QStringList{QStringLiteral("n3")};
    }));
    tap(QStringLiteral("control-editor-back"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-editor")));

    // The folder opens and shows its two buttons.
    tap(QStringLiteral("rail-pin-folder:pf-daily"));
    ASSERT_TRUE(waitShown(QStringLiteral("rail-pin:239-sc-restart")));
    ASSERT_TRUE(waitShown(QStringLiteral("rail-pin:239-sc-backup")));

    // A pin dropped on another pin makes a closed folder of the two (named by the server once saved); it
    // opens to show both.
    const QString made =
        folderOfDrop(QStringLiteral("rail-pin:239-sc-inputs"), QStringLiteral("rail-pin:239-sc-kick"));
    ASSERT_FALSE(made.isEmpty());
    EXPECT_FALSE(shown(QStringLiteral("rail-pin:239-sc-inputs")));
    EXPECT_FALSE(shown(QStringLiteral("rail-pin:239-sc-kick")));
    tap(made);
    ASSERT_TRUE(waitShown(QStringLiteral("rail-pin:239-sc-inputs")));
    ASSERT_TRUE(waitShown(QStringLiteral("rail-pin:239-sc-kick")));

    // After a restart the pins and the open folder are there, and a pin runs its scenario.
    quitApp();
    startApp();
    ASSERT_TRUE(waitShown(QStringLiteral("rail-pin:239-sc-inputs")));
    ASSERT_TRUE(waitShown(QStringLiteral("rail-pin:239-sc-restart")));
    tap(QStringLiteral("rail-pin:239-sc-inputs"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-run-input:text")));
    type(QStringLiteral("control-run-input:count"), QStringLiteral("1,000"), true);
    tap(QStringLiteral("control-run-go"));
    // A thousands group is no number: the form stays with what was typed.
    ASSERT_TRUE(waitShown(QStringLiteral("control-run-error")));
    type(QStringLiteral("control-run-input:count"), QStringLiteral("2"), true);
    tap(QStringLiteral("control-run-go"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-run-form")));
    ASSERT_TRUE(waitShown(QStringLiteral("rail-pin-done:239-sc-inputs"), std::chrono::seconds(30)));
    // Her new folder is still open with both pins, and the console keeps her order.
    EXPECT_TRUE(waitShown(made));
    EXPECT_TRUE(waitShown(QStringLiteral("rail-pin:239-sc-kick")));
    openPressLine();
    ASSERT_TRUE(waitShown(QStringLiteral("control-button:239-sc-kick")));
    EXPECT_TRUE(spinUntil([&] { return pills().mid(0, 5) == reordered; }));
}

namespace {

class PinFoldersJourney : public ControlPinsJourney {};

}  // namespace

// Anna pulls the failing fetch out of the console onto her rail, drops her "kick" pin on it and names the
// folder they make; after a restart that folder is still open, and a pinned backup shows its running dot
// (on the closed "Daily" folder too) and then its done mark.
TEST_F(PinFoldersJourney, AnnaMakesAndNamesAFolderAndSeesAPinRunAndEnd) {
    withoutNotice();
    signIn(kAnna);
    openPressLine();
    ASSERT_TRUE(waitShown(QStringLiteral("control-button:239-sc-fetch")));
    ASSERT_TRUE(waitShown(QStringLiteral("rail-pin:239-sc-kick")));
    dragThrough(QStringLiteral("control-button:239-sc-fetch"), QPoint(0, -80),
                QStringLiteral("rail-pin:239-sc-kick"), QPoint(0, 20));
    ASSERT_TRUE(waitShown(QStringLiteral("rail-pin:239-sc-fetch")));

    // "kick" dropped on the fetch: a folder of the two, the fetch first.
    const QString made =
        folderOfDrop(QStringLiteral("rail-pin:239-sc-kick"), QStringLiteral("rail-pin:239-sc-fetch"));
    ASSERT_FALSE(made.isEmpty());
    // She names it in its settings.
    rightClick(made);
    tapMenu(QStringLiteral("pin-folder-menu:settings"));
    ASSERT_TRUE(waitShown(QStringLiteral("server-folder-name")));
    type(QStringLiteral("server-folder-name"), QStringLiteral("Ops"), true);
    tap(QStringLiteral("pin-folder-save"));
    ASSERT_TRUE(waitGone(QStringLiteral("pin-folder-settings")));
    ASSERT_TRUE(spinUntil([&] {
        const auto sets = backend().query(QStringLiteral("/received?event=control:pins:set"));
        if (sets.empty()) return false;
        for (const auto& item : sets.back()["payload"]["items"])
            if (item.contains("folder") && item["folder"]["name"] == "Ops")
                return item["folder"]["scenarioIds"] ==
                       nlohmann::ordered_json::array({"239-sc-fetch", "239-sc-kick"});
        return false;
    }));
    tap(made);
    ASSERT_TRUE(waitShown(QStringLiteral("rail-pin:239-sc-kick")));

    // After a restart her folder is open again; the backup in "Daily" runs for ten seconds.
    quitApp();
    startApp();
    ASSERT_TRUE(waitShown(QStringLiteral("rail-pin:239-sc-fetch")));
    ASSERT_TRUE(waitShown(QStringLiteral("rail-pin:239-sc-kick")));
    tap(QStringLiteral("rail-pin-folder:pf-daily"));
    ASSERT_TRUE(waitShown(QStringLiteral("rail-pin:239-sc-backup")));
    tap(QStringLiteral("rail-pin:239-sc-backup"));
    ASSERT_TRUE(waitShown(QStringLiteral("rail-pin-running:239-sc-backup"), std::chrono::seconds(10)));
    // Closed, the folder shows that one of its buttons runs.
    tap(QStringLiteral("rail-pin-folder:pf-daily"));
    ASSERT_TRUE(waitShown(QStringLiteral("rail-pin-folder-running:pf-daily"), std::chrono::seconds(5)));
    tap(QStringLiteral("rail-pin-folder:pf-daily"));
    ASSERT_TRUE(waitShown(QStringLiteral("rail-pin-done:239-sc-backup"), std::chrono::seconds(30)));
}
