// The one guard of outside fetches against an https server and a "private" target on loopback: the name is
// resolved once and the connection made to the checked address (the name kept for the certificate and the
// Host header), a rebinding name never reaches the private target, redirects to refused addresses are not
// followed, and each kind's body limit ends an endless body.
#include <gtest/gtest.h>

#include <QBuffer>

#include "core/media/fetch/attachment_links.h"
#include "core/media/fetch/media_fetch.h"
#include "core/media/fetch/media_http.h"
#include "core/media/fetch/outside_fetch.h"
#include "core/state/provider_container.h"
#include "outside_servers.h"
#include "run_task.h"

using namespace talemo::media;
using talemo::test::runTask;

namespace {

class FetchGuard : public ::testing::Test {
protected:
    void SetUp() override {
        if (!servers.start()) GTEST_SKIP() << servers.failure.toStdString();
        rules = std::make_unique<ScopedOutsideFetchRules>(servers.rules());
    }

    QString failure(FetchKind kind, const QString& url) {
        MediaHttp http(MediaHttp::Options::forKind(kind));
        try {
            runTask(http.get(url), std::chrono::seconds(60));
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return QStringLiteral("(no failure)");
    }

    talemo::test::OutsideServers servers;
    std::unique_ptr<ScopedOutsideFetchRules> rules;
};

TEST_F(FetchGuard, ConnectsToTheCheckedAddressWithTheNameKeptForTlsAndHost) {
    servers.answerBody("/p.png", "image/png", "picture");
    MediaHttp http(MediaHttp::Options::forKind(FetchKind::picture));
    const MediaHttpResponse response =
        runTask(http.get(servers.url("media.example.test", "/p.png")), std::chrono::seconds(30));
    EXPECT_EQ(response.body, QByteArray("picture"));
    // The certificate names media.example.test, not 127.0.0.1: it was checked against the kept name.
    EXPECT_EQ(servers.hostHeaders,
              QStringList{QStringLiteral("media.example.test:%1").arg(servers.httpsPort())});
    EXPECT_EQ(servers.resolved, QStringList{"media.example.test"});
}

TEST_F(FetchGuard, ARebindingNameNeverReachesThePrivateTarget) {
    servers.answerBody("/p.png", "image/png", "first");
    MediaHttp http(MediaHttp::Options::forKind(FetchKind::picture));
    EXPECT_EQ(runTask(http.get(servers.url("rebind.example.test", "/p.png")), std::chrono::seconds(30)).body,
              QByteArray("first"));
    // The name now answers the private target: refused before any connection.
    EXPECT_TRUE(failure(FetchKind::picture, servers.url("rebind.example.test", "/p.png"))
                    .contains("not a public address"));
    // A redirect to the same name is resolved and checked again.
    servers.resetRebinding();
    servers.redirect("/again", "/p.png");
    EXPECT_TRUE(failure(FetchKind::picture, servers.url("rebind.example.test", "/again"))
                    .contains("not a public address"));
    EXPECT_TRUE(servers.reachedPrivate.isEmpty()) << servers.reachedPrivate.join(' ').toStdString();
}

TEST_F(FetchGuard, RedirectsToRefusedAddressesAreNotFollowed) {
    servers.redirect("/to-name", servers.privateUrl("/x").replace("127.0.0.2", "private.example.test"));
    servers.redirect("/to-address", servers.privateUrl("/x"));
    servers.redirect("/to-ten", "https://10.0.0.7/x");
    servers.redirect("/to-plain", "http://media.example.test/x");
    servers.redirect("/to-file", "file:///etc/passwd");
    for (const char* path : {"/to-name", "/to-address", "/to-ten", "/to-plain", "/to-file"}) {
        SCOPED_TRACE(path);
        const QString why = failure(FetchKind::previewPicture, servers.url("media.example.test", path));
        EXPECT_TRUE(why.contains("refused")) << why.toStdString();
    }
    // One private answer refuses the name.
    EXPECT_TRUE(failure(FetchKind::picture, servers.url("mixed.example.test", "/p.png"))
                    .contains("not a public address"));
    EXPECT_TRUE(servers.reachedPrivate.isEmpty()) << servers.reachedPrivate.join(' ').toStdString();
}

// Every kind ends a body that never ends at its own limit; preview pictures far below the others.
TEST_F(FetchGuard, EndlessBodiesEndAtTheLimitOfTheirKind) {
    servers.endless("/endless", "image/png");
    for (const FetchKind kind : {FetchKind::previewPicture, FetchKind::expression, FetchKind::voiceNote,
                                 FetchKind::picture, FetchKind::video}) {
        const QString why = failure(kind, servers.url("media.example.test", "/endless"));
        EXPECT_TRUE(why.contains("too large")) << why.toStdString();
    }
    EXPECT_LE(MediaHttp::Options::forKind(FetchKind::previewPicture).maxBytes, qint64(8) << 20);
    // A declared length past the limit ends the fetch before the body.
    servers.answer("/huge",
                   {"HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 9000000000\r\n\r\n"});
    EXPECT_TRUE(
        failure(FetchKind::previewPicture, servers.url("media.example.test", "/huge")).contains("too large"));
}

// A streamed video's body goes to its sink only up to the cap of its kind: an endless body ends there, with
// no more than the cap written (the test sets a small cap; the client's is 2 GB).
TEST_F(FetchGuard, AStreamedBodyEndsAtItsSinkCap) {
    servers.endless("/endless.webm", "video/webm");
    MediaHttp::Options options = MediaHttp::Options::forKind(FetchKind::video);
    EXPECT_EQ(options.maxSinkBytes, qint64(2) << 30);
    options.maxSinkBytes = 256 * 1024;
    MediaHttp http(options);
    QByteArray written;
    QBuffer sink(&written);
    ASSERT_TRUE(sink.open(QIODevice::WriteOnly));
    QString why = QStringLiteral("(no failure)");
    try {
        runTask(http.get(servers.url("media.example.test", "/endless.webm"), nullptr, {}, &sink),
                std::chrono::seconds(60));
    } catch (const std::exception& e) {
        why = QString::fromUtf8(e.what());
    }
    EXPECT_TRUE(why.contains("too large")) << why.toStdString();
    EXPECT_LE(written.size(), options.maxSinkBytes);
}

// The pictures' fetch of the container (attachments, previews, stickers) takes the same road.
TEST_F(FetchGuard, TheContainersFetchesOfEveryKindAreGuarded) {
    servers.redirect("/to-private", servers.privateUrl("/x"));
    talemo::state::ProviderContainer container;
    const MediaFetchOfKind fetchOf = container.read(mediaFetchOfKindProvider);
    for (const FetchKind kind : {FetchKind::picture, FetchKind::previewPicture, FetchKind::expression,
                                 FetchKind::voiceNote, FetchKind::video, FetchKind::file}) {
        QString why = QStringLiteral("(no failure)");
        try {
            runTask(fetchOf(kind)(servers.url("media.example.test", "/to-private")),
                    std::chrono::seconds(30));
        } catch (const std::exception& e) {
            why = QString::fromUtf8(e.what());
        }
        EXPECT_TRUE(why.contains("not a public address")) << why.toStdString();
    }
    EXPECT_TRUE(servers.reachedPrivate.isEmpty());
}

}  // namespace
