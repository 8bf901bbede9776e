// The media fetch against the development backend: the rules for outside content (https only, no private
// or loopback address, checked again on each redirect), the client's own endpoint exempt, 429 waits and
// cancellation of a download; and cached pictures over a cache and a fetch.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QHostAddress>
#include <QImage>
#include <QImageWriter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <nlohmann/json.hpp>

#include "core/config/app_config.h"
#include "core/media/fetch/attachment_links.h"
#include "core/media/fetch/cached_media_image.h"
#include "core/media/fetch/media_fetch.h"
#include "core/media/fetch/outside_fetch.h"
#include "core/media/media_cache.h"
#include "core/net/cancel_token.h"
#include "dev_server.h"
#include "log_capture.h"
#include "run_task.h"

using namespace talemo::media;
using talemo::test::runTask;
using Json = nlohmann::ordered_json;

TEST(MediaFetch, PublicAddresses) {
    struct Case {
        const char* address;
        bool ok;
    };
    const Case cases[] = {
        {"93.184.216.34", true},
        {"127.0.0.1", false},
        {"10.1.2.3", false},
        {"172.16.0.1", false},
        {"172.32.0.1", true},
        {"192.168.1.1", false},
        {"169.254.169.254", false},
        {"100.64.0.1", false},
        {"0.0.0.0", false},
        {"224.0.0.1", false},
        {"255.255.255.255", false},
        {"2606:2800:220:1::1", true},
        {"::1", false},
        {"::", false},
        {"fe80::1", false},
        {"fd00::1", false},
        {"::ffff:127.0.0.1", false},
        {"::ffff:8.8.8.8", true},
        {"64:ff9b::a00:1", false},
        {"ff02::1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(isPublicAddress(QHostAddress(QString::fromLatin1(c.address))), c.ok);
    }
}

class MediaFetchServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start());
        saved = talemo::config::AppConfig::current();
        talemo::config::AppConfig::setCurrent(talemo::config::AppConfig::forBackend(server.baseUrl()));
        links = std::make_shared<AttachmentLinks>(nullptr);
        fetch = mediaFetch(links, std::make_shared<MediaHttp>());
    }
    void TearDown() override { talemo::config::AppConfig::setCurrent(saved); }

    void script(const QString& path, int status, Json headers = Json::object(), Json body = Json::object(),
                int times = 1) {
        server.control("/rest/script", {{"method", "GET"},
                                        {"path", path.toStdString()},
                                        {"status", status},
                                        {"headers", headers},
                                        {"body", body},
                                        {"times", times}});
    }
    // The failure text of a fetch that must fail.
    QString failure(const QString& url) {
        try {
            runTask(fetch(url));
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return QStringLiteral("(no failure)");
    }

    talemo::test::DevServer server;
    talemo::config::AppConfig saved;
    std::shared_ptr<AttachmentLinks> links;
    MediaFetch fetch;
};

TEST_F(MediaFetchServer, OutsideLinksMustBeHttpsToPublicHosts) {
    EXPECT_TRUE(failure("http://example.com/a.png").contains("not an https link"));
    EXPECT_TRUE(failure("https://10.1.2.3/a.png").contains("not a public address"));
    EXPECT_TRUE(failure("https://127.0.0.1:1/a.png").contains("not a public address"));
    EXPECT_TRUE(failure("https://[::1]:1/a.png").contains("not a public address"));
    EXPECT_TRUE(failure("file:///etc/passwd").contains("not an https link"));
    // Loopback on another port is not the configured endpoint.
    const QString otherPort = QString("http://127.0.0.1:%1/api/x").arg(server.port() + 1);
    EXPECT_TRUE(failure(otherPort).contains("not an https link"));
}

TEST_F(MediaFetchServer, RedirectTargetsAreCheckedAgain) {
    script("/api/media/attachments/1/a.png", 302, {{"Location", "https://127.0.0.1:9/steal"}});
    EXPECT_TRUE(
        failure(server.baseUrl() + "/api/media/attachments/1/a.png").contains("not a public address"));
    script("/api/media/attachments/1/b.png", 302, {{"Location", "https://192.168.0.10/x"}});
    EXPECT_TRUE(
        failure(server.baseUrl() + "/api/media/attachments/1/b.png").contains("not a public address"));
    // A redirect within the own endpoint is followed.
    script("/api/media/attachments/1/c.png", 302, {{"Location", "/api/media/attachments/1/d.png"}});
    script("/api/media/attachments/1/d.png", 200, Json::object(), {{"picture", "d"}});
    EXPECT_EQ(runTask(fetch(server.baseUrl() + "/api/media/attachments/1/c.png")),
              QByteArray(R"({"picture":"d"})"));
}

