// The WebSocket transport's own framing against a scripted server on loopback: what it hands the sink for
// the frames a server may send, and how it answers control frames and faults.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/net/socketio/websocket_transport.h"
#include "run_task.h"

using talemo::net::socketio::EngineTransport;
using talemo::net::socketio::EngineTransportSink;
using talemo::net::socketio::isValidUtf8;
using talemo::net::socketio::TransportEnd;
using talemo::net::socketio::WebSocketTransport;
using talemo::test::spinUntil;

namespace {

// A server frame (never masked).
QByteArray frame(int opcode, const QByteArray& payload, bool fin = true) {
    QByteArray out;
    out += static_cast<char>((fin ? 0x80 : 0) | opcode);
    const qsizetype n = payload.size();
    if (n < 126) {
        out += static_cast<char>(n);
    } else if (n <= 0xFFFF) {
        out += static_cast<char>(126);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n & 0xFF);
    } else {
        out += static_cast<char>(127);
        for (int i = 0; i < 8; ++i)
            out += static_cast<char>((static_cast<quint64>(n) >> (56 - 8 * i)) & 0xFF);
    }
    return out + payload;
}

struct ClientFrame {
    int opcode;
    QByteArray payload;
};

// Accepts one connection, answers its upgrade and records the (unmasked) frames the client sends.
class ScriptedServer {
public:
    ScriptedServer() { server.listen(QHostAddress::LocalHost, 0); }

    QUrl url() const {
        return QUrl(QStringLiteral("ws://127.0.0.1:%1/socket.io/?EIO=4&transport=websocket")
                        .arg(server.serverPort()));
    }

    // Waits for the upgrade request and answers it (with a wrong accept key when `badAccept`).
    bool upgrade(bool badAccept = false) {
        if (!spinUntil([&] { return server.hasPendingConnections(); })) return false;
        peer = server.nextPendingConnection();
        QByteArray request;
        if (!spinUntil([&] {
                request += peer->readAll();
                return request.contains("\r\n\r\n");
            }))
            return false;
        this->request = request;
        const qsizetype at = request.indexOf("Sec-WebSocket-Key: ") + 19;
        const QByteArray key = request.mid(at, request.indexOf("\r\n", at) - at);
        QByteArray accept =
            QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1)
                .toBase64();
        if (badAccept) accept[0] = accept[0] == 'A' ? 'B' : 'A';
        QObject::connect(peer, &QTcpSocket::readyRead, peer, [this] { readFrames(); });
        peer->write(
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: " +
            accept + "\r\n\r\n");
        return true;
    }

    void send(const QByteArray& bytes) {
        peer->write(bytes);
        peer->flush();
    }

    QTcpServer server;
    QPointer<QTcpSocket> peer;
    QByteArray request;
    std::vector<ClientFrame> received;

private:
    void readFrames() {
        pending += peer->readAll();
        while (pending.size() >= 6) {
            const auto* p = reinterpret_cast<const unsigned char*>(pending.constData());
            qsizetype length = p[1] & 0x7F, header = 2;
            if (length == 126) {
                length = (p[2] << 8) | p[3];
                header = 4;
            } else if (length == 127) {
                length = 0;
                for (int i = 0; i < 8; ++i) length = (length << 8) | p[2 + i];
                header = 10;
            }
            if ((p[1] & 0x80) == 0 || pending.size() < header + 4 + length) return;
            const QByteArray mask = pending.mid(header, 4);
            QByteArray payload = pending.mid(header + 4, length);
            for (qsizetype i = 0; i < payload.size(); ++i)
                payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
            received.push_back({p[0] & 0x0F, payload});
            pending.remove(0, header + 4 + length);
        }
    }
    QByteArray pending;
};

class RecordingSink final : public EngineTransportSink {
public:
    void transportOpened(EngineTransport&) override { opened = true; }
    void transportText(EngineTransport&, std::string_view packet) override { texts.emplace_back(packet); }
    void transportBinary(EngineTransport&, QByteArray data) override { binaries.push_back(data); }
    void transportDrained(EngineTransport&) override {}
    void transportEnded(EngineTransport&, TransportEnd how) override { end = how; }

    bool opened = false;
    std::vector<std::string> texts;
    std::vector<QByteArray> binaries;
    std::optional<TransportEnd> end;
};

struct Connected {
    ScriptedServer server;
    RecordingSink sink;
    std::unique_ptr<WebSocketTransport> transport = std::make_unique<WebSocketTransport>(sink);

    bool open() {
        transport->open(server.url());
        return server.upgrade() && spinUntil([&] { return sink.opened; });
    }
};

