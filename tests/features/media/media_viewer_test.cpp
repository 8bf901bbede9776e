// The media viewer driven by keys, arrows, the strip, the wheel and drags; the rows' block registry; the
// attachment actions' save that keeps the user's file when the download fails.

#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/media/fetch/media_cache_provider.h"
#include "core/media/fetch/media_fetch.h"
#include "core/media/media_cache.h"
#include "core/platform/window_state.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "features/chat/list/rows/row_blocks.h"
#include "features/chat/media/attachment_actions.h"
#include "features/chat/media/attachment_tiles.h"
#include "features/chat/media/media_pictures.h"
#include "features/chat/media/media_viewer.h"
#include "features/chat/media/viewer_pages.h"
#include "features/members/profile/profile_parts.h"
#include "held_step.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "media_test_pictures.h"
#include "memory_media_cache.h"
#include "run_task.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::chat {
namespace {

using test_pictures::picturePng;
using test_pictures::serve;
using test_pictures::Served;

contracts::AttachmentPayload picture(int i, int w, int h) {
    return contracts::AttachmentPayload::fromJson(
        Json{{"id", "p" + std::to_string(i)},
             {"url", "https://media.test/p" + std::to_string(i) + ".png"},
             {"filename", "photo" + std::to_string(i) + ".png"},
             {"type", "image/png"},
             {"size", 1000},
             {"width", w},
             {"height", h}});
}

class MediaViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setReducedMotion(true);
        const QColor colours[] = {QColor(200, 80, 60), QColor(60, 160, 90), QColor(70, 90, 200)};
        const QSize sizes[] = {{800, 600}, {300, 200}, {2000, 500}};
        for (int i = 0; i < 3; ++i) {
            served->bytes.insert(QStringLiteral("https://media.test/p%1.png").arg(i),
                                 picturePng(sizes[i].width(), sizes[i].height(), colours[i]));
            items.push_back({picture(i, sizes[i].width(), sizes[i].height()), std::nullopt,
                             QStringLiteral("m1"), QStringLiteral("c1"), std::nullopt, QString()});
        }
        auto s = served;
        media::MediaFetch fetch = [s](QString url) { return serve(s, url); };
        auto pictures = std::make_shared<MediaPictures>(std::make_shared<media::NoopMediaCache>(), fetch,
                                                        [](const QString& url) { return url; });
        container = std::make_unique<state::ProviderContainer>(
            std::vector<state::Override>{mediaPicturesProvider.overrideWithValue(pictures),
                                         media::mediaFetchProvider.overrideWithValue(fetch),
                                         media::mediaFileDownloadProvider.overrideWithValue(serveFiles(s))});
        window = std::make_unique<QWidget>();
        window->resize(1200, 800);
        ui::installEnv(window.get()).setContainer(container.get());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
        media::CachedMediaImage::evictFromMemory(QStringLiteral("https://media.test/p0.png"));
        container->dispose();
        ui::setReducedMotion(false);
    }
    static void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            state::drainMicrotasks();
        }
    }
    MediaViewer* open(int index) {
        MediaViewer* viewer = showMediaViewer(window.get(), index, items);
        settle();
        return viewer;
    }
    template <class W = QWidget>
    W* find(const QString& key) const {
        return window->findChild<W*>(key);
    }
    PhotoPage* waitPage(int index) {
        PhotoPage* page = nullptr;
        test::spinUntil([&] {
            settle();
            page = find<PhotoPage>(QStringLiteral("media-viewer-page-%1").arg(index));
            return page && page->isVisible() && page->pictureRect().has_value();
        });
        return page;
    }

    std::shared_ptr<Served> served = std::make_shared<Served>();
    std::vector<MediaViewerItem> items;
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<QWidget> window;
};

TEST_F(MediaViewerTest, PagesByKeysArrowsAndStripAndCloses) {
    MediaViewer* viewer = open(1);
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->index(), 1);
    ASSERT_TRUE(waitPage(1));
    auto* counter = find<QWidget>(QStringLiteral("media-viewer-counter"));
    ASSERT_TRUE(counter);

    QTest::keyClick(viewer, Qt::Key_Right);
    EXPECT_EQ(viewer->index(), 2);
    QTest::keyClick(viewer, Qt::Key_Right);
    EXPECT_EQ(viewer->index(), 2) << "no page after the last";
    // A held key pages once.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(viewer, &repeat);
    EXPECT_EQ(viewer->index(), 2);
    QTest::keyClick(viewer, Qt::Key_Left);
    EXPECT_EQ(viewer->index(), 1);

    settle();
    QTest::mouseClick(find(QStringLiteral("media-viewer-prev")), Qt::LeftButton);
    EXPECT_EQ(viewer->index(), 0);
    QTest::mouseClick(find(QStringLiteral("media-viewer-prev")), Qt::LeftButton);
    EXPECT_EQ(viewer->index(), 0) << "the previous arrow is inactive on the first page";
    QTest::mouseClick(find(QStringLiteral("media-viewer-thumb-2")), Qt::LeftButton);
    EXPECT_EQ(viewer->index(), 2);
    settle();
    EXPECT_TRUE(find(QStringLiteral("media-viewer-page-2")));
    EXPECT_FALSE(find(QStringLiteral("media-viewer-page-0")));

    QPointer<MediaViewer> guard(viewer);
    QTest::keyClick(viewer, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(guard && guard->isVisible() && !guard->isClosed());
}

