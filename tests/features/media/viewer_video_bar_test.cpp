// The phone viewer's video bar over fake controls: taps seek, drags move only the preview and seek once at
// their end, a swapped page forgets the drag; the rate chip's texts and where the scrub preview goes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QTest>
#include <algorithm>
#include <cmath>

#include "features/chat/media/viewer_video_bar.h"

namespace talemo::chat {
namespace {

using std::chrono::milliseconds;

class FakeControls : public ViewerVideoControls {
public:
    MediaVideoState state;
    QStringList calls;
    MediaVideoState playback() const override { return state; }
    void seekTo(milliseconds p) override { calls << QStringLiteral("seek %1").arg(p.count()); }
    void scrubTo(milliseconds p) override { calls << QStringLiteral("scrub %1").arg(p.count()); }
    void scrubEnd(milliseconds p) override { calls << QStringLiteral("end %1").arg(p.count()); }
    QWidget* buildScrubFrame(QWidget* parent) override { return new QWidget(parent); }
    void advance(MediaVideoState next) {
        state = next;
        Q_EMIT changed();
    }
};

class ViewerVideoBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(400, 200);
        bar = new ViewerVideoBar(&window);
        bar->setGeometry(0, 100, 400, 76);
        controls.state.duration = milliseconds(10000);
        controls.state.position = milliseconds(2500);
        controls.state.buffered = milliseconds(6000);
        bar->setControls(&controls);
        bar->onScrub = [this](std::optional<ViewerScrub> s) { scrubs.push_back(s); };
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QWidget* track() const { return bar->findChild<QWidget*>(QStringLiteral("phone-media-track")); }
    QString text(const char* key) const {
        return bar->findChild<QWidget*>(QString::fromLatin1(key))->accessibleName();
    }
    // A point of the track at fraction f (below 0 or past 1 for points beyond its ends).
    QPoint at(double f) const { return QPoint(int(track()->width() * f), track()->height() / 2); }
    // The position the bar gives for that point of a 10 s video, in whole milliseconds.
    QString ms(double f) const {
        const double fraction = std::clamp(double(at(f).x()) / track()->width(), 0.0, 1.0);
        return QString::number(std::llround(10000 * fraction));
    }
    void drag(std::initializer_list<double> fractions) {
        QTest::mousePress(track(), Qt::LeftButton, {}, at(*fractions.begin()));
        for (double f : fractions) {
            QMouseEvent move(QEvent::MouseMove, QPointF(at(f)), track()->mapToGlobal(QPointF(at(f))),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(track(), &move);
        }
    }

    QWidget window;
    ViewerVideoBar* bar = nullptr;
    FakeControls controls;
    std::vector<std::optional<ViewerScrub>> scrubs;
};

TEST_F(ViewerVideoBarTest, ShowsThePlaybackAndATapSeeks) {
    EXPECT_DOUBLE_EQ(bar->playedFraction(), 0.25);
    EXPECT_DOUBLE_EQ(bar->bufferedFraction(), 0.6);
    EXPECT_EQ(text("phone-media-time"), QStringLiteral("0:02"));
    EXPECT_EQ(text("phone-media-length"), QStringLiteral("0:10"));
    EXPECT_EQ(bar->thumbDiameter(), 14);
    controls.advance({.position = milliseconds(4000), .duration = milliseconds(10000)});
    EXPECT_EQ(text("phone-media-time"), QStringLiteral("0:04"));

    QTest::mouseClick(track(), Qt::LeftButton, {}, at(0.5));
    EXPECT_EQ(controls.calls, QStringList{QStringLiteral("seek ") + ms(0.5)});
    EXPECT_TRUE(scrubs.empty()) << "a tap is no scrub";
}

TEST_F(ViewerVideoBarTest, ADragPreviewsAndSeeksOnceAtItsEndClampedToTheTrack) {
    drag({0.5, 0.7, 1.6});
    ASSERT_TRUE(bar->scrub());
    EXPECT_DOUBLE_EQ(*bar->scrub(), 1.0) << "beyond the end clamps to 1";
    EXPECT_EQ(text("phone-media-time"), QStringLiteral("0:10")) << "the time follows the finger";
    EXPECT_EQ(bar->thumbDiameter(), 20);
    EXPECT_EQ(controls.calls,
              (QStringList{QStringLiteral("scrub ") + ms(0.7), QStringLiteral("scrub 10000")}));
    ASSERT_FALSE(scrubs.empty());
    ASSERT_TRUE(scrubs.back());
    EXPECT_EQ(scrubs.back()->at, milliseconds(10000));
    EXPECT_EQ(scrubs.back()->track,
              QRectF(QPointF(track()->mapToGlobal(QPoint(0, 0))), QSizeF(track()->size())));

    QTest::mouseRelease(track(), Qt::LeftButton, {}, at(1.6));
    EXPECT_FALSE(bar->scrub());
    EXPECT_FALSE(scrubs.back()) << "the viewer hears the drag end";
    EXPECT_EQ(controls.calls.back(), QStringLiteral("end 10000"));
    EXPECT_EQ(controls.calls.filter(QStringLiteral("seek")).size(), 0);
    EXPECT_EQ(text("phone-media-time"), QStringLiteral("0:02")) << "back to the playing position";
}

TEST_F(ViewerVideoBarTest, ASwappedPageForgetsTheDragAndAZeroLengthDoesNothing) {
    drag({0.2, 0.4});
    ASSERT_TRUE(bar->scrub());
    FakeControls other;
    bar->setControls(&other);
    EXPECT_FALSE(bar->scrub());
    QTest::mouseRelease(track(), Qt::LeftButton, {}, at(0.4));
    EXPECT_TRUE(other.calls.isEmpty()) << "no seek of the new page";
    EXPECT_EQ(controls.calls.filter(QStringLiteral("end")).size(), 0);
    controls.advance({.position = milliseconds(9000), .duration = milliseconds(10000)});
    EXPECT_EQ(text("phone-media-time"), QStringLiteral("0:00")) << "the old controls are no longer heard";

    // The new page has no length yet: empty parts, 0:00, taps and drags do nothing.
    EXPECT_EQ(bar->playedFraction(), 0);
    EXPECT_EQ(text("phone-media-length"), QStringLiteral("0:00"));
    QTest::mouseClick(track(), Qt::LeftButton, {}, at(0.5));
    drag({0.2, 0.6});
    QTest::mouseRelease(track(), Qt::LeftButton, {}, at(0.6));
    EXPECT_TRUE(other.calls.isEmpty());
    bar->setControls(nullptr);
}

TEST_F(ViewerVideoBarTest, ButtonsAndIcons) {
    int rates = 0, mutes = 0, rotates = 0;
    bar->onRate = [&] { ++rates; };
    bar->onMute = [&] { ++mutes; };
    bar->onRotate = [&] { ++rotates; };
    for (const char* key : {"phone-media-rate", "phone-media-sound", "phone-media-rotate"}) {
        auto* button = bar->findChild<QWidget*>(QString::fromLatin1(key));
        ASSERT_TRUE(button) << key;
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
    EXPECT_EQ(std::tuple(rates, mutes, rotates), std::tuple(1, 1, 1));
    bar->setLandscape(true);
    EXPECT_EQ(track()->geometry().left(),
              bar->findChild<QWidget*>(QStringLiteral("phone-media-time"))->width() + 12)
        << "no side insets in landscape";
}

// The bar on the viewer's dark ground in portrait mid-scrub, with the preview over the track, and in
// landscape (review pictures when TALEMO_REVIEW_DIR is set).
TEST_F(ViewerVideoBarTest, ReviewPictures) {
    const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "TALEMO_REVIEW_DIR is not set";
    QDir().mkpath(dir);
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x0B, 0x0C, 0x0E));
    window.setPalette(dark);
    window.setAutoFillBackground(true);
    bar->setRate(1.5);
    drag({0.3, 0.62});
    ASSERT_FALSE(scrubs.empty());
    ASSERT_TRUE(scrubs.back());
    ViewerScrub local = *scrubs.back();
    local.track.moveTopLeft(window.mapFromGlobal(local.track.topLeft()));
    auto* preview = new ViewerScrubPreview(nullptr, scrubs.back()->at, &window);
    preview->move(scrubPreviewPosition(local, window.size(), preview->size()));
    preview->show();
    QCoreApplication::processEvents();
    window.grab().save(dir + QStringLiteral("/viewer-video-bar-scrub.png"));
    QTest::mouseRelease(track(), Qt::LeftButton, {}, at(0.62));
    delete preview;
    bar->setLandscape(true);
    bar->setMuted(true);
    QCoreApplication::processEvents();
    window.grab().save(dir + QStringLiteral("/viewer-video-bar-landscape.png"));
}

TEST(ViewerRateLabel, Texts) {
    const std::pair<double, const char*> cases[] = {{1, "1×"},       {1.5, "1.5×"},
                                                    {0.5, "0.5×"},   {2, "2×"},
                                                    {1.25, "1.25×"}, {0.1 + 0.2, "0.30000000000000004×"}};
    for (const auto& [rate, text] : cases) EXPECT_EQ(viewerRateLabel(rate), QString::fromUtf8(text)) << rate;
}

TEST(ScrubPreview, PlacedOverThePointInsideTheScreen) {
    const QSize viewer(400, 800), preview(120, 92);
    struct Case {
        double fraction;
        int left;
    };
    const ViewerScrub base{QRectF(40, 700, 320, 28), 0, milliseconds(0)};
    for (const Case& c : {Case{0.5, 140}, Case{0.0, 8}, Case{1.0, 272}, Case{0.25, 60}}) {
        ViewerScrub s = base;
        s.fraction = c.fraction;
        const QPoint at = scrubPreviewPosition(s, viewer, preview);
        EXPECT_EQ(at.x(), c.left) << c.fraction;
        EXPECT_EQ(at.y() + preview.height(), 714 - 22) << "its bottom 22 above the track's centre line";
    }
    QWidget frame;
    ViewerScrubPreview shown(new QWidget, milliseconds(61000), nullptr);
    EXPECT_EQ(shown.findChild<QWidget*>(QStringLiteral("phone-media-scrub-frame"))->size(), QSize(120, 68));
    EXPECT_EQ(shown.accessibleName(), QStringLiteral("1:01"));
    EXPECT_TRUE(shown.testAttribute(Qt::WA_TransparentForMouseEvents));
}

}  // namespace
}  // namespace talemo::chat
