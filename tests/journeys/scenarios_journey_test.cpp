// The scenarios of a control: Anna opens "Press line"'s scenarios, sees the card a scenario feeds on its
// chip, finds one by its name and by the enabled filter, switches one off, runs "Kick idle" for real (the
// game server's answer in the run's output), downloads it, uploads a scenario file, duplicates one, moves one
// by its handle and deletes the copy.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include "core/platform/file_picker.h"
#include "features/control/control_scenarios/scenario_card_chip.h"
#include "features/control/control_scenarios/scenarios_tab.h"
#include "features/control/control_scenarios_controller.h"
#include "journey_fixture.h"
#include "review_support.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/text.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class ScenariosJourney : public JourneyTest {
protected:
    control::ControlScenariosTab* tab() {
        return findAs<control::ControlScenariosTab>(QStringLiteral("control-scenarios-tab"));
    }
    QStringList shown() {
        settle();
        auto* t = tab();
        return t ? t->shownIds() : QStringList();
    }
    bool waitCount(int n) {
        return spinUntil([&] { return shown().size() == n; });
    }
    // Any shown text box of the key holding `part`.
    static bool anyTextWith(const QString& key, const QString& part) {
        for (QWidget* top : QApplication::topLevelWidgets())
            for (auto* box : top->findChildren<ui::TextBox*>(key))
                if (box->isVisible() && box->text().contains(part)) return true;
        return false;
    }
};

}  // namespace

