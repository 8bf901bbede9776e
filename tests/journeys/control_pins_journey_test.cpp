// The console's buttons and the pins on the rail: Anna opens "Press line", finds its buttons in the stored
// order, runs "kick" (it asks for the player, runs with its elapsed time and stop, ends done), sees the
// failing fetch toast once and its output, pins buttons from their menus, finds her pin and her "Daily"
// folder on the rail, runs the pinned fetch, whose failure's output opens the editor at the failed node,
// opens the folder, and after a restart the pins are there and run.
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
    signIn(kAnna);
    // Her pins stand on the rail from the start, before any control is opened.
    EXPECT_TRUE(waitShown(QStringLiteral("rail-pin:239-sc-kick")));
    openPressLine();
    ASSERT_TRUE(waitShown(QStringLiteral("control-button:239-sc-kick")));
    const QStringList order = pills();
    ASSERT_GE(order.size(), 5);
    EXPECT_EQ(order.mid(0, 5), (QStringList{"239-sc-kick", "239-sc-backup", "239-sc-restart", "239-sc-inputs",
                                            "239-sc-fetch"}));

    // "kick" asks for the player, runs with its time and stop, and ends done.
    tap(QStringLiteral("control-button:239-sc-kick"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-run-input:player")));
    type(QStringLiteral("control-run-input:player"), QStringLiteral("Mira"), true);
    tap(QStringLiteral("control-run-go"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-run-form")));
    ASSERT_TRUE(waitShown(QStringLiteral("control-button-stop:239-sc-kick")));
    EXPECT_TRUE(shown(QStringLiteral("control-button-elapsed")));
    ASSERT_TRUE(waitShown(QStringLiteral("control-button-outcome:done"), std::chrono::seconds(30)));

    // The fetch fails at its request: one toast, and its output names the failure.
    tap(QStringLiteral("control-button:239-sc-fetch"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-button-outcome:failed"), std::chrono::seconds(30)));
    rightClick(QStringLiteral("control-button:239-sc-fetch"));
    tapMenu(QStringLiteral("control-button-menu:output"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-run-output-status")));
    EXPECT_TRUE(waitText(QStringLiteral("control-run-output-error"), QStringLiteral("ssrf_blocked")));
    tap(QStringLiteral("control-run-output-close"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-run-output")));

    // Her pins stand on the rail; one more from a pill's menu.
    ASSERT_TRUE(waitShown(QStringLiteral("rail-pin:239-sc-kick")));
    ASSERT_TRUE(waitShown(QStringLiteral("rail-pin-folder:pf-daily")));
    rightClick(QStringLiteral("control-button:239-sc-inputs"));
    tapMenu(QStringLiteral("control-button-menu:pin"));
    ASSERT_TRUE(waitShown(QStringLiteral("rail-pin:239-sc-inputs")));
    // The pinned fetch fails too: its toast opens the output, whose editor button opens the scenario at the
    // node where the run stopped (the request, the third node).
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
}
