// How promptly the window answers through a heavy session (a benchmark: it prints its figures and holds
// them to nothing but the journeys' own stall limit): #general opened and paged back through its history,
// a 4 KB code block pasted and spell-checked, ten camera-sized photos attached, the Hangout joined, the share
// picker opened and closed, and the Hangout left.
// The figures are the stall probe's: the 99th percentile and the worst lateness of the main loop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <atomic>
#include <iostream>
#include <set>
#include <thread>

#include "features/composer/composer_field.h"
#include "features/messages/list/message_list_view.h"
#include "journey_fixture.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class UiLoopBenchmark : public JourneyTest {
protected:
    messages::MessageListView* list() const {
        return findAs<messages::MessageListView>(QStringLiteral("message-list"));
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
                  << probe->worst().count() << " ms over " << probe->ticks() << " ticks" << std::endl;
        for (const state::Stall& stall : probe->slowest(5))
            if (stall.own() > std::chrono::milliseconds(16) && seen_.insert(stall.describe()).second)
                std::cout << "  slow: " << stall.describe().toStdString() << std::endl;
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
        rows = list()->rowKeys().size();
    }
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
    QDropEvent drop(QPointF(composer->width() / 2.0, composer->height() / 2.0), Qt::CopyAction, data,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(composer, &drop);
    spinUntil([&] { return shown(QStringLiteral("composer-tile:9")); }, kShowWait);
    spinFor(std::chrono::milliseconds(1000));
    report("attaching ten photos");
    delete data;

    // The Hangout joined, the share picker opened (its sources listed and listed again 3 s later: on an X
    // display every screen and window grabbed and scaled), closed, and the Hangout left.
    joinHangout();
    spinFor(std::chrono::milliseconds(1000));
    if (shown(QStringLiteral("call-controls-screen-pill"))) {
        tap(QStringLiteral("call-controls-screen-pill"));
        if (waitShown(QStringLiteral("screen-share-picker"))) {
            spinFor(std::chrono::milliseconds(3500));
            if (shown(QStringLiteral("screen-share-cancel"))) tap(QStringLiteral("screen-share-cancel"));
            waitGone(QStringLiteral("screen-share-picker"));
        }
        report("opening the share picker");
    }
    if (shown(QStringLiteral("voice-panel-leave"))) tap(QStringLiteral("voice-panel-leave"));
    spinFor(std::chrono::milliseconds(500));
    report("joining and leaving the Hangout");
}
