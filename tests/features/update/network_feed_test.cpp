// The update feed over HTTP against the development backend: an oversized manifest ends the reply at the
// reader's limit, and redirects stay on the origin of the address asked.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "dev_server.h"
#include "features/update/network_feed.h"
#include "features/update/update_manifest.h"
#include "run_task.h"

namespace talemo::update {
namespace {

class NetworkFeed : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new test::DevServer();
        ASSERT_TRUE(server_->start());
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void TearDown() override { server_->control(QStringLiteral("/updates"), {{"reset", true}}); }
    static QString feedBase() { return server_->baseUrl() + QStringLiteral("/talemo/updates"); }
    static test::DevServer* server_;
};
test::DevServer* NetworkFeed::server_ = nullptr;

TEST_F(NetworkFeed, AnOversizedManifestEndsAtTheLimit) {
    constexpr qint64 kServed = 200LL * 1024 * 1024;
    server_->control(QStringLiteral("/updates"), {{"file", "latest-linux.json"}, {"hugeBytes", kServed}});
    NetworkUpdateFeed feed;
    const auto answer = test::runTask(feed.get(feedBase() + QStringLiteral("/latest-linux.json")));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body.size(), UpdateManifest::kMaxBytes + 1);
    EXPECT_THROW(UpdateManifest::parse(answer.body), std::exception);
    // The connection was closed long before the answer was sent: what arrived is bounded by the socket
    // buffers, not by the answer's size.
    ASSERT_TRUE(
        test::spinUntil([] { return server_->query(QStringLiteral("/updates/huge"))["closed"] == true; }));
    const qint64 sent = server_->query(QStringLiteral("/updates/huge"))["sent"].get<qint64>();
    EXPECT_LT(sent, 32LL * 1024 * 1024) << sent;
    RecordProperty("sentBytes", std::to_string(sent));
}

TEST_F(NetworkFeed, AManifestOfTheLimitIsReadWhole) {
    server_->control(QStringLiteral("/updates"),
                     {{"file", "latest-linux.json"}, {"hugeBytes", UpdateManifest::kMaxBytes}});
    NetworkUpdateFeed feed;
    const auto answer = test::runTask(feed.get(feedBase() + QStringLiteral("/latest-linux.json")));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, QByteArray(UpdateManifest::kMaxBytes, 'a'));
}

TEST_F(NetworkFeed, ARedirectOnTheSameOriginIsFollowed) {
    server_->control(QStringLiteral("/updates"),
                     {{"file", "latest-linux.json"}, {"redirect", "/talemo/updates/latest-beta-linux.json"}});
    NetworkUpdateFeed feed;
    const auto answer = test::runTask(feed.get(feedBase() + QStringLiteral("/latest-linux.json")));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(UpdateManifest::parse(answer.body).kind, QStringLiteral("linux"));
}

TEST_F(NetworkFeed, ARedirectToAnotherOriginIsRefused) {
    // The same server under another name, and under another scheme (both reachable), and another loopback
    // address: each another origin.
    const QString port = QString::number(server_->port());
    const QString targets[] = {
        QStringLiteral("http://localhost:") + port + QStringLiteral("/talemo/updates/latest-beta-linux.json"),
        QStringLiteral("https://127.0.0.1:") + port +
            QStringLiteral("/talemo/updates/latest-beta-linux.json"),
        QStringLiteral("http://127.0.0.2:") + port + QStringLiteral("/talemo/updates/latest-beta-linux.json"),
    };
    for (const QString& target : targets) {
        server_->control(QStringLiteral("/updates"),
                         {{"file", "latest-linux.json"}, {"redirect", target.toStdString()}});
        NetworkUpdateFeed feed;
        try {
            test::runTask(feed.get(feedBase() + QStringLiteral("/latest-linux.json")));
            ADD_FAILURE() << "followed " << target.toStdString();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "update feed redirect leaves its origin") << target.toStdString();
        }
    }
}

TEST_F(NetworkFeed, ADownloadFollowsARedirectOnItsOrigin) {
    // The download link answers 302 with a path of the same server (the test's own request follows it).
    const QByteArray served = server_->request("GET", QStringLiteral("/api/media/download/linux")).body;
    ASSERT_FALSE(served.isEmpty());
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("package"));
    NetworkUpdateFeed feed;
    test::runTask(feed.download(server_->baseUrl() + QStringLiteral("/api/media/download/linux"), path,
                                [](qint64, qint64) {}));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), served);
}

}  // namespace
}  // namespace talemo::update