TEST_F(ScenariosJourney, AnnaFindsRunsDownloadsUploadsDuplicatesMovesAndDeletesScenarios) {
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("kick.json"));
    const QString upload = dir.filePath(QStringLiteral("upload.json"));
    {
        QFile f(upload);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            R"({"format_version": 1, "name": "Uploaded check", "nodes": [{"id": "n1", "type": "on_button", "x": 0.0, "y": 0.0}], "wires": []})");
    }
    platform::FilePicker::setFallback(platform::FilePicker::Fallback{
        .openFiles = nullptr,
        .openFile = [&](const QList<platform::FileTypeGroup>&) { return upload; },
        .save = [&](const QString&) { return saved; }});

    signIn(kAnna);
    openServer(kBigServer);
    scrollTo(QStringLiteral("server-channel-list"), QStringLiteral("ch:239"));
    ASSERT_TRUE(waitShown(QStringLiteral("channel-row:239")));
    tap(QStringLiteral("channel-row:239"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-screen:239")));
    tap(QStringLiteral("control-tab-scenarios"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-scenario-row:239-sc-2")));
    const int all = static_cast<int>(shown().size());
    ASSERT_GE(all, 8);
    EXPECT_TRUE(
        waitText(QStringLiteral("control-scenario-subtitle:239-sc-1"), QStringLiteral("On Schedule")));
    // The morning check feeds the "Server" card: its row names the card on the chip.
    ASSERT_TRUE(waitShown(QStringLiteral("control-scenario-card:239-sc-1")));
    auto* chip = findAs<control::ScenarioCardChip>(QStringLiteral("control-scenario-card:239-sc-1"));
    ASSERT_TRUE(chip);
    EXPECT_EQ(chip->cardName(), QStringLiteral("Server"));
    EXPECT_TRUE(chip->text().contains(QStringLiteral("Server")));

    // Found by its name, then the enabled ones only.
    // A narrow bar folds the field into its button.
    if (!JourneyTest::shown(QStringLiteral("control-scenarios-search")))
        tap(QStringLiteral("control-scenarios-search-open"));
    type(QStringLiteral("control-scenarios-search"), QStringLiteral(" KICK IDLE "));
    ASSERT_TRUE(waitCount(1));
    EXPECT_EQ(shown().front(), "239-sc-2");
    findAs<QLineEdit>(QStringLiteral("control-scenarios-search"))->clear();
    ASSERT_TRUE(waitCount(all));
    tap(QStringLiteral("control-scenarios-filter:enabled"));
    ASSERT_TRUE(waitCount(all - 1));
    EXPECT_FALSE(shown().contains("239-sc-old"));
    tap(QStringLiteral("control-scenarios-filter:all"));
    ASSERT_TRUE(waitCount(all));

    // Switched off: one fewer enabled.
    tap(QStringLiteral("control-scenario-toggle:239-sc-weekly"));
    tap(QStringLiteral("control-scenarios-filter:enabled"));
    ASSERT_TRUE(waitCount(all - 2));
    tap(QStringLiteral("control-scenarios-filter:all"));
    ASSERT_TRUE(waitCount(all));

    // "Kick idle" runs for real: the game server's answer is in the run's output.
    tap(QStringLiteral("control-scenario-run:239-sc-2"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-run-input:player")));
    tap(QStringLiteral("control-run-go"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-run-form")));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        const control::ControlScenariosState state =
            tab()->container().read(control::controlScenariosControllerProvider);
        const contracts::ControlRunPayload* run =
            state.runOf(QStringLiteral("239"), QStringLiteral("239-sc-2"));
        return run && run->runId != u"seed-239-sc-2" && run->status == u"done" && run->actor.name == u"Anna";
    }));
    tap(QStringLiteral("control-scenario-last-open:239-sc-2"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return anyTextWith(QStringLiteral("control-run-output-line"), QStringLiteral("kicked Mira"));
    }));
    tap(QStringLiteral("control-run-output-close"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-run-output")));

    // Downloaded as the server keeps it.
    tap(QStringLiteral("control-scenario-menu:239-sc-2"));
    tapMenu(QStringLiteral("control-scenario-menu:download"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return QFile::exists(saved);
    }));
    {
        QFile f(saved);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll().contains("\"name\": \"Kick idle\""));
    }

    // Uploaded from a file.
    tap(QStringLiteral("control-scenarios-more"));
    tapMenu(QStringLiteral("control-scenarios-upload"));
    ASSERT_TRUE(waitCount(all + 1));
    EXPECT_TRUE(spinUntil([&] {
        settle();
        return anyTextWith(QStringLiteral("control-scenario-name:") + shown().back(),
                           QStringLiteral("Uploaded check"));
    }));

    // Duplicated beside its original.
    tap(QStringLiteral("control-scenario-menu:239-sc-2"));
    tapMenu(QStringLiteral("control-scenario-menu:duplicate"));
    ASSERT_TRUE(waitCount(all + 2));
    const QString copy = shown().at(shown().indexOf("239-sc-2") + 1);
    EXPECT_TRUE(
        anyTextWith(QStringLiteral("control-scenario-name:") + copy, QStringLiteral("Kick idle (copy)")));

    // Moved by its handle: the fourth row goes below the sixth (clear of the upload's toast at the top).
    const QStringList before = shown();
    ASSERT_TRUE(tab()->rowsDraggable());
    {
        // Pressed on the handle and moved through the window, as the pointer does, once the menu's layer
        // has gone.
        ASSERT_TRUE(spinUntil([&] {
            settle();
            return ui::currentMenu() == nullptr;
        }));
        spinFor(std::chrono::milliseconds(400));
        QWidget* handle = find(QStringLiteral("control-scenario-drag:") + before[3]);
        QWidget* third = find(QStringLiteral("control-scenario-row:") + before[5]);
        ASSERT_TRUE(handle && third);
        QWidget* top = handle->window();
        const QPoint start = handle->mapTo(top, handle->rect().center());
        const QPoint end = third->mapTo(top, QPoint(8, third->height() * 3 / 4));
        QTest::mousePress(top->windowHandle(), Qt::LeftButton, {}, start);
        for (int i = 1; i <= 12; ++i) {
            QTest::mouseMove(top->windowHandle(), start + (end - start) * i / 12);
            spinFor(std::chrono::milliseconds(25));
        }
        QTest::mouseRelease(top->windowHandle(), Qt::LeftButton, {}, end);
    }
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return shown().indexOf(before[3]) == 5;
    })) << shown().join(',').toStdString();

    // The copy is deleted after the question.
    tap(QStringLiteral("control-scenario-menu:") + copy);
    tapMenu(QStringLiteral("control-scenario-menu:delete"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-confirm-go")));
    tap(QStringLiteral("control-confirm-go"));
    ASSERT_TRUE(waitCount(all + 1));
    EXPECT_FALSE(shown().contains(copy));
    platform::FilePicker::setFallback(std::nullopt);

    // In a short window, under the announcement's strip, the list scrolls inside its column: the wheel
    // over it brings its last row into the list's view.
    window()->resize(1000, 700);
    settle();
    ASSERT_TRUE(waitShown(QStringLiteral("notice-announcement")));
    auto* area = findAs<QScrollArea>(QStringLiteral("control-scenarios"));
    ASSERT_TRUE(area);
    const QRect column(area->mapTo(window(), QPoint()), area->size());
    EXPECT_LE(column.bottom(), window()->height());
    const QString last = QStringLiteral("control-scenario-row:") + shown().back();
    QWidget* lastRow = find(last);
    ASSERT_TRUE(lastRow);
    EXPECT_GT(lastRow->mapTo(window(), QPoint()).y(), column.bottom())
        << "the list is longer than its column";
    const QPoint over = column.center();
    for (int i = 0; i < 60 && area->verticalScrollBar()->value() < area->verticalScrollBar()->maximum();
         ++i) {
        QWheelEvent wheel(area->viewport()->mapFrom(window(), over), window()->mapToGlobal(over), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(area->viewport(), &wheel);
        settle();
    }
    const QRect lastAt(lastRow->mapTo(window(), QPoint()), lastRow->size());
    EXPECT_TRUE(column.contains(lastAt)) << lastAt.y() << " in " << column.y() << ".." << column.bottom();
    if (const QString dir = openReviewDir(); !dir.isEmpty())
        writeReviewPicture(window()->grab(), dir, QStringLiteral("scenarios_short_window"));
}