TEST_F(MediaViewerTest, ArrowsHugThePictureAndASingleItemHasNoChrome) {
    MediaViewer* viewer = open(0);
    PhotoPage* page = waitPage(0);
    ASSERT_TRUE(page);
    settle();
    // 800 × 600 in the pages area of 968 × 652: not enlarged, so 800 wide; the arrows sit 24 outside it.
    const QRect area = viewer->pagesArea();
    EXPECT_EQ(area, QRect(116, 68, 1200 - 232, 800 - 68 - 68 - 12));
    EXPECT_EQ(find(QStringLiteral("media-viewer-prev"))->geometry().left(), (1200 - 800) / 2 - 24 - 44);
    EXPECT_EQ(find(QStringLiteral("media-viewer-next"))->geometry().left(), (1200 + 800) / 2 + 24);
    viewer->close();
    settle();

    items.resize(1);
    MediaViewer* single = open(0);
    ASSERT_TRUE(single);
    EXPECT_FALSE(single->findChild<QWidget*>(QStringLiteral("media-viewer-prev")));
    EXPECT_FALSE(single->findChild<QWidget*>(QStringLiteral("media-viewer-strip")));
    EXPECT_EQ(single->pagesArea().left(), 0);
}

TEST_F(MediaViewerTest, WheelZoomsDragPansAndAPullCloses) {
    MediaViewer* viewer = open(0);
    PhotoPage* page = waitPage(0);
    ASSERT_TRUE(page);
    const QPointF at = QRectF(page->rect()).center() + QPointF(100, 0);
    QWheelEvent wheel(at, page->mapToGlobal(at), QPoint(), QPoint(0, 480), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(page, &wheel);
    EXPECT_DOUBLE_EQ(page->scale(), 2);
    EXPECT_DOUBLE_EQ(page->offset().x(), -100) << "the point under the pointer stays";

    // Zoomed: a drag pans and does not pull.
    const QPoint from = page->rect().center();
    QTest::mousePress(page, Qt::LeftButton, {}, from);
    QTest::mouseMove(page, from + QPoint(40, 30));
    QTest::mouseRelease(page, Qt::LeftButton, {}, from + QPoint(40, 30));
    EXPECT_DOUBLE_EQ(page->offset().x(), -100 + 40);
    EXPECT_DOUBLE_EQ(page->dragOffset(), 0);
    EXPECT_FALSE(viewer->isClosed());

    // Back to 1×, a pull of 119 springs back, 120 closes.
    QWheelEvent out(at, page->mapToGlobal(at), QPoint(), QPoint(0, -2400), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
    QApplication::sendEvent(page, &out);
    EXPECT_DOUBLE_EQ(page->scale(), 1);
    QTest::mousePress(page, Qt::LeftButton, {}, from);
    QTest::mouseMove(page, from + QPoint(0, 60));
    QTest::mouseMove(page, from + QPoint(0, 119));
    EXPECT_DOUBLE_EQ(page->dragOffset(), 119);
    QTest::mouseRelease(page, Qt::LeftButton, {}, from + QPoint(0, 119));
    EXPECT_DOUBLE_EQ(page->dragOffset(), 0);
    EXPECT_FALSE(viewer->isClosed());
    QTest::mousePress(page, Qt::LeftButton, {}, from);
    QTest::mouseMove(page, from + QPoint(0, 60));
    QTest::mouseMove(page, from + QPoint(0, 120));
    QTest::mouseRelease(page, Qt::LeftButton, {}, from + QPoint(0, 120));
    EXPECT_TRUE(viewer->isClosed());
}

TEST_F(MediaViewerTest, AClickBesideThePictureCloses) {
    MediaViewer* viewer = open(1);
    PhotoPage* page = waitPage(1);
    ASSERT_TRUE(page);
    const QRectF picture = *page->pictureRect();
    EXPECT_EQ(picture.size(), QSizeF(300, 200)) << "a small picture is not enlarged";
    auto* backdrop = viewer->findChild<QWidget*>(QStringLiteral("media-viewer-backdrop"));
    ASSERT_TRUE(backdrop);
    EXPECT_EQ(backdrop->geometry(), viewer->rect()) << "the backdrop covers the window";
    auto* pager = viewer->findChild<QWidget*>(QStringLiteral("media-viewer-pager"));
    ASSERT_TRUE(pager);
    EXPECT_LT(viewer->children().indexOf(backdrop), viewer->children().indexOf(pager))
        << "the backdrop stands under the pages";
    QTest::mouseClick(page, Qt::LeftButton, {}, picture.center().toPoint());
    EXPECT_FALSE(viewer->isClosed());
    QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(viewer->isClosed());
}

// With motion on, a page change slides: mid-way the new page comes in beside the one going out, the index
// has followed the page nearer the middle, and at 220 ms the new page rests alone.
TEST_F(MediaViewerTest, PagingSlidesThePagesOver220Ms) {
    test::ManualClock clock;
    ui::setKitClock(&clock);
    ui::setReducedMotion(false);
    MediaViewer* viewer = open(0);
    ASSERT_TRUE(waitPage(0));
    const int w = viewer->pagesArea().width();
    auto* prev = find(QStringLiteral("media-viewer-prev"));
    ASSERT_TRUE(prev);

    QTest::keyClick(viewer, Qt::Key_Right);
    clock.advance(std::chrono::milliseconds(16));
    EXPECT_EQ(viewer->index(), 0) << "the page going out is still nearer the middle";
    clock.advance(std::chrono::milliseconds(94));
    auto* in = find(QStringLiteral("media-viewer-page-1"));
    auto* out = find(QStringLiteral("media-viewer-page-0"));
    ASSERT_TRUE(in && out);
    EXPECT_TRUE(viewer->sliding());
    EXPECT_EQ(viewer->index(), 1);
    EXPECT_GT(in->x(), 0);
    EXPECT_LT(in->x(), w / 2);
    EXPECT_LT(out->x(), -w / 2);
    EXPECT_NEAR(out->x() + w, in->x(), 1) << "the pages move side by side";

    const double fading = prev->property("shownOpacity").toDouble();
    EXPECT_GT(fading, 0.25) << "the previous arrow fades in once the page is not the first";
    EXPECT_LT(fading, 1.0);
    clock.advance(std::chrono::milliseconds(120));
    EXPECT_FALSE(viewer->sliding());
    EXPECT_EQ(in->x(), 0);
    EXPECT_DOUBLE_EQ(prev->property("shownOpacity").toDouble(), 1.0) << "150 ms later it is whole";
    settle();
    EXPECT_FALSE(find(QStringLiteral("media-viewer-page-0")));

    // Back to the left: the new page comes in from the left.
    QTest::keyClick(viewer, Qt::Key_Left);
    clock.advance(std::chrono::milliseconds(48));
    auto* back = find(QStringLiteral("media-viewer-page-0"));
    ASSERT_TRUE(back);
    EXPECT_LT(back->x(), 0);
    EXPECT_GT(back->x(), -w);
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(back->x(), 0);
    EXPECT_EQ(viewer->index(), 0);
    viewer->close();
    settle();
    ui::setKitClock(nullptr);
}

// A double click zooms the photo page 2.5 times around the clicked point over 200 ms in the phone shell, and
// a second one brings it back; in the desktop shell a double click does not zoom.
TEST_F(MediaViewerTest, ADoubleTapZoomsAroundThePointInThePhoneShell) {
    test::ManualClock clock;
    ui::setKitClock(&clock);
    ui::setReducedMotion(false);
    MediaViewer* viewer = open(0);
    PhotoPage* page = waitPage(0);
    ASSERT_TRUE(page);
    const QPoint at = page->rect().center() + QPoint(100, 50);
    QTest::mouseDClick(page, Qt::LeftButton, {}, at);
    clock.advance(std::chrono::milliseconds(250));
    EXPECT_DOUBLE_EQ(page->scale(), 1) << "no double-click zoom in the desktop shell";

    platform::setShellModeScope(viewer, platform::ShellMode::mobile);
    QTest::mouseDClick(page, Qt::LeftButton, {}, at);
    clock.advance(std::chrono::milliseconds(96));
    EXPECT_GT(page->scale(), 1.5);
    EXPECT_LT(page->scale(), 2.5);
    clock.advance(std::chrono::milliseconds(112));
    EXPECT_DOUBLE_EQ(page->scale(), 2.5);
    // The clicked point stays where it was: centre + offset + 2.5 × (at − centre) = at.
    const QPointF fromCentre = QPointF(at) - QRectF(page->rect()).center();
    EXPECT_DOUBLE_EQ(page->offset().x(), -1.5 * fromCentre.x());
    EXPECT_DOUBLE_EQ(page->offset().y(), -1.5 * fromCentre.y());

    QTest::mouseDClick(page, Qt::LeftButton, {}, at);
    clock.advance(std::chrono::milliseconds(96));
    EXPECT_GT(page->scale(), 1);
    EXPECT_LT(page->scale(), 2);
    clock.advance(std::chrono::milliseconds(112));
    EXPECT_DOUBLE_EQ(page->scale(), 1);
    EXPECT_EQ(page->offset(), QPointF());
    viewer->close();
    settle();
    ui::setKitClock(nullptr);
}

// A jump along the strip slides through every page between the two, and the index follows the page in the
// middle on the way.
TEST_F(MediaViewerTest, AJumpAlongTheStripSlidesThroughThePagesBetween) {
    test::ManualClock clock;
    ui::setKitClock(&clock);
    ui::setReducedMotion(false);
    MediaViewer* viewer = open(0);
    ASSERT_TRUE(waitPage(0));
    const int w = viewer->pagesArea().width();
    QTest::mouseClick(find(QStringLiteral("media-viewer-thumb-2")), Qt::LeftButton);
    std::set<int> indices, pagesSeen;
    for (int tick = 0; tick < 16 && viewer->sliding(); ++tick) {
        clock.advance(std::chrono::milliseconds(16));
        indices.insert(viewer->index());
        for (int i = 0; i < 3; ++i)
            if (auto* page = find(QStringLiteral("media-viewer-page-%1").arg(i)); page && page->isVisible()) {
                pagesSeen.insert(i);
                EXPECT_GT(page->x(), -w);
                EXPECT_LT(page->x(), w);
            }
    }
    EXPECT_FALSE(viewer->sliding());
    EXPECT_TRUE(pagesSeen.count(1)) << "the page between came past";
    EXPECT_TRUE(indices.count(1)) << "the index passed the page between";
    EXPECT_EQ(viewer->index(), 2);
    settle();
    EXPECT_FALSE(find(QStringLiteral("media-viewer-page-0")));
    EXPECT_FALSE(find(QStringLiteral("media-viewer-page-1")));
    ASSERT_TRUE(find(QStringLiteral("media-viewer-page-2")));
    EXPECT_EQ(find(QStringLiteral("media-viewer-page-2"))->x(), 0);
    viewer->close();
    settle();
    ui::setKitClock(nullptr);
}

// In the phone shell a press held still on the photo opens the attachment menu where it is held, and its
// release is no tap; in the desktop shell holding does nothing.
TEST_F(MediaViewerTest, ALongPressOpensTheMenuInThePhoneShellOnly) {
    MediaViewer* viewer = open(0);
    PhotoPage* page = waitPage(0);
    ASSERT_TRUE(page);
    const QPoint beside(5, 5);  // a tap there would close the viewer
    QTest::mousePress(page, Qt::LeftButton, {}, beside);
    QTest::qWait(650);
    settle();
    EXPECT_FALSE(ui::currentMenu()) << "no long press in the desktop shell";
    QTest::mouseRelease(page, Qt::LeftButton, {}, page->rect().center());

    platform::setShellModeScope(viewer, platform::ShellMode::mobile);
    QTest::mousePress(page, Qt::LeftButton, {}, beside);
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return ui::currentMenu() != nullptr;
    })) << "the held press opened no menu";
    auto* open = find(QStringLiteral("attachment-open"));
    ASSERT_TRUE(open && open->isVisible());
    QWidget* menu = open->window() == window.get() ? open->parentWidget() : open->window();
    const QPoint held = page->mapToGlobal(beside);
    EXPECT_LT((menu->mapToGlobal(QPoint(0, 0)) - held).manhattanLength(), 80) << "the menu opens where held";
    QTest::mouseRelease(page, Qt::LeftButton, {}, beside);
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    settle();
    EXPECT_FALSE(viewer->isClosed()) << "the release after the hold is no tap beside the picture";
    ui::closeCurrentMenu();
    viewer->close();
    settle();
}

