// The console of "Press line": Anna types "sta", Tab completes it to "status", Enter sends it and the answer
// arrives paired with its time; Up recalls the line; Ctrl+F "say" steps through the matches and Escape
// brings her back to the input; a search that hides every line says so; a pasted "#tl\tKill" asks before it
// goes; a selection dragged over three rows copies their lines; the 100-line "dump"
// answer, opened and scrolled past its request, shows its lines in the pinned row; the feed downloads to the
// file she picks. Boris repeats a line from its menu. Vera, who may only press the scenario buttons, has no
// input.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSet>
#include <QTemporaryDir>

#include "console_steps.h"
#include "core/platform/file_io_queue.h"
#include "core/platform/file_picker.h"
#include "features/control/screens/control_screen.h"
#include "journey_fixture.h"
#include "shared/widgets/virtual_list.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class ControlConsoleJourney : public JourneyTest {
protected:
    void openPressLine() {
        openServer(kBigServer);
        scrollTo(QStringLiteral("server-channel-list"), QStringLiteral("ch:239"));
        ASSERT_TRUE(waitShown(QStringLiteral("channel-row:239")));
        tap(QStringLiteral("channel-row:239"));
        ASSERT_TRUE(waitShown(QStringLiteral("control-console")));
    }
    // The answer times shown on the console's rows, by the id of the line they answer.
    QSet<QString> answerTimes() {
        return answeredConsoleLines(findAs<control::ControlConsole>(QStringLiteral("control-console")));
    }
    // The text of a console line by its id, as its row shows it.
    QString lineText(const QString& id) { return textOf(QStringLiteral("control-feed-line:") + id); }
};

}  // namespace

