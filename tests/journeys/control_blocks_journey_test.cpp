// Anna arranges her controls and their scenarios: she puts "Fresh" into a new block "eu" and the sidebar
// groups it, renames the block, duplicates "Press line", makes a scenario from the "announce" starter, reads
// the journal narrowed to Boris page by page, previews what "Regulars" would see, and lets "Regulars" run a
// scenario, which the preview then shows.
#include <gtest/gtest.h>

#include <QScrollArea>
#include <nlohmann/json.hpp>

#include "journey_fixture.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/form_controls.h"

using namespace talemo;
using namespace talemo::test;

namespace {

constexpr auto kList = "server-channel-list";

class ControlBlocksJourney : public JourneyTest {
protected:
    void sidebarShows(const QString& key) {
        ASSERT_TRUE(spinUntil(
            [&] {
                settle();
                auto* list = findAs<ui::VirtualList>(QString::fromLatin1(kList));
                if (list) list->ensureVisible(key);
                return shown(key);
            },
            kShowWait))
            << key.toStdString();
    }
    int journalRows() const {
        int n = 0;
        for (QWidget* w : window()->findChildren<QWidget*>())
            if (w->objectName().startsWith(QStringLiteral("control-journal-row:")) &&
                w->isVisibleTo(window()))
                ++n;
        return n;
    }
    // Scrolls the scroll area that holds the widget until it is in view.
    void bringIntoView(const QString& key) {
        ASSERT_TRUE(spinUntil(
            [&] {
                settle();
                return find(key) != nullptr;
            },
            kShowWait))
            << key.toStdString();
        QWidget* w = find(key);
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(p)) {
                area->ensureWidgetVisible(w);
                break;
            }
        settle();
    }
    // Opens a select field's menu from its button.
    void openSelect(const QString& key) {
        ASSERT_TRUE(waitShown(key));
        auto* select = findAs<ui::AppSelectField>(key);
        ASSERT_TRUE(select) << key.toStdString();
        QTest::mouseClick(select->button(), Qt::LeftButton, {}, select->button()->rect().center());
        settle();
    }
    bool anyShown(const QString& prefix) const {
        for (QWidget* w : window()->findChildren<QWidget*>())
            if (w->objectName().startsWith(prefix) && w->isVisibleTo(window())) return true;
        return false;
    }
    // The servers' rights block, driven as its own tests drive it.
    void activate(const QString& key) {
        ASSERT_TRUE(waitShown(key));
        auto* b = findAs<ui::ChromeButton>(key);
        ASSERT_TRUE(b) << key.toStdString();
        b->activate();
        settle();
    }
};

}  // namespace

TEST_F(ControlBlocksJourney, AnnaGroupsCopiesAndManagesHerControls) {
    signIn(kAnna);
    openServer(kBigServer);

    // "Fresh" into a new block "eu": the sidebar groups it.
    sidebarShows(QStringLiteral("ch:251"));
    rightClick(QStringLiteral("ch:251"));
    tapMenu(QStringLiteral("control-menu-block"));
    tap(QStringLiteral("control-block-choice-new"));
    type(QStringLiteral("control-block-new-name"), QStringLiteral("eu"));
    tap(QStringLiteral("control-block-save"));
    sidebarShows(QStringLiteral("control-block:eu"));
    EXPECT_TRUE(textOf(QStringLiteral("control-block:eu")).startsWith(QStringLiteral("eu 1")));

    // The block renamed.
    rightClick(QStringLiteral("control-block:eu"));
    tapMenu(QStringLiteral("control-block-menu-rename"));
    type(QStringLiteral("control-block-rename-name"), QStringLiteral("europe"), true);
    tap(QStringLiteral("control-block-rename-save"));
    sidebarShows(QStringLiteral("control-block:europe"));
    EXPECT_FALSE(shown(QStringLiteral("control-block:eu")));

    // "Press line" duplicated into its block.
    sidebarShows(QStringLiteral("ch:239"));
    rightClick(QStringLiteral("ch:239"));
    tapMenu(QStringLiteral("control-menu-duplicate"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-duplicate-scenarios")));
    tap(QStringLiteral("control-duplicate-ok"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-duplicate")));
    sidebarShows(QStringLiteral("control-block:press"));
    EXPECT_TRUE(textOf(QStringLiteral("control-block:press")).startsWith(QStringLiteral("press 3")));

    // A scenario from the "announce" starter.
    tap(QStringLiteral("ch:239"));
    tap(QStringLiteral("control-tab-scenarios"));
    // The press line's twenty-nine demo scenarios (the buttons of the console and the pins among them, the
    // nightly backup, the deploy hook, the field kinds, the slow countdown, the ghost player, "Who's online"
    // from the workshop and the own buttons of the #server-status cards), then one more.
    ASSERT_TRUE(waitShown(QStringLiteral("control-tab-count:29")));
    tap(QStringLiteral("control-scenarios-new"));
    tap(QStringLiteral("control-starter:announce"));
    tap(QStringLiteral("control-starter-create"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-starter-form")));
    ASSERT_TRUE(waitShown(QStringLiteral("control-tab-count:30")));

    // The journal narrowed to Boris, a second page with "more".
    tap(QStringLiteral("control-settings"));
    // The settings open on the connections; the journal is a section of its own.
    tap(QStringLiteral("control-settings-tab:journal"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-journal:239")));
    ASSERT_TRUE(spinUntil([&] { return journalRows() >= 30; }, kShowWait));
    openSelect(QStringLiteral("control-journal-person"));
    tapMenu(QStringLiteral("select-option:2"));
    ASSERT_TRUE(waitText(QStringLiteral("control-journal-person"), QStringLiteral("Boris")));
    // Only Boris's entries, whose names no longer filter.
    ASSERT_TRUE(
        spinUntil([&] { return journalRows() == 30 && !anyShown(QStringLiteral("control-journal-actor:")); },
                  kShowWait));
    bringIntoView(QStringLiteral("control-journal-more"));
    tap(QStringLiteral("control-journal-more"));
    ASSERT_TRUE(spinUntil([&] { return journalRows() > 30; }, kShowWait));

    // What "Regulars" would see: the control, no buttons yet.
    tap(QStringLiteral("control-settings-tab:preview"));
    openSelect(QStringLiteral("control-preview-role"));
    tapMenu(QStringLiteral("select-option:3"));
    ASSERT_TRUE(waitText(QStringLiteral("control-preview-summary"), QStringLiteral("No console buttons")));
    tap(QStringLiteral("control-settings-close"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-settings-screen")));

    // "Regulars" may run "Kick idle": the preview names it as their button.
    tap(QStringLiteral("control-scenario-menu:239-sc-2"));
    tapMenu(QStringLiteral("control-scenario-menu:rights"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-scenario-rights-block")));
    activate(QStringLiteral("rights-add-role"));
    tapMenu(QStringLiteral("rights-pick-role-212"));
    activate(QStringLiteral("right:role:212:scenario_run:allow"));
    tap(QStringLiteral("control-scenario-rights-save"));
    ASSERT_TRUE(waitText(QStringLiteral("control-scenario-rights-close"), QStringLiteral("Close")));
    tap(QStringLiteral("control-scenario-rights-close"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-scenario-rights")));
    tap(QStringLiteral("control-settings"));
    tap(QStringLiteral("control-settings-tab:preview"));
    openSelect(QStringLiteral("control-preview-role"));
    tapMenu(QStringLiteral("select-option:3"));
    ASSERT_TRUE(waitText(QStringLiteral("control-preview-summary"), QStringLiteral("Kick idle")));
}