// A profile's avatar opens its full-size picture as one page with the person as its author; without a
// full-size address it does not open.
TEST_F(MediaViewerTest, AnAvatarWithAFullSizePictureOpensItAlone) {
    members::avatarFullSizeOpener.set(&showAvatarFullSize);
    auto* plain = new QWidget(window.get());
    plain->setGeometry(10, 10, 40, 40);
    members::makeAvatarTappable(plain, QString(), QStringLiteral("u7"), QStringLiteral("mira"),
                                QStringLiteral("0001"), QStringLiteral("Mira"), std::nullopt);
    plain->show();
    QTest::mouseClick(plain, Qt::LeftButton);
    settle();
    EXPECT_FALSE(find<MediaViewer>(QStringLiteral("media-viewer"))) << "no full-size address: no viewer";

    auto* avatar = new QWidget(window.get());
    avatar->setGeometry(60, 10, 40, 40);
    members::makeAvatarTappable(avatar, QStringLiteral("https://media.test/p0.png"), QStringLiteral("u7"),
                                QStringLiteral("mira"), QStringLiteral("0001"), QStringLiteral("Mira"),
                                QStringLiteral("a7"));
    avatar->show();
    QTest::mouseClick(avatar, Qt::LeftButton);
    settle();
    auto* viewer = find<MediaViewer>(QStringLiteral("media-viewer"));
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->count(), 1);
    EXPECT_EQ(viewer->current().attachment.id, std::optional<QString>(QStringLiteral("avatar:u7")));
    ASSERT_TRUE(viewer->current().author);
    EXPECT_EQ(viewer->current().author->displayName, QStringLiteral("Mira"));
    EXPECT_FALSE(find(QStringLiteral("media-viewer-strip"))) << "one picture: no strip";
    EXPECT_TRUE(waitPage(0)) << "the avatar's picture did not show";
    viewer->close();
    settle();
    members::avatarFullSizeOpener.reset();
}