TEST(WebSocketTransport, DeliversFramesWholeAcrossReadsAndFragments) {
    Connected c;
    ASSERT_TRUE(c.open());
    EXPECT_TRUE(c.server.request.startsWith("GET /socket.io/?EIO=4&transport=websocket HTTP/1.1\r\n"));
    EXPECT_TRUE(c.server.request.contains("Sec-WebSocket-Version: 13\r\n"));
    const QByteArray large(300 * 1024, 'x');
    // A fragmented text with a ping between its frames, a binary frame and one larger than the read buffer.
    const QByteArray burst = frame(0x1, "4hello") + frame(0x1, "42[\"a\",", false) + frame(0x9, "p") +
                             frame(0x0, "1]") + frame(0x2, QByteArray("\x00\x01", 2)) +
                             frame(0x1, "4" + large) + frame(0x1, "4caf\xc3\xa9");
    // Sent in two writes cut inside the large frame's header.
    const qsizetype cut = burst.indexOf(large) - 3;
    c.server.send(burst.left(cut));
    ASSERT_TRUE(spinUntil([&] { return c.sink.texts.size() == 2; }));
    c.server.send(burst.mid(cut));
    ASSERT_TRUE(spinUntil([&] { return c.sink.texts.size() == 4; }));
    EXPECT_EQ(c.sink.texts[0], "4hello");
    EXPECT_EQ(c.sink.texts[1], "42[\"a\",1]");
    EXPECT_EQ(c.sink.texts[2], "4" + large.toStdString());
    EXPECT_EQ(c.sink.texts[3], "4caf\xc3\xa9");
    ASSERT_EQ(c.sink.binaries.size(), 1u);
    EXPECT_EQ(c.sink.binaries[0], QByteArray("\x00\x01", 2));
    ASSERT_TRUE(spinUntil([&] { return !c.server.received.empty(); }));
    EXPECT_EQ(c.server.received[0].opcode, 0xA);
    EXPECT_EQ(c.server.received[0].payload, "p");

    c.transport->writeText("2probe");
    ASSERT_TRUE(spinUntil([&] { return c.server.received.size() == 2; }));
    EXPECT_EQ(c.server.received[1].opcode, 0x1);
    EXPECT_EQ(c.server.received[1].payload, "2probe");
    EXPECT_FALSE(c.sink.end);
}

// What the server sends after the upgrade, how the transport ends, and the close code it sends first (0
// when it sends none of its own).
struct EndCase {
    const char* name;
    QByteArray bytes;
    TransportEnd end;
    int closeCode;
};

TEST(WebSocketTransport, EndsOnCloseAndOnFaults) {
    const QByteArray closeNormal("\x03\xe8", 2);
    const std::vector<EndCase> cases{
        {"close frame, answered", frame(0x8, closeNormal), TransportEnd::closed, 1000},
        {"text not UTF-8", frame(0x1, "4\xc3\x28"), TransportEnd::error, 1007},
        {"masked server frame", QByteArray("\x81\x81\x00\x00\x00\x00\x34", 7), TransportEnd::error, 1002},
        {"reserved bits", QByteArray("\xc1\x01\x34", 3), TransportEnd::error, 1002},
        {"continuation without a start", frame(0x0, "x"), TransportEnd::error, 1002},
        {"unknown opcode", frame(0x3, "x"), TransportEnd::error, 1002},
        {"fragmented ping", frame(0x9, "x", false), TransportEnd::error, 1002},
    };
    for (const EndCase& test : cases) {
        SCOPED_TRACE(test.name);
        Connected c;
        ASSERT_TRUE(c.open());
        c.server.send(frame(0x1, "4before") + test.bytes + frame(0x1, "4after"));
        ASSERT_TRUE(spinUntil([&] { return c.sink.end.has_value(); }));
        EXPECT_EQ(*c.sink.end, test.end);
        ASSERT_EQ(c.sink.texts, std::vector<std::string>{"4before"});
        ASSERT_TRUE(spinUntil([&] { return !c.server.received.empty(); }));
        EXPECT_EQ(c.server.received[0].opcode, 0x8);
        const QByteArray code = c.server.received[0].payload;
        ASSERT_EQ(code.size(), 2);
        EXPECT_EQ((static_cast<unsigned char>(code[0]) << 8) | static_cast<unsigned char>(code[1]),
                  test.closeCode);
    }
}

TEST(WebSocketTransport, RefusesAWrongAcceptKeyAndAPeerThatDrops) {
    {
        ScriptedServer server;
        RecordingSink sink;
        WebSocketTransport transport(sink);
        transport.open(server.url());
        ASSERT_TRUE(server.upgrade(true));
        ASSERT_TRUE(spinUntil([&] { return sink.end.has_value(); }));
        EXPECT_EQ(*sink.end, TransportEnd::error);
        EXPECT_FALSE(sink.opened);
    }
    {
        // Dropped without a close frame: a close, as browsers count it, after the frames before it.
        Connected c;
        ASSERT_TRUE(c.open());
        c.server.send(frame(0x1, "4last"));
        c.server.peer->disconnectFromHost();
        ASSERT_TRUE(spinUntil([&] { return c.sink.end.has_value(); }));
        EXPECT_EQ(*c.sink.end, TransportEnd::closed);
        EXPECT_EQ(c.sink.texts, std::vector<std::string>{"4last"});
    }
}

TEST(WebSocketTransport, GracefulCloseSendsThePendingFramesAndTheClose) {
    Connected c;
    ASSERT_TRUE(c.open());
    const auto last = talemo::net::socketio::EngineFrame::textPacket("1");
    c.transport->closeGracefully(std::span(&last, 1));
    c.transport.reset();
    ASSERT_TRUE(spinUntil([&] { return c.server.received.size() == 2; }));
    EXPECT_EQ(c.server.received[0].payload, "1");
    EXPECT_EQ(c.server.received[1].opcode, 0x8);
    EXPECT_EQ(c.server.received[1].payload, QByteArray("\x03\xe8", 2));
    EXPECT_FALSE(c.sink.end);
}

TEST(WebSocketTransport, ChecksUtf8) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"plain ascii text, long enough for words", true},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", true},
        {"\xc0\xaf", false},          // overlong
        {"\xed\xa0\x80", false},      // surrogate
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"abc\xe2\x82", false},       // cut short
        {"\x80", false},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(isValidUtf8(text), valid) << text;
}

}  // namespace
