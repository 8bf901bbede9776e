// How promptly the window answers through a heavy session (a benchmark: it prints its figures and holds
// them to nothing but the journeys' own stall limit): #general opened and paged back through its history,
// a 4 KB code block pasted and spell-checked, ten camera-sized photos attached, the Hangout joined, the share
// picker opened and closed, and the Hangout left.
// The figures are the stall probe's: the 99th percentile and the worst lateness of the main loop over the
// steps' active time (idle waits between steps are not counted); a step the platform cannot take (the share
// picker's grabs need screens and windows, which the offscreen platform has none of) is said to be skipped.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include <atomic>
#include <functional>
#include <iostream>
#include <set>
#include <thread>

#include "core/platform/native_channels.h"
#include "features/chat/list/message_list_view.h"
#include "features/composer/composer_field.h"
#include "journey_fixture.h"
#include "virtual_microphone.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class UiLoopBenchmark : public JourneyTest {
protected:
    chat::MessageListView* list() const {
        return findAs<chat::MessageListView>(QStringLiteral("message-list"));
    }
    void wheelUp(int notches) {
        QWidget* viewport = list()->scroll()->viewport();
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
    }
    void report(const char* step) {
        const state::StallProbe* probe = stallProbe();
        if (!probe) return;
        std::cout << "ui loop after " << step << ": p99 " << probe->percentile(99).count() << " ms, worst "
                  << probe->worst().count() << " ms over " << probe->ticks() << " ticks, "
                  << probe->over(std::chrono::milliseconds(15)).size() << " of them 16 ms or later"
                  << std::endl;
        for (const state::Stall& stall : probe->slowest(5))
            if (stall.own() > std::chrono::milliseconds(16) && seen_.insert(stall.describe()).second)
                std::cout << "  slow: " << stall.describe().toStdString() << std::endl;
    }
    // Waits `time` without measuring it: the figures are of the steps' active time, not of idle waits.
    void idle(std::chrono::milliseconds time) {
        state::StallProbe* probe = state::StallProbe::current();
        if (probe) probe->setCounting(false);
        spinFor(time);
        if (probe) probe->setCounting(true);
    }
    // The attachment tiles in the composer, shown or scrolled out of its row.
    int tileCount() const {
        const state::StallProbe::NotOurs check;
        QWidget* composer = find(QStringLiteral("composer"));
        if (!composer) return 0;
        std::set<QString> names;  // a row being rebuilt may hold a tile twice for a turn
        for (QWidget* w : composer->findChildren<QWidget*>())
            if (w->objectName().startsWith(QLatin1String("composer-tile:"))) names.insert(w->objectName());
        return int(names.size());
    }
    // The UI-thread time of one step: the longest single event it took (the build of a screen, the layout of
    // a paste) and each late tick of the main loop while it ran and for `after` more (a fade, the first
    // paints), printed.
    void measure(const char* step, const std::function<void()>& action, std::chrono::milliseconds after) {
        state::StallProbe* probe = state::StallProbe::current();
        std::vector<state::Stall> late;
        if (probe) {
            probe->resetLongestEvent();
            probe->setListener(state::StallProbe::kKeptFrom,
                               [&late](const state::Stall& stall) { late.push_back(stall); });
        }
        action();
        spinFor(after);
        if (!probe) return;
        probe->setListener(state::StallProbe::kKeptFrom, {});
        const state::Stall& longest = probe->longestEvent();
        std::cout << "ui thread: " << step << ": longest event " << longest.eventTime.count() << " ms ("
                  << longest.event.toStdString() << "; its tick waited " << longest.waitingForCpu.count()
                  << " ms for a processor), " << late.size() << " ticks 16 ms or later" << std::endl;
        for (const state::Stall& stall : late)
            std::cout << "  late: " << stall.describe().toStdString() << std::endl;
    }
    // A step the run could not take, said in the output rather than left out silently.
    static void skipped(const char* step, const char* why) {
        std::cout << "ui loop: skipped " << step << ": " << why << std::endl;
    }
    std::set<QString> seen_;
};

}  // namespace

