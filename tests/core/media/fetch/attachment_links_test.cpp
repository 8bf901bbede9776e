// Signed attachment links: expiry, batching of refreshes on the manual clock, merging, memory, disposal;
// and the rate-limit waits of the fetch.
#include <gtest/gtest.h>

#include <QUrl>

#include "core/media/fetch/attachment_links.h"
#include "core/media/fetch/media_fetch.h"
#include "manual_clock.h"
#include "run_task.h"

using namespace talemo::media;
using talemo::test::ManualClock;

namespace {

QString hexSeconds(std::int64_t s) {
    return QString::number(s, 16);
}

// A link to `path` expiring `secondsAhead` after the clock's wall time.
QString link(const ManualClock& clock, const QString& path, std::int64_t secondsAhead,
             const QString& extra = {}) {
    return "https://cdn.example/api/media/attachments/" + path +
           "?ex=" + hexSeconds(clock.wallNowMs() / 1000 + secondsAhead) + "&hm=old" + extra;
}

// A refresher that records each batch and answers with the path and a new signature.
struct Gateway {
    explicit Gateway(ManualClock* c) : clock(c) {}
    ManualClock* clock;
    bool available = true;
    std::vector<QStringList> batches;
    AttachmentLinks::Refresher refresher() {
        return [this]() -> std::optional<AttachmentLinks::RefreshOp> {
            if (!available) return std::nullopt;
            return AttachmentLinks::RefreshOp(
                [this](QStringList urls) -> QCoro::Task<std::vector<std::optional<QString>>> {
                    batches.push_back(urls);
                    std::vector<std::optional<QString>> out;
                    for (const QString& u : urls) {
                        const QUrl url(u);
                        out.push_back("https://cdn.example" + url.path() +
                                      "?ex=" + hexSeconds(clock->wallNowMs() / 1000 + 86400) + "&hm=new");
                    }
                    co_return out;
                });
        };
    }
};

// Starts `fresh` for every link; returns the results once the batches have gone out.
std::vector<QString> freshAll(AttachmentLinks& links, ManualClock& clock, const QStringList& given) {
    auto results = std::make_shared<std::vector<std::optional<QString>>>(given.size());
    for (int i = 0; i < given.size(); ++i) {
        [](AttachmentLinks& l, QString g, std::shared_ptr<std::vector<std::optional<QString>>> r,
           int i) -> QCoro::Task<> { (*r)[i] = co_await l.fresh(g); }(links, given[i], results, i);
    }
    for (int step = 0; step < 10; ++step) {
        clock.advance(std::chrono::milliseconds(16));
        talemo::test::spinFor(std::chrono::milliseconds(5));
    }
    std::vector<QString> out;
    for (const auto& r : *results) out.push_back(r.value_or("(pending)"));
    return out;
}

}  // namespace

TEST(AttachmentLinks, ExpiryAndStaleness) {
    ManualClock clock;
    AttachmentLinks links(nullptr, &clock);
    const std::int64_t now = clock.wallNowMs() / 1000;
    struct Case {
        QString link;
        std::optional<std::int64_t> expiry;
        bool stale;
    };
    const Case cases[] = {
        {"https://h/api/media/attachments/1/a.png?ex=0&hm=x", 0, true},
        {"https://h/api/media/attachments/1/a.png?ex=" + hexSeconds(now + 59 * 60) + "&hm=x", now + 59 * 60,
         true},
        {"https://h/api/media/attachments/1/a.png?ex=" + hexSeconds(now + 61 * 60) + "&hm=x", now + 61 * 60,
         false},
        {"https://h/api/media/attachments/1/a.png?ex=1234567890abc", std::nullopt, false},  // 13 digits
        {"https://h/api/media/attachments/1/a.png?ex=ABC", std::nullopt, false},            // upper case
        {"https://h/api/media/objects/1/a.png?ex=0", std::nullopt, false},  // not an attachment
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        EXPECT_EQ(AttachmentLinks::expiryOf(c.link), c.expiry);
        EXPECT_EQ(links.stale(c.link), c.stale);
    }
}