// A long album: the strip's thumbnails are decoded small, and only the pictures of the pages beside the
// current one stay decoded whole, so paging away lets the first page's picture go.
TEST_F(MediaViewerTest, OnlyPicturesNearTheCurrentPageStayWholeAndThumbnailsAreSmall) {
    items.clear();
    for (int i = 0; i < 6; ++i) {
        const QString url = QStringLiteral("https://media.test/p%1.png").arg(10 + i);
        served->bytes.insert(url, picturePng(1600, 1200, QColor::fromHsv(i * 50, 160, 200)));
        items.push_back({picture(10 + i, 1600, 1200), std::nullopt, QStringLiteral("m1"),
                         QStringLiteral("c1"), std::nullopt, QString()});
    }
    const auto pictures = container->read(mediaPicturesProvider);
    const QString first = QStringLiteral("https://media.test/p10.png");
    MediaViewer* viewer = open(0);
    ASSERT_TRUE(waitPage(0));
    std::weak_ptr<const media::DecodedMedia> firstWhole = pictures->viewerPicture(first, nullptr).decoded;
    ASSERT_FALSE(firstWhole.expired());
    EXPECT_EQ(firstWhole.lock()->frames.front().size(), QSize(1600, 1200));

    // The strip paints its thumbnails from their own small decodes.
    auto* thumb = find(QStringLiteral("media-viewer-thumb-3"));
    ASSERT_TRUE(thumb);
    const QSize cover = pictureCover(thumb->size(), thumb->devicePixelRatioF());
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        thumb->repaint();
        return pictures->thumbnail(QStringLiteral("https://media.test/p13.png"), cover, nullptr).status ==
               MediaPicture::Status::ready;
    }));
    const auto small = pictures->thumbnail(QStringLiteral("https://media.test/p13.png"), cover, nullptr);
    const QSize smallSize = small.decoded->frames.front().size();
    EXPECT_GE(smallSize.width(), thumb->width());
    EXPECT_GE(smallSize.height(), thumb->height());
    EXPECT_LE(smallSize.width(), 2 * thumb->width()) << "a thumbnail is decoded near its own size";

    for (int i = 1; i < 6; ++i) {
        QTest::keyClick(viewer, Qt::Key_Right);
        ASSERT_TRUE(waitPage(i)) << i;
    }
    settle();
    EXPECT_TRUE(firstWhole.expired()) << "the first page's whole picture is let go five pages on";
    std::weak_ptr<const media::DecodedMedia> lastWhole =
        pictures->viewerPicture(QStringLiteral("https://media.test/p15.png"), nullptr).decoded;
    EXPECT_FALSE(lastWhole.expired());

    // Back to the first page: it decodes again and shows.
    QTest::mouseClick(find(QStringLiteral("media-viewer-thumb-0")), Qt::LeftButton);
    EXPECT_TRUE(waitPage(0));
    EXPECT_TRUE(lastWhole.expired());
    std::weak_ptr<const media::DecodedMedia> shown = pictures->viewerPicture(first, nullptr).decoded;
    EXPECT_FALSE(shown.expired());
    viewer->close();
    settle();
    EXPECT_TRUE(shown.expired()) << "a closed viewer keeps no whole picture";
}

