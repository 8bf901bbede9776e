// A sticker's still frame on the clipboard as PNG, whatever its format: the first frame of an animated
// picture, a vector sticker drawn at 512 × 512, the first frame of a video sticker; the bytes come from the
// media cache before any fetch, and a sticker without media, or a video without a frame, copies nothing.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <memory>

#include "core/media/fetch/cached_media_image.h"
#include "core/media/fetch/media_cache_provider.h"
#include "core/media/fetch/media_fetch.h"
#include "core/net/net_providers.h"
#include "core/state/provider_container.h"
#include "fake_rest.h"
#include "features/expressions/media/expression_media.h"
#include "features/expressions/stickers/sticker_frame_copy.h"
#include "gzip_text.h"
#include "held_step.h"
#include "memory_media_cache.h"
#include "outside_servers.h"
#include "run_task.h"
#include "sample_webm.h"
#include "two_frame_gif.h"

namespace talemo::expressions {
namespace {

QByteArray gzip(const QByteArray& text) {
    return test::gzipText(text);
}

// A 100 × 100 Lottie animation of one red square layer filling its canvas.
QByteArray redSquareTgs() {
    return gzip(
        R"({"v":"5.5.2","w":100,"h":100,"fr":30,"ip":0,"op":30,"layers":[{"ty":1,"ind":1,"ip":0,"op":30,)"
        R"("st":0,"sw":100,"sh":100,"sc":"#ff0000","ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},)"
        R"("p":{"a":0,"k":[0,0,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}}}]})");
}

QImage pngImage(const QByteArray& png) {
    QImage image;
    image.loadFromData(png, "PNG");
    return image;
}

contracts::StickerPayload stickerOf(const char* mediaId, const char* format) {
    return contracts::StickerPayload::fromJson(
        Json{{"id", "s-1"}, {"packId", "p-1"}, {"mediaId", mediaId}, {"format", format}});
}

class StickerFrameCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::restPortProvider.overrideWithValue(std::static_pointer_cast<net::RestPort>(rest)),
            media::mediaCacheProvider.overrideWithValue(std::static_pointer_cast<media::MediaCache>(cache)),
            media::mediaFetchOfKindProvider.overrideWithValue(
                media::MediaFetchOfKind([this](media::FetchKind) {
                    return media::MediaFetch([this](QString url) -> QCoro::Task<QByteArray> {
                        fetched.push_back(url);
                        co_return served.value(url);
                    });
                })),
        });
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override { container->dispose(); }
    QString urlOf(const char* mediaId) const { return *rest->mediaObjectUrl(QString::fromLatin1(mediaId)); }
    bool copy(const contracts::StickerPayload& sticker) {
        return test::runTask(copyStickerFrame(*container, sticker));
    }
    // The clipboard's item: its formats and its picture.
    QStringList clipFormats() const { return QGuiApplication::clipboard()->mimeData()->formats(); }
    QImage clipImage() const {
        return pngImage(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("image/png")));
    }

    std::shared_ptr<test::FakeRest> rest =
        std::make_shared<test::FakeRest>(QStringLiteral("http://127.0.0.1:9"));
    std::shared_ptr<test::MemoryMediaCache> cache = std::make_shared<test::MemoryMediaCache>();
    QHash<QString, QByteArray> served;
    QStringList fetched;
    std::unique_ptr<state::ProviderContainer> container;
};

TEST_F(StickerFrameCopyTest, ACachedAnimatedPictureIsCopiedAsItsFirstFrameWithoutAFetch) {
    cache->files.insert(media::CachedMediaImage::keyForUrl(urlOf("501")), test::twoFrameGif());
    ASSERT_TRUE(copy(stickerOf("501", "webp")));
    EXPECT_TRUE(fetched.isEmpty());
    EXPECT_EQ(clipFormats(), QStringList{QStringLiteral("image/png")});
    const QImage image = clipImage();
    ASSERT_EQ(image.size(), QSize(2, 1));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(1, 0), QColor(0, 0, 255));
}

