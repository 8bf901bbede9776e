// The WebSocket transport's own framing against a scripted server on loopback: what it hands the sink for
// the frames a server may send, and how it answers control frames and faults.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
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

constexpr char kSwitching[] =
    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Accept: {accept}\r\n\r\n";

// Accepts one connection (plain, or TLS when given a QSslServer), answers its upgrade and records the
// (unmasked) frames the client sends.
class ScriptedServer {
public:
    explicit ScriptedServer(std::unique_ptr<QTcpServer> listener = std::make_unique<QTcpServer>())
        : owned(std::move(listener)), server(*owned) {
        server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    }

    QUrl url() const {
        const bool tls = qobject_cast<const QSslServer*>(&server) != nullptr;
        return QUrl(QStringLiteral("%1://127.0.0.1:%2/socket.io/?EIO=4&transport=websocket")
                        .arg(tls ? u"wss" : u"ws")
                        .arg(server.serverPort()));
    }

    // Waits for the upgrade request and answers it (with a wrong accept key when `badAccept`).
    bool upgrade(bool badAccept = false) { return upgradeWith(kSwitching, badAccept); }

    // Waits for the upgrade request and answers `reply`, its "{accept}" replaced by the key's answer.
    bool upgradeWith(QByteArray reply, bool badAccept = false) {
        if (!spinUntil([&] { return server.hasPendingConnections(); })) return false;
        peer = server.nextPendingConnection();
        peer->setSocketOption(QAbstractSocket::LowDelayOption, 1);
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
        peer->write(reply.replace("{accept}", accept));
        return true;
    }

    void send(const QByteArray& bytes) {
        peer->write(bytes);
        peer->flush();
    }

    // Sends `bytes` one at a time, each in its own segment, letting the client read between them.
    void sendByteByByte(const QByteArray& bytes) {
        for (const char byte : bytes) {
            send(QByteArray(1, byte));
            peer->waitForBytesWritten(100);
            talemo::test::waitForEvents(std::chrono::milliseconds(1));
        }
    }

    std::unique_ptr<QTcpServer> owned;
    QTcpServer& server;
    QPointer<QTcpSocket> peer;
    QByteArray request;
    std::vector<ClientFrame> received;
    std::vector<QByteArray> masks;
    bool unmasked = false;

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
            if ((p[1] & 0x80) == 0) {
                unmasked = true;
                return;
            }
            if (pending.size() < header + 4 + length) return;
            const QByteArray mask = pending.mid(header, 4);
            masks.push_back(mask);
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
    void transportText(EngineTransport&, std::string_view packet) override {
        texts.emplace_back(packet);
        if (onText) onText();
    }
    void transportBinary(EngineTransport&, QByteArray data) override { binaries.push_back(data); }
    void transportDrained(EngineTransport&) override {}
    void transportEnded(EngineTransport&, TransportEnd how) override { end = how; }