// Pictures the chat showed are held decoded within a budget: scrolling past many large pictures lets the
// ones shown longest ago go (they come back from the media cache when shown again), the newest stay.
TEST_F(MediaViewerTest, ChatPicturesShownLongAgoAreLetGoBeyondTheBudget) {
    const auto pictures = container->read(mediaPicturesProvider);
    const int count = 16;  // 4 MB each decoded: more than the budget
    std::vector<std::weak_ptr<const media::DecodedMedia>> held;
    for (int i = 0; i < count; ++i) {
        const QString url = QStringLiteral("https://media.test/chat%1.png").arg(i);
        served->bytes.insert(url, picturePng(1000, 1000, QColor::fromHsv(i * 20, 160, 200)));
        ASSERT_TRUE(test::spinUntil([&] {
            settle();
            return pictures->picture(url, nullptr).status == MediaPicture::Status::ready;
        })) << url.toStdString();
        held.push_back(pictures->picture(url, nullptr).decoded);
    }
    settle();
    EXPECT_TRUE(held.front().expired()) << "the first picture is still held decoded";
    EXPECT_FALSE(held.back().expired());
    qint64 bytes = 0;
    for (const auto& weak : held)
        if (const auto decoded = weak.lock())
            for (const QImage& frame : decoded->frames) bytes += frame.sizeInBytes();
    EXPECT_LE(bytes, kPictureMemoryBytes + (qint64(4) << 20));
    // Shown again, it loads again.
    EXPECT_TRUE(test::spinUntil([&] {
        settle();
        return pictures->picture(QStringLiteral("https://media.test/chat0.png"), nullptr).status ==
               MediaPicture::Status::ready;
    }));
    for (int i = 0; i < count; ++i)
        media::CachedMediaImage::evictFromMemory(QStringLiteral("https://media.test/chat%1.png").arg(i));
}

// A sealed file in the viewer: no download, its open button offers another application, and when no open
// safe describes it the opening fails with a message, never opening the sealed link itself.
TEST_F(MediaViewerTest, ASealedFileOpensOnlyWithAnotherApplication) {
    items[0] = {items[0].attachment.copyWith({.sealed = true}),
                std::nullopt,
                QStringLiteral("m1"),
                QStringLiteral("c1"),
                std::nullopt,
                QString()};
    test::LogCapture log;
    QStringList toasts;
    auto sub = container->listen(ui::statusToastsProvider, [&](auto*, const ui::StatusToastState& st) {
        if (st.toast) toasts.append(st.toast->message);
    });
    MediaViewer* viewer = open(0);
    ASSERT_TRUE(viewer);
    settle();
    QWidget* plate =
        find(QStringLiteral("safe-image-unreadable:") + items[0].attachment.id.value_or(QString()));
    EXPECT_TRUE(plate && plate->isVisible()) << "a sealed picture no open safe describes shows its plate";
    EXPECT_FALSE(find(QStringLiteral("media-viewer-download"))->isVisible());
    auto* openButton = find(QStringLiteral("media-viewer-open"));
    ASSERT_TRUE(openButton);
    EXPECT_TRUE(openButton->toolTip() == QStringLiteral("safe.file.openWith") ||
                openButton->toolTip() == QString::fromUtf8("Open with…"))
        << openButton->toolTip().toStdString();
    QTest::mouseClick(openButton, Qt::LeftButton);
    EXPECT_TRUE(test::spinUntil([&] {
        settle();
        return !toasts.isEmpty();
    }));
    EXPECT_TRUE(toasts.value(0) == QStringLiteral("safe.file.openFailed") ||
                toasts.value(0) == QStringLiteral("Could not open the file"))
        << toasts.value(0).toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("attachment open")));
}

