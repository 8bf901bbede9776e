// The one picture view over the media cache: the loading plate, the fade-in of a picture that had to load
// and none for one already in memory, play once, the focus rule without the plate in between, and the
// reserved box.
#include "shared/media_image/media_image.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>
#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QTest>

#include "core/media/fetch/media_cache_provider.h"
#include "core/media/fetch/media_fetch.h"
#include "core/platform/window_state.h"
#include "core/state/microtask.h"
#include "features/preferences/settings_controller.h"
#include "memory_media_cache.h"
#include "run_task.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/tokens.h"
#include "two_frame_gif.h"

namespace talemo::test {
namespace {

using media::MediaImage;

QByteArray png(int w, int h, QColor colour) {
    QImage picture(w, h, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

class MediaImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        media::MediaImageMemory::instance().clear();
        remote->insert(QStringLiteral("/media/green.png"), png(100, 50, QColor(20, 200, 40)));
        cache->files.insert(QStringLiteral("/media/blue.png"), png(100, 50, QColor(20, 40, 220)));
        remote->insert(QStringLiteral("/media/wide.png"), png(600, 100, QColor(200, 40, 40)));
        remote->insert(QStringLiteral("/media/tall.png"), png(40, 30, QColor(200, 200, 40)));
        cache->files.insert(QStringLiteral("/media/two.gif"), test::twoFrameGif());
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            media::mediaCacheProvider.overrideWithValue(std::static_pointer_cast<media::MediaCache>(cache)),
            // A download answers after a turn of the event loop at the soonest, so a picture from the
            // network is always still loading right after its view is made.
            media::mediaFetchProvider.overrideWithValue(
                media::MediaFetch([files = remote](QString url) -> QCoro::Task<QByteArray> {
                    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
                    const auto it = files->constFind(media::CachedMediaImage::keyForUrl(url));
                    if (it == files->constEnd()) throw std::runtime_error("not on the server");
                    co_return QByteArray(*it);
                })),
            preferences::settingsBootProvider.overrideWithValue(std::optional<preferences::SettingsState>(
                preferences::SettingsState::storedNothingDefaults())),
        });
        container->read(platform::windowFocusProvider.notifier()).set(true);
        window = std::make_unique<QWidget>();
        window->resize(600, 400);
        ui::installEnv(window.get()).setContainer(container.get());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
        ui::setReducedMotion(false);
        media::MediaImageMemory::instance().clear();
    }
    // What a view was doing the moment its first frame was shown: read inside its own shown callback, so
    // a slow machine cannot let the fade or the frames run out before the test looks.
    struct AtShown {
        bool seen = false;
        bool fading = false;
        bool playing = false;
        qreal opacity = -1;
    };
    MediaImage* image(media::MediaImageOptions options, AtShown* atShown = nullptr) {
        // Made outside the window and placed once the callback is set: a picture in memory shows at once.
        auto* view = new MediaImage(std::move(options));
        if (atShown) {
            view->onShown = [view, atShown] {
                if (atShown->seen) return;
                *atShown = {.seen = true,
                            .fading = view->fading(),
                            .playing = view->playing(),
                            .opacity = view->opacity()};
            };
        }
        view->setParent(window.get());
        view->setGeometry(0, 0, 100, 50);
        view->show();
        return view;
    }
    static QRgb middle(QWidget* widget) {
        return widget->grab().toImage().pixel(widget->width() / 2, widget->height() / 2);
    }

    std::shared_ptr<MemoryMediaCache> cache = std::make_shared<MemoryMediaCache>();
    std::shared_ptr<QHash<QString, QByteArray>> remote = std::make_shared<QHash<QString, QByteArray>>();
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<QWidget> window;
};

TEST_F(MediaImageTest, APictureThatLoadsStandsOnThePlateThenFadesIn) {
    AtShown atShown;
    MediaImage* view =
        image({.url = QStringLiteral("https://a.example/media/green.png?sig=1"), .fade = true}, &atShown);
    ASSERT_EQ(view->phase(), MediaImage::Phase::loading);
    EXPECT_EQ(QColor(middle(view)), media::mediaPlateColour(ui::tokensOf(view)))
        << "the plate while it loads";
    ASSERT_TRUE(spinUntil([&] { return view->phase() == MediaImage::Phase::shown; }));
    ASSERT_TRUE(atShown.seen);
    EXPECT_FALSE(view->shownAtOnce());
    EXPECT_TRUE(atShown.fading) << "a picture that had to load fades in";
    EXPECT_LT(atShown.opacity, 1);
    ASSERT_TRUE(spinUntil([&] { return !view->fading(); }));
    EXPECT_EQ(view->opacity(), 1);
    EXPECT_EQ(middle(view), qRgb(20, 200, 40));
}

TEST_F(MediaImageTest, APictureAlreadyInMemoryIsShownAtOnceWithoutTheFadeOnAnotherHost) {
    MediaImage* first =
        image({.url = QStringLiteral("https://a.example/media/green.png?sig=1"), .fade = true});
    ASSERT_TRUE(spinUntil([&] { return first->phase() == MediaImage::Phase::shown; }));
    MediaImage* second =
        image({.url = QStringLiteral("https://b.example/media/green.png?sig=2"), .fade = true});
    EXPECT_EQ(second->phase(), MediaImage::Phase::shown);
    EXPECT_TRUE(second->shownAtOnce());
    EXPECT_FALSE(second->fading());
    EXPECT_EQ(middle(second), qRgb(20, 200, 40));
}