TEST_F(ControlConsoleJourney, AnnaCompletesStatusSendsItReadsThePairedAnswerAndSearchesTheFeed) {
    signIn(kAnna);
    openPressLine();
    ASSERT_TRUE(waitShown(QStringLiteral("control-console-input")));
    auto* field = findAs<QPlainTextEdit>(QStringLiteral("control-console-input"));
    ASSERT_TRUE(field);
    tap(QStringLiteral("control-console-input"));
    const QSet<QString> before = answerTimes();
    QTest::keyClicks(field, "sta");
    settle();
    // The hint list offers the line and the ghost shows its rest.
    ASSERT_TRUE(waitShown(QStringLiteral("control-console-hints")));
    QTest::keyClick(field, Qt::Key_Tab);
    settle();
    EXPECT_EQ(field->toPlainText(), QStringLiteral("status"));
    QTest::keyClick(field, Qt::Key_Return);
    // The sent line comes back from the server with its answer, and its row shows the answer's time.
    QString sentId;
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            for (const QString& id : answerTimes())
                if (!before.contains(id) && lineText(id).contains(QStringLiteral("status"))) sentId = id;
            return !sentId.isEmpty();
        },
        std::chrono::seconds(20)));
    EXPECT_TRUE(field->toPlainText().isEmpty());
    EXPECT_TRUE(field->hasFocus());
    // Up recalls it.
    QTest::keyClick(field, Qt::Key_Up);
    settle();
    EXPECT_EQ(field->toPlainText(), QStringLiteral("status"));

    // Ctrl+F "say": the newest match first, Enter steps to the next one with wrap.
    for (const char* text : {"[server] say one", "[server] Say two"})
        backend().control(QStringLiteral("/control/feed"), {{"channelId", "239"}, {"text", text}});
    QTest::keyClick(field, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(waitShown(QStringLiteral("control-search-window")));
    type(QStringLiteral("control-feed-search-field"), QStringLiteral("say"));
    // Both pushed lines are counted once they have arrived (the first may be found before the second came).
    ASSERT_TRUE(spinUntil([&] {
        settle();
        const QStringList words = textOf(QStringLiteral("control-feed-search-found")).split(QLatin1Char(' '));
        return words.size() >= 3 && words.back().toInt() >= 2;
    })) << textOf(QStringLiteral("control-feed-search-found")).toStdString();
    const QString first = textOf(QStringLiteral("control-feed-search-found"));
    const QStringList counts = first.split(QLatin1Char(' '));
    ASSERT_GE(counts.size(), 3) << first.toStdString();
    EXPECT_EQ(counts.front(), counts.back()) << first.toStdString();
    ASSERT_GE(counts.back().toInt(), 2) << first.toStdString();
    auto* query = findAs<QLineEdit>(QStringLiteral("control-feed-search-field"));
    QTest::keyClick(query, Qt::Key_Return);
    settle();
    EXPECT_TRUE(textOf(QStringLiteral("control-feed-search-found")).startsWith(QStringLiteral("1 ")));
    QTest::keyClick(query, Qt::Key_Return, Qt::ShiftModifier);
    settle();
    EXPECT_EQ(textOf(QStringLiteral("control-feed-search-found")), first);
    QTest::keyClick(query, Qt::Key_Escape);
    EXPECT_TRUE(waitGone(QStringLiteral("control-search-window")));
    EXPECT_TRUE(field->hasFocus());

    // A search that only shows its matches and matches nothing says the search hides every line.
    QTest::keyClick(field, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(waitShown(QStringLiteral("control-search-window")));
    type(QStringLiteral("control-feed-search-field"), QStringLiteral("no line says this"));
    tap(QStringLiteral("control-search-only"));
    ASSERT_TRUE(waitText(QStringLiteral("control-feed-empty"), QStringLiteral("No lines match the search")));
    QTest::keyClick(findAs<QLineEdit>(QStringLiteral("control-feed-search-field")), Qt::Key_Escape);
    EXPECT_TRUE(waitGone(QStringLiteral("control-search-window")));
    EXPECT_TRUE(waitGone(QStringLiteral("control-feed-empty")));

    // A pasted "#tl" with a tab before the word, in another case, still asks first; "no" sends nothing.
    field->setFocus();
    field->setPlainText(QStringLiteral("#tl\tKill Mira"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitShown(QStringLiteral("control-confirm")));
    tap(QStringLiteral("control-confirm-cancel"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-confirm")));
    EXPECT_EQ(field->toPlainText(), QStringLiteral("#tl\tKill Mira"));
    spinFor(std::chrono::milliseconds(500));
    for (const QString& id : answerTimes()) EXPECT_FALSE(lineText(id).contains(QStringLiteral("Kill Mira")));
    field->clear();

    // A selection dragged over three rows copies their lines in order.
    const QStringList texts = {QStringLiteral("[server] pick one"), QStringLiteral("[server] pick two"),
                               QStringLiteral("[server] pick three")};
    for (const QString& text : texts)
        backend().control(QStringLiteral("/control/feed"),
                          {{"channelId", "239"}, {"text", text.toStdString()}});
    auto* console = findAs<control::ControlConsole>(QStringLiteral("control-console"));
    ui::VirtualList* list = console->list();
    // The rows of the three lines, by the text they show.
    const auto rowOf = [&](const QString& text) {
        for (const QString& key : list->visibleKeys())
            if (ui::ListItem* item = list->visibleItem(key))
                for (const auto& part : item->parts())
                    if (part.key.startsWith(u"control-feed-line:") && part.text == text) return key;
        return QString();
    };
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return !rowOf(texts.front()).isEmpty() && !rowOf(texts.back()).isEmpty();
    }));
    const QRect firstRow = list->itemRect(rowOf(texts.front()));
    const QRect lastRow = list->itemRect(rowOf(texts.back()));
    QWidget* top = list->window();
    const QPoint from = list->viewport()->mapTo(top, QPoint(17, firstRow.top() + firstRow.height() / 2));
    const QPoint to =
        list->viewport()->mapTo(top, QPoint(lastRow.right() - 4, lastRow.top() + lastRow.height() / 2));
    QWindow* win = top->windowHandle();
    QTest::mousePress(win, Qt::LeftButton, {}, from);
    QTest::mouseMove(win, (from + to) / 2);
    QTest::mouseMove(win, to);
    QTest::mouseRelease(win, Qt::LeftButton, {}, to);
    settle();
    ASSERT_TRUE(list->hasTextSelection());
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(win, Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return !QGuiApplication::clipboard()->text().isEmpty(); }));
    const QStringList copied = QGuiApplication::clipboard()->text().split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(copied.size(), 3) << QGuiApplication::clipboard()->text().toStdString();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(copied[i].endsWith(texts[i])) << copied[i].toStdString();
}