TEST_F(MediaViewerTest, OpensAtClampedIndexAndNothingForNoItems) {
    EXPECT_EQ(open(9)->index(), 2);
    EXPECT_FALSE(showMediaViewer(window.get(), 0, {}));
}

TEST_F(MediaViewerTest, SaveKeepsTheOriginalWhenTheDownloadFails) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kept.png"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the user's own file");
    }
    auto missing = picture(7, 10, 10);  // not served
    EXPECT_FALSE(test::runTask(saveAttachmentTo(window.get(), missing, path)));
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("the user's own file"));
    kept.close();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << "no temporary file is left behind";

    EXPECT_TRUE(test::runTask(saveAttachmentTo(window.get(), items[0].attachment, path)));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), served->bytes.value(QStringLiteral("https://media.test/p0.png")));
}

// A large save says how far it got in a toast while it downloads; the file is whole at the end.
TEST_F(MediaViewerTest, ALargeSaveShowsItsProgressInAToast) {
    static constexpr qint64 kTotal = qint64(20) << 20;
    auto s = served;
    media::MediaFetch fetch = [s](QString url) { return serve(s, url); };
    media::MediaFileDownload download = [s](QString url, QString path,
                                            media::MediaHttp::Progress progress) -> QCoro::Task<qint64> {
        // A quarter arrived, then the rest.
        if (progress) progress(kTotal / 4, kTotal);
        auto rest = serveIntoFile(s, std::move(url), std::move(path), nullptr);
        co_await std::move(rest);
        if (progress) progress(kTotal, kTotal);
        co_return kTotal;
    };
    const i18n::Translator english(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
    state::ProviderContainer saving({media::mediaFetchProvider.overrideWithValue(fetch),
                                     media::mediaFileDownloadProvider.overrideWithValue(download),
                                     i18n::translatorProvider.overrideWithValue(english)});
    QStringList toasts;
    auto sub = saving.listen(ui::statusToastsProvider, [&](auto*, const ui::StatusToastState& st) {
        if (st.toast) toasts.append(st.toast->message);
    });
    QWidget host;
    ui::installEnv(&host).setContainer(&saving);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.png"));
    EXPECT_TRUE(test::runTask(saveAttachmentTo(&host, items[0].attachment, path)));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Downloading photo0.png\u2026 25%")});
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), served->bytes.value(QStringLiteral("https://media.test/p0.png")));
    saving.dispose();
}

struct SharedFile {
    QString path, mimeType;
    QRectF anchor;
};

// Takes the file; while `hold` is set, only after a turn of the event loop.
QCoro::Task<bool> takeShare(std::shared_ptr<std::vector<SharedFile>> taken, std::shared_ptr<bool> hold,
                            QString path, QString mime, QRectF anchor) {
    if (*hold) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(10);
        auto fired = qCoro(&timer, &QTimer::timeout);
        co_await std::move(fired);
    }
    taken->push_back({path, mime, anchor});
    co_return true;
}