TEST_F(UiLoopBenchmark, AHeavySessionKeepsTheWindowAnswering) {
    // Ten photos of a phone camera's size (12 MP), written before the session starts, on a thread of the
    // test's own: the encoding is the test's work, not the window's, and must not count as its stall.
    QTemporaryDir dir;
    QStringList photos;
    for (int i = 0; i < 10; ++i) photos << dir.path() + QStringLiteral("/photo%1.jpg").arg(i);
    std::atomic<int> written{0};
    if (auto* probe = state::StallProbe::current()) probe->setCounting(false);
    std::thread writer([&photos, &written] {
        for (int i = 0; i < photos.size(); ++i) {
            QImage photo(4000, 3000, QImage::Format_RGB32);
            photo.fill(QColor::fromHsv(i * 36, 160, 200));
            if (photo.save(photos[i], "JPEG", 80)) ++written;
        }
    });
    spinUntil([&] { return written == photos.size(); }, std::chrono::seconds(60));
    writer.join();
    ASSERT_EQ(written, photos.size());
    // Joining the Hangout needs a sound server: one of the test's own with a virtual microphone, started
    // here, outside the figures (a machine's own sound server, if any, is left alone).
    if (!pulseAvailable()) GTEST_SKIP() << "pulseaudio is not installed";
    QTemporaryDir pulse;
    VirtualMicrophone mic(pulse.path());
    ASSERT_TRUE(mic.start());
    if (auto* probe = state::StallProbe::current()) probe->setCounting(true);

    window()->resize(1400, 900);
    signIn(kAnna);
    report("signing in");
    openServer(kBigServer);
    report("opening the server");
    ASSERT_TRUE(waitShown(QStringLiteral("channel-row:233")));
    tap(QStringLiteral("channel-row:233"));
    ASSERT_TRUE(waitShown(QStringLiteral("message-list")));
    ASSERT_TRUE(spinUntil([&] { return list() && !list()->rowKeys().empty(); }, kShowWait));
    report("opening #general");

    // Paging back through the history, as far as 2,000 messages or the oldest.
    std::size_t rows = list()->rowKeys().size();
    for (int turn = 0; turn < 400 && rows < 2000; ++turn) {
        wheelUp(5);
        spinFor(std::chrono::milliseconds(20));
        const state::StallProbe::NotOurs check;
        rows = list()->rowKeys().size();
    }
    std::cout << "ui loop: " << rows << " rows listed" << std::endl;
    report("scrolling the history");

    // A 4 KB code block pasted into the composer; the spell check runs at the pause.
    auto* field = findAs<composer::ComposerField>(QStringLiteral("composer-input"));
    ASSERT_TRUE(field);
    field->setFocus();
    QString code = QStringLiteral("```cpp\n");
    while (code.size() < 4096)
        code += QStringLiteral("const auto wrld = computeTheThngs(alpha, beta); // helo wrld\n");
    code += QStringLiteral("```\nand some prose with a typo: helo wrld");
    QApplication::clipboard()->setText(code);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    spinFor(std::chrono::milliseconds(1500));
    report("pasting a 4 KB code block");

    // Ten photos dropped on the composer.
    QList<QUrl> urls;
    for (const QString& p : photos) urls << QUrl::fromLocalFile(p);
    auto* data = new QMimeData;
    data->setUrls(urls);
    QWidget* composer = find(QStringLiteral("composer"));
    ASSERT_TRUE(composer);
    // Dropped as the window system hands a drop over: entered, moved and dropped on the window, which
    // finds the widget under the point that takes drops.
    QWindow* handle = window()->windowHandle();
    ASSERT_TRUE(handle);
    const QPoint at = composer->mapTo(window(), composer->rect().center());
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &enter);
    ASSERT_TRUE(enter.isAccepted()) << "the composer does not take the photos";
    QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &drop);
    ASSERT_TRUE(drop.isAccepted()) << "the photos were not dropped";
    ASSERT_TRUE(spinUntil([&] { return tileCount() == 10; }, kShowWait))
        << "ten photos dropped, " << tileCount() << " tiles came";
    report("attaching ten photos");
    delete data;

    // The Hangout joined, the share picker opened (its sources listed and listed again 3 s later: on an X
    // display every screen and window grabbed and scaled), closed, and the Hangout left.
    joinHangout();
    idle(std::chrono::milliseconds(1000));
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        skipped("the share picker's grabs", "the offscreen platform has no screens or windows to grab");
    }
    if (!shown(QStringLiteral("call-controls-screen-pill"))) {
        skipped("opening the share picker", "the Hangout's share button is not shown");
    } else {
        tap(QStringLiteral("call-controls-screen-pill"));
        if (!waitShown(QStringLiteral("screen-share-picker"))) {
            skipped("the share picker's listing", "the picker did not open");
        } else {
            spinFor(std::chrono::milliseconds(3500));
            if (shown(QStringLiteral("screen-share-cancel"))) tap(QStringLiteral("screen-share-cancel"));
            waitGone(QStringLiteral("screen-share-picker"));
        }
        report("opening the share picker");
    }
    if (shown(QStringLiteral("voice-panel-leave")))
        tap(QStringLiteral("voice-panel-leave"));
    else
        skipped("leaving the Hangout", "its leave button is not shown");
    idle(std::chrono::milliseconds(500));
    report("joining and leaving the Hangout");
}