TEST_F(ControlConsoleJourney, AnnaReadsTheLongDumpUnderItsPinnedRowAndDownloadsTheFeed) {
    signIn(kAnna);
    openPressLine();
    ASSERT_TRUE(waitShown(QStringLiteral("control-console-input")));
    auto* field = findAs<QPlainTextEdit>(QStringLiteral("control-console-input"));
    tap(QStringLiteral("control-console-input"));
    const QSet<QString> before = answerTimes();
    QTest::keyClicks(field, "dump");
    QTest::keyClick(field, Qt::Key_Return);
    QString sentId;
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            for (const QString& id : answerTimes())
                if (!before.contains(id) && lineText(id).contains(QStringLiteral("dump"))) sentId = id;
            return !sentId.isEmpty();
        },
        std::chrono::seconds(20)));
    // Its answer opens whole ("more lines"), and scrolled below the request the pinned row counts its lines.
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return shown(QStringLiteral("control-feed-more"));
    }));
    auto* console = findAs<control::ControlConsole>(QStringLiteral("control-console"));
    ASSERT_TRUE(console);
    QString moreRow;
    for (const QString& key : console->list()->visibleKeys())
        if (ui::ListItem* item = console->list()->visibleItem(key))
            for (const auto& part : item->parts())
                if (part.key == u"control-feed-more") moreRow = key;
    ASSERT_FALSE(moreRow.isEmpty());
    tap(QStringLiteral("control-feed-more"));
    console->list()->scrollTo(QStringLiteral("control-feed-head:") + sentId, 600);
    ASSERT_TRUE(waitShown(QStringLiteral("control-feed-pinned")));
    EXPECT_TRUE(waitText(QStringLiteral("control-feed-pinned-lines"), QStringLiteral("of 100")));
    tap(QStringLiteral("control-pin-fold"));
    EXPECT_TRUE(waitGone(QStringLiteral("control-feed-pinned")));

    // The download: the shown lines go to the file picked in the save dialog.
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("press.txt"));
    QString offered;
    platform::FilePicker::setFallback(platform::FilePicker::Fallback{
        .openFiles = nullptr, .openFile = nullptr, .save = [&](const QString& name) {
            offered = name;
            return target;
        }});
    tap(QStringLiteral("control-feed-download"));
    EXPECT_TRUE(spinUntil([&] {
        settle();
        platform::FileIoQueue::drain();
        return QFile::exists(target);
    }));
    platform::FilePicker::setFallback(std::nullopt);
    EXPECT_EQ(offered, QStringLiteral("control-Press line.txt"));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(QStringLiteral("entity 099")));
}

TEST_F(ControlConsoleJourney, BorisRepeatsALineFromItsMenu) {
    signIn(kBoris);
    openPressLine();
    ASSERT_TRUE(waitShown(QStringLiteral("control-console-input")));
    // A line of his own to repeat: "players", sent and answered.
    auto* field = findAs<QPlainTextEdit>(QStringLiteral("control-console-input"));
    tap(QStringLiteral("control-console-input"));
    const QSet<QString> before = answerTimes();
    QTest::keyClicks(field, "players");
    QTest::keyClick(field, Qt::Key_Return);
    QString sentId;
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            for (const QString& id : answerTimes())
                if (!before.contains(id) && lineText(id).contains(QStringLiteral("players"))) sentId = id;
            return !sentId.isEmpty();
        },
        std::chrono::seconds(20)));
    const QSet<QString> once = answerTimes();
    // A secondary click on its row, as the window hands it on (the list opens its menu on that event).
    const auto row = painted(QStringLiteral("control-feed-head:") + sentId);
    ASSERT_TRUE(row);
    QWidget* top = row->list->window();
    QTest::mouseClick(top->windowHandle(), Qt::RightButton, {},
                      row->list->viewport()->mapTo(top, row->rect.center()));
    settle();
    tapMenu(QStringLiteral("control-feed-menu:repeat"));
    // The repeat goes out as a new line and is answered in turn.
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            for (const QString& id : answerTimes())
                if (!once.contains(id) && lineText(id).contains(QStringLiteral("players"))) return true;
            return false;
        },
        std::chrono::seconds(20)));
}

TEST_F(ControlConsoleJourney, VeraSeesTheFeedButHasNoInput) {
    signIn(kVera);
    openPressLine();
    ASSERT_TRUE(waitShown(QStringLiteral("control-feed")));
    settle();
    EXPECT_FALSE(shown(QStringLiteral("control-console-input")));
    EXPECT_FALSE(find(QStringLiteral("control-console-input-row")));
}
