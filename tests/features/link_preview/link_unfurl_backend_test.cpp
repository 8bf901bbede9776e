// The development backend's link embeds: its own demo pages are read, while private addresses (directly
// or behind a redirect), other schemes and oversized pages are refused before anything is read from them.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "dev_server.h"

namespace talemo::chat {
namespace {

class LinkUnfurlBackend : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new test::DevServer();
        ASSERT_TRUE(server_->start());
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static nlohmann::ordered_json tryLink(const QString& url) {
        return server_->control(QStringLiteral("/unfurl/try"), {{"url", url.toStdString()}});
    }
    static test::DevServer* server_;
};
test::DevServer* LinkUnfurlBackend::server_ = nullptr;

TEST_F(LinkUnfurlBackend, TheDemoPagesGiveCards) {
    const QString base = server_->baseUrl();
    const auto page = tryLink(base + QStringLiteral("/demo/pages/handbook"));
    ASSERT_TRUE(page["embed"].is_object()) << page.dump();
    EXPECT_EQ(page["embed"]["kind"], "link");
    EXPECT_EQ(page["embed"]["siteName"], "Workshop Wiki");
    EXPECT_EQ(page["embed"]["imageUrl"], "/api/media/objects/seed/shot-1-1200x630.png");
    EXPECT_EQ(page["embed"]["imageWidth"], 1200);
    const auto picture = tryLink(base + QStringLiteral("/api/media/objects/seed/shot-2-800x500.png"));
    EXPECT_EQ(picture["embed"]["kind"], "image");
    const auto video = tryLink(QStringLiteral("https://youtu.be/aqz-KE-bpKQ?t=75"));
    EXPECT_EQ(video["embed"]["kind"], "youtube");
    EXPECT_EQ(video["embed"]["startSeconds"], 75);
    // A video link whose id is not of the site's shape gives nothing offline.
    EXPECT_TRUE(tryLink(QStringLiteral("https://www.youtube.com/watch?v=../../x"))["embed"].is_null());
}

TEST_F(LinkUnfurlBackend, PrivateAddressesOtherSchemesAndOversizedPagesAreRefused) {
    const QString base = server_->baseUrl();
    struct Case {
        QString url;
        const char* result;
        const char* reason;  // a part of the journal's reason
    };
    const Case cases[] = {
        {QStringLiteral("http://10.0.0.1/admin"), "refused", "private address"},
        {QStringLiteral("http://192.168.1.1/"), "refused", "private address"},
        {QStringLiteral("http://169.254.169.254/latest/meta-data"), "refused", "private address"},
        {QStringLiteral("http://[::1]:9/"), "refused", "private address"},
        {QStringLiteral("http://localhost:%1/demo/nothing").arg(server_->port() == 1 ? 2 : 1), "refused",
         "private address"},
        // This server's own address outside its demo pages is as private as any other.
        {base + QStringLiteral("/__test/messages/all"), "refused", "private address"},
        // A demo page that redirects to a private address is refused at that hop.
        {base + QStringLiteral("/demo/pages/moved"), "refused", "private address 10.0.0.1"},
        {base + QStringLiteral("/demo/pages/huge"), "refused", "page too large"},
        {QStringLiteral("ftp://files.example.org/a"), "refused", "scheme"},
    };
    for (const Case& c : cases) {
        const auto answer = tryLink(c.url);
        EXPECT_TRUE(answer["embed"].is_null()) << c.url.toStdString() << ": " << answer.dump();
        ASSERT_TRUE(answer["entry"].is_object()) << c.url.toStdString();
        EXPECT_EQ(answer["entry"]["result"], c.result) << c.url.toStdString() << ": " << answer.dump();
        EXPECT_NE(answer["entry"]["reason"].get<std::string>().find(c.reason), std::string::npos)
            << c.url.toStdString() << ": " << answer.dump();
    }
}

}  // namespace
}  // namespace talemo::chat
