// The link preview cards of message rows: the timecode, which picture addresses are fetched at all, the
// geometry of the three looks, and a card's picture as it loads, arrives, fails or is refused (a refused
// address is never asked for); the video-site card's inline player: its embed address and navigation rules,
// the card's fallback to the link without the web view, and, in a build with TALEMO_WEBENGINE, the player on
// the development backend's embed page. Review pictures of the cards when TALEMO_REVIEW_DIR is set.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QBuffer>
#include <QCoroTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include "core/config/app_config.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/media/fetch/cached_media_image.h"
#include "core/media/fetch/media_fetch.h"
#include "core/media/media_cache.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "features/chat/link_preview/link_preview_card.h"
#include "features/chat/link_preview/youtube_inline_player.h"
#include "features/chat/media/media_pictures.h"
#include "run_task.h"
#include "shared/markdown_view/link_context_menu.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/virtual_list.h"

#ifdef TALEMO_WEBENGINE
#include <QTcpServer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "dev_server.h"
#include "log_capture.h"
#endif

namespace talemo::chat {
namespace {

contracts::EmbedPayload embedOf(const Json& j) {
    return contracts::EmbedPayload::fromJson(j);
}

TEST(LinkPreviewRules, TimecodesBelowAndFromOneHour) {
    const std::pair<int, const char*> cases[] = {{0, "0:00"},        {59, "0:59"},      {75, "1:15"},
                                                 {600, "10:00"},     {3600, "1:00:00"}, {3725, "1:02:05"},
                                                 {36000, "10:00:00"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(formatTimecode(seconds), QString::fromUtf8(text)) << seconds;
}

TEST(LinkPreviewRules, PicturesComeOnlyFromHttpsPublicHosts) {
    const std::pair<const char*, bool> cases[] = {
        {"https://cdn.example.org/cover.png", true},
        {"https://8.8.8.8/cover.png", true},
        {"http://cdn.example.org/cover.png", false},  // plain http from outside
        {"https://127.0.0.1/cover.png", false},
        {"https://10.1.2.3/cover.png", false},
        {"https://192.168.1.20/cover.png", false},
        {"https://172.20.0.1/cover.png", false},
        {"https://169.254.169.254/latest/meta-data", false},
        {"https://100.64.0.7/cover.png", false},
        {"https://[::1]/cover.png", false},
        {"https://[fd00::5]/cover.png", false},
        {"https://[::ffff:10.0.0.1]/cover.png", false},
        {"https://localhost/cover.png", false},
        {"https://printer.localhost/cover.png", false},
        {"file:///etc/passwd", false},
        {"ftp://cdn.example.org/cover.png", false},
        {"", false},
    };
    for (const auto& [url, allowed] : cases)
        EXPECT_EQ(previewImageAllowed(QString::fromUtf8(url)), allowed) << url;
}

TEST(LinkPreviewRules, TheVideoStillIsBuiltOnlyFromAnIdOfTheSitesShape) {
    EXPECT_EQ(videoStillUrl(QStringLiteral("aqz-KE-bpKQ")),
              QStringLiteral("https://i.ytimg.com/vi/aqz-KE-bpKQ/hqdefault.jpg"));
    for (const char* bad : {"abc12", "../../../x", "a/b/c/d/e/f", "id with blanks", "abcdefghijklmnopqrstu",
                            "abc?d=1&e", "abcdef#x", ""})
        EXPECT_FALSE(videoStillUrl(QString::fromUtf8(bad))) << bad;
}

TEST(LinkPreviewRules, GeometryOfTheThreeLooks) {
    const int width = 396;  // an inner width of 376
    struct Case {
        const char* name;
        Json embed;
        bool small;
        double ratio;  // width / height of the picture; 0: no picture
    };
    const Json page{
        {"kind", "link"}, {"url", "https://x.test/"}, {"title", "A page"}, {"imageUrl", "/p.png"}};
    auto with = [&](Json extra) {
        Json j = page;
        j.update(extra);
        return j;
    };
    const Case cases[] = {
        {"width 255 is small", with({{"imageWidth", 255}, {"imageHeight", 100}}), true, 2.55},
        {"width 256 fills", with({{"imageWidth", 256}, {"imageHeight", 100}}), false, 2.56},
        {"no size fills at 16:9", page, false, 16.0 / 9.0},
        {"a square is shown at 376:220", with({{"imageWidth", 1000}, {"imageHeight", 1000}}), false,
         376.0 / 220.0},
        {"no picture", Json{{"kind", "link"}, {"url", "https://x.test/"}, {"title", "A page"}}, false, 0},
    };
    for (const Case& c : cases) {
        const auto g = layoutLinkPreview(embedOf(c.embed), QString(), width);
        EXPECT_EQ(g.look, LinkPreviewGeometry::Look::bubble) << c.name;
        EXPECT_EQ(g.size.width(), width) << c.name;
        EXPECT_EQ(g.smallPicture, c.small) << c.name;
        if (c.ratio == 0) {
            EXPECT_TRUE(g.mediaRect.isEmpty()) << c.name;
            continue;
        }
        if (c.small) {
            EXPECT_LE(g.mediaRect.width(), 80) << c.name;
            EXPECT_LE(g.mediaRect.height(), 80) << c.name;
        } else {
            EXPECT_EQ(g.mediaRect.width(), 376) << c.name;
            EXPECT_NEAR(double(g.mediaRect.width()) / g.mediaRect.height(), c.ratio, 0.02) << c.name;
        }
        // The picture sits under the texts.
        EXPECT_GE(g.mediaRect.top(), g.titleRect.bottom() + 8) << c.name;
    }

    // A picture link without a picture takes no room; with one it is at most 360 x 300.
    EXPECT_TRUE(layoutLinkPreview(embedOf({{"kind", "image"}, {"url", "https://x.test/a.png"}}), {}, width)
                    .size.isEmpty());
    const auto bare = layoutLinkPreview(embedOf({{"kind", "image"},
                                                 {"url", "u"},
                                                 {"imageUrl", "/a.png"},
                                                 {"imageWidth", 1600},
                                                 {"imageHeight", 900}}),
                                        {}, width);
    EXPECT_EQ(bare.look, LinkPreviewGeometry::Look::bareImage);
    EXPECT_LE(bare.size.width(), 360);
    EXPECT_LE(bare.size.height(), 300);

    // The author line belongs to video-site links only; their cover is on top at 16:9.
    const Json authored{
        {"url", "https://v.test/"}, {"title", "Talk"}, {"authorName", "Speaker"}, {"videoId", "aqz-KE-bpKQ"}};
    Json video = authored, other = authored;
    video["kind"] = "youtube";
    other["kind"] = "link";
    const auto v = layoutLinkPreview(embedOf(video), {}, width);
    EXPECT_FALSE(v.authorRect.isEmpty());
    EXPECT_EQ(v.mediaRect.top(), 8);
    EXPECT_NEAR(double(v.mediaRect.width()) / v.mediaRect.height(), 16.0 / 9.0, 0.02);
    EXPECT_TRUE(layoutLinkPreview(embedOf(other), {}, width).authorRect.isEmpty());
}

QByteArray png(int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QPainter p(&image);
    p.fillRect(QRect(w / 5, h / 5, w / 3, h / 3), colour.lighter(150));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

struct Served {
    QHash<QString, QByteArray> bytes;
    QStringList asked;
    bool hold = false;  // answers wait until released
};

QCoro::Task<QByteArray> serve(std::shared_ptr<Served> served, QString url) {
    served->asked << url;
    while (served->hold) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    const auto it = served->bytes.constFind(url);
    if (it == served->bytes.constEnd()) throw std::runtime_error("404");
    co_return *it;
}

class LinkPreviewCardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setReducedMotion(true);
        served->bytes.insert(QStringLiteral("https://cdn.test/cover.png"),
                             png(1200, 630, QColor(88, 101, 242)));
        served->bytes.insert(QStringLiteral("https://cdn.test/thumb.png"),
                             png(120, 120, QColor(235, 69, 158)));
        served->bytes.insert(QStringLiteral("https://cdn.test/photo.png"),
                             png(800, 500, QColor(59, 165, 92)));
        auto s = served;
        media::MediaFetch fetch = [s](QString url) { return serve(s, url); };
        pictures = std::make_shared<chat::MediaPictures>(std::make_shared<media::NoopMediaCache>(), fetch,
                                                         [](const QString& url) { return url; });
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            chat::mediaPicturesProvider.overrideWithValue(pictures),
            chat::previewPicturesProvider.overrideWithValue(pictures),
            media::mediaFetchProvider.overrideWithValue(fetch),
            i18n::i18nDataProvider.overrideWithValue(
                std::make_shared<const i18n::I18nData>(i18n::I18nData::load()))});
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        ui::installEnv(window.get()).setContainer(container.get());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        photo.reset();
        window.reset();
        for (const auto& url : served->bytes.keys()) media::CachedMediaImage::evictFromMemory(url);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
        container->dispose();
        ui::setReducedMotion(false);
    }
    static void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            state::drainMicrotasks();
        }
    }
    LinkPreviewEnv env() { return {container.get(), alive.token()}; }

    // The card's live part over `host`, bound to the block.
    QWidget* live(const ui::RowBlock& block, int width) {
        QWidget* w = block.createLive(window.get());
        block.bindLive(w);
        w->setGeometry(QRect(QPoint(10, 10), block.sizeFor(width)));
        w->show();
        settle();
        return w;
    }

    // The live card of an 800 × 500 photo, once its picture is loaded (none: it did not load).
    QWidget* livePhoto() {
        photo = makeLinkPreviewBlock(embedOf({{"kind", "image"},
                                              {"url", "https://cdn.test/photo.png"},
                                              {"imageUrl", "https://cdn.test/photo.png"},
                                              {"imageWidth", 800},
                                              {"imageHeight", 500}}),
                                     QStringLiteral("m1"), false, env());
        QWidget* card = live(*photo, 396);
        const bool ready = test::spinUntil([&] {
            settle();
            return card->property("picture").toString() == QStringLiteral("ready");
        });
        return ready ? card : nullptr;
    }

    std::shared_ptr<Served> served = std::make_shared<Served>();
    std::shared_ptr<ui::RowBlock> photo;  // livePhoto's block
    std::shared_ptr<chat::MediaPictures> pictures;
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<QWidget> window;
    state::Lifetime alive;
};