    bool opened = false;
    std::vector<std::string> texts;
    std::vector<QByteArray> binaries;
    std::optional<TransportEnd> end;
    std::function<void()> onText;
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
        {"ping over 125 bytes", frame(0x9, QByteArray(126, 'p')), TransportEnd::error, 1002},
        {"close over 125 bytes, header only", QByteArray("\x88\x7e\x00\x7e", 4), TransportEnd::error, 1002},
        {"new text inside a fragmented text", frame(0x1, "4a", false) + frame(0x1, "4b"), TransportEnd::error,
         1002},
        {"binary inside a fragmented text", frame(0x1, "4a", false) + frame(0x2, "b"), TransportEnd::error,
         1002},
        {"64-bit length with its top bit set", QByteArray("\x81\x7f\x80\x00\x00\x00\x00\x00\x00\x01", 10),
         TransportEnd::error, 1002},
        {"length over the message limit, header only",
         QByteArray("\x82\x7f\x00\x00\x00\x00\x20\x00\x00\x01", 10), TransportEnd::error, 1009},
        {"code point cut between fragments and never finished",
         frame(0x1, "4caf\xc3", false) + frame(0x0, "("), TransportEnd::error, 1007},
        {"close with a one-byte payload", frame(0x8, "\x03"), TransportEnd::error, 1002},
        {"close with no code, answered", frame(0x8, {}), TransportEnd::closed, -1},
        {"close with an application's code, answered",
         frame(0x8, QByteArray("\x0f\xa0"
                               "bye",
                               5)),
         TransportEnd::closed, 4000},
        {"close with code 1005 (never sent)", frame(0x8, QByteArray("\x03\xed", 2)), TransportEnd::error,
         1002},
        {"close with code 1006 (never sent)", frame(0x8, QByteArray("\x03\xee", 2)), TransportEnd::error,
         1002},
        {"close with code 999", frame(0x8, QByteArray("\x03\xe7", 2)), TransportEnd::error, 1002},
        {"close with code 5000", frame(0x8, QByteArray("\x13\x88", 2)), TransportEnd::error, 1002},
        {"close reason not UTF-8", frame(0x8, QByteArray("\x03\xe8\xc3\x28", 4)), TransportEnd::error, 1007},
    };
    for (const EndCase& test : cases) {
        SCOPED_TRACE(test.name);
        Connected c;
        ASSERT_TRUE(c.open());
        // Something else the client does in the same turn of the loop writes once the frames are taken:
        // nothing may follow the close frame.
        QObject context;
        c.sink.onText = [&] {
            QMetaObject::invokeMethod(
                &context, [&] { c.transport->writeText("4late"); }, Qt::QueuedConnection);
        };
        c.server.send(frame(0x1, "4before") + test.bytes + frame(0x1, "4after"));
        if (!spinUntil([&] { return c.sink.end.has_value(); })) {
            ADD_FAILURE() << "never ended";
            continue;
        }
        EXPECT_EQ(*c.sink.end, test.end);
        ASSERT_EQ(c.sink.texts, std::vector<std::string>{"4before"});
        ASSERT_TRUE(spinUntil([&] { return !c.server.received.empty(); }));
        talemo::test::waitForEvents(std::chrono::milliseconds(20));
        EXPECT_EQ(c.server.received.size(), 1u);
        EXPECT_EQ(c.server.received[0].opcode, 0x8);
        const QByteArray code = c.server.received[0].payload;
        if (test.closeCode < 0) {
            EXPECT_TRUE(code.isEmpty());
            continue;
        }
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

// A stream of frames, each sent while the client takes the one before (so that the client gathers what
// comes close behind a read), with a write of the client's in the middle and the close at the end: every
// frame arrives once and in order, the write goes out, and the close ends the stream after its frames.
TEST(WebSocketTransport, TakesAStreamWholeAndInOrder) {
    Connected c;
    ASSERT_TRUE(c.open());
    constexpr int kFrames = 60;
    std::vector<std::string> expected;
    for (int i = 0; i < kFrames; ++i) expected.push_back("4" + std::to_string(i));
    c.sink.onText = [&] {
        const std::size_t taken = c.sink.texts.size();
        if (taken == kFrames / 2) c.transport->writeText("4middle");
        if (taken < expected.size()) {
            c.server.send(frame(0x1, QByteArray::fromStdString(expected[taken])));
        } else {
            c.server.send(frame(0x8, QByteArray("\x03\xe8", 2)));
        }
    };
    c.server.send(frame(0x1, QByteArray::fromStdString(expected[0])));
    ASSERT_TRUE(spinUntil([&] { return c.sink.end.has_value(); }));
    EXPECT_EQ(*c.sink.end, TransportEnd::closed);
    EXPECT_EQ(c.sink.texts, expected);
    ASSERT_TRUE(spinUntil([&] { return c.server.received.size() == 2; }));
    EXPECT_EQ(c.server.received[0].payload, "4middle");
    EXPECT_EQ(c.server.received[1].opcode, 0x8);
}

// Dropped while frames that came close behind a read wait for the next one: nothing reaches the sink
// after the drop.
TEST(WebSocketTransport, DroppedWithFramesWaitingForAGatheredRead) {
    Connected c;
    ASSERT_TRUE(c.open());
    c.sink.onText = [&] {
        if (c.sink.texts.size() == 1) c.server.send(frame(0x1, "4second") + frame(0x1, "4third"));
    };
    c.server.send(frame(0x1, "4first"));
    ASSERT_TRUE(spinUntil([&] { return !c.sink.texts.empty(); }));
    QCoreApplication::processEvents();
    const std::size_t taken = c.sink.texts.size();
    c.transport.reset();
    talemo::test::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(c.sink.texts.size(), taken);
    EXPECT_FALSE(c.sink.end);
}

// The peer resets the connection while the client reads nothing: the client's next write is refused by the
// kernel, after which the socket signals nothing more. The transport ends at once with that write's frames
// handed back as unsent, and writes nothing after it.
TEST(WebSocketTransport, AWriteRefusedAfterAResetEndsTheTransportAndHandsItsFramesBack) {
    Connected c;
    ASSERT_TRUE(c.open());
    c.transport->writeText("4first");
    ASSERT_TRUE(spinUntil([&] { return c.server.received.size() == 1; }));
    // Closed with a zero linger: a reset, not a close.
    const linger reset{1, 0};
    ASSERT_EQ(::setsockopt(static_cast<int>(c.server.peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset,
                           sizeof reset),
              0);
    c.server.peer->abort();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    c.transport->writeText("4second");
    const auto binary = talemo::net::socketio::EngineFrame::binaryMessage(QByteArray("\x01\x02", 2));
    c.transport->write(std::span(&binary, 1));
    // The write goes out here, before the event loop looks at the socket's readiness.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(c.transport->writable());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(spinUntil([&] { return c.sink.end.has_value(); }, std::chrono::seconds(2)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));

    const auto unsent = c.transport->takeUnsent();
    ASSERT_EQ(unsent.size(), 2u);
    EXPECT_FALSE(unsent[0].isBinary);
    EXPECT_EQ(unsent[0].text, "4second");
    EXPECT_TRUE(unsent[1].isBinary);
    EXPECT_EQ(unsent[1].binary, QByteArray("\x01\x02", 2));
    EXPECT_TRUE(c.transport->takeUnsent().empty());
}

// Frames of every header form (7-bit, 16-bit, a 64-bit length for a short payload), a fragmented text with
// a code point cut between its fragments and a ping among them: fed a byte at a time, so that every header
// and payload is split at every point.
TEST(WebSocketTransport, TakesFramesFedOneByteAtATime) {
    Connected c;
    ASSERT_TRUE(c.open());
    const QByteArray medium(200, 'm');
    const QByteArray bytes = frame(0x1, "4a") + frame(0x1, "4" + medium) +
                             QByteArray(
                                 "\x81\x7f\x00\x00\x00\x00\x00\x00\x00\x03"
                                 "4bc",
                                 13) +
                             frame(0x1, "4caf\xc3", false) + frame(0x9, "hi") + frame(0x0, "\xa9!", false) +
                             frame(0x0, "") + frame(0x2, QByteArray("\xff\x00", 2));
    c.server.sendByteByByte(bytes);
    ASSERT_TRUE(spinUntil([&] { return c.sink.binaries.size() == 1; }));
    EXPECT_EQ(c.sink.texts,
              (std::vector<std::string>{"4a", "4" + medium.toStdString(), "4bc", "4caf\xc3\xa9!"}));
    EXPECT_EQ(c.sink.binaries[0], QByteArray("\xff\x00", 2));
    ASSERT_TRUE(spinUntil([&] { return !c.server.received.empty(); }));
    EXPECT_EQ(c.server.received[0].opcode, 0xA);
    EXPECT_EQ(c.server.received[0].payload, "hi");
    EXPECT_FALSE(c.sink.end);
}

// A frame larger than the room made at once for a header arrives whole across many reads.
TEST(WebSocketTransport, TakesAFrameLargerThanTheRoomMadeAtOnce) {
    Connected c;
    ASSERT_TRUE(c.open());
    QByteArray large(20 * 1024 * 1024, 'z');
    large[0] = '4';
    large[large.size() - 1] = 'e';
    c.server.send(frame(0x1, large) + frame(0x1, "4next"));
    ASSERT_TRUE(spinUntil([&] { return c.sink.texts.size() == 2; }, std::chrono::seconds(30)));
    EXPECT_TRUE(c.sink.texts[0] == std::string_view(large.constData(), large.size()));
    EXPECT_EQ(c.sink.texts[1], "4next");
}

TEST(WebSocketTransport, MasksEveryFrameWithItsOwnKey) {
    Connected c;
    ASSERT_TRUE(c.open());
    for (int i = 0; i < 16; ++i) c.transport->writeText("4" + std::to_string(i));
    ASSERT_TRUE(spinUntil([&] { return c.server.received.size() == 16; }));
    EXPECT_FALSE(c.server.unmasked);
    EXPECT_EQ(std::set<QByteArray>(c.server.masks.begin(), c.server.masks.end()).size(), 16u);
    EXPECT_EQ(c.server.received[15].payload, "415");
}

// Answers to the upgrade request that must not open the connection.
TEST(WebSocketTransport, RefusesUpgradeRepliesThatAreNotASwitch) {
    const std::vector<std::pair<const char*, QByteArray>> cases{
        {"redirect",
         "HTTP/1.1 302 Found\r\nLocation: ws://127.0.0.1:9/\r\nUpgrade: websocket\r\n"
         "Connection: Upgrade\r\nSec-WebSocket-Accept: {accept}\r\n\r\n"},
        {"ok",
         "HTTP/1.1 200 OK\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Accept: {accept}\r\n\r\n"},
        {"status 1010",
         "HTTP/1.1 1010 X\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Accept: {accept}\r\n\r\n"},
        {"no upgrade header",
         "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Accept: {accept}\r\n\r\n"},
        {"no accept",
         "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n"},
        {"an extension not offered, then an empty protocol",
         "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Extensions: permessage-deflate\r\nSec-WebSocket-Protocol:\r\n"
         "Sec-WebSocket-Accept: {accept}\r\n\r\n"},
        {"a reply that never ends", "HTTP/1.1 101 Switching Protocols\r\nX: " + QByteArray(20000, 'x')},
    };
    for (const auto& [name, reply] : cases) {
        SCOPED_TRACE(name);
        ScriptedServer server;
        RecordingSink sink;
        WebSocketTransport transport(sink);
        transport.open(server.url());
        ASSERT_TRUE(server.upgradeWith(reply));
        server.send(frame(0x1, "4hidden"));
        if (!spinUntil([&] { return sink.end.has_value(); })) {
            ADD_FAILURE() << "never ended";
            continue;
        }
        EXPECT_EQ(*sink.end, TransportEnd::error);
        EXPECT_FALSE(sink.opened);
        EXPECT_TRUE(sink.texts.empty());
    }
}

// A TLS server on 127.0.0.1 with a certificate made for the test: trusted through the default
// configuration's CA list while `trust` lives.
class TlsServer {
public:
    bool make() {
        if (!QSslSocket::supportsSsl()) return false;
        const QString key = dir_.filePath("key.pem"), cert = dir_.filePath("cert.pem");
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                  "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj",
                                  "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0) return false;
        QFile keyFile(key), certFile(cert);
        if (!keyFile.open(QIODevice::ReadOnly) || !certFile.open(QIODevice::ReadOnly)) return false;
        certificate = QSslCertificate(certFile.readAll(), QSsl::Pem);
        privateKey = QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
        return !certificate.isNull() && !privateKey.isNull();
    }

    std::unique_ptr<QTcpServer> listener() const {
        auto server = std::make_unique<QSslServer>();
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setLocalCertificate(certificate);
        ssl.setPrivateKey(privateKey);
        ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(ssl);
        return server;
    }

    struct Trust {
        explicit Trust(const QSslCertificate& certificate)
            : saved(QSslConfiguration::defaultConfiguration()) {
            QSslConfiguration trusting = saved;
            trusting.addCaCertificate(certificate);
            QSslConfiguration::setDefaultConfiguration(trusting);
        }
        ~Trust() { QSslConfiguration::setDefaultConfiguration(saved); }
        QSslConfiguration saved;
    };

    QSslCertificate certificate;
    QSslKey privateKey;

private:
    QTemporaryDir dir_;
};

TEST(WebSocketTransport, SecureConnectionToATrustedServer) {
    TlsServer tls;
    ASSERT_TRUE(tls.make());
    const TlsServer::Trust trust(tls.certificate);
    ScriptedServer server(tls.listener());
    RecordingSink sink;
    WebSocketTransport transport(sink);
    transport.open(server.url());
    ASSERT_TRUE(server.upgrade());
    ASSERT_TRUE(spinUntil([&] { return sink.opened; }));
    EXPECT_TRUE(server.request.startsWith("GET /socket.io/?EIO=4&transport=websocket HTTP/1.1\r\n"));
    EXPECT_TRUE(server.request.contains("\r\nHost: 127.0.0.1:"));
    EXPECT_TRUE(qobject_cast<QSslSocket*>(server.peer.data())->isEncrypted());

    // A frame larger than the read buffer as well: many decrypted reads.
    const QByteArray large(300 * 1024, 'L');
    server.send(frame(0x1, "4from the server \xe2\x82\xac") + frame(0x1, large));
    ASSERT_TRUE(spinUntil([&] { return sink.texts.size() == 2; }));
    EXPECT_EQ(sink.texts[0], "4from the server \xe2\x82\xac");
    EXPECT_EQ(sink.texts[1], large.toStdString());
    transport.writeText("4from the client");
    ASSERT_TRUE(spinUntil([&] { return server.received.size() == 1; }));
    EXPECT_EQ(server.received[0].opcode, 0x1);
    EXPECT_EQ(server.received[0].payload, "4from the client");
    EXPECT_FALSE(server.unmasked);
    EXPECT_FALSE(sink.end);
}

TEST(WebSocketTransport, SecureConnectionRefusedWhenTheCertificateIsNotTrusted) {
    TlsServer tls;
    ASSERT_TRUE(tls.make());
    ScriptedServer server(tls.listener());
    RecordingSink sink;
    WebSocketTransport transport(sink);
    transport.open(server.url());
    ASSERT_TRUE(spinUntil([&] { return sink.end.has_value(); }));
    EXPECT_EQ(*sink.end, TransportEnd::error);
    EXPECT_FALSE(sink.opened);
    talemo::test::waitForEvents(std::chrono::milliseconds(100));
    // The server never saw a finished handshake, so never an upgrade request.
    EXPECT_FALSE(server.server.hasPendingConnections());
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