TEST(AttachmentLinks, StaleLinksAreRefreshedInBatchesOfFifty) {
    ManualClock clock;
    Gateway gateway(&clock);
    AttachmentLinks links(gateway.refresher(), &clock);
    QStringList given;
    for (int i = 0; i < 60; ++i) given << link(clock, QString::number(i) + "/p.png", 60);
    given << link(clock, "fresh/p.png", 7200);
    const auto out = freshAll(links, clock, given);
    ASSERT_EQ(gateway.batches.size(), 2u);
    EXPECT_EQ(gateway.batches[0], given.mid(0, 50));
    EXPECT_EQ(gateway.batches[1], given.mid(50, 10));
    EXPECT_TRUE(out[0].endsWith("&hm=new"));
    EXPECT_EQ(out[60], given[60]);  // not stale: unchanged
}

TEST(AttachmentLinks, OnePathIsSentOnceAndEachCallerKeepsItsOwnLink) {
    ManualClock clock;
    Gateway gateway(&clock);
    AttachmentLinks links(gateway.refresher(), &clock);
    const QString a = link(clock, "9/p.png", 60, "&size=small");
    const QString b = "https://other.example/api/media/attachments/9/p.png?hm=zz&ex=" +
                      hexSeconds(clock.wallNowMs() / 1000 + 60);
    const auto out = freshAll(links, clock, {a, b});
    ASSERT_EQ(gateway.batches.size(), 1u);
    EXPECT_EQ(gateway.batches[0], QStringList{a});
    const QString ex = hexSeconds(clock.wallNowMs() / 1000 + 86400);
    EXPECT_EQ(out[0], "https://cdn.example/api/media/attachments/9/p.png?ex=" + ex + "&hm=new&size=small");
    EXPECT_EQ(out[1], "https://other.example/api/media/attachments/9/p.png?hm=new&ex=" + ex);

    // Remembered: no second operation while the fresh link is valid.
    const auto again = freshAll(links, clock, {a});
    EXPECT_EQ(gateway.batches.size(), 1u);
    EXPECT_EQ(again[0], out[0]);
}

TEST(AttachmentLinks, WithoutTheGatewayOrAfterDisposalLinksComeBackUnchanged) {
    ManualClock clock;
    Gateway gateway(&clock);
    gateway.available = false;
    AttachmentLinks links(gateway.refresher(), &clock);
    const QString a = link(clock, "1/p.png", 60);
    EXPECT_EQ(freshAll(links, clock, {a})[0], a);

    gateway.available = true;
    std::optional<QString> result;
    [](AttachmentLinks& l, QString g, std::optional<QString>& r) -> QCoro::Task<> {
        r = co_await l.fresh(g);
    }(links, a, result);
    links.dispose();
    EXPECT_TRUE(talemo::test::spinUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, a);
    clock.advance(std::chrono::milliseconds(50));
    EXPECT_TRUE(gateway.batches.empty());
}

TEST(MediaFetch, RateLimitWaits) {
    struct Case {
        int status;
        std::vector<std::pair<QByteArray, QByteArray>> headers;
        std::optional<int> seconds;
    };
    const Case cases[] = {
        {429, {}, 30},
        {429, {{"retry-after", "0"}}, 1},
        {429, {{"retry-after", " 7 "}}, 7},
        {429, {{"retry-after", "3600"}}, 60},
        {429, {{"retry-after", "Wed, 21 Oct 2015 07:28:00 GMT"}}, 30},
        {429, {{"x-ratelimit-reset", "1767225600"}}, 60},
        {503, {{"retry-after", "5"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        MediaHttpResponse response;
        response.status = c.status;
        response.headers = c.headers;
        const auto wait = mediaRateLimitWait(&response);
        ASSERT_EQ(wait.has_value(), c.seconds.has_value());
        if (!wait) continue;
        EXPECT_GE(wait->count(), *c.seconds * 1000);
        EXPECT_LT(wait->count(), *c.seconds * 1000 + 2000);
    }
    EXPECT_EQ(mediaRateLimitWait(nullptr), std::nullopt);
}
