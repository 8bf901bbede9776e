// The phone viewer's album strip (sizes, centring, taps) and the zoom factor chip's texts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QTest>
#include <cmath>

#include "core/state/microtask.h"
#include "features/chat/media/phone_viewer_actions.h"
#include "features/chat/media/phone_viewer_panels.h"
#include "run_task.h"
#include "shared/widgets/kit/motion.h"

namespace talemo::chat {
namespace {

std::vector<contracts::AttachmentPayload> album(int n) {
    std::vector<contracts::AttachmentPayload> out;
    for (int i = 0; i < n; ++i)
        out.push_back(
            contracts::AttachmentPayload::fromJson(Json{{"id", "p" + std::to_string(i)},
                                                        {"url", "https://media.test/p" + std::to_string(i)},
                                                        {"filename", "p.png"},
                                                        {"type", "image/png"},
                                                        {"size", 1}}));
    return out;
}

TEST(ViewerScaleLabel, Texts) {
    const std::pair<double, const char*> cases[] = {{2.5, "2.5×"}, {2.04, "2×"},   {1.96, "2×"},
                                                    {1, "1×"},     {1.25, "1.3×"}, {4.99, "5×"}};
    for (const auto& [factor, text] : cases)
        EXPECT_EQ(viewerScaleLabel(factor), QString::fromUtf8(text)) << factor;
}

TEST(ViewerAlbumStrip, InsetAndCentringTarget) {
    EXPECT_DOUBLE_EQ(albumStripInset(3, 360), (360 - 132) / 2.0) << "a short album stands centred";
    EXPECT_DOUBLE_EQ(albumStripInset(20, 360), 158) << "a long one lets its ends come to the middle";
    EXPECT_DOUBLE_EQ(albumStripTarget(1, 3, 360), 0);
    EXPECT_DOUBLE_EQ(albumStripTarget(0, 20, 360), 0);
    EXPECT_DOUBLE_EQ(albumStripTarget(10, 20, 360), 440);
    EXPECT_DOUBLE_EQ(albumStripTarget(19, 20, 360), 836)
        << "the last one in the middle is the end of the range";
}

TEST(ViewerAlbumStrip, TheCurrentThumbnailIsLargerTheStripScrollsToItAndATapGoesThere) {
    ui::setReducedMotion(true);
    QWidget window;
    window.resize(360, 100);
    auto* strip = new ViewerAlbumStrip(&window);
    strip->setGeometry(0, 0, 360, 48);
    std::vector<int> taps;
    strip->onGoTo = [&](int place) { taps.push_back(place); };
    strip->setAlbum(album(3), 1);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* first = strip->findChild<QWidget*>(QStringLiteral("phone-media-thumb:0"));
    auto* current = strip->findChild<QWidget*>(QStringLiteral("phone-media-thumb:1"));
    ASSERT_TRUE(first && current);
    EXPECT_EQ(current->size(), QSize(44, 44));
    EXPECT_EQ(first->size(), QSize(40, 40));
    EXPECT_EQ(first->x(), 114 + 2);
    EXPECT_EQ(current->x(), 114 + 44);
    QTest::mouseClick(strip->findChild<QWidget*>(QStringLiteral("phone-media-thumb:2")), Qt::LeftButton);
    EXPECT_EQ(taps, std::vector<int>{2});

    strip->setAlbum(album(20), 10);
    EXPECT_TRUE(test::spinUntil([&] {
        QCoreApplication::processEvents();
        return strip->scroll() == 440;
    })) << strip->scroll();
    auto* middle = strip->findChild<QWidget*>(QStringLiteral("phone-media-thumb:10"));
    ASSERT_TRUE(middle);
    EXPECT_EQ(middle->x() + middle->width() / 2, 180) << "the current one stands in the middle";
    ui::setReducedMotion(false);
}

// A long caption shows 6 lines; a tap shows them all within 40 % of the screen's height; another text
// folds it again.
TEST(ViewerCaption, FoldsToSixLinesExpandsOnATapAndFoldsForAnotherText) {
    QWidget window;
    window.resize(360, 800);
    auto* caption = new ViewerCaption(&window);
    caption->setScreenHeight(800);
    caption->resize(360, 10);
    QString longText;
    for (int i = 0; i < 60; ++i) longText += QStringLiteral("word%1 and some more ").arg(i);
    caption->setText(longText);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_GT(caption->lineCount(), 6);
    EXPECT_EQ(caption->shownLines(), 6);
    EXPECT_EQ(caption->height(), int(std::ceil(6 * 15 * 1.4)));
    QTest::mouseClick(caption, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_TRUE(caption->expanded());
    EXPECT_EQ(caption->shownLines(), caption->lineCount());
    EXPECT_LE(caption->height(), 320) << "at most 40 % of the screen";
    EXPECT_GT(caption->height(), int(std::ceil(6 * 15 * 1.4)));
    caption->setText(QStringLiteral("A short one"));
    EXPECT_FALSE(caption->expanded());
    EXPECT_EQ(caption->shownLines(), 1);
}

// The bottom panel's pieces on the viewer's dark ground (review picture when TALEMO_REVIEW_DIR is set).
TEST(PhoneViewerPanels, ReviewPicture) {
    const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "TALEMO_REVIEW_DIR is not set";
    ui::setReducedMotion(true);
    QWidget window;
    window.resize(360, 260);
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x0B, 0x0C, 0x0E));
    window.setPalette(dark);
    window.setAutoFillBackground(true);
    auto* chip = new ViewerScaleChip(&window);
    chip->setFactor(2.5);
    chip->move(16, 12);
    auto* caption = new ViewerCaption(&window);
    caption->resize(360, 10);
    caption->setText(
        QStringLiteral("Sketches from the workshop: the frame before the glue dried, the second try "
                       "with the clamps, and the finished shelf on the wall."));
    caption->move(0, 60);
    auto* strip = new ViewerAlbumStrip(&window);
    strip->setGeometry(0, 60 + caption->height() + 10, 360, 48);
    strip->setAlbum(album(5), 2);
    auto* actions = new ViewerActionsRow(&window);
    actions->setGeometry(0, strip->geometry().bottom() + 11, 360, 52);
    MediaViewerItem item{album(1)[0],         std::nullopt, QStringLiteral("m"),
                         QStringLiteral("c"), std::nullopt, {}};
    actions->setDeeds(viewerDeedsOf(item, std::nullopt));
    actions->setReactOpen(true);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    test::spinFor(std::chrono::milliseconds(50));
    QDir().mkpath(dir);
    window.grab().save(dir + QStringLiteral("/phone-viewer-bottom.png"));
    ui::setReducedMotion(false);
}

}  // namespace
}  // namespace talemo::chat