TEST_F(StickerFrameCopyTest, AFetchedVectorStickerIsDrawnAt512AndNotStored) {
    served.insert(urlOf("502"), redSquareTgs());
    ASSERT_TRUE(copy(stickerOf("502", "tgs")));
    EXPECT_EQ(fetched, QStringList{urlOf("502")});
    EXPECT_TRUE(cache->files.isEmpty());
    const QImage image = clipImage();
    ASSERT_EQ(image.size(), QSize(kTgsFrameSide, kTgsFrameSide));
    EXPECT_EQ(image.pixelColor(256, 256).red(), 255);
    EXPECT_EQ(image.pixelColor(256, 256).green(), 0);
}

TEST_F(StickerFrameCopyTest, AVideoStickerIsCopiedAsItsFirstFrame) {
    served.insert(urlOf("503"), test::greenWebm());
    ASSERT_TRUE(copy(stickerOf("503", "webm")));
    const QImage image = clipImage();
    ASSERT_EQ(image.size(), QSize(64, 64));
    const QColor middle = image.pixelColor(32, 32);
    EXPECT_GT(middle.green(), 200);
    EXPECT_LT(middle.red(), 100);
}

// The frame is drawn on a worker: the UI loop goes round while a slow decoder holds it, and the clipboard
// gets the frame once it is let go.
TEST_F(StickerFrameCopyTest, TheLoopKeepsTickingWhileTheFrameIsDrawn) {
    served.insert(urlOf("m-tgs"), redSquareTgs());
    test::HeldStep decoder;
    frameRenderHook.set([&decoder] { decoder.pass(); });
    auto out = std::make_shared<std::optional<bool>>();
    auto copying = [](std::shared_ptr<std::optional<bool>> out, QCoro::Task<bool> task) -> QCoro::Task<> {
        *out = co_await std::move(task);
    }(out, copyStickerFrame(*container, stickerOf("m-tgs", "tgs")));
    EXPECT_TRUE(test::spinUntil([&] { return decoder.entered(); }));
    EXPECT_TRUE(decoder.loopTicksWhileHeld());
    EXPECT_FALSE(out->has_value());
    decoder.release();
    EXPECT_TRUE(test::spinUntil([&] { return out->has_value(); }));
    frameRenderHook.reset();
    EXPECT_TRUE(out->value_or(false));
    EXPECT_EQ(clipImage().size(), QSize(kTgsFrameSide, kTgsFrameSide));
    EXPECT_FALSE(decoder.ranOnUiThread()) << "the frame was drawn on the UI thread";
}

TEST_F(StickerFrameCopyTest, NothingUsableCopiesNothing) {
    const QByteArray bomb = gzip(QByteArray(64 * 1024 * 1024, ' '));
    served.insert(urlOf("504"), QByteArray("not a picture"));
    served.insert(urlOf("505"), bomb);
    served.insert(urlOf("506"), QByteArray("plain text, not gzip"));
    const struct {
        const char* name;
        contracts::StickerPayload sticker;
    } cases[] = {
        {"no media id", stickerOf("", "png")},
        {"bytes no codec knows", stickerOf("504", "png")},
        {"a gzip bomb as a vector sticker", stickerOf("505", "tgs")},
        {"a vector sticker that is not gzip", stickerOf("506", "tgs")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QGuiApplication::clipboard()->clear();
        EXPECT_FALSE(copy(c.sticker));
        const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
        EXPECT_FALSE(clip && clip->hasFormat(QStringLiteral("image/png")));
    }
    // The sticker without media asked for nothing; the three others were fetched once each.
    EXPECT_EQ(fetched.size(), 3);
}

// A picture in a format stickers never come in (a bitmap, a pixmap, a vector drawing) is never handed to a
// decoder, even where the system has one for it: nothing is copied.
TEST_F(StickerFrameCopyTest, OnlyStickerPictureFormatsAreDecoded) {
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    const auto encoded = [&red](const char* format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        red.save(&buffer, format);
        return bytes;
    };
    const QByteArray svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><rect width="4" height="4" fill="red"/></svg>)";
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {{"bmp", encoded("BMP")}, {"xpm", encoded("XPM")}, {"ppm", encoded("PPM")}, {"svg", svg}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.isEmpty());
        const QString id = QStringLiteral("60") + QString::fromLatin1(c.name);
        served.insert(urlOf(id.toLatin1().constData()), c.bytes);
        QGuiApplication::clipboard()->clear();
        EXPECT_FALSE(copy(stickerOf(id.toLatin1().constData(), "png")));
        const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
        EXPECT_FALSE(clip && clip->hasFormat(QStringLiteral("image/png")));
    }
    // The same picture as PNG is copied.
    served.insert(urlOf("610"), encoded("PNG"));
    ASSERT_TRUE(copy(stickerOf("610", "png")));
    EXPECT_EQ(clipImage().pixelColor(1, 1), QColor(255, 0, 0));
}