TEST_F(LinkPreviewCardTest, APicturesStateGoesFromLoadingToLoadedOrFailed) {
    served->hold = true;
    const auto cover = makeLinkPreviewBlock(embedOf({{"kind", "link"},
                                                     {"url", "https://site.test/a"},
                                                     {"title", "Cover"},
                                                     {"imageUrl", "https://cdn.test/cover.png"},
                                                     {"imageWidth", 1200},
                                                     {"imageHeight", 630}}),
                                            QStringLiteral("m1"), false, env());
    const auto missing = makeLinkPreviewBlock(embedOf({{"kind", "link"},
                                                       {"url", "https://site.test/b"},
                                                       {"title", "Gone"},
                                                       {"imageUrl", "https://cdn.test/gone.png"}}),
                                              QStringLiteral("m2"), false, env());
    QWidget* a = live(*cover, 396);
    QWidget* b = live(*missing, 396);
    EXPECT_EQ(a->objectName(), QStringLiteral("link-preview-bubble"));
    EXPECT_EQ(a->property("picture").toString(), QStringLiteral("loading"));
    EXPECT_EQ(b->property("picture").toString(), QStringLiteral("loading"));
    auto* thumb = a->findChild<QWidget*>(QStringLiteral("link-preview-bubble-thumb"));
    ASSERT_TRUE(thumb);
    EXPECT_TRUE(thumb->isVisible());

    served->hold = false;
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return a->property("picture").toString() == QStringLiteral("ready") &&
               b->property("picture").toString() == QStringLiteral("failed");
    }));
    // The loaded picture is painted in the thumbnail's place.
    QImage shot(396, cover->sizeFor(396).height(), QImage::Format_ARGB32);
    shot.fill(Qt::transparent);
    {
        QPainter p(&shot);
        cover->paintStatic(p, shot.rect(), ui::tokensOf(window.get()));
    }
    const QRect at = thumb->geometry();
    const QColor centre = shot.pixelColor(at.center());
    EXPECT_GT(centre.blue(), 150) << "the cover is not painted";
}

