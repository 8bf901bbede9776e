// The loopback video server over a range function of known bytes: byte ranges as players ask for them
// (206, 416, whole files), slices that never cross a 64 KiB chunk, only GET and HEAD of its own Host and
// token, and the server stops with its last session.
#include <gtest/gtest.h>

#include <QTcpSocket>
#include <QUrl>

#include "features/safes/safe_video_server.h"
#include "run_task.h"

using namespace talemo;
using namespace talemo::safes;

namespace {

struct Answer {
    int status = 0;
    QByteArray head;
    QByteArray body;
};

// One request over a plain socket, read until the server closes it.
Answer ask(const QString& address, const QByteArray& method, const QByteArray& range = {},
           std::optional<QByteArray> host = std::nullopt, std::optional<QByteArray> path = std::nullopt) {
    const QUrl url(address);
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(url.port()));
    EXPECT_TRUE(test::spinUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    QByteArray request = method + ' ' + path.value_or(url.path().toLatin1()) + " HTTP/1.1\r\nhost: " +
                         host.value_or("127.0.0.1:" + QByteArray::number(url.port())) + "\r\n";
    if (!range.isEmpty()) request += "range: " + range + "\r\n";
    socket.write(request + "\r\n");
    QByteArray all;
    test::spinUntil(
        [&] {
            all += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        std::chrono::seconds(10));
    all += socket.readAll();
    Answer a;
    const qsizetype split = all.indexOf("\r\n\r\n");
    a.head = all.left(split).toLower();
    a.body = split < 0 ? QByteArray() : all.mid(split + 4);
    a.status = all.mid(9, 3).toInt();
    return a;
}

class SafeVideoServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < plain.size(); ++i) plain[i] = char(i * 7 % 251);
        address = *server.add(
            QStringLiteral("Clip.MP4"), plain.size(), QStringLiteral("video/mp4"),
            [this](qint64 start, qint64 end) -> QCoro::Task<std::optional<QByteArray>> {
                slices.emplace_back(start, end);
                co_return plain.mid(start, end - start);
            },
            [this] { ++closed; });
    }
    QByteArray plain = QByteArray(100000, '\0');
    SafeVideoServer server;
    QString address;
    std::vector<std::pair<qint64, qint64>> slices;
    int closed = 0;
};

TEST_F(SafeVideoServerTest, AnswersRangesInSlicesThatNeverCrossAChunk) {
    EXPECT_TRUE(address.startsWith(QStringLiteral("http://127.0.0.1:")));
    EXPECT_TRUE(address.endsWith(QStringLiteral("/video.mp4")));
    const Answer open = ask(address, "GET", "bytes=0-");
    EXPECT_EQ(open.status, 206);
    EXPECT_TRUE(open.head.contains("content-range: bytes 0-99999/100000"));
    EXPECT_TRUE(open.head.contains("cache-control: no-store"));
    EXPECT_EQ(open.body, plain);
    EXPECT_EQ(slices, (std::vector<std::pair<qint64, qint64>>{{0, 65536}, {65536, 100000}}));
    slices.clear();
    const Answer across = ask(address, "GET", "bytes=65530-65545");
    EXPECT_EQ(across.body, plain.mid(65530, 16));
    EXPECT_EQ(slices, (std::vector<std::pair<qint64, qint64>>{{65530, 65536}, {65536, 65546}}));
    const Answer whole = ask(address, "GET");
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, plain);
    const Answer head = ask(address, "HEAD", "bytes=10-19");
    EXPECT_EQ(head.status, 206);
    EXPECT_TRUE(head.head.contains("content-length: 10"));
    EXPECT_TRUE(head.body.isEmpty());
}

TEST_F(SafeVideoServerTest, RefusesRangesOutsideTheFileAndStrangers) {
    const Answer beyond = ask(address, "GET", "bytes=100000-");
    EXPECT_EQ(beyond.status, 416);
    EXPECT_TRUE(beyond.head.contains("content-range: bytes */100000"));
    const QString token = QUrl(address).path().section(u'/', 1, 1);
    EXPECT_EQ(ask(address, "POST").status, 404);
    EXPECT_EQ(ask(address, "GET", {}, QByteArray("localhost:1")).status, 404) << "another Host";
    EXPECT_EQ(
        ask(address, "GET", {}, std::nullopt, QByteArray("/0123456789abcdef0123456789abcdef/video")).status,
        404);
    EXPECT_EQ(ask(address, "GET", {}, std::nullopt, "/" + token.toLatin1()).status, 200) << "the token alone";
}

TEST_F(SafeVideoServerTest, StopsWithItsLastSession) {
    ASSERT_TRUE(server.listening());
    server.closeUrl(address);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(server.listening());
    server.closeUrl(address);
    EXPECT_EQ(closed, 1) << "a session closes once";
}

TEST(SafeByteRange, ReadsTheRangesPlayersSend) {
    const qint64 size = 100000;
    using R = std::optional<std::pair<qint64, qint64>>;
    const struct {
        const char* header;
        R want;
    } cases[] = {
        {"bytes=0-", R({0, 99999})},       {"bytes=-500", R({99500, 99999})},
        {"bytes=-0", std::nullopt},        {"bytes=-", std::nullopt},
        {"bytes=100000-", std::nullopt},   {"bytes=9-3", std::nullopt},
        {"bytes=5-999999", R({5, 99999})}, {"items=0-5", R({0, 99999})},
        {"bytes=0-1,5-6", R({0, 99999})},  {"bytes=99999999999999999999-", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseSafeByteRange(QString::fromLatin1(c.header), size), c.want) << c.header;
}

TEST(SafeExtension, OfNames) {
    EXPECT_EQ(safeExtensionOf(QStringLiteral("clip.MOVI")), QStringLiteral(".movi"));
    EXPECT_EQ(safeExtensionOf(QStringLiteral("clip.matros")), QString());
    EXPECT_EQ(safeExtensionOf(QStringLiteral("a.tar.gz")), QStringLiteral(".gz"));
    EXPECT_EQ(safeExtensionOf(QStringLiteral("noext")), QString());
}

}  // namespace
