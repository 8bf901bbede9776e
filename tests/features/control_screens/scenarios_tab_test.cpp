// The scenarios tab of the control screen on the in-process gateway: its rows, toolbar, filters and
// search, the switch, the run form, reordering by the handles, the menu's entries, deleting, the error
// bar of a failed reload, and the file upload's refusals. Pressed through the window at each widget.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWheelEvent>

#include "control_screen_fixture.h"
#include "core/platform/file_io_queue.h"
#include "core/platform/file_picker.h"
#include "features/control/control_scenarios/scenario_card_chip.h"
#include "features/control/control_scenarios/scenario_row.h"
#include "features/control/control_scenarios/scenarios_tab.h"
#include "features/control/control_scenarios/scenarios_toolbar.h"
#include "features/control/control_scenarios/workshop_entry.h"
#include "features/control/control_scenarios_controller.h"
#include "features/control/terminal/terminal_header.h"
#include "review_support.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::control::test_screen {

namespace {

Json summary(const char* id, const char* name, Json extra = Json::object()) {
    Json s{{"id", id},
           {"name", name},
           {"savedAt", "2026-01-01T00:00:00Z"},
           {"events", Json::array({"on_button"})},
           {"button", {{"label", name}}}};
    s.update(extra);
    return s;
}

// A bar's inputs with a search, both filter words, the more menu and the create button.
ScenariosToolbar::Inputs barInputs() {
    ScenariosToolbar::Inputs in;
    in.searchHint = QStringLiteral("Search");
    in.allLabel = QStringLiteral("All");
    in.enabledLabel = QStringLiteral("Enabled");
    in.allCount = 12;
    in.enabledCount = 9;
    in.moreTip = QStringLiteral("More");
    in.uploadLabel = QStringLiteral("Upload");
    in.createLabel = QStringLiteral("New scenario");
    return in;
}

Json threeScenarios() {
    return Json::array({summary("a", "Alpha"), summary("b", "Kick ABle", {{"enabled", false}}),
                        summary("c", "Cable check",
                                {{"inputs", Json::array({Json{{"name", "player"}, {"default", "Mira"}}})},
                                 {"button", {{"label", "Cable"}, {"confirm", true}}}})});
}

class ScenariosTabTest : public ControlScreenFixture {
protected:
    void openTab(Json scenarios = threeScenarios(),
                 Json rightKeys = Json::array({"control_view", "control_feed", "control_console",
                                               "control_run", "control_edit", "control_create",
                                               "control_manage"}),
                 QSet<QString> extraFeatures = {}) {
        const QSet<QString> on =
            QSet<QString>{"control", "controlFeedLeave", "controlScenarios", "controlScenarioOrder"} +
            extraFeatures;
        fake->setFeatures(on);
        features = on;
        fake->reply("control:get",
                    controlJson(Json::array({Json{{"kind", "rcon"}, {"state", "connected"}}}), rightKeys),
                    {.times = 0});
        fake->reply("control:feed:history", Json{{"lines", Json::array()}}, {.times = 0});
        fake->reply("control:scenario:list", Json{{"scenarios", scenarios}}, {.times = 0});
        open();
        tap("control-tab-scenarios");
        ASSERT_TRUE(waitShown("control-scenarios-tab"));
    }
    ControlScenariosTab* tab() const { return find<ControlScenariosTab>("control-scenarios-tab"); }
    bool waitRows(int n) {
        return test::spinUntil([&] {
            settle();
            return tab() && tab()->shownIds().size() == n;
        });
    }
    void typeSearch(const QString& text) {
        auto* field = find<QLineEdit>("control-scenarios-search");
        field->setFocus();
        QTest::keyClicks(field, text);
        settle();
    }
    void pressDrag(QWidget* from, QPoint to) {
        const QPoint start = from->mapTo(window.get(), from->rect().center());
        QWindow* w = window->windowHandle();
        QTest::mousePress(w, Qt::LeftButton, {}, start);
        for (int i = 1; i <= 12; ++i) {
            QTest::mouseMove(w, start + (to - start) * i / 12);
            clock.advance(std::chrono::milliseconds(20));
            settle();
        }
        QTest::mouseRelease(w, Qt::LeftButton, {}, to);
        for (int i = 0; i < 30; ++i) {
            clock.advance(std::chrono::milliseconds(50));
            settle();
        }
    }
};

}  // namespace

TEST_F(ScenariosTabTest, RowsShowTheirNamesIconsAndDescriptionsAndTheToolbarCountsAll) {
    openTab();
    ASSERT_TRUE(waitRows(3));
    EXPECT_EQ(find<ui::TextBox>("control-scenario-name:a")->text(), "Alpha");
    EXPECT_EQ(find<ui::TextBox>("control-scenario-subtitle:c")->text(),
              "On Button · " + translator.plural("control.scenarios.inputs", 1, {{"names", "player"}}));
    EXPECT_EQ(find<TerminalWord>("control-scenarios-filter:all")->label(),
              translator.t("control.scenarios.all"));
    // Only the enabled ones, and the counts still count every scenario.
    tap("control-scenarios-filter:enabled");
    ASSERT_TRUE(waitRows(2));
    EXPECT_EQ(tab()->shownIds(), (QStringList{"a", "c"}));
    EXPECT_FALSE(tab()->rowsDraggable());
    tap("control-scenarios-filter:all");
    ASSERT_TRUE(waitRows(3));
    EXPECT_TRUE(tab()->rowsDraggable());
    EXPECT_TRUE(shown("control-scenario-drag:a"));
    // Blanks around and capitals: "ab" in a row.
    typeSearch(QStringLiteral("  AB  "));
    ASSERT_TRUE(waitRows(2));
    EXPECT_EQ(tab()->shownIds(), (QStringList{"b", "c"}));
    EXPECT_FALSE(shown("control-scenario-drag:b"));
    QTest::keyClick(find<QLineEdit>("control-scenarios-search"), Qt::Key_Escape);
    ASSERT_TRUE(waitRows(3));
}

