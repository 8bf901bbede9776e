// The road of a sticker's picture as the sticker views take it (the expression pictures, through the
// fetch service with the expression kind's limits), against the loopback fetch test server: a sticker from
// a public host loads; a redirect to the private target, a name that resolves there, its address, an
// endless body, a decodable file over the sticker cap and a page of the wrong type fail, and nothing
// reaches the private target.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "core/media/fetch/media_fetch.h"
#include "core/media/fetch/media_http.h"
#include "core/media/fetch/outside_fetch.h"
#include "core/media/media_cache.h"
#include "core/state/provider_container.h"
#include "features/expressions/media/expression_media.h"
#include "outside_servers.h"
#include "run_task.h"

namespace talemo::expressions {
namespace {

QByteArray stickerPng() {
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(QColor(240, 110, 160));
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    return bytes;
}

TEST(StickerPictureRoad, OnlyAPublicStickerWithinTheStickerLimitsLoads) {
    test::OutsideServers servers;
    if (!servers.start()) GTEST_SKIP() << servers.failure.toStdString();
    media::ScopedOutsideFetchRules rules(servers.rules());
    // Each address has a path of its own: pictures are known by their path.
    servers.answerBody("/sticker.png", "image/png", stickerPng());
    servers.redirect("/to-private", servers.privateUrl("/moved.png"));
    servers.endless("/endless.png", "image/png");
    // A file that decodes (what follows the picture's end is never read) but is over a sticker's 8 MB.
    servers.answerBody("/huge.png", "image/png", stickerPng() + QByteArray(9 << 20, '\0'));
    servers.answerBody("/page.png", "text/html", "<html><body>not a sticker</body></html>");
    state::ProviderContainer container;
    ExpressionMedia stickers(
        std::make_shared<media::NoopMediaCache>(),
        container.read(media::mediaFetchOfKindProvider)(media::FetchKind::expression),
        [](const QString&) { return std::optional<QString>(); }, [](const QString& url) { return url; });
    const auto load = [&](const QString& url) {
        PictureLoad got;
        EXPECT_TRUE(test::spinUntil(
            [&] {
                got = stickers.picture(url, nullptr);
                return got.status != PictureLoad::Status::loading;
            },
            std::chrono::seconds(60)))
            << url.toStdString();
        return got.status;
    };
    EXPECT_EQ(load(servers.url("media.example.test", "/sticker.png")), PictureLoad::Status::ready);
    for (const QString& url :
         {servers.url("media.example.test", "/to-private"), servers.url("private.example.test", "/named.png"),
          servers.privateUrl("/direct.png"), servers.url("media.example.test", "/endless.png"),
          servers.url("media.example.test", "/huge.png"), servers.url("media.example.test", "/page.png")}) {
        SCOPED_TRACE(url.toStdString());
        EXPECT_EQ(load(url), PictureLoad::Status::failed);
    }
    EXPECT_TRUE(servers.reachedPrivate.isEmpty()) << servers.reachedPrivate.join(' ').toStdString();
}

}  // namespace
}  // namespace talemo::expressions