TEST_F(MediaFetchServer, RateLimitedFetchesWaitAndRetry) {
    script("/api/media/attachments/2/a.png", 429, {{"retry-after", "0"}});
    script("/api/media/attachments/2/a.png", 200, Json::object(), {{"ok", 1}});
    EXPECT_EQ(runTask(fetch(server.baseUrl() + "/api/media/attachments/2/a.png"), std::chrono::seconds(8)),
              QByteArray(R"({"ok":1})"));
    script("/api/media/attachments/2/b.png", 404);
    EXPECT_TRUE(failure(server.baseUrl() + "/api/media/attachments/2/b.png").contains("HTTP 404"));
}

TEST_F(MediaFetchServer, ADownloadCanBeCancelled) {
    server.control("/rest/script", {{"method", "GET"},
                                    {"path", "/api/media/attachments/3/a.png"},
                                    {"status", 200},
                                    {"body", {{"late", true}}},
                                    {"delayMs", 3000}});
    MediaDownloader downloader(links, std::make_shared<MediaHttp>());
    auto cancel = talemo::net::CancelToken::create();
    std::optional<QString> outcome;
    [](MediaDownloader& d, QString url, std::shared_ptr<talemo::net::CancelToken> c,
       std::optional<QString>& out) -> QCoro::Task<> {
        try {
            auto run = d.download(url, c, nullptr);
            co_await std::move(run);
            out = QStringLiteral("done");
        } catch (const MediaDownloadCancelled& e) {
            out = QString::fromUtf8(e.what());
        } catch (const std::exception& e) {
            out = QStringLiteral("other: ") + e.what();
        }
    }(downloader, server.baseUrl() + "/api/media/attachments/3/a.png", cancel, outcome);
    talemo::test::spinFor(std::chrono::milliseconds(200));
    cancel->cancel();
    ASSERT_TRUE(talemo::test::spinUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, "MediaDownloadCancelled");
}

// A file saved to disk is written as it arrives: it is not held whole in memory, so the in-memory limit of
// picture fetches does not apply; a failed download leaves the file that was there.
TEST_F(MediaFetchServer, AFileIsSavedToDiskAsItArrivesPastTheInMemoryLimit) {
    const std::string filler(300 * 1024, 'x');
    script("/api/media/attachments/4/big.bin", 200, Json::object(), {{"data", filler}}, 2);
    MediaHttp::Options small;
    small.maxBytes = 64 * 1024;
    MediaDownloader downloader(links, std::make_shared<MediaHttp>(small));
    const QString url = server.baseUrl() + "/api/media/attachments/4/big.bin";
    EXPECT_THROW(runTask(downloader.download(url, nullptr, nullptr)), MediaTransportError)
        << "held in memory, the body is past its limit";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    qint64 lastReceived = 0;
    const qint64 size = runTask(downloader.downloadToFile(
        url, path, nullptr, [&](qint64 received, qint64) { lastReceived = received; }));
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray body = saved.readAll();
    EXPECT_EQ(size, body.size());
    EXPECT_EQ(body, QByteArray::fromStdString(Json{{"data", filler}}.dump()));
    EXPECT_EQ(lastReceived, size) << "the progress reaches the whole file";
    saved.close();
    // A refused download keeps the old file whole.
    script("/api/media/attachments/4/big.bin", 404);
    EXPECT_ANY_THROW(runTask(downloader.downloadToFile(url, path, nullptr, nullptr)));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), body);
}