TEST_F(ScenariosTabTest, TheSwitchSendsTheNewValueAndARefusalTellsItsIssue) {
    openTab();
    ASSERT_TRUE(waitRows(3));
    fake->reply("control:scenario:enable",
                Json{{"saved", false},
                     {"issues",
                      Json::array({Json{{"rule", "x"}, {"severity", "warning"}, {"text", "w"}},
                                   Json{{"rule", "y"}, {"severity", "error"}, {"text", "no connection"}}})}});
    tap("control-scenario-toggle:b");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !toasts.isEmpty();
    }));
    EXPECT_EQ(fake->payloads("control:scenario:enable").front()["enabled"], true);
    EXPECT_EQ(toasts.back(), translator.t("control.scenarios.enableIssues", {{"issue", "no connection"}}));
}

TEST_F(ScenariosTabTest, RunningAskForTheInputsAndSendsThem) {
    openTab();
    ASSERT_TRUE(waitRows(3));
    fake->reply("control:scenario:run", Json{{"runId", "r1"}});
    tap("control-scenario-run:c");
    ASSERT_TRUE(waitShown("control-run-input:player"));
    EXPECT_EQ(find<QLineEdit>("control-run-input:player")->text(), "Mira");
    find<QLineEdit>("control-run-input:player")->setText("Zed");
    tap("control-run-go");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !fake->payloads("control:scenario:run").empty();
    }));
    const Json sent = fake->payloads("control:scenario:run").front();
    EXPECT_EQ(sent["scenarioId"], "c");
    EXPECT_EQ(sent["inputs"], Json({{"player", "Zed"}}));
    // A disabled scenario's button takes no press.
    tap("control-scenario-run:b");
    settle();
    EXPECT_FALSE(shown("control-run-form"));
}

TEST_F(ScenariosTabTest, DraggingTheFirstRowBelowTheThirdSendsTheNewOrder) {
    openTab();
    ASSERT_TRUE(waitRows(3));
    fake->reply("control:scenario:order", Json::object());
    QWidget* handle = find("control-scenario-drag:a");
    QWidget* last = find("control-scenario-row:c");
    pressDrag(handle, last->mapTo(window.get(), QPoint(8, last->height() - 2)) + QPoint(0, 20));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !fake->payloads("control:scenario:order").empty();
    }));
    EXPECT_EQ(fake->payloads("control:scenario:order").front()["scenarioIds"], Json::array({"b", "c", "a"}));
    EXPECT_EQ(tab()->shownIds(), (QStringList{"b", "c", "a"}));
}

TEST_F(ScenariosTabTest, AUserWhoMayNotEditGetsNoHandlesNoCreateAndAShortMenu) {
    openTab(threeScenarios(),
            Json::array({"control_view", "control_feed", "control_console", "control_run"}));
    ASSERT_TRUE(waitRows(3));
    EXPECT_FALSE(tab()->rowsDraggable());
    EXPECT_FALSE(shown("control-scenario-drag:a"));
    EXPECT_FALSE(shown("control-scenarios-new"));
    EXPECT_FALSE(shown("control-scenarios-more"));
    tap("control-scenario-menu:a");
    ASSERT_TRUE(waitShown("control-scenario-menu:open"));
    EXPECT_TRUE(shown("control-scenario-menu:run"));
    EXPECT_TRUE(shown("control-scenario-menu:download"));
    EXPECT_FALSE(shown("control-scenario-menu:duplicate"));
    EXPECT_FALSE(shown("control-scenario-menu:delete"));
}

TEST_F(ScenariosTabTest, DeletingAsksFirstAndRemovesTheRowOnceTheServerAnswered) {
    openTab();
    ASSERT_TRUE(waitRows(3));
    fake->reply("control:scenario:delete", Json::object());
    tap("control-scenario-menu:a");
    ASSERT_TRUE(waitShown("control-scenario-menu:delete"));
    tap("control-scenario-menu:delete");
    ASSERT_TRUE(waitShown("control-confirm-go"));
    EXPECT_TRUE(fake->payloads("control:scenario:delete").empty());
    tap("control-confirm-go");
    ASSERT_TRUE(waitRows(2));
    EXPECT_EQ(fake->payloads("control:scenario:delete").front()["scenarioId"], "a");
}

TEST_F(ScenariosTabTest, AFailedReloadKeepsTheListWithAnErrorBarAndItsRetryLoadsAgain) {
    openTab();
    ASSERT_TRUE(waitRows(3));
    EXPECT_FALSE(shown("control-scenarios-reload-error"));
    fake->refuse("control:scenario:list", "control:scenario:list: control_forbidden", {.first = true});
    fake->push("control:scenario:updated", Json{{"channelId", "c1"}});
    ASSERT_TRUE(waitShown("control-scenarios-reload-error"));
    EXPECT_EQ(tab()->shownIds().size(), 3);
    const std::size_t before = fake->payloads("control:scenario:list").size();
    tap("control-scenarios-reload-retry");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !shown("control-scenarios-reload-error");
    }));
    EXPECT_GT(fake->payloads("control:scenario:list").size(), before);
}