// Share writes the file under its cleaned name into the attachment's own folder of the private share
// folder, from the media cache when it holds the bytes (no download), and refuses while another runs.
TEST_F(MediaViewerTest, ShareWritesACleanedFileIntoThePrivateShareFolder) {
    QTemporaryDir cacheHome;
    const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", cacheHome.path().toUtf8());
    auto taken = std::make_shared<std::vector<SharedFile>>();
    auto hold = std::make_shared<bool>(false);
    setSystemShare([taken, hold](QString path, QString mime, QRectF anchor) {
        return takeShare(taken, hold, std::move(path), std::move(mime), anchor);
    });
    auto cache = std::make_shared<test::MemoryMediaCache>();
    auto s = served;
    media::MediaFetch fetch = [s](QString url) { return serve(s, url); };
    state::ProviderContainer shareContainer(
        {media::mediaCacheProvider.overrideWithValue(std::shared_ptr<media::MediaCache>(cache)),
         media::mediaFetchProvider.overrideWithValue(fetch),
         media::mediaFileDownloadProvider.overrideWithValue(serveFiles(s))});
    QWidget host;
    ui::installEnv(&host).setContainer(&shareContainer);

    auto named = items[0].attachment.copyWith(
        {.id = QStringLiteral("123"), .filename = QStringLiteral(" a: b/c?\td.png ")});
    served->asked.clear();
    ASSERT_TRUE(test::runTask(shareAttachment(&host, named, QRectF(10, 20, 1, 1))));
    ASSERT_EQ(taken->size(), 1u);
    EXPECT_EQ(taken->at(0).path, shareFolder() + QStringLiteral("/123/a_ b_c__d.png"));
    EXPECT_EQ(taken->at(0).mimeType, QStringLiteral("image/png"));
    EXPECT_EQ(taken->at(0).anchor, QRectF(10, 20, 1, 1));
    EXPECT_TRUE(shareFolder().startsWith(cacheHome.path()));
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    EXPECT_EQ(QFile::permissions(shareFolder()) &
                  ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
              owner);
    QFile written(taken->at(0).path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), served->bytes.value(QStringLiteral("https://media.test/p0.png")));
    EXPECT_EQ(served->asked.size(), 1) << "not in the cache: downloaded";

    // Held by the cache: no download. Without an id the folder is named by the url, the same every time.
    auto idless = items[1].attachment.copyWith({.id = talemo::clear});
    cache->files.insert(media::mediaKeyForUrl(idless.url), QByteArray("cached bytes"));
    served->asked.clear();
    ASSERT_TRUE(test::runTask(shareAttachment(&host, idless, QRectF())));
    ASSERT_TRUE(test::runTask(shareAttachment(&host, idless, QRectF())));
    EXPECT_TRUE(served->asked.isEmpty());
    ASSERT_EQ(taken->size(), 3u);
    EXPECT_EQ(taken->at(1).path, taken->at(2).path);
    EXPECT_EQ(QFileInfo(taken->at(1).path).fileName(), QStringLiteral("photo1.png"));
    QFile held(taken->at(1).path);
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    EXPECT_EQ(held.readAll(), QByteArray("cached bytes"));

    // A failed download shares nothing; one share at a time.
    EXPECT_FALSE(test::runTask(shareAttachment(&host, picture(7, 10, 10), QRectF())));
    EXPECT_EQ(taken->size(), 3u);
    *hold = true;
    auto first = shareAttachment(&host, named, QRectF());  // waits in the system share
    EXPECT_FALSE(test::runTask(shareAttachment(&host, idless, QRectF())));
    EXPECT_TRUE(test::runTask(std::move(first)));
    EXPECT_EQ(taken->size(), 4u);

    sweepShareFolder();
    EXPECT_FALSE(QFileInfo::exists(shareFolder()));
    setSystemShare(nullptr);
    ui::envOf(&host).setContainer(nullptr);
    shareContainer.dispose();
    qputenv("XDG_CACHE_HOME", oldCache);
}

// The attachment menu's items by kind; a sealed file this device cannot read has no menu at all.
TEST_F(MediaViewerTest, TheAttachmentMenuByKindAndNoneForAnUnreadableSealedFile) {
    const QStringList keys{"attachment-open", "attachment-save-as", "attachment-save-share",
                           "attachment-copy-image", "attachment-copy-address"};
    const auto pdf = items[0].attachment.copyWith(
        {.filename = QStringLiteral("report.pdf"), .type = QStringLiteral("application/pdf")});
    const auto sealed = items[0].attachment.copyWith({.sealed = true});
    const std::vector<std::pair<contracts::AttachmentPayload, QStringList>> cases{
        {items[0].attachment,
         {"attachment-open", "attachment-save-as", "attachment-copy-image", "attachment-copy-address"}},
        {pdf, {"attachment-open", "attachment-save-as", "attachment-copy-address"}},
        {sealed, {}},
    };
    for (const auto& [attachment, shown] : cases) {
        ui::closeCurrentMenu();
        settle();
        showAttachmentContextMenu(window.get(), attachment, std::nullopt, QPointF(100, 100));
        settle();
        QStringList found;
        for (const QString& key : keys)
            if (auto* w = find(key); w && w->isVisible()) found << key;
        EXPECT_EQ(found, shown) << attachment.type.toStdString() << " sealed=" << attachment.sealed;
        EXPECT_EQ(ui::currentMenu() != nullptr, !shown.isEmpty());
    }
    ui::closeCurrentMenu();
    settle();
}

TEST_F(MediaViewerTest, CopyImagePutsPngOnTheClipboard) {
    test::runTask(copyAttachmentImage(window.get(), items[1].attachment));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    ASSERT_TRUE(data->hasFormat(QStringLiteral("image/png")));
    const QImage copied = QImage::fromData(data->data(QStringLiteral("image/png")), "PNG");
    EXPECT_EQ(copied.size(), QSize(300, 200));
}

// The picture is encoded on a worker: the UI loop goes round while a slow encoder holds it, and the
// clipboard gets the PNG once it is let go.
TEST_F(MediaViewerTest, TheLoopKeepsTickingWhileACopiedImageIsEncoded) {
    QGuiApplication::clipboard()->clear();
    test::HeldStep encoder;
    copyImageHook.set([&encoder] { encoder.pass(); });
    bool done = false;
    auto copying = [](bool& done, QCoro::Task<> task) -> QCoro::Task<> {
        co_await std::move(task);
        done = true;
    }(done, copyAttachmentImage(window.get(), items[1].attachment));
    EXPECT_TRUE(test::spinUntil([&] { return encoder.entered(); }));
    EXPECT_TRUE(encoder.loopTicksWhileHeld());
    EXPECT_FALSE(done);
    encoder.release();
    EXPECT_TRUE(test::spinUntil([&] { return done; }));
    copyImageHook.reset();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->hasFormat(QStringLiteral("image/png")));
    EXPECT_FALSE(encoder.ranOnUiThread()) << "the picture was encoded on the UI thread";
}

