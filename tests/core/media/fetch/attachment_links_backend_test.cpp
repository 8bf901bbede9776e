// Signed attachment links over the development backend: the seeded album's links have expired and are
// refused, a forged signature is refused, and the client's fetch still gets the picture by having the
// links signed again through "attachments:refresh" on the real gateway.
#include <gtest/gtest.h>

#include <QImage>
#include <QUrl>
#include <QUrlQuery>
#include <nlohmann/json.hpp>

#include "../../net/ops/ops_test_support.h"
#include "core/config/app_config.h"
#include "core/media/fetch/attachment_links.h"
#include "core/media/fetch/media_fetch.h"
#include "dev_server.h"
#include "run_task.h"

using namespace talemo;

namespace {

class AttachmentLinksBackend : public ::testing::Test {
protected:
    void SetUp() override {
        server.addArguments({QStringLiteral("--seed")});
        ASSERT_TRUE(server.start());
        saved = config::AppConfig::current();
        config::AppConfig::setCurrent(config::AppConfig::forBackend(server.baseUrl()));
        const QString token = server.demoAccessToken(QStringLiteral("anna"));
        ASSERT_FALSE(token.isEmpty());
        client = test::connectingOpsClient(token, nullptr, &watch);
        ASSERT_TRUE(test::spinUntil([&] {
            return client->connected() && client->features().contains(QStringLiteral("attachmentRefresh"));
        }));
        const net::MediaOps ops = client->media();
        links = std::make_shared<media::AttachmentLinks>(
            [ops]() -> std::optional<media::AttachmentLinks::RefreshOp> {
                return media::AttachmentLinks::RefreshOp(
                    [ops](QStringList urls) { return ops.refreshAttachmentUrls(std::move(urls)); });
            });
    }
    void TearDown() override {
        if (links) links->dispose();
        if (client) client->dispose();
        client.reset();
        test::spinFor(std::chrono::milliseconds(10));
        config::AppConfig::setCurrent(saved);
    }
    // The seeded album's links (relative), first picture first.
    QStringList albumLinks() {
        QStringList out;
        for (const auto& m : server.query(QStringLiteral("/messages/all?conversationId=conv-233"))) {
            for (const auto& a : m["attachments"]) {
                const std::string id = a["id"].is_string() ? a["id"].get<std::string>() : std::string();
                if (id.rfind("album-", 0) == 0) out << QString::fromStdString(a["url"].get<std::string>());
            }
        }
        return out;
    }
    int status(const QString& path) { return server.request("GET", path).status; }

    test::DevServer server;
    config::AppConfig saved;
    net::NetworkWatch watch;
    std::unique_ptr<test::OpsClient> client;
    std::shared_ptr<media::AttachmentLinks> links;
};

TEST_F(AttachmentLinksBackend, ExpiredAndForgedLinksAreRefusedAndRefreshedOnesServe) {
    const QStringList album = albumLinks();
    ASSERT_EQ(album.size(), 5);
    const QString link = server.baseUrl() + album.front();
    ASSERT_TRUE(links->stale(link)) << "the seeded link has not expired: " << link.toStdString();
    EXPECT_EQ(status(album.front()), 403);

    const QString fresh = test::runTask(links->fresh(link));
    ASSERT_NE(fresh, link);
    EXPECT_FALSE(links->stale(fresh));
    EXPECT_EQ(QUrl(fresh).path(), QUrl(link).path());
    const QString relative = QUrl(fresh).path() + QLatin1Char('?') + QUrl(fresh).query(QUrl::FullyEncoded);
    EXPECT_EQ(status(relative), 200);

    // The same path with another expiry, or another path with this signature, is not signed here.
    QUrl later(fresh);
    QUrlQuery q(later);
    q.removeQueryItem(QStringLiteral("ex"));
    q.addQueryItem(QStringLiteral("ex"), QStringLiteral("ffffffffff"));
    later.setQuery(q);
    EXPECT_EQ(status(later.path() + QLatin1Char('?') + later.query(QUrl::FullyEncoded)), 403);
    QString moved = relative;
    moved.replace(QStringLiteral("shot-1-"), QStringLiteral("shot-2-"));
    EXPECT_EQ(status(moved), 403);
}

TEST_F(AttachmentLinksBackend, TheFetchShowsAnExpiredPictureAndLeavesOtherLinksAlone) {
    const QStringList album = albumLinks();
    ASSERT_FALSE(album.isEmpty());
    const media::MediaFetch fetch = media::mediaFetch(links, std::make_shared<media::MediaHttp>());
    const QImage picture = QImage::fromData(test::runTask(fetch(server.baseUrl() + album.back())));
    EXPECT_EQ(picture.size(), QSize(800, 600));
    // What the backend did not sign comes back as it was.
    const QString unsigned_ =
        server.baseUrl() + QStringLiteral("/api/media/attachments/seed/nothing.png?ex=1&hm=00");
    EXPECT_EQ(test::runTask(links->fresh(unsigned_, true)), unsigned_);
}

}  // namespace