TEST_F(ScenariosTabTest, AnEmptyChannelOffersToCreateAndAFailedFirstLoadOffersRetry) {
    // The screen and the tab each load the list as they open.
    fake->refuse("control:scenario:list", "control:scenario:list: control_forbidden", {.times = 2});
    openTab(Json::array());
    ASSERT_TRUE(waitShown("control-scenarios-error"));
    tap("control-scenarios-retry");
    ASSERT_TRUE(waitShown("control-scenarios-empty"));
    EXPECT_TRUE(shown("control-scenarios-new"));
    EXPECT_TRUE(shown("control-scenarios-upload"));
}

TEST_F(ScenariosTabTest, UploadedFilesThatAreNotUtf8OrTooLargeAreRefusedWithoutARequest) {
    QTemporaryDir dir;
    const QString bad = dir.filePath("bad.json");
    const QString big = dir.filePath("big.json");
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"name\": \"\xff\"}");
    }
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(300000, ' ') + "{}");
    }
    QString picked = bad;
    platform::FilePicker::setFallback(platform::FilePicker::Fallback{
        .openFiles = nullptr,
        .openFile = [&](const QList<platform::FileTypeGroup>&) { return picked; },
        .save = nullptr});
    fake->reply("control:catalog", Json{{"validation", {{"limits", {{"bytes", 262144}}}}}}, {.times = 0});
    openTab();
    ASSERT_TRUE(waitRows(3));
    const auto uploadOnce = [&] {
        toasts.clear();
        tap("control-scenarios-more");
        ASSERT_TRUE(waitShown("control-scenarios-upload"));
        tap("control-scenarios-upload");
        ASSERT_TRUE(test::spinUntil([&] {
            settle();
            platform::FileIoQueue::drain();
            return !toasts.isEmpty();
        }));
    };
    uploadOnce();
    EXPECT_EQ(toasts.back(), translator.t("control.scenarios.notJson"));
    picked = big;
    uploadOnce();
    EXPECT_EQ(toasts.back(), translator.t("control.scenarios.tooBig", {{"kb", 256}}));
    EXPECT_TRUE(fake->payloads("control:scenario:upload").empty());
    platform::FilePicker::setFallback(std::nullopt);
}

TEST_F(ScenariosTabTest, DownloadWritesTheServersGraphUnderTheScenariosName) {
    QTemporaryDir dir;
    QString asked;
    const QString target = dir.filePath("out.json");
    platform::FilePicker::setFallback(platform::FilePicker::Fallback{
        .openFiles = nullptr, .openFile = nullptr, .save = [&](const QString& name) {
            asked = name;
            return target;
        }});
    Json detail = summary("a", "Alpha");
    detail["graph"] = Json{{"format_version", 1}, {"name", "Alpha"}, {"nodes", Json::array()}, {"x", 120.0}};
    fake->reply("control:scenario:get", detail);
    openTab();
    ASSERT_TRUE(waitRows(3));
    tap("control-scenario-menu:a");
    ASSERT_TRUE(waitShown("control-scenario-menu:download"));
    tap("control-scenario-menu:download");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        platform::FileIoQueue::drain();
        return QFile::exists(target);
    }));
    EXPECT_EQ(asked, "Alpha.json");
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("\"x\": 120.0")) << text.toStdString();
    EXPECT_TRUE(text.contains("\n  \"name\": \"Alpha\""));
    platform::FilePicker::setFallback(std::nullopt);
}

}  // namespace talemo::control::test_screen

namespace talemo::control::test_screen {

TEST_F(ScenariosTabTest, ANarrowBarFoldsTheSearchIntoAButtonThatOpensAndClosesTheField) {
    auto* bar = new ScenariosToolbar(window.get());
    QString query;
    ScenariosToolbar::Inputs in = barInputs();
    in.onQuery = [&](const QString& text) { query = text; };
    bar->setInputs(in);
    bar->setGeometry(0, 0, 1000, 44);
    bar->show();
    settle();
    EXPECT_EQ(bar->fit(), (ToolbarFit{true, true, true, true}));
    EXPECT_TRUE(shown("control-scenarios-search"));
    bar->setGeometry(0, 0, 420, 44);
    settle();
    EXPECT_FALSE(bar->fit().search);
    EXPECT_FALSE(shown("control-scenarios-search"));
    tap("control-scenarios-search-open");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return find<QLineEdit>("control-scenarios-search")->hasFocus();
    }));
    EXPECT_TRUE(bar->searchOpen());
    EXPECT_EQ(find("control-scenarios-search")->parentWidget()->width(), 200);
    QTest::keyClicks(find<QLineEdit>("control-scenarios-search"), "ki");
    EXPECT_EQ(query, "ki");
    // Escape in the opened field clears it and folds it again.
    QTest::keyClick(find<QLineEdit>("control-scenarios-search"), Qt::Key_Escape);
    settle();
    EXPECT_EQ(query, "");
    EXPECT_FALSE(bar->searchOpen());
    EXPECT_FALSE(shown("control-scenarios-search"));
    // Opened and left empty, it folds when the focus goes.
    tap("control-scenarios-search-open");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return find<QLineEdit>("control-scenarios-search")->hasFocus();
    }));
    find<QLineEdit>("control-scenarios-search")->clearFocus();
    settle();
    EXPECT_FALSE(bar->searchOpen());
    // The narrowest bar: every part folded.
    bar->setGeometry(0, 0, 200, 44);
    settle();
    EXPECT_EQ(bar->fit(), ToolbarFit{});
    EXPECT_EQ(find("control-scenarios-new")->width(), 28);
}

}  // namespace talemo::control::test_screen