// A streamed video whose body trickles (the backend sends its first bytes at once, then a few bytes now and
// then) ends as soon as a window brings less than the floor of its kind, long before its overall deadline of
// an hour; the same body at full speed comes whole. The test narrows the window to a second.
TEST_F(MediaFetchServer, AStreamThatMakesNoProgressEndsLongBeforeItsDeadline) {
    const MediaHttp::Options video = MediaHttp::Options::forKind(FetchKind::video);
    EXPECT_GT(video.stallWindow.count(), 0);
    EXPECT_LE(video.stallWindow, std::chrono::minutes(1)) << "a trickle is held no longer than a minute";
    EXPECT_GE(video.stallBytes, 16 * 1024);
    EXPECT_GT(video.overallDeadline, std::chrono::minutes(10));
    MediaHttp::Options quick = video;
    quick.stallWindow = std::chrono::seconds(1);
    MediaDownloader downloader(links, std::make_shared<MediaHttp>(quick));
    const QString url = server.baseUrl() + "/api/media/objects/seed/round-1.mp4";
    const auto fetchInto = [&](QByteArray& written) {
        QBuffer sink(&written);
        sink.open(QIODevice::WriteOnly);
        runTask(downloader.downloadToSink(url, &sink, nullptr, nullptr), std::chrono::seconds(30));
    };
    server.control("/uploads/serve", {{"trickle", {{"first", 96 * 1024}, {"bytes", 64}, {"everyMs", 100}}}});
    QByteArray trickled;
    QString failure = QStringLiteral("(no failure)");
    try {
        fetchInto(trickled);
    } catch (const MediaTransportError& e) {
        failure = QString::fromUtf8(e.what());
    }
    // Ended by the progress check, not by the overall deadline.
    EXPECT_TRUE(failure.contains(QStringLiteral("makes no progress"))) << failure.toStdString();
    EXPECT_GE(trickled.size(), 96 * 1024) << "what came before it stalled was written";
    server.control("/uploads/serve", {{"trickle", nullptr}});
    QByteArray whole;
    ASSERT_NO_THROW(fetchInto(whole));
    QFile sample(talemo::test::sourceDir() + "/devserver/sample_media/round.mp4");
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    EXPECT_EQ(whole, sample.readAll());
}

// A body that never ends, a byte at a time: the silent-transfer time-out never trips, the overall limit ends
// the fetch (a loopback server of the test's own, configured as the backend so that the guard lets it be).
TEST(MediaHttpLimits, AnEndlessTrickleEndsAtTheOverallLimit) {
    QTcpServer trickle;
    ASSERT_TRUE(trickle.listen(QHostAddress::LocalHost));
    std::vector<std::unique_ptr<QTimer>> drips;
    QObject::connect(&trickle, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = trickle.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &drips] {
            socket->readAll();
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 1000000\r\n\r\n");
            auto drip = std::make_unique<QTimer>();
            QObject::connect(drip.get(), &QTimer::timeout, socket, [socket] { socket->write("x"); });
            drip->start(20);
            drips.push_back(std::move(drip));
        });
    });
    const auto saved = talemo::config::AppConfig::current();
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(trickle.serverPort());
    talemo::config::AppConfig::setCurrent(talemo::config::AppConfig::forBackend(base));
    MediaHttp http(MediaHttp::Options{.receiveTimeout = std::chrono::seconds(30),
                                      .overallDeadline = std::chrono::milliseconds(400)});
    QString failure;
    try {
        runTask(http.get(base + QStringLiteral("/api/media/objects/1/p.png")), std::chrono::seconds(20));
    } catch (const MediaTransportError& e) {
        failure = QString::fromUtf8(e.what());
    }
    talemo::config::AppConfig::setCurrent(saved);
    EXPECT_TRUE(failure.contains(QStringLiteral("overall time limit"))) << failure.toStdString();
}

// A picture of one colour, encoded.
static QByteArray encodedPicture(int w, int h, QColor colour, const char* format = "PNG") {
    QImage picture(w, h, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format);
    return bytes;
}