TEST_F(MediaImageTest, APictureThatCannotBeLoadedDrawsItsError) {
    MediaImage* view =
        image({.url = QStringLiteral("https://a.example/media/missing.png"),
               .fade = true,
               .paintError = [](QPainter& p, const QRectF& box) { p.fillRect(box, Qt::magenta); }});
    ASSERT_TRUE(spinUntil([&] { return view->phase() == MediaImage::Phase::failed; }));
    EXPECT_EQ(view->phase(), MediaImage::Phase::failed);
    EXPECT_EQ(middle(view), QColor(Qt::magenta).rgb());
}

TEST_F(MediaImageTest, APlayOnceAnimationStopsOnItsLastFrameAndPlaysAgainWhenShownAnew) {
    const QString gif = QStringLiteral("https://a.example/media/two.gif");
    MediaImage* looping = image({.url = gif});
    MediaImage* once = image({.url = gif, .once = true});
    ASSERT_TRUE(spinUntil([&] {
        return once->phase() == MediaImage::Phase::shown && looping->phase() == MediaImage::Phase::shown;
    }));
    ASSERT_EQ(once->frameCount(), 2);
    ASSERT_TRUE(spinUntil([&] { return !once->playing(); }));
    EXPECT_EQ(once->frameIndex(), 1) << "it rests on its last frame";
    EXPECT_TRUE(looping->playing()) << "the looping view goes on";
    // Two play-once views each play their own run.
    AtShown otherShown;
    MediaImage* other = image({.url = gif, .once = true}, &otherShown);
    ASSERT_TRUE(spinUntil([&] { return other->phase() == MediaImage::Phase::shown; }));
    EXPECT_TRUE(otherShown.playing);
    // Shown anew after the view went, it plays again.
    delete once;
    AtShown againShown;
    MediaImage* again = image({.url = gif, .once = true}, &againShown);
    ASSERT_TRUE(spinUntil([&] { return again->phase() == MediaImage::Phase::shown; }));
    EXPECT_TRUE(againShown.playing);
}

TEST_F(MediaImageTest, WithoutTheFocusAnAnimationStopsAtItsFirstFrameAndMovesAgainWithoutThePlate) {
    const QString gif = QStringLiteral("https://a.example/media/two.gif");
    MediaImage* view = image({.url = gif, .fade = true});
    ASSERT_TRUE(spinUntil([&] { return view->phase() == MediaImage::Phase::shown; }));
    ASSERT_EQ(view->frameCount(), 2);
    container->read(platform::windowFocusProvider.notifier()).set(false);
    ASSERT_TRUE(spinUntil([&] { return view->provider() && !view->provider()->animate(); }));
    EXPECT_EQ(view->phase(), MediaImage::Phase::shown) << "no plate while the still frame loads";
    ASSERT_TRUE(spinUntil([&] { return view->frameCount() == 1; }));
    EXPECT_FALSE(view->playing());
    container->read(platform::windowFocusProvider.notifier()).set(true);
    ASSERT_TRUE(spinUntil([&] { return view->provider() && view->provider()->animate(); }));
    EXPECT_EQ(view->phase(), MediaImage::Phase::shown);
    ASSERT_TRUE(spinUntil([&] { return view->frameCount() == 2; }));
    EXPECT_TRUE(view->playing());

    // A known still keeps one provider whatever the focus.
    MediaImage* still = image({.url = QStringLiteral("https://a.example/media/blue.png")});
    ASSERT_TRUE(spinUntil([&] { return still->phase() == MediaImage::Phase::shown; }));
    const media::CachedMediaImage before = *still->provider();
    container->read(platform::windowFocusProvider.notifier()).set(false);
    QCoreApplication::processEvents();
    state::drainMicrotasks();
    QCoreApplication::processEvents();
    EXPECT_EQ(*still->provider(), before);
}

TEST_F(MediaImageTest, TheReservedBoxHoldsTheRecordsSizeAndGlidesToTheNaturalSizeWithoutOne) {
    ui::setReducedMotion(true);
    auto* sized = new media::ReservedMediaImage({.url = QStringLiteral("https://a.example/media/tall.png"),
                                                 .width = 4000,
                                                 .height = 3000,
                                                 .maxWidth = 376,
                                                 .maxHeight = 220},
                                                window.get());
    sized->show();
    EXPECT_EQ(sized->size(), QSize(293, 220));
    QWidget* spinner = sized->findChild<QWidget*>(QStringLiteral("media-loading-spinner"));
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isVisibleTo(window.get())) << "the spinner while it loads";
    ASSERT_TRUE(spinUntil([&] { return sized->image()->phase() == MediaImage::Phase::shown; }));
    EXPECT_FALSE(spinner->isVisibleTo(window.get()));
    EXPECT_EQ(sized->size(), QSize(293, 220)) << "a record's size keeps its box";

    auto* unsized = new media::ReservedMediaImage(
        {.url = QStringLiteral("https://a.example/media/wide.png"), .maxWidth = 376, .maxHeight = 220},
        window.get());
    unsized->show();
    EXPECT_EQ(unsized->size(), QSize(320, 200)) << "without a size, at most 320 × 200 while it loads";
    ASSERT_TRUE(spinUntil([&] { return unsized->image()->phase() == MediaImage::Phase::shown; }));
    EXPECT_TRUE(spinUntil([&] { return unsized->size() == QSize(376, 63); }))
        << "the natural size within the limits";
}

}  // namespace
}  // namespace talemo::test