namespace talemo::control::test_screen {

TEST_F(ScenariosTabTest, OnThePhoneTheListHasNoToolbarHandlesOrMenusAndSaysScenariosAreBuiltOnAComputer) {
    workshopOpener.set([](QWidget*, QString, std::optional<QString>) {});
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    openTab();
    ASSERT_TRUE(waitRows(3));
    EXPECT_FALSE(shown("control-scenarios-toolbar"));
    EXPECT_FALSE(tab()->rowsDraggable());
    EXPECT_FALSE(shown("control-scenario-drag:a"));
    EXPECT_FALSE(shown("control-scenario-menu:a"));
    EXPECT_FALSE(shown("control-scenario-open:a"));
    EXPECT_TRUE(shown("control-scenario-run:a"));
    EXPECT_EQ(find("control-scenario-run:a")->width(), 44);
    ASSERT_TRUE(waitShown("control-scenarios-phone-hint"));
    EXPECT_EQ(find<ui::TextBox>("control-scenarios-phone-hint")->text(),
              translator.t("control.scenarios.phoneHint"));
    // A server without the workshop offers no way into it.
    EXPECT_FALSE(shown("control-scenarios-workshop"));
    workshopOpener.reset();
}

}  // namespace talemo::control::test_screen

namespace talemo::control::test_screen {

TEST_F(ScenariosTabTest, OnThePhoneTheWorkshopOpensFromUnderTheRowsWhileTheServerServesIt) {
    std::vector<QString> opened;
    workshopOpener.set(
        [&opened](QWidget*, QString channelId, std::optional<QString>) { opened.push_back(channelId); });
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    openTab(threeScenarios(), Json::array({"control_view", "control_run"}), {"controlWorkshop"});
    ASSERT_TRUE(waitRows(3));
    ASSERT_TRUE(waitShown("control-scenarios-workshop"));
    tap("control-scenarios-workshop");
    EXPECT_EQ(opened, std::vector<QString>{"c1"});
    workshopOpener.reset();
}

TEST_F(ScenariosTabTest, ARowNamesTheCardItsScenarioFeedsOnAChipCutToFit) {
    const QString longName =
        QStringLiteral("Players of the press line and every other server of the workshop");
    openTab(Json::array(
        {summary("a", "Alpha", {{"card", {{"id", "k1"}, {"name", "Status board"}}}}), summary("b", "Beta"),
         summary("c", "Gamma", {{"card", {{"id", "k2"}, {"name", longName.toStdString()}}}})}));
    ASSERT_TRUE(waitRows(3));
    ASSERT_TRUE(waitShown("control-scenario-card:a"));
    auto* chip = find<ScenarioCardChip>("control-scenario-card:a");
    ASSERT_TRUE(chip);
    EXPECT_EQ(chip->text(), translator.t("control.scenarios.card", {{"name", "Status board"}}));
    EXPECT_EQ(chip->height(), ScenarioCardChip::kHeight);
    // Whole at its natural width, right of the description, inside its row.
    EXPECT_EQ(chip->width(), chip->sizeHint().width());
    QWidget* row = find("control-scenario-row:a");
    const QRect inRow(chip->mapTo(row, QPoint(0, 0)), chip->size());
    EXPECT_TRUE(row->rect().contains(inRow));
    auto* subtitle = find("control-scenario-subtitle:a");
    EXPECT_GE(inRow.left(), subtitle->mapTo(row, QPoint(subtitle->width(), 0)).x());
    // A scenario that feeds no card has no chip.
    EXPECT_FALSE(shown("control-scenario-card:b"));
    // A long name is cut to the room the facts have; its tooltip holds all of it.
    ASSERT_TRUE(waitShown("control-scenario-card:c"));
    auto* cut = find<ScenarioCardChip>("control-scenario-card:c");
    EXPECT_LT(cut->width(), cut->sizeHint().width());
    QWidget* rowC = find("control-scenario-row:c");
    EXPECT_TRUE(rowC->rect().contains(QRect(cut->mapTo(rowC, QPoint(0, 0)), cut->size())));
    EXPECT_TRUE(cut->toolTip().contains(longName));
    // Pressing the chip starts nothing: no menu, no run form, no editor notice.
    tap("control-scenario-card:a");
    settle();
    EXPECT_FALSE(shown("control-scenario-menu:open"));
    EXPECT_TRUE(toasts.isEmpty());
}

}  // namespace talemo::control::test_screen