TEST(CachedMediaImage, LoadsFromTheCacheOrFetchesAndStores) {
    QTemporaryDir dir;
    auto cache = std::make_shared<DiskMediaCache>([&] { return dir.path(); }, 1 << 20);
    const QByteArray png = encodedPicture(4, 3, QColor(10, 200, 30));
    int fetches = 0;
    MediaFetch fetch = [&](QString) -> QCoro::Task<QByteArray> {
        ++fetches;
        co_return QByteArray(png);  // a copy: GCC 12 moves a captured name out in co_return
    };
    const QString url = "https://a.example/api/media/attachments/5/still.png?ex=1&hm=2";
    CachedMediaImage first(cache, fetch, url);
    CachedMediaImage otherHost(cache, fetch, "https://b.example/api/media/attachments/5/still.png?ex=9");
    EXPECT_EQ(first, otherHost);
    EXPECT_EQ(first.hash(), otherHost.hash());
    EXPECT_FALSE(first == CachedMediaImage(cache, fetch, url, std::nullopt, false));
    EXPECT_EQ(first.toString(), "CachedMediaImage(/api/media/attachments/5/still.png)");

    const DecodedMedia decoded = runTask(first.load());
    ASSERT_EQ(decoded.frames.size(), 1u);
    EXPECT_EQ(decoded.frames[0].pixel(2, 1), qRgb(10, 200, 30));
    EXPECT_EQ(fetches, 1);
    EXPECT_TRUE(CachedMediaImage::isStill(first.cacheKey()));
    runTask(otherHost.load());
    EXPECT_EQ(fetches, 1);  // the second host shares the stored bytes

    // Bytes that are no picture, or a picture past the limits, fail the load.
    MediaFetch junk = [](QString) -> QCoro::Task<QByteArray> { co_return QByteArray("not a picture"); };
    EXPECT_THROW(runTask(CachedMediaImage(cache, junk, "https://a.example/j.png").load()),
                 std::runtime_error);
    MediaDecodeLimits small;
    small.maxSide = 3;
    EXPECT_THROW(runTask(CachedMediaImage(cache, fetch, "https://a.example/big.png").load(small)),
                 std::runtime_error);
}

TEST(CachedMediaImage, ReservedBoxes) {
    struct Case {
        std::optional<double> w, h;
        double maxW, maxH;
        QSizeF box;
    };
    const Case cases[] = {
        {4000, 3000, 376, 220, QSizeF(4000 * (220.0 / 3000), 220)},
        {100, 50, 376, 220, QSizeF(100, 50)},
        {4000, 10, 376, 220, QSizeF(376, 48)},
        {std::nullopt, std::nullopt, 376, 220, QSizeF(320, 200)},
        {std::nullopt, 50, 80, 80, QSizeF(80, 80)},
        {0, 50, 376, 220, QSizeF(320, 200)},
    };
    for (const Case& c : cases) {
        const QSizeF box = mediaBoxSize(c.w, c.h, c.maxW, c.maxH);
        EXPECT_NEAR(box.width(), c.box.width(), 0.01);
        EXPECT_NEAR(box.height(), c.box.height(), 0.01);
    }
}