// The three steps whose one event used to hold the UI thread for two frames or more, each measured alone
// in a window of 1600 x 1000: the settings opened (at the account section) and closed three times, the first
// right after signing in, and a first visit to the appearance section; a 4 KB code block pasted into
// #general's empty composer, twice, and 4 KB of misspelt prose, twice, with its marks; and the Hangout's
// view built (it joins) with Bob's screen and Carol's camera in it, Bob's screen watched on its stage, and
// the Hangout left, twice.
TEST_F(UiLoopBenchmark, TheSettingsAPasteAndTheCallView) {
    if (!pulseAvailable()) GTEST_SKIP() << "pulseaudio is not installed";
    if (auto* probe = state::StallProbe::current()) probe->setCounting(false);
    QTemporaryDir pulse;
    VirtualMicrophone mic(pulse.path());
    ASSERT_TRUE(mic.start());
    if (auto* probe = state::StallProbe::current()) probe->setCounting(true);

    window()->resize(1600, 1000);
    signIn(kAnna);
    idle(std::chrono::milliseconds(1500));

    const char* openings[] = {"opening the settings after signing in", "opening the settings again",
                              "opening the settings a third time"};
    for (const char* step : openings) {
        measure(
            step,
            [&] {
                tap(QStringLiteral("open-settings"));
                ASSERT_TRUE(waitShown(QStringLiteral("settings-account-section")));
            },
            std::chrono::milliseconds(600));
        ASSERT_FALSE(HasFatalFailure());
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window();
        QTest::keyClick(target, Qt::Key_Escape);
        ASSERT_TRUE(waitGone(QStringLiteral("settings-route")));
        idle(std::chrono::milliseconds(500));
    }
    // A heavier section's first visit: each change of section builds the section shown anew.
    tap(QStringLiteral("open-settings"));
    ASSERT_TRUE(waitShown(QStringLiteral("settings-account-section")));
    idle(std::chrono::milliseconds(600));
    measure(
        "a first visit to the appearance section",
        [&] {
            tap(QStringLiteral("settings-nav:appearance"));
            ASSERT_TRUE(waitShown(QStringLiteral("settings-appearance-section")));
        },
        std::chrono::milliseconds(600));
    ASSERT_FALSE(HasFatalFailure());
    {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window();
        QTest::keyClick(target, Qt::Key_Escape);
        ASSERT_TRUE(waitGone(QStringLiteral("settings-route")));
        idle(std::chrono::milliseconds(500));
    }

    openServer(kBigServer);
    ASSERT_TRUE(waitShown(QStringLiteral("channel-row:233")));
    tap(QStringLiteral("channel-row:233"));
    ASSERT_TRUE(waitShown(QStringLiteral("message-list")));
    ASSERT_TRUE(spinUntil([&] { return list() && !list()->rowKeys().empty(); }, kShowWait));
    idle(std::chrono::milliseconds(1500));
    auto* field = findAs<composer::ComposerField>(QStringLiteral("composer-input"));
    ASSERT_TRUE(field);
    QString code = QStringLiteral("```cpp\n");
    while (code.size() < 4096)
        code += QStringLiteral("const auto wrld = computeTheThngs(alpha, beta); // helo wrld\n");
    code += QStringLiteral("```\nand some prose with a typo: helo wrld");
    QApplication::clipboard()->setText(code);
    for (const char* step : {"pasting a 4 KB code block", "pasting a 4 KB code block again"}) {
        QTest::mouseClick(field->viewport(), Qt::LeftButton, {}, field->viewport()->rect().center());
        measure(
            step, [&] { QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier); },
            std::chrono::milliseconds(1500));
        EXPECT_TRUE(field->toPlainText().contains(QStringLiteral("computeTheThngs(alpha, beta)")));
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Delete);
        ASSERT_TRUE(spinUntil([&] { return field->toPlainText().isEmpty(); }, kShowWait));
        idle(std::chrono::milliseconds(500));
    }

    // 4 KB of prose with many misspelt words, checked by a spell-check host of the test's own that marks
    // every one of them: the marks laid over the pasted text are timed too.
    const QStringList misspelt{QStringLiteral("helo"), QStringLiteral("wrld"), QStringLiteral("teh"),
                               QStringLiteral("recieve"), QStringLiteral("definately")};
    int checks = 0;
    int marked = 0;
    platform::ChannelRegistration spelling = platform::NativeChannels::instance().registerMethodHandler(
        QStringLiteral("talemo/spellcheck"),
        [&](const platform::ChannelCall& call, platform::ChannelResponder responder) {
            if (call.method != QLatin1String("check")) {
                responder.success(QVariantList{});
                return;
            }
            const QString text = call.arguments.toMap().value(QStringLiteral("text")).toString();
            QVariantList issues;
            for (const QString& word : misspelt)
                for (qsizetype at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + word.size()))
                    issues << QVariantMap{
                        {QStringLiteral("start"), int(at)},
                        {QStringLiteral("length"), int(word.size())},
                        {QStringLiteral("suggestions"), QVariantList{QStringLiteral("hello")}}};
            ++checks;
            marked = int(issues.size());
            responder.success(issues);
        });
    QString prose;
    while (prose.size() < 4096)
        prose += QStringLiteral("So helo there, teh wrld will recieve what we definately said about it. ");
    QApplication::clipboard()->setText(prose);
    for (const char* step : {"pasting 4 KB of misspelt prose", "pasting 4 KB of misspelt prose again"}) {
        QTest::mouseClick(field->viewport(), Qt::LeftButton, {}, field->viewport()->rect().center());
        const int checksBefore = checks;
        measure(
            step, [&] { QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier); },
            std::chrono::milliseconds(1500));
        EXPECT_GT(checks, checksBefore) << "the pasted prose was not spell-checked";
        std::cout << "ui loop: " << marked << " words marked" << std::endl;
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Delete);
        ASSERT_TRUE(spinUntil([&] { return field->toPlainText().isEmpty(); }, kShowWait));
        idle(std::chrono::milliseconds(500));
    }
    spelling.reset();

    for (const std::string round : {"", " again"}) {
        measure(("building the call view" + round).c_str(),
                [&] {
                    tap(QStringLiteral("channel-row:236"));
                    ASSERT_TRUE(waitShown(QStringLiteral("voice-call-view")));
                    if (!shown(QStringLiteral("call-controls-mute")))
                        tap(QStringLiteral("voice-join-bar-button"));
                    ASSERT_TRUE(waitShown(QStringLiteral("call-controls-mute"), std::chrono::seconds(20)));
                    EXPECT_TRUE(waitShown(QStringLiteral("voice-tile:201:video")));
                },
                std::chrono::milliseconds(1000));
        ASSERT_FALSE(HasFatalFailure());
        if (waitShown(QStringLiteral("watch-stream-center"))) {
            measure(("watching Bob's screen on the stage" + round).c_str(),
                    [&] {
                        tap(QStringLiteral("watch-stream-center"));
                        EXPECT_TRUE(waitShown(QStringLiteral("voice-stage")));
                    },
                    std::chrono::milliseconds(1000));
        } else {
            skipped("watching Bob's screen", "its tile offers no watch button");
        }
        tap(QStringLiteral("call-controls-disconnect"));
        ASSERT_TRUE(waitGone(QStringLiteral("call-controls-mute"), std::chrono::seconds(20)));
        tap(QStringLiteral("channel-row:233"));
        ASSERT_TRUE(waitShown(QStringLiteral("message-list")));
        idle(std::chrono::milliseconds(1000));
    }
}