namespace talemo::control::test_screen {

// The tab is opened before the control's record has come: when the record comes the tab stays the same
// one, and the channel's list is asked for once for the tab (the screen asked once on its way in).
TEST_F(ScenariosTabTest, OpeningTheTabBeforeTheControlHasComeAsksForTheListOnce) {
    const QSet<QString> on{"control", "controlFeedLeave", "controlScenarios", "controlScenarioOrder"};
    fake->setFeatures(on);
    features = on;
    fake->reply("control:get",
                controlJson(Json::array({Json{{"kind", "rcon"}, {"state", "connected"}}}),
                            Json::array({"control_view", "control_feed", "control_console", "control_run",
                                         "control_edit", "control_create", "control_manage"})),
                {.delay = std::chrono::milliseconds(800), .times = 0});
    fake->reply("control:feed:history", Json{{"lines", Json::array()}}, {.times = 0});
    fake->reply("control:scenario:list", Json{{"scenarios", threeScenarios()}}, {.times = 0});
    open();
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !fake->payloads("control:scenario:list").empty() &&
               !container->read(controlScenariosControllerProvider).isLoading("c1");
    }));
    const std::size_t before = fake->payloads("control:scenario:list").size();
    tap("control-tab-scenarios");
    ASSERT_TRUE(waitShown("control-scenarios-tab"));
    ASSERT_TRUE(waitRows(3));
    const QPointer<ControlScenariosTab> first = tab();
    // The control's record comes; the rows take its rights (the handles of a user who may edit).
    for (int i = 0; i < 20; ++i) {
        clock.advance(std::chrono::milliseconds(100));
        settle();
    }
    ASSERT_NE(container->read(controlControllerProvider).of("c1"), nullptr);
    ASSERT_TRUE(waitShown("control-scenario-drag:a"));
    EXPECT_EQ(tab(), first.data());
    EXPECT_EQ(fake->payloads("control:scenario:list").size(), before + 1);
}

}  // namespace talemo::control::test_screen

namespace talemo::control::test_screen {

// The facts after the description: the first 10 after it, each further one after a "·" with 5 of space
// on each side; a row with a single fact has no "·".
TEST_F(ScenariosTabTest, FactsAfterTheDescriptionAreSeparatedByDots) {
    openTab(Json::array({summary("a", "Alpha",
                                 {{"errors", 2},
                                  {"card", {{"id", "k1"}, {"name", "Board"}}},
                                  {"source", {{"itemId", "w1"}, {"itemName", "Pack"}}}}),
                         summary("b", "Beta", {{"errors", 1}})}));
    ASSERT_TRUE(waitRows(2));
    ASSERT_TRUE(waitShown("control-scenario-source:a"));
    QWidget* row = find("control-scenario-row:a");
    const auto box = [&](const QString& key) {
        QWidget* w = find(key);
        return QRect(w->mapTo(row, QPoint(0, 0)), w->size());
    };
    const QRect subtitle = box("control-scenario-subtitle:a");
    const QRect errors = box("control-scenario-errors:a");
    const QRect card = box("control-scenario-card:a");
    const QRect source = box("control-scenario-source:a");
    ASSERT_TRUE(shown("control-scenario-fact-dot:1:a"));
    ASSERT_TRUE(shown("control-scenario-fact-dot:2:a"));
    EXPECT_EQ(find<ui::TextBox>("control-scenario-fact-dot:1:a")->text(), QStringLiteral("·"));
    const QRect dot1 = box("control-scenario-fact-dot:1:a");
    const QRect dot2 = box("control-scenario-fact-dot:2:a");
    EXPECT_EQ(errors.left(), subtitle.left() + subtitle.width() + 10);
    EXPECT_EQ(dot1.left(), errors.left() + errors.width() + 5);
    EXPECT_EQ(card.left(), dot1.left() + dot1.width() + 5);
    EXPECT_EQ(dot2.left(), card.left() + card.width() + 5);
    EXPECT_EQ(source.left(), dot2.left() + dot2.width() + 5);
    EXPECT_TRUE(row->rect().contains(source));
    // The chip's words are drawn at the size of the other facts.
    const ui::TextBox* chipWords = nullptr;
    for (QObject* child : find<ScenarioCardChip>("control-scenario-card:a")->children())
        if (auto* t = dynamic_cast<ui::TextBox*>(child)) chipWords = t;
    ASSERT_TRUE(chipWords);
    EXPECT_DOUBLE_EQ(chipWords->style().size, find<ui::TextBox>("control-scenario-source:a")->style().size);
    EXPECT_DOUBLE_EQ(chipWords->style().size, find<ui::TextBox>("control-scenario-errors:a")->style().size);
    // One fact: no dot.
    EXPECT_TRUE(shown("control-scenario-errors:b"));
    EXPECT_FALSE(shown("control-scenario-fact-dot:1:b"));
}

}  // namespace talemo::control::test_screen