// A thumbnail's decode: the smallest size that covers its box, the aspect kept, never enlarged; a quarter
// turn of the file's orientation swaps the box it covers.
TEST(CachedMediaImage, CoveringDecodeSizes) {
    struct Case {
        QSize natural, cover, decoded;
    };
    const Case cases[] = {
        {{1600, 1200}, {56, 40}, {56, 42}},
        {{2000, 500}, {56, 40}, {160, 40}},
        {{500, 2000}, {56, 40}, {56, 224}},
        {{40, 30}, {56, 40}, {40, 30}},        // smaller than the box: as it is
        {{1600, 1200}, {}, {1600, 1200}},      // no box: whole
        {{100000, 1}, {56, 40}, {100000, 1}},  // cannot shrink and still cover
        {{3, 9000}, {2, 2}, {2, 6000}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(coveringDecodeSize(c.natural, c.cover), c.decoded) << c.natural.width();

    const QByteArray bytes = encodedPicture(1600, 900, QColor(200, 40, 40));
    MediaDecodeLimits thumb;
    thumb.cover = QSize(56, 40);
    const DecodedMedia small = runTask(decodeMedia(bytes, false, thumb));
    ASSERT_EQ(small.frames.size(), 1u);
    EXPECT_EQ(small.frames[0].size(), QSize(72, 40));
    EXPECT_EQ(small.frames[0].pixel(30, 20), qRgb(200, 40, 40));
    EXPECT_EQ(runTask(decodeMedia(bytes, false)).frames[0].size(), QSize(1600, 900));

    // A 160 × 90 JPEG turned a quarter by its orientation tag: shown 90 × 160, so the thumbnail that covers
    // 28 × 20 is 28 × 50, upright.
    QByteArray jpeg = encodedPicture(160, 90, Qt::blue, "JPEG");
    // The smallest EXIF block with Orientation = 6 (turn right), after the SOI marker.
    const QByteArray exif = QByteArray::fromHex(
        "FFE10022457869660000"      // APP1, length 34, "Exif\0\0"
        "4D4D002A00000008"          // big-endian TIFF header, first directory at 8
        "0001"                      // one entry
        "011200030000000100060000"  // Orientation, SHORT, 1, value 6
        "00000000");                // no next directory
    jpeg.insert(2, exif);
    thumb.cover = QSize(28, 20);
    const DecodedMedia upright = runTask(decodeMedia(jpeg, false, thumb));
    ASSERT_EQ(upright.frames.size(), 1u);
    EXPECT_EQ(upright.frames[0].size(), QSize(28, 50));
}

// Pictures are decoded only from the formats they come in: an SVG, a BMP or an icon that a stranger sends is
// refused before any decoder sees it, however its name or type reads.
TEST(MediaDecode, OnlyPngJpegGifAndWebpAreDecoded) {
    for (const char* format : {"PNG", "JPEG", "GIF", "WEBP"}) {
        if (!QImageWriter::supportedImageFormats().contains(QByteArray(format).toLower())) continue;
        const QByteArray bytes = encodedPicture(8, 6, Qt::green, format);
        EXPECT_EQ(runTask(decodeMedia(bytes, false)).frames.at(0).size(), QSize(8, 6)) << format;
    }
    const QByteArray svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"6\"><rect width=\"8\" "
        "height=\"6\" fill=\"red\"/></svg>";
    EXPECT_THROW(runTask(decodeMedia(svg, false)), std::runtime_error);
    const QByteArray bmp = encodedPicture(8, 6, Qt::green, "BMP");
    ASSERT_FALSE(bmp.isEmpty());
    EXPECT_THROW(runTask(decodeMedia(bmp, false)), std::runtime_error);
}

TEST(CachedMediaImage, DecodedPicturesAreSharedInMemoryByProviderEquality) {
    MediaImageMemory::instance().clear();
    auto cache = std::make_shared<NoopMediaCache>();  // every load goes to the fetch
    QImage picture(2, 2, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    int fetches = 0;
    MediaFetch fetch = [&](QString) -> QCoro::Task<QByteArray> {
        ++fetches;
        co_return QByteArray(png);  // a copy: GCC 12 moves a captured name out in co_return
    };
    const QString url = "https://a.example/api/media/attachments/6/m.png?ex=1";
    const CachedMediaImage a(cache, fetch, url);
    const CachedMediaImage b(cache, fetch, "https://b.example/api/media/attachments/6/m.png");

    // Two equal providers asked at once share one load; later ones are served from memory.
    std::shared_ptr<const DecodedMedia> first, second;
    [](CachedMediaImage i, std::shared_ptr<const DecodedMedia>& out) -> QCoro::Task<> {
        out = co_await i.resolve();
    }(a, first);
    [](CachedMediaImage i, std::shared_ptr<const DecodedMedia>& out) -> QCoro::Task<> {
        out = co_await i.resolve();
    }(b, second);
    ASSERT_TRUE(talemo::test::spinUntil([&] { return first && second; }));
    EXPECT_EQ(first, second);
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(runTask(a.resolve()), first);
    EXPECT_EQ(fetches, 1);

    // A play-once variant is private to its token; evicting the URL leaves it alone.
    auto token = std::make_shared<int>(1);
    const CachedMediaImage once(cache, fetch, url, std::nullopt, true, true, token);
    EXPECT_NE(runTask(once.resolve()), first);
    EXPECT_EQ(fetches, 2);
    CachedMediaImage::evictFromMemory(url);
    EXPECT_EQ(MediaImageMemory::instance().size(), 1u);
    runTask(a.resolve());
    EXPECT_EQ(fetches, 3);
    CachedMediaImage::evictPlayOnce(url, token);
    EXPECT_EQ(MediaImageMemory::instance().size(), 1u);

    // Beyond the entry limit the least recently used goes first.
    MediaImageMemory::instance().setLimits(qint64(1) << 30, 1);
    runTask(CachedMediaImage(cache, fetch, "https://a.example/other.png").resolve());
    EXPECT_EQ(MediaImageMemory::instance().size(), 1u);
    EXPECT_EQ(MediaImageMemory::instance().find(a), nullptr);
    MediaImageMemory::instance().setLimits(qint64(128) << 20, 1000);
    MediaImageMemory::instance().clear();
}