TEST_F(LinkPreviewCardTest, APictureOnAPrivateOrPlainAddressIsNeverAskedFor) {
    // A page's metadata names pictures on the reader's own network; the card asks for none of them and
    // shows the card without a picture.
    const char* addresses[] = {"http://192.168.1.20/cam.png", "https://10.0.0.8/a.png",
                               "http://cdn.test/cover.png", "https://127.0.0.1:9/a.png",
                               "https://[::1]/a.png"};
    const Json text{{"kind", "link"},
                    {"url", "https://site.test/"},
                    {"title", "Page"},
                    {"imageWidth", 1200},
                    {"imageHeight", 630}};
    const int withoutPicture =
        makeLinkPreviewBlock(embedOf(text), QStringLiteral("m0"), false, env())->sizeFor(396).height();
    for (const char* address : addresses) {
        Json page = text;
        page["imageUrl"] = address;
        const auto card = makeLinkPreviewBlock(embedOf(page), QStringLiteral("m1"), false, env());
        Json bare{{"kind", "image"}, {"url", address}, {"imageUrl", address}};
        const auto picture = makeLinkPreviewBlock(embedOf(bare), QStringLiteral("m2"), false, env());
        QWidget* w = live(*card, 396);
        QImage shot(400, 400, QImage::Format_ARGB32);
        {
            QPainter p(&shot);
            card->paintStatic(p, QRect(0, 0, 396, card->sizeFor(396).height()), ui::tokensOf(window.get()));
            picture->paintStatic(p, QRect(0, 0, 360, 300), ui::tokensOf(window.get()));
        }
        settle();
        EXPECT_EQ(card->sizeFor(396).height(), withoutPicture) << address;
        EXPECT_TRUE(picture->sizeFor(396).isEmpty()) << address;
        EXPECT_FALSE(w->findChild<QWidget*>(QStringLiteral("link-preview-bubble-thumb"))->isVisible())
            << address;
    }
    EXPECT_TRUE(served->asked.isEmpty()) << served->asked.join(QLatin1Char(' ')).toStdString();

    // A video cover without a picture of its own takes the site's still only for an id of its shape.
    const auto odd = makeLinkPreviewBlock(
        embedOf({{"kind", "youtube"}, {"url", "https://youtube.com/watch?v=x"}, {"videoId", "../../admin"}}),
        QStringLiteral("m3"), false, env());
    QImage shot(400, 300, QImage::Format_ARGB32);
    {
        QPainter p(&shot);
        odd->paintStatic(p, QRect(0, 0, 396, odd->sizeFor(396).height()), ui::tokensOf(window.get()));
    }
    settle();
    EXPECT_TRUE(served->asked.isEmpty());
}