namespace talemo::control::test_screen {

// The updates of the channel's installed scenarios: a chip beside the workshop button on a wide bar that
// opens the updates, folded last into a badge on the workshop icon; none with no updates. The bar reads
// left to right: search, filter words, divider, workshop button, chip, then the more and create buttons.
TEST_F(ScenariosTabTest, TheWorkshopUpdatesAreAChipThatFoldsIntoABadgeOnTheWorkshopIcon) {
    auto* bar = new ScenariosToolbar(window.get());
    int opened = 0;
    int workshops = 0;
    ScenariosToolbar::Inputs in = barInputs();
    in.workshopLabel = QStringLiteral("Workshop");
    in.onWorkshop = [&] { ++workshops; };
    in.updateCount = 3;
    in.updatesLabel = QStringLiteral("3 updates");
    in.onUpdates = [&] { ++opened; };
    bar->setInputs(in);
    bar->setGeometry(0, 0, 1000, 44);
    bar->show();
    settle();
    EXPECT_EQ(bar->fit(), (ToolbarFit{true, true, true, true}));
    ASSERT_TRUE(shown("control-workshop-updates"));
    EXPECT_EQ(find<ui::TextBox>("control-workshop-updates-count")->text(), "3 updates");
    EXPECT_FALSE(shown("control-workshop-updates-badge"));
    // The workshop button shows its label; a divider stands between the filter words and it.
    ASSERT_TRUE(shown("control-scenarios-workshop-label"));
    EXPECT_EQ(find<ui::TextBox>("control-scenarios-workshop-label")->text(), "Workshop");
    const QRect enabled = find("control-scenarios-filter:enabled")->geometry();
    const QRect divider = find("control-scenarios-divider")->geometry();
    const QRect workshop = find("control-scenarios-workshop")->geometry();
    ASSERT_TRUE(shown("control-scenarios-divider"));
    EXPECT_EQ(divider.size(), QSize(1, 18));
    EXPECT_EQ(divider.x(), enabled.right() + 1 + 16);
    EXPECT_EQ(workshop.x(), divider.right() + 1 + 16);
    EXPECT_EQ(
        workshop.width(),
        static_cast<int>(std::ceil(measureText("Workshop", ui::TextStyle::of(12.5), 1e6).width() + 20)));
    // The chip follows the workshop button; the flexible space parts it from the more button.
    QWidget* chip = find("control-workshop-updates");
    EXPECT_EQ(chip->x(), workshop.right() + 1 + 16);
    EXPECT_LT(chip->geometry().right() + 16, find("control-scenarios-more")->x());
    EXPECT_EQ(chip->height(), 22);
    const QString review = test::openReviewDir();
    if (!review.isEmpty())
        test::writeReviewPicture(bar->grab(), review, QStringLiteral("scenarios-toolbar-updates-chip"));
    tap("control-workshop-updates");
    EXPECT_EQ(opened, 1);

    // Narrower: the search, the workshop label and the create label fold, the chip stays.
    bar->setGeometry(0, 0, 470, 44);
    settle();
    EXPECT_EQ(bar->fit(), (ToolbarFit{false, false, false, true}));
    EXPECT_FALSE(shown("control-scenarios-workshop-label"));
    EXPECT_EQ(find("control-scenarios-workshop")->width(), 28);
    EXPECT_EQ(find("control-scenarios-new")->width(), 28);
    EXPECT_TRUE(shown("control-workshop-updates"));
    // Narrower still: the chip folds into the badge on the icon, 1 above its top and 4 beyond its right
    // edge, and the filter words still end before the workshop button.
    bar->setGeometry(0, 0, 400, 44);
    settle();
    EXPECT_EQ(bar->fit(), ToolbarFit{});
    EXPECT_FALSE(shown("control-workshop-updates"));
    ASSERT_TRUE(shown("control-workshop-updates-badge"));
    ASSERT_TRUE(shown("control-scenarios-filter:enabled"));
    QWidget* badge = find("control-workshop-updates-badge");
    const QRect icon = find("control-scenarios-workshop")->geometry();
    EXPECT_LT(find("control-scenarios-filter:enabled")->geometry().right(), icon.x());
    EXPECT_LT(badge->geometry().right(), find("control-scenarios-more")->x());
    EXPECT_EQ(badge->accessibleName(), "3");
    EXPECT_EQ(badge->geometry().right() + 1, icon.right() + 1 + 4);
    EXPECT_EQ(badge->y(), icon.y() - 1);
    EXPECT_EQ(badge->height(), 14);
    EXPECT_GE(badge->width(), 14);
    if (!review.isEmpty())
        test::writeReviewPicture(bar->grab(), review, QStringLiteral("scenarios-toolbar-updates-badge"));
    // Too narrow even for the folded parts: the filter words give way and nothing runs into the more
    // button.
    bar->setGeometry(0, 0, 300, 44);
    settle();
    EXPECT_FALSE(shown("control-scenarios-filter:all"));
    EXPECT_FALSE(shown("control-scenarios-filter:enabled"));
    for (const char* key : {"control-scenarios-search-open", "control-scenarios-divider",
                            "control-scenarios-workshop", "control-workshop-updates-badge"})
        if (shown(key)) {
            EXPECT_LT(find(key)->geometry().right(), find("control-scenarios-more")->x()) << key;
        }
    if (!review.isEmpty())
        test::writeReviewPicture(bar->grab(), review, QStringLiteral("scenarios-toolbar-narrowest"));
    // The folded workshop button still opens the workshop.
    tap("control-scenarios-workshop");
    EXPECT_EQ(workshops, 1);

    // No updates: neither chip nor badge, whatever the width.
    in.updateCount = 0;
    bar->setInputs(in);
    settle();
    EXPECT_FALSE(shown("control-workshop-updates-badge"));
    bar->setGeometry(0, 0, 1000, 44);
    settle();
    EXPECT_FALSE(shown("control-workshop-updates"));
    // No workshop: no divider, no workshop button.
    in.onWorkshop = nullptr;
    bar->setInputs(in);
    settle();
    EXPECT_FALSE(shown("control-scenarios-divider"));
    EXPECT_FALSE(shown("control-scenarios-workshop"));
}

// A scenario installed from the workshop with a newer version offered: the tab's toolbar counts it, the
// chip opens the updates of the channel, and the row's own button opens the update of that scenario. A
// user who may not manage the control is offered neither.
TEST_F(ScenariosTabTest, AnOfferedUpdateIsCountedByTheToolbarAndOfferedOnItsRow) {
    std::vector<QString> all;
    std::vector<QString> one;
    workshopOpener.set([](QWidget*, QString, std::optional<QString>) {});
    workshopActions.updateAll.set([&all](QWidget*, QString channelId) { all.push_back(channelId); });
    workshopActions.update.set(
        [&one](QWidget*, QString, const contracts::ControlScenarioSummary& s) { one.push_back(s.id); });
    const Json source{{"itemId", "w1"},
                      {"itemName", "Who's online"},
                      {"version", "1.0"},
                      {"update", {{"id", "w1-11"}, {"version", "1.1"}}},
                      {"official", false}};
    const Json list = Json::array(
        {summary("a", "Alpha", {{"source", source}}), summary("b", "Beta"), summary("c", "Gamma")});
    openTab(list, Json::array({"control_view", "control_run", "control_edit", "control_manage"}),
            {"controlWorkshop"});
    ASSERT_TRUE(waitRows(3));
    window->resize(1400, 900);
    settle();
    ASSERT_TRUE(waitShown("control-workshop-updates"));
    EXPECT_EQ(find<ui::TextBox>("control-workshop-updates-count")->text(),
              translator.plural("control.workshop.updates.count", 1, {{"n", "1"}}));
    // The updates bar over the rows stays quiet on the desktop: the toolbar offers the updates.
    EXPECT_FALSE(shown("control-workshop-updates-bar"));
    tap("control-workshop-updates");
    EXPECT_EQ(all, std::vector<QString>{"c1"});

    ASSERT_TRUE(waitShown("control-scenario-update:a"));
    EXPECT_FALSE(shown("control-scenario-update:b"));
    EXPECT_EQ(find("control-scenario-update:a")->findChild<ui::TextBox*>()->text(),
              translator.t("control.workshop.updateBadge", {{"version", "1.1"}}));
    const QString review = test::openReviewDir();
    if (!review.isEmpty())
        test::writeReviewPicture(window->grab(), review, QStringLiteral("scenarios-tab-row-update"));
    tap("control-scenario-update:a");
    EXPECT_EQ(one, std::vector<QString>{"a"});

    // The tab of an ordinary 1000-wide window, about 625 wide: the source's name gives way, the update
    // button keeps its whole width beside it.
    screen->setGeometry(0, 0, 625, 700);
    auto* row = find<ScenarioRow>("control-scenario-row:a");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return row->width() <= 625;
    })) << row->width();
    EXPECT_FALSE(row->fit().twoLines);
    // The pointer leaves the button it pressed.
    QTest::mouseMove(window->windowHandle(), QPoint(5, 650));
    settle();
    auto* update = find<ui::ChromeButton>("control-scenario-update:a");
    auto* words = update->findChild<ui::TextBox*>();
    ASSERT_TRUE(shown("control-scenario-update:a"));
    EXPECT_EQ(update->width(),
              static_cast<int>(std::ceil(measureText(words->text(), words->style(), 1e6).width())));
    const auto inRow = [&](const QString& key) {
        QWidget* w = find(key);
        return QRect(w->mapTo(row, QPoint(0, 0)), w->size());
    };
    EXPECT_LT(inRow("control-scenario-source:a").right(), inRow("control-scenario-update:a").x());
    EXPECT_LT(inRow("control-scenario-update:a").right(), inRow("control-scenario-run:a").x() - 12);
    auto* sourceText = find<ui::TextBox>("control-scenario-source:a");
    EXPECT_TRUE(sourceText->toolTip().contains(sourceText->text()));
    if (!review.isEmpty())
        test::writeReviewPicture(window->grab(QRect(row->mapTo(window.get(), QPoint(0, 0)), row->size())),
                                 review, QStringLiteral("scenarios-tab-row-update-narrow"));
    tap("control-scenario-update:a");
    EXPECT_EQ(one, (std::vector<QString>{"a", "a"}));

    workshopActions.update.reset();
    workshopActions.updateAll.reset();
    workshopOpener.reset();
}