TEST(RowBlockRegistry, ViewsReplacePlaceholdersAndKeepTheTileGeometry) {
    using Kind = chat::PlaceholderBlock::Kind;
    struct Wide : ui::RowBlock {
        QSize sizeFor(int) const override { return {999, 999}; }
        void paintStatic(QPainter& p, const QRect& r, const ui::Tokens&) const override {
            p.fillRect(r, Qt::red);
        }
        QString liveKind() const override { return QStringLiteral("wide"); }
    };
    chat::RowBlockSpec spec{
        .kind = Kind::image, .key = QStringLiteral("feed-media:a"), .width = 4000.0, .height = 3000.0};
    EXPECT_FALSE(chat::makeRowBlock(spec)->view()) << "no maker: the placeholder alone";
    QString seenKey;
    chat::rowBlockMakers.set(Kind::image, [&](const chat::RowBlockSpec& s) -> std::shared_ptr<ui::RowBlock> {
        seenKey = s.key;
        return std::make_shared<Wide>();
    });
    chat::rowBlockMakers.set(Kind::sticker,
                             [](const chat::RowBlockSpec&) { return std::make_shared<Wide>(); });
    const auto tile = chat::makeRowBlock(spec);
    EXPECT_EQ(seenKey, QStringLiteral("feed-media:a"));
    ASSERT_TRUE(tile->view());
    EXPECT_EQ(tile->sizeFor(550), QSize(467, 350)) << "a picture tile keeps the box rule";
    EXPECT_EQ(tile->liveKind(), QStringLiteral("wide"));
    QImage canvas(50, 50, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter p(&canvas);
        tile->paintStatic(p, canvas.rect(), ui::Tokens::dark());
    }
    EXPECT_EQ(canvas.pixelColor(25, 25), QColor(Qt::red)) << "the view paints";
    EXPECT_EQ(chat::makeRowBlock({.kind = Kind::sticker, .key = QStringLiteral("s")})->sizeFor(300),
              QSize(999, 999))
        << "other views size themselves";
    chat::rowBlockMakers.reset(Kind::image);
    chat::rowBlockMakers.reset(Kind::sticker);
    EXPECT_FALSE(chat::makeRowBlock(spec)->view());
}

// A video tile with a poster takes the attachment's ratio; without one, the plain video box.
TEST(RowBlockRegistry, AVideoWithoutAPosterTakesThePlainVideoBox) {
    using Kind = chat::PlaceholderBlock::Kind;
    auto video = [](std::optional<std::string> thumb, bool sealed) {
        Json j{{"id", "v"},           {"url", "https://media.test/v.mp4"},
               {"filename", "v.mp4"}, {"type", "video/mp4"},
               {"size", 1000},        {"width", 1280},
               {"height", 720}};
        if (thumb) j["thumbUrl"] = *thumb;
        if (sealed) j["sealed"] = true;
        return contracts::AttachmentPayload::fromJson(j);
    };
    const struct {
        std::optional<std::string> thumb;
        bool sealed;
        int offered;
        QSize box;
    } cases[] = {
        {"https://media.test/v.jpg", false, 700, {550, 309}},
        {std::nullopt, false, 700, {400, 225}},
        {std::nullopt, false, 300, {300, 225}},
        {std::nullopt, true, 700, {550, 309}},  // a sealed video shows its preview in the attachment's box
    };
    for (const auto& c : cases) {
        const auto block = chat::makeRowBlock({.kind = Kind::video,
                                               .key = QStringLiteral("feed-media:v"),
                                               .width = 1280.0,
                                               .height = 720.0,
                                               .attachment = video(c.thumb, c.sealed)});
        EXPECT_EQ(block->sizeFor(c.offered), c.box) << c.thumb.value_or("no poster") << " at " << c.offered;
    }
}

}  // namespace
}  // namespace talemo::chat

namespace talemo::chat {
namespace {

// Pictures of the viewer for review, saved when TALEMO_REVIEW_DIR is set.
TEST_F(MediaViewerTest, ReviewPictures) {
    const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "TALEMO_REVIEW_DIR is not set";
    QDir().mkpath(dir);
    MediaViewer* viewer = open(0);
    ASSERT_TRUE(waitPage(0));
    settle();
    window->grab().save(dir + QStringLiteral("/media-viewer-album.png"));
    QTest::keyClick(viewer, Qt::Key_Right);
    PhotoPage* page = waitPage(1);
    ASSERT_TRUE(page);
    settle();
    const QPointF at = QRectF(page->rect()).center();
    QWheelEvent wheel(at, page->mapToGlobal(at), QPoint(), QPoint(0, 480), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(page, &wheel);
    settle();
    window->grab().save(dir + QStringLiteral("/media-viewer-zoomed.png"));
}

}  // namespace
}  // namespace talemo::chat