TEST_F(StickerFrameCopyTest, AVideoStickerIsShownAsTheStillOfItsFirstFrame) {
    cache->files.insert(media::CachedMediaImage::keyForUrl(urlOf("507")), test::greenWebm());
    expressions::ExpressionMedia pictures(
        cache,
        [this](QString url) {
            return container->read(media::mediaFetchOfKindProvider)(media::FetchKind::expression)(url);
        },
        [this](const QString& id) { return rest->mediaObjectUrl(id); },
        [](const QString& url) { return url; });
    pictures.videoSticker(urlOf("507"), nullptr, 40);
    ASSERT_TRUE(test::spinUntil([&] {
        return pictures.videoSticker(urlOf("507"), nullptr, 40).status !=
               expressions::PictureLoad::Status::loading;
    }));
    const auto load = pictures.videoSticker(urlOf("507"), nullptr, 40);
    ASSERT_EQ(load.status, expressions::PictureLoad::Status::ready);
    ASSERT_EQ(load.decoded->frames.size(), 1u);
    EXPECT_EQ(load.decoded->frames.front().size(), QSize(48, 48));
    EXPECT_GT(load.decoded->frames.front().pixelColor(24, 24).green(), 200);
    EXPECT_TRUE(fetched.isEmpty()) << "read from the media cache";
}

TEST(StickerVideoFrame, AVideoWithoutAFrameFailsWithinItsWait) {
    EXPECT_THROW(test::runTask(videoFramePng(QByteArray("\x1a\x45\xdf\xa3", 4) + QByteArray(200, 'x'),
                                             std::chrono::milliseconds(400))),
                 std::runtime_error);
}

// Sticker bytes that are a playlist naming an http address: the player reads them as a container only, so
// the frame fails and nothing reaches the private target.
TEST(StickerVideoFrame, APlaylistInsideTheBytesIsNeverFollowed) {
    test::OutsideServers servers;
    if (!servers.start()) GTEST_SKIP() << servers.failure.toStdString();
    QUrl target(servers.privateUrl("/x.webm"));
    target.setScheme(QStringLiteral("http"));
    const QByteArray playlist = "#EXTM3U\n" + target.toString().toUtf8() + "\n";
    EXPECT_THROW(test::runTask(videoFramePng(playlist, std::chrono::milliseconds(1500))), std::runtime_error);
    // Give a connection the player might have started the time to arrive.
    test::spinUntil([&] { return !servers.reachedPrivate.isEmpty(); }, std::chrono::milliseconds(500));
    EXPECT_TRUE(servers.reachedPrivate.isEmpty()) << servers.reachedPrivate.join(' ').toStdString();
}

}  // namespace
}  // namespace talemo::expressions