TEST_F(ScenariosTabTest, AUserWhoMayNotManageIsOfferedNoUpdate) {
    workshopOpener.set([](QWidget*, QString, std::optional<QString>) {});
    workshopActions.updateAll.set([](QWidget*, QString) {});
    workshopActions.update.set([](QWidget*, QString, const contracts::ControlScenarioSummary&) {});
    const Json source{
        {"itemId", "w1"}, {"itemName", "Who's online"}, {"update", {{"id", "w1-11"}, {"version", "1.1"}}}};
    openTab(Json::array({summary("a", "Alpha", {{"source", source}}), summary("b", "Beta")}),
            Json::array({"control_view", "control_run", "control_edit"}), {"controlWorkshop"});
    ASSERT_TRUE(waitRows(2));
    settle();
    EXPECT_TRUE(shown("control-scenarios-workshop"));
    EXPECT_FALSE(shown("control-workshop-updates"));
    EXPECT_FALSE(shown("control-workshop-updates-badge"));
    EXPECT_FALSE(shown("control-scenario-update:a"));
    workshopActions.update.reset();
    workshopActions.updateAll.reset();
    workshopOpener.reset();
}

}  // namespace talemo::control::test_screen

namespace talemo::control::test_screen {

// On the phone a scenario from the workshop has a line of its own under the description: the puzzle icon,
// the source's details and, for a manager, the update as a rounded pill that opens that scenario's update.
TEST_F(ScenariosTabTest, OnThePhoneTheSourceHasItsOwnLineWithTheUpdatePill) {
    std::vector<QString> one;
    workshopOpener.set([](QWidget*, QString, std::optional<QString>) {});
    workshopActions.updateAll.set([](QWidget*, QString) {});
    workshopActions.update.set(
        [&one](QWidget*, QString, const contracts::ControlScenarioSummary& s) { one.push_back(s.id); });
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    const Json source{{"itemId", "w1"},
                      {"itemName", "Who's online"},
                      {"version", "1.0"},
                      {"author", {{"name", "Mira"}}},
                      {"update", {{"id", "w1-11"}, {"version", "1.1"}}}};
    openTab(Json::array({summary("a", "Alpha", {{"source", source}}), summary("b", "Beta")}),
            Json::array({"control_view", "control_run", "control_edit", "control_manage"}),
            {"controlWorkshop"});
    ASSERT_TRUE(waitRows(2));
    ASSERT_TRUE(waitShown("control-scenario-update:a"));
    QWidget* row = find("control-scenario-row:a");
    const auto inRow = [&](const QString& key) {
        QWidget* w = find(key);
        return QRect(w->mapTo(row, QPoint(0, 0)), w->size());
    };
    auto* sourceText = find<ui::TextBox>("control-scenario-source:a");
    EXPECT_TRUE(
        sourceText->text().startsWith(translator.t("control.workshop.source", {{"name", "Who's online"}})));
    EXPECT_TRUE(sourceText->text().contains(QStringLiteral(" · 1.0")));
    EXPECT_DOUBLE_EQ(sourceText->style().size, 12);
    const QRect subtitle = inRow("control-scenario-subtitle:a");
    const QRect text = inRow("control-scenario-source:a");
    const QRect pill = inRow("control-scenario-update:a");
    // The source line stands under the description, the pill 8 after the details.
    EXPECT_GT(text.y(), subtitle.bottom());
    EXPECT_EQ(pill.y(), text.y());
    EXPECT_EQ(pill.x(), text.right() + 1 + 8);
    EXPECT_TRUE(row->rect().contains(pill));
    auto* words = find<ui::ChromeButton>("control-scenario-update:a")->findChild<ui::TextBox*>();
    EXPECT_EQ(words->text(), translator.t("control.workshop.updateBadge", {{"version", "1.1"}}));
    EXPECT_DOUBLE_EQ(words->style().size, 11.5);
    EXPECT_GE(row->height(), 64);
    if (const QString review = test::openReviewDir(); !review.isEmpty())
        test::writeReviewPicture(row->grab(), review, QStringLiteral("scenarios-tab-phone-row-update"));
    tap("control-scenario-update:a");
    EXPECT_EQ(one, std::vector<QString>{"a"});
    // A scenario without a source has no such line.
    EXPECT_FALSE(shown("control-scenario-source:b"));
    workshopActions.update.reset();
    workshopActions.updateAll.reset();
    workshopOpener.reset();
}

TEST_F(ScenariosTabTest, ALongListScrollsInsideItsColumnInAShortWindow) {
    Json many = Json::array();
    for (int i = 0; i < 24; ++i) {
        const std::string id = "s" + std::to_string(i);
        many.push_back(summary(id.c_str(), ("Scenario " + std::to_string(i)).c_str()));
    }
    openTab(many);
    ASSERT_TRUE(waitRows(24));
    window->resize(1000, 500);
    screen->setGeometry(0, 0, 1000, 500);
    settle();
    auto* area = find<QScrollArea>("control-scenarios");
    ASSERT_TRUE(area);
    const QRect column(area->mapTo(window.get(), QPoint()), area->size());
    // The list keeps inside the window; its rows go on below the area's bottom, reached by scrolling.
    EXPECT_LE(column.bottom(), window->height());
    QWidget* last = find("control-scenario-open:s23");
    ASSERT_TRUE(last);
    EXPECT_GT(last->mapTo(window.get(), QPoint()).y(), column.bottom());
    ASSERT_GT(area->verticalScrollBar()->maximum(), 0);
    // Its bar is the kit's thin one, its thumb in the dark scheme's step 700, not the platform's light bar.
    const ui::Tokens& tokens = ui::tokensOf(area);
    ASSERT_FALSE(tokens.light);
    const QString barStyle = area->verticalScrollBar()->styleSheet();
    EXPECT_TRUE(barStyle.contains(QStringLiteral("width:6px"))) << barStyle.toStdString();
    EXPECT_TRUE(barStyle.contains(tokens.step(700).name(QColor::HexArgb))) << barStyle.toStdString();
    EXPECT_LE(area->verticalScrollBar()->width(), 6);
    // The wheel over the list brings the last row into it.
    const QPoint at = column.center();
    for (int i = 0; i < 40; ++i) {
        QWheelEvent wheel(area->viewport()->mapFromParent(area->mapFrom(window.get(), at)),
                          window->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(area->viewport(), &wheel);
        settle();
    }
    const QRect lastAt(last->mapTo(window.get(), QPoint()), last->size());
    EXPECT_TRUE(column.contains(lastAt)) << lastAt.y() << " in " << column.y() << ".." << column.bottom();
    EXPECT_EQ(area->verticalScrollBar()->value(), area->verticalScrollBar()->maximum());
}

}  // namespace talemo::control::test_screen