TEST_F(LinkPreviewCardTest, TheLinkMenuOpensTheClientsOwnLinksThroughTheHostsRoute) {
    QStringList routed;
    markdown::setInsideLinkRoute(window.get(), [&](const QString& link) { routed << link; });
    const auto card = makeLinkPreviewBlock(
        embedOf({{"kind", "link"}, {"url", "talemo://msg/conv-1/m-9"}, {"title", "A message"}}),
        QStringLiteral("m1"), false, env());
    QWidget* w = live(*card, 396);
    QTest::mouseClick(w, Qt::RightButton, {}, w->rect().center());
    settle();
    QWidget* open = nullptr;
    for (QWidget* candidate : QApplication::allWidgets())
        if (candidate->objectName() == QStringLiteral("link-menu-open") && candidate->isVisible())
            open = candidate;
    ASSERT_NE(open, nullptr) << "no link menu";
    QTest::mouseClick(open, Qt::LeftButton);
    settle();
    EXPECT_EQ(routed, QStringList{QStringLiteral("talemo://msg/conv-1/m-9")});
}

TEST_F(LinkPreviewCardTest, ThePicturesLightboxClosesOnAReleaseOffThePictureOnItsCloseAndOnEscape) {
    QWidget* card = livePhoto();
    ASSERT_NE(card, nullptr) << "the photo did not load";
    ui::LayerHost& layers = ui::envOf(window.get()).layers();
    const auto open = [&]() -> QWidget* {
        QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
        settle();
        return layers.find(QStringLiteral("link-preview-lightbox"));
    };
    const auto shown = [&] { return layers.find(QStringLiteral("link-preview-lightbox")) != nullptr; };

    QWidget* box = open();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->objectName(), QStringLiteral("link-preview-lightbox"));
    EXPECT_EQ(box->size(), window->size());
    // Below the picture, in the lightbox's margin: the press alone keeps it, the release closes it.
    const QPoint below(box->width() / 2, box->height() - 10);
    QTest::mousePress(box, Qt::LeftButton, {}, below);
    settle();
    EXPECT_TRUE(shown()) << "a press off the picture closed the lightbox before its release";
    QTest::mouseRelease(box, Qt::LeftButton, {}, below);
    settle();
    EXPECT_FALSE(shown());

    // A press and release on the picture keeps it; its close button closes it.
    box = open();
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    settle();
    ASSERT_TRUE(shown()) << "a press on the picture closed the lightbox";
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty())
        window->grab().save(dir + QStringLiteral("/link_preview_lightbox.png"));
    auto* close = box->findChild<QWidget*>(QStringLiteral("link-preview-lightbox-close"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->geometry().right(), box->width() - 1 - 16);
    QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    settle();
    EXPECT_FALSE(shown());

    box = open();
    ASSERT_NE(box, nullptr);
    QTest::keyClick(box, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(shown());
}

TEST_F(LinkPreviewCardTest, ThePicturesLightboxZoomsOnTheWheelAndStaysOpenAfterADragReleasedOffThePicture) {
    QWidget* card = livePhoto();
    ASSERT_NE(card, nullptr) << "the photo did not load";
    ui::LayerHost& layers = ui::envOf(window.get()).layers();
    QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
    settle();
    QWidget* box = layers.find(QStringLiteral("link-preview-lightbox"));
    ASSERT_NE(box, nullptr);
    const auto shown = [&] { return layers.find(QStringLiteral("link-preview-lightbox")) != nullptr; };
    const QColor green(59, 165, 92);
    // The 800 × 500 picture stands at its own size in the middle: 25 below it is the dimmed window.
    const QPoint underPicture(box->width() / 2, box->height() / 2 + 250 + 25);
    const QImage before = box->grab().toImage();
    EXPECT_NE(before.pixelColor(underPicture), green);

    // One wheel step up over the picture's middle zooms it in: it reaches down over that point.
    const QPoint middle = box->rect().center();
    QWheelEvent wheel(QPointF(middle), QPointF(box->mapToGlobal(middle)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(box, &wheel);
    settle();
    const QImage zoomed = box->grab().toImage();
    EXPECT_EQ(zoomed.pixelColor(underPicture), green);

    // A press on the picture dragged right and down to the window's bottom edge, off the picture, and
    // released there moves the picture and keeps the lightbox.
    const QPoint off(middle.x() + 60, box->height() - 10);
    QTest::mousePress(box, Qt::LeftButton, {}, middle);
    for (int step = 1; step <= 4; ++step) {
        const QPoint at = middle + (off - middle) * step / 4;
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(box->mapToGlobal(at)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &move);
    }
    QTest::mouseRelease(box, Qt::LeftButton, {}, off);
    settle();
    ASSERT_TRUE(shown()) << "a drag released off the picture closed the lightbox";
    EXPECT_NE(box->grab().toImage(), zoomed) << "the drag did not move the zoomed picture";

    // The same place pressed and released without a drag closes it.
    QTest::mouseClick(box, Qt::LeftButton, {}, off);
    settle();
    EXPECT_FALSE(shown());
}

TEST_F(LinkPreviewCardTest, ReviewPictures) {
    const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "TALEMO_REVIEW_DIR not set";
    const Json cards[] = {
        {{"kind", "link"},
         {"url", "https://wiki.test/handbook"},
         {"siteName", "Workshop Wiki"},
         {"title", "The Workshop handbook: how we build, review and ship"},
         {"description",
          "Everything a new member needs: where the channels are, how reviews work, what the "
          "release train looks like and whom to ask when the build is red."},
         {"imageUrl", "https://cdn.test/cover.png"},
         {"imageWidth", 1200},
         {"imageHeight", 630}},
        {{"kind", "link"},
         {"url", "https://blog.test/2.4"},
         {"siteName", "Talemo Blog"},
         {"title", "Release notes 2.4"},
         {"description", "Faster start, quieter notifications and a new look for link previews."},
         {"imageUrl", "https://cdn.test/thumb.png"},
         {"imageWidth", 120},
         {"imageHeight", 120}},
        {{"kind", "youtube"},
         {"url", "https://youtube.com/watch?v=aqz-KE-bpKQ"},
         {"siteName", "YouTube"},
         {"title", "Big Buck Bunny"},
         {"authorName", "Blender"},
         {"videoId", "aqz-KE-bpKQ"},
         {"startSeconds", 75},
         {"imageUrl", "https://cdn.test/cover.png"}},
        {{"kind", "image"},
         {"url", "https://cdn.test/photo.png"},
         {"imageUrl", "https://cdn.test/photo.png"},
         {"imageWidth", 800},
         {"imageHeight", 500}},
    };
    std::vector<std::shared_ptr<ui::RowBlock>> blocks;
    for (const Json& c : cards)
        for (bool mine : {false, true})
            blocks.push_back(makeLinkPreviewBlock(embedOf(c), QStringLiteral("m"), mine, env()));
    const auto paintAll = [&] {
        QImage sheet(2 * 420 + 20, 1100, QImage::Format_ARGB32);
        sheet.fill(ui::tokensOf(window.get()).bg);
        QPainter p(&sheet);
        int y[2] = {10, 10};
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const int col = int(i % 2);
            const QSize s = blocks[i]->sizeFor(396);
            blocks[i]->paintStatic(p, QRect(QPoint(10 + col * 430, y[col]), s), ui::tokensOf(window.get()));
            y[col] += s.height() + 14;
        }
        return sheet;
    };
    paintAll();
    test::spinUntil([&] {
        settle();
        return served->asked.size() >= 3 &&
               pictures->picture(QStringLiteral("https://cdn.test/photo.png"), nullptr).status !=
                   chat::MediaPicture::Status::loading &&
               pictures->picture(QStringLiteral("https://cdn.test/cover.png"), nullptr).status !=
                   chat::MediaPicture::Status::loading &&
               pictures->picture(QStringLiteral("https://cdn.test/thumb.png"), nullptr).status !=
                   chat::MediaPicture::Status::loading;
    });
    EXPECT_TRUE(paintAll().save(dir + QStringLiteral("/link_preview_cards.png")));
}

TEST(InlinePlayerRules, TheEmbedAddressCarriesTheStartOnlyAboveZero) {
    const QUrl origin(QStringLiteral("http://127.0.0.1:8815"));
    struct Case {
        std::optional<int> start;
        const char* expected;
    };
    const Case cases[] = {
        {std::nullopt, "http://127.0.0.1:8815/player/yt?v=aqz-KE-bpKQ"},
        {0, "http://127.0.0.1:8815/player/yt?v=aqz-KE-bpKQ"},
        {-5, "http://127.0.0.1:8815/player/yt?v=aqz-KE-bpKQ"},
        {90, "http://127.0.0.1:8815/player/yt?v=aqz-KE-bpKQ&start=90"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(inlinePlayerEmbedUri(origin, QStringLiteral("aqz-KE-bpKQ"), c.start).toString(),
                  QString::fromLatin1(c.expected));
    // An id is a query value, never more of the address.
    EXPECT_EQ(inlinePlayerEmbedUri(origin, QStringLiteral("a&start=1#x"), std::nullopt)
                  .toString(QUrl::FullyEncoded),
              QStringLiteral("http://127.0.0.1:8815/player/yt?v=a%26start%3D1%23x"));
}

TEST(InlinePlayerRules, NavigationsOfTheMainFrameStayOnTheEmbedOrLeaveThroughTheLinkHandling) {
    const QUrl embed(QStringLiteral("http://127.0.0.1:8815/player/yt?v=abcdefgh"));
    struct Case {
        const char* url;
        bool mainFrame;
        InlineNavigation expected;
    };
    const Case cases[] = {
        {"", true, InlineNavigation::refuse},
        {"https://www.youtube.com/embed/abcdefgh", false, InlineNavigation::allow},
        {"http://127.0.0.1:8815/player/yt?v=other&start=3", true, InlineNavigation::allow},
        {"https://127.0.0.1/player/yt?v=abcdefgh", true, InlineNavigation::allow},
        {"http://127.0.0.1:8815/player/ytx", true, InlineNavigation::external},
        {"https://www.youtube.com/watch?v=abcdefgh", true, InlineNavigation::external},
        {"HTTP://example.com/", true, InlineNavigation::external},
        {"mailto:a@b.test", true, InlineNavigation::refuse},
        {"talemo://msg/1/2", true, InlineNavigation::refuse},
        {"javascript:alert(1)", true, InlineNavigation::refuse},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decideInlineNavigation(QUrl(QString::fromLatin1(c.url)), c.mainFrame, embed), c.expected)
            << c.url;
}

// The video-site card of the demo world's talk, live, and its play button.
class InlinePlayerCardTest : public LinkPreviewCardTest {
protected:
    static QWidget* shown(const QString& key) {
        for (QWidget* w : QApplication::allWidgets())
            if (w->objectName() == key && w->isVisible()) return w;
        return nullptr;
    }
    QWidget* videoCard() {
        block = makeLinkPreviewBlock(embedOf({{"kind", "youtube"},
                                              {"url", "https://www.youtube.com/watch?v=aqz-KE-bpKQ&t=75"},
                                              {"title", "A talk"},
                                              {"siteName", "YouTube"},
                                              {"videoId", "aqz-KE-bpKQ"},
                                              {"startSeconds", 75}}),
                                     QStringLiteral("m1"), false, env());
        return live(*block, 396);
    }
    QWidget* pressPlay(QWidget* card) {
        auto* play = card->findChild<QWidget*>(QStringLiteral("link-preview-play"));
        if (!play) return nullptr;
        QTest::mouseClick(card, Qt::LeftButton, {}, play->geometry().center());
        settle();
        return play;
    }
    std::shared_ptr<ui::RowBlock> block;
};

#ifndef TALEMO_WEBENGINE

TEST_F(InlinePlayerCardTest, WithoutTheWebViewThePlayButtonOpensTheLink) {
    EXPECT_FALSE(container->read(inlinePlayerSupportedProvider));
    QWidget* card = videoCard();
    ASSERT_TRUE(pressPlay(card));
    ASSERT_TRUE(test::spinUntil([] {
        settle();
        return shown(QStringLiteral("external-link")) != nullptr;
    })) << "the link was not offered for opening";
    EXPECT_EQ(card->findChild<QWidget*>(QStringLiteral("link-preview-player")), nullptr);
    QTest::mouseClick(shown(QStringLiteral("external-link-cancel")), Qt::LeftButton);
    settle();
}

#else

// The player on the development backend's embed page.
class InlinePlayerTest : public InlinePlayerCardTest {
protected:
    void SetUp() override {
        saved = config::AppConfig::current();
        ASSERT_TRUE(server.start());
        config::AppConfig::setCurrent(config::AppConfig::forBackend(server.baseUrl()));
        InlinePlayerCardTest::SetUp();
    }
    void TearDown() override {
        InlinePlayerCardTest::TearDown();
        config::AppConfig::setCurrent(saved);
    }

    struct Seen {
        QStringList external;
        int failed = 0;
        int stuck = 0;
    };
    QWidget* player(const QString& id, std::optional<int> start, std::chrono::milliseconds stuckAfter,
                    std::shared_ptr<Seen> seen) {
        InlinePlayerArgs args{
            .videoId = id,
            .startSeconds = start,
            .onExternalNavigation = [seen](QString url) { seen->external << url; },
            .onFailed = [seen] { ++seen->failed; },
            .onStuck = [seen] { ++seen->stuck; },
        };
        QWidget* w = makeYoutubeInlinePlayer(std::move(args), window.get(), stuckAfter);
        w->setGeometry(10, 10, 376, 212);
        w->show();
        return w;
    }
    static QVariant evaluate(QWidget* player, const QString& script) {
        auto* view = player->findChild<QWebEngineView*>(QStringLiteral("link-preview-player-view"));
        auto result = std::make_shared<std::optional<QVariant>>();
        view->page()->runJavaScript(script, [result](const QVariant& v) { *result = v; });
        test::spinUntil([&] { return result->has_value(); }, std::chrono::seconds(10));
        return result->value_or(QVariant());
    }

    test::DevServer server;
    config::AppConfig saved;
    test::LogCapture logs;
};

TEST_F(InlinePlayerTest, TheEmbedPageLoadsAndItsLinkToTheSiteGoesToTheLinkHandling) {
    EXPECT_TRUE(container->read(inlinePlayerSupportedProvider));
    EXPECT_TRUE(test::runTask(inlinePlayerRuntimeAvailable()));
    auto seen = std::make_shared<Seen>();
    QWidget* w = player(QStringLiteral("aqz-KE-bpKQ"), 75, std::chrono::seconds(20), seen);
    ASSERT_TRUE(
        test::spinUntil([&] { return logs.contains(QStringLiteral("preview.player: page loaded in ")); },
                        std::chrono::seconds(30)));
    EXPECT_TRUE(logs.has(QStringLiteral("preview.player: start")));
    EXPECT_EQ(evaluate(w, QStringLiteral("document.body.dataset.video + ' ' + document.body.dataset.start"))
                  .toString(),
              QStringLiteral("aqz-KE-bpKQ 75"));

    evaluate(w, QStringLiteral("document.getElementById('watch').click(); 1"));
    ASSERT_TRUE(test::spinUntil([&] { return !seen->external.isEmpty(); }));
    EXPECT_EQ(seen->external.front(), QStringLiteral("https://www.youtube.com/watch?v=aqz-KE-bpKQ&t=75"));
    // The view stayed on the embed page.
    EXPECT_EQ(evaluate(w, QStringLiteral("location.pathname")).toString(), QStringLiteral("/player/yt"));
    EXPECT_EQ(seen->failed, 0);
    EXPECT_EQ(seen->stuck, 0);
}

TEST_F(InlinePlayerTest, AnHttpErrorOfThePageFailsThePlayer) {
    auto seen = std::make_shared<Seen>();
    player(QStringLiteral("no"), std::nullopt, std::chrono::seconds(20), seen);
    ASSERT_TRUE(test::spinUntil([&] { return seen->failed > 0; }, std::chrono::seconds(30)));
    EXPECT_TRUE(logs.has(QStringLiteral("preview.player: page answered 400")));
    EXPECT_EQ(seen->stuck, 0);
}

TEST_F(InlinePlayerTest, NoPageInTimeIsStuck) {
    // A backend that takes the connection and never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    config::AppConfig::setCurrent(
        config::AppConfig::forBackend(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort())));
    auto seen = std::make_shared<Seen>();
    player(QStringLiteral("aqz-KE-bpKQ"), std::nullopt, std::chrono::milliseconds(400), seen);
    ASSERT_TRUE(test::spinUntil([&] { return seen->stuck > 0; }));
    EXPECT_EQ(seen->failed, 0);
}

TEST_F(InlinePlayerTest, TheCardPlaysInPlace) {
    QWidget* card = videoCard();
    ASSERT_TRUE(pressPlay(card));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        auto* p = card->findChild<QWidget*>(QStringLiteral("link-preview-player"));
        return p && p->isVisible();
    }));
    auto* p = card->findChild<QWidget*>(QStringLiteral("link-preview-player"));
    EXPECT_EQ(p->geometry(), card->findChild<QWidget*>(QStringLiteral("link-preview-play"))->geometry());
    ASSERT_TRUE(
        test::spinUntil([&] { return logs.contains(QStringLiteral("preview.player: page loaded in ")); },
                        std::chrono::seconds(30)));
    EXPECT_EQ(shown(QStringLiteral("external-link")), nullptr);
}

#endif

}  // namespace
}  // namespace talemo::chat
