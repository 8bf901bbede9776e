// The road of a link preview's picture as the card takes it (the card's pictures, through the fetch
// service with the preview kind's limits), against the loopback fetch test server: a picture
// from a public host loads; a redirect to the private target, a name that resolves there, its address, an
// endless body, a body over the preview kind's cap and a page of the wrong type fail, and nothing
// reaches the private target.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "core/media/fetch/media_fetch.h"
#include "core/media/fetch/media_http.h"
#include "core/media/fetch/outside_fetch.h"
#include "core/media/media_cache.h"
#include "core/state/provider_container.h"
#include "features/chat/media/media_pictures.h"
#include "outside_servers.h"
#include "run_task.h"

namespace talemo {
namespace {

QByteArray pngOf(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(59, 165, 92));
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    return bytes;
}

TEST(PreviewPictureRoad, OnlyAPublicPictureWithinThePreviewLimitsLoads) {
    test::OutsideServers servers;
    if (!servers.start()) GTEST_SKIP() << servers.failure.toStdString();
    media::ScopedOutsideFetchRules rules(servers.rules());
    servers.answerBody("/thumb.png", "image/png", pngOf(120, 80));
    servers.redirect("/to-private", servers.privateUrl("/moved.png"));
    // Each address has a path of its own: pictures are known by their path.
    servers.endless("/endless.png", "image/png");
    // A picture that decodes (what follows its end is never read) but is over the 8 MB of a preview
    // picture, far below the cap of an attachment's picture.
    servers.answerBody("/huge.png", "image/png", pngOf(120, 80) + QByteArray(9 << 20, '\0'));
    servers.answerBody("/page.png", "text/html", "<html><body>not a picture</body></html>");
    // The preview pictures as their provider makes them: the fetch of the preview kind, its cache aside.
    state::ProviderContainer container;
    const auto pictures = std::make_shared<chat::MediaPictures>(
        std::make_shared<media::NoopMediaCache>(),
        container.read(media::mediaFetchOfKindProvider)(media::FetchKind::previewPicture),
        [](const QString& url) { return url; });
    ASSERT_TRUE(pictures);
    const auto load = [&](const QString& url) {
        std::optional<chat::MediaPicture> got;
        pictures->whenLoaded(url, false, [&](const chat::MediaPicture& p) { got = p; });
        EXPECT_TRUE(test::spinUntil([&] { return got.has_value(); }, std::chrono::seconds(60)))
            << url.toStdString();
        return got.value_or(chat::MediaPicture{});
    };
    const auto good = load(servers.url("media.example.test", "/thumb.png"));
    EXPECT_EQ(good.status, chat::MediaPicture::Status::ready);
    for (const QString& url :
         {servers.url("media.example.test", "/to-private"), servers.url("private.example.test", "/named.png"),
          servers.privateUrl("/direct.png"), servers.url("media.example.test", "/endless.png"),
          servers.url("media.example.test", "/huge.png"), servers.url("media.example.test", "/page.png")}) {
        SCOPED_TRACE(url.toStdString());
        EXPECT_EQ(load(url).status, chat::MediaPicture::Status::failed);
    }
    // The same picture within the limits of an attachment's picture loads: the preview's cap refused it.
    chat::MediaPictures attachmentPictures(
        std::make_shared<media::NoopMediaCache>(),
        container.read(media::mediaFetchOfKindProvider)(media::FetchKind::picture),
        [](const QString& url) { return url; });
    std::optional<chat::MediaPicture> huge;
    attachmentPictures.whenLoaded(servers.url("media.example.test", "/huge.png"), false,
                                  [&](const chat::MediaPicture& p) { huge = p; });
    ASSERT_TRUE(test::spinUntil([&] { return huge.has_value(); }, std::chrono::seconds(60)));
    EXPECT_EQ(huge->status, chat::MediaPicture::Status::ready);
    EXPECT_TRUE(servers.reachedPrivate.isEmpty()) << servers.reachedPrivate.join(' ').toStdString();
}

}  // namespace
}  // namespace talemo
