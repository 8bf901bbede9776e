#include "core/net/socketio/websocket_transport.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

#include "core/state/microtask.h"

namespace talemo::net::socketio {
namespace {

// A closing socket that never hears the peer's close is freed after this long.
constexpr std::chrono::seconds kCloseGrace{10};

// Readiness this soon after a read that ended between frames, with nothing written since, is a stream
// of pushed messages: the next read waits kGatherFor and takes what arrived meanwhile in one go.
constexpr std::chrono::microseconds kStreamGap{1000};
constexpr std::chrono::milliseconds kGatherFor{1};

// The read buffer: its first size, the least room a read asks for, and the size kept after a large
// message has passed through it.
constexpr std::size_t kReadBuffer = 64 * 1024;
constexpr std::size_t kLeastRead = 16 * 1024;
constexpr std::size_t kKeptReadBuffer = 256 * 1024;
// Room made at once for a frame whose header is in; a larger frame's room grows as its bytes arrive, so a
// header alone never makes the buffer larger than this.
constexpr std::size_t kFrameRoomAtOnce = 16 * 1024 * 1024;
// The frames written in one event are kept for the next event up to this size.
constexpr qsizetype kKeptWriteBuffer = 256 * 1024;
// The largest upgrade reply and the largest message taken.
constexpr std::size_t kMaxUpgradeReply = 16 * 1024;
constexpr std::uint64_t kMaxMessage = 512ull * 1024 * 1024;

constexpr int kContinuation = 0x0, kText = 0x1, kBinary = 0x2, kClose = 0x8, kPing = 0x9, kPong = 0xA;
// Close codes sent for faults of the peer.
constexpr quint16 kCloseNormal = 1000, kCloseProtocol = 1002, kCloseBadData = 1007, kCloseTooBig = 1009;

constexpr char kAcceptSalt[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// Transports that wrote in this event and have not handed their frames to the kernel yet (UI thread).
std::vector<WebSocketTransport*>& queuedFlushes() {
    static std::vector<WebSocketTransport*> queued;
    return queued;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
           });
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Whether the comma-separated `list` holds `token` (case-insensitive).
bool listHolds(std::string_view list, std::string_view token) {
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        if (equalsIgnoringCase(trimmed(list.substr(0, comma)), token)) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

// Whether a close frame may carry `code`: the codes defined for the protocol (never those reserved for a
// local report) and those kept for libraries and applications.
bool isSendableCloseCode(quint16 code) {
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

}  // namespace

bool isValidUtf8(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    const auto continuation = [&](std::size_t at) { return at < n && (s[at] & 0xC0) == 0x80; };
    while (i < n) {
        if (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, s + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
        } else if (c < 0xC2) {
            return false;
        } else if (c < 0xE0) {
            if (!continuation(i + 1)) return false;
            i += 2;
        } else if (c < 0xF0) {
            if (!continuation(i + 1) || !continuation(i + 2)) return false;
            if ((c == 0xE0 && s[i + 1] < 0xA0) || (c == 0xED && s[i + 1] >= 0xA0)) return false;
            i += 3;
        } else if (c < 0xF5) {
            if (!continuation(i + 1) || !continuation(i + 2) || !continuation(i + 3)) return false;
            if ((c == 0xF0 && s[i + 1] < 0x90) || (c == 0xF4 && s[i + 1] >= 0x90)) return false;
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

struct WebSocketTransport::ReadBuffer {
    std::unique_ptr<char[]> data = std::make_unique_for_overwrite<char[]>(kReadBuffer);
    std::size_t capacity = kReadBuffer;
    std::size_t begin = 0;
    std::size_t end = 0;
    // Bytes the frame at `begin` needs in all, once its header is in (0 when not known).
    std::size_t need = 0;

    // Makes room for a read after what is held.
    void makeRoom() {
        const std::size_t held = end - begin;
        const std::size_t wanted =
            std::max(held + kLeastRead, std::min(need, std::max(held * 2, kFrameRoomAtOnce)));
        if (wanted > capacity) {
            const std::size_t size =
                std::max(wanted, std::min(capacity * 2, std::max(need, held + kLeastRead)));
            auto bigger = std::make_unique_for_overwrite<char[]>(size);
            std::memcpy(bigger.get(), data.get() + begin, held);
            data = std::move(bigger);
            capacity = size;
        } else if (capacity - end < kLeastRead || begin + wanted > capacity) {
            std::memmove(data.get(), data.get() + begin, held);
        } else {
            return;
        }
        begin = 0;
        end = held;
    }
};

WebSocketTransport::WebSocketTransport(EngineTransportSink& sink)
    : EngineTransport(sink), in_(std::make_unique<ReadBuffer>()) {}

WebSocketTransport::~WebSocketTransport() {
    release(false);
}

void WebSocketTransport::open(const QUrl& url) {
    const bool secure = url.scheme() == u"wss";
    const quint16 port = static_cast<quint16>(url.port(secure ? 443 : 80));
    QObject* ctx = context();
    QByteArray key(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(key.data()), 4);
    key = key.toBase64();
    expectedAccept_ = QCryptographicHash::hash(key + kAcceptSalt, QCryptographicHash::Sha1).toBase64();

    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    if (host.contains(':')) host = '[' + host + ']';
    if (url.port() != -1) host += ':' + QByteArray::number(port);
    QByteArray target = url.path(QUrl::FullyEncoded).toUtf8();
    if (target.isEmpty()) target = "/";
    if (url.hasQuery()) target += '?' + url.query(QUrl::FullyEncoded).toUtf8();
    upgradeRequest_ = "GET " + target + " HTTP/1.1\r\nHost: " + host +
                      "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                      "\r\nSec-WebSocket-Version: 13\r\n";
    for (const auto& [name, value] : headers()) upgradeRequest_ += name + ": " + value + "\r\n";
    upgradeRequest_ += "\r\n";

    if (secure) {
        auto* socket = new QSslSocket;
        socket_ = socket;
        QObject::connect(socket, &QSslSocket::encrypted, ctx, [this] { onSocketConnected(); });
        // Errors of the certificate end the connection (nothing ignores them).
        QObject::connect(socket, &QSslSocket::sslErrors, ctx,
                         [this] { noteError(QAbstractSocket::SslHandshakeFailedError); });
    } else {
        socket_ = new QTcpSocket;
        QObject::connect(socket_, &QAbstractSocket::connected, ctx, [this] { onSocketConnected(); });
    }
    if (!secure) {
        // Only a plain socket gathers: its bytes wait in the kernel, which tells of its end only through
        // a read. A TLS socket reads and decrypts on every readiness anyway.
        gatherTimer_ = new QTimer(ctx);
        gatherTimer_->setSingleShot(true);
        gatherTimer_->setTimerType(Qt::PreciseTimer);
        gatherTimer_->setInterval(kGatherFor);
        QObject::connect(gatherTimer_, &QTimer::timeout, ctx, [this] {
            gathering_ = false;
            readAvailable();
        });
    }
    QObject::connect(socket_, &QIODevice::readyRead, ctx, [this] { onReadable(); });
    // Errors only note what happened; the end is reported from the event loop, after the frames that
    // arrived before it, and never from inside a call into the transport.
    QObject::connect(socket_, &QAbstractSocket::errorOccurred, ctx,
                     [this](QAbstractSocket::SocketError error) {
                         noteError(error);
                         queueEnd();
                     });
    QObject::connect(socket_, &QAbstractSocket::disconnected, ctx, [this] { queueEnd(); });
    if (secure) {
        static_cast<QSslSocket*>(socket_)->connectToHostEncrypted(url.host(), port);
    } else {
        // Unbuffered: a read goes to the kernel for as much as the buffer takes, without asking first
        // how much there is.
        socket_->connectToHost(url.host(), port, QIODevice::ReadWrite | QIODevice::Unbuffered);
    }
}

void WebSocketTransport::onSocketConnected() {
    if (!socket_) return;
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket_->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    socket_->write(upgradeRequest_);
    upgradeRequest_.clear();
}

void WebSocketTransport::write(std::span<const EngineFrame> frames) {
    for (const EngineFrame& frame : frames) {
        if (frame.isBinary) {
            if (socket_ && writable()) {
                queueFrame(kBinary, std::string_view(frame.binary.constData(),
                                                     static_cast<std::size_t>(frame.binary.size())));
                flushAfterEvent();
            }
        } else {
            writeText(frame.text);
        }
    }
}

void WebSocketTransport::writeText(std::string_view wire) {
    if (!socket_ || !writable()) return;
    queueFrame(kText, wire);
    flushAfterEvent();
}

void WebSocketTransport::queueFrame(int opcode, std::string_view payload) {
    if (masksLeft_ == 0) {
        QRandomGenerator::system()->fillRange(masks_);
        masksLeft_ = static_cast<int>(std::size(masks_));
    }
    const quint32 maskWord = masks_[--masksLeft_];
    unsigned char mask[4];
    std::memcpy(mask, &maskWord, 4);
    const std::size_t size = payload.size();
    unsigned char header[14];
    std::size_t headerSize = 2;
    header[0] = static_cast<unsigned char>(0x80 | opcode);
    if (size < 126) {
        header[1] = static_cast<unsigned char>(0x80 | size);
    } else if (size <= 0xFFFF) {
        header[1] = 0x80 | 126;
        header[2] = static_cast<unsigned char>(size >> 8);
        header[3] = static_cast<unsigned char>(size);
        headerSize = 4;
    } else {
        header[1] = 0x80 | 127;
        for (int i = 0; i < 8; ++i) header[2 + i] = static_cast<unsigned char>(size >> (56 - 8 * i));
        headerSize = 10;
    }
    std::memcpy(header + headerSize, mask, 4);
    headerSize += 4;
    const qsizetype at = out_.size();
    out_.resize(at + static_cast<qsizetype>(headerSize + size));
    auto* dst = reinterpret_cast<unsigned char*>(out_.data() + at);
    std::memcpy(dst, header, headerSize);
    dst += headerSize;
    const auto* src = reinterpret_cast<const unsigned char*>(payload.data());
    for (std::size_t i = 0; i < size; ++i) dst[i] = src[i] ^ mask[i & 3];
}

// Frames are gathered and written once the current event's work is done: every frame of the event goes
// to the kernel in one write, in the same turn of the loop.
void WebSocketTransport::flushAfterEvent() {
    if (flushQueued_) return;
    flushQueued_ = true;
    auto& queued = queuedFlushes();
    queued.push_back(this);
    if (queued.size() == 1) state::detail::scheduleAfterMicrotasks(&WebSocketTransport::flushPending);
}

void WebSocketTransport::flushPending() {
    // One at a time from the live list: a transport that goes meanwhile takes itself off it.
    auto& queued = queuedFlushes();
    while (!queued.empty()) {
        WebSocketTransport* t = queued.back();
        queued.pop_back();
        t->flushQueued_ = false;
        t->writeNow();
    }
}

void WebSocketTransport::writeNow() {
    if (!socket_ || out_.isEmpty() || writeFailed_) return;
    wroteSinceRead_ = true;
    if (socket_->write(out_.constData(), out_.size()) < 0) {
        // The kernel took none of it (EPIPE, ECONNRESET): Qt has closed the descriptor and reports nothing
        // more, neither readiness nor an error signal, so the transport ends here. The frames stay for
        // takeUnsent.
        writeFailed_ = true;
        noteError(socket_->error());
        queueEnd();
        return;
    }
    socket_->flush();
    if (out_.capacity() > kKeptWriteBuffer)
        out_.clear();
    else
        out_.resize(0);
}

std::vector<EngineFrame> WebSocketTransport::takeUnsent() {
    std::vector<EngineFrame> frames;
    if (!writeFailed_) return frames;
    // The frames as queueFrame wrote them: a final frame, a masked length, the mask, the masked payload.
    const auto* p = reinterpret_cast<const unsigned char*>(out_.constData());
    const std::size_t size = static_cast<std::size_t>(out_.size());
    std::size_t pos = 0;
    while (pos + 6 <= size) {
        const int opcode = p[pos] & 0x0F;
        std::size_t length = p[pos + 1] & 0x7F;
        std::size_t header = 2;
        if (length == 126) {
            length = (std::size_t{p[pos + 2]} << 8) | p[pos + 3];
            header = 4;
        } else if (length == 127) {
            length = 0;
            for (int i = 0; i < 8; ++i) length = (length << 8) | p[pos + 2 + static_cast<std::size_t>(i)];
            header = 10;
        }
        const unsigned char* mask = p + pos + header;
        const unsigned char* payload = mask + 4;
        if (pos + header + 4 + length > size) break;
        if (opcode == kText || opcode == kBinary) {
            QByteArray data(static_cast<qsizetype>(length), Qt::Uninitialized);
            for (std::size_t i = 0; i < length; ++i)
                data[static_cast<qsizetype>(i)] = static_cast<char>(payload[i] ^ mask[i & 3]);
            frames.push_back(opcode == kText ? EngineFrame::textPacket(data.toStdString())
                                             : EngineFrame::binaryMessage(std::move(data)));
        }
        pos += header + 4 + length;
    }
    out_.clear();
    return frames;
}

void WebSocketTransport::onReadable() {
    if (!socket_) return;
    if (!in_) {
        // Delivering from the buffer (a nested event loop): the outer read goes on.
        readMissed_ = true;
        return;
    }
    if (gathering_) return;
    // A stream: the buffer ended between frames at the last read, which was a moment ago, and nothing was
    // written since. A reply awaited meanwhile waits with the stream it arrives in: reading each frame as it
    // comes would cost a wake-up and a read for every few events of the stream. The socket's readiness is
    // left alone until the gathered read (an unbuffered socket stops reporting it until then).
    if (upgraded_ && !wroteSinceRead_ && in_->end == 0 && gatherTimer_ &&
        std::chrono::steady_clock::now() - lastReadEnd_ < kStreamGap) {
        gathering_ = true;
        gatherTimer_->start();
        return;
    }
    readAvailable();
}

void WebSocketTransport::readAvailable() {
    if (!socket_ || !in_) return;
    wroteSinceRead_ = false;
    // The buffer is this call's own while the sink reads from it: the sink may destroy the transport.
    std::unique_ptr<ReadBuffer> buffer = std::move(in_);
    const auto alive = watch();
    // After a refused write the descriptor is closed: nothing more can be read.
    while (socket_ && !failed_ && !writeFailed_) {
        readMissed_ = false;
        buffer->makeRoom();
        const std::size_t room = buffer->capacity - buffer->end;
        const qint64 n = socket_->read(buffer->data.get() + buffer->end, static_cast<qint64>(room));
        if (n < 0) {
            // The peer closed the connection or it failed: no signal follows from an unbuffered socket.
            noteError(socket_->error());
            queueEnd();
            break;
        }
        if (n == 0) break;
        buffer->end += static_cast<std::size_t>(n);
        bool keepGoing = true;
        const std::size_t used =
            consume(buffer->data.get() + buffer->begin, buffer->end - buffer->begin, buffer->need, keepGoing);
        if (!alive) return;
        buffer->begin += used;
        if (buffer->begin == buffer->end) buffer->begin = buffer->end = 0;
        if (!keepGoing) break;
        // A read that did not fill the room took all the kernel held.
        if (static_cast<std::size_t>(n) < room && !readMissed_) break;
    }
    if (buffer->capacity > kKeptReadBuffer && buffer->end == 0) buffer = std::make_unique<ReadBuffer>();
    in_ = std::move(buffer);
    lastReadEnd_ = std::chrono::steady_clock::now();
}

std::size_t WebSocketTransport::consume(const char* data, std::size_t size, std::size_t& need,
                                        bool& keepGoing) {
    std::size_t pos = 0;
    need = 0;
    if (!upgraded_) {
        const std::string_view held(data, size);
        const std::size_t end = held.find("\r\n\r\n");
        if (end == std::string_view::npos) {
            if (size > kMaxUpgradeReply) {
                failed_ = true;
                queueEnd();
                keepGoing = false;
            }
            return 0;
        }
        pos = end + 4;
        if (!takeUpgradeReply(held.substr(0, end + 2))) {
            keepGoing = false;
            return pos;
        }
    }
    while (size - pos >= 2) {
        const auto* p = reinterpret_cast<const unsigned char*>(data + pos);
        const std::size_t avail = size - pos;
        const bool fin = (p[0] & 0x80) != 0;
        const int opcode = p[0] & 0x0F;
        if ((p[0] & 0x70) != 0 || (p[1] & 0x80) != 0) {
            // No extension was agreed, and a server never masks.
            fail(kCloseProtocol);
            keepGoing = false;
            return size;
        }
        std::size_t header = 2;
        std::uint64_t length = p[1] & 0x7F;
        if (length == 126) {
            if (avail < 4) break;
            length = (std::uint64_t{p[2]} << 8) | p[3];
            header = 4;
        } else if (length == 127) {
            if (avail < 10) break;
            length = 0;
            for (int i = 0; i < 8; ++i) length = (length << 8) | p[2 + i];
            header = 10;
            if ((length >> 63) != 0) {
                fail(kCloseProtocol);
                keepGoing = false;
                return size;
            }
        }
        if ((opcode & 0x8) != 0 && (!fin || length > 125)) {
            // Refused at the header, before its payload is waited for.
            fail(kCloseProtocol);
            keepGoing = false;
            return size;
        }
        if (length > kMaxMessage) {
            fail(kCloseTooBig);
            keepGoing = false;
            return size;
        }
        if (avail - header < length) {
            need = header + static_cast<std::size_t>(length);
            break;
        }
        const std::string_view payload(data + pos + header, static_cast<std::size_t>(length));
        pos += header + static_cast<std::size_t>(length);
        if (!takeFrame(opcode, fin, payload)) {
            keepGoing = false;
            return pos;
        }
    }
    return pos;
}

bool WebSocketTransport::takeUpgradeReply(std::string_view reply) {
    // The status line, then "Name: value" lines, each ending in CRLF.
    bool accepted = false, upgrade = false, connection = false, refused = false;
    std::size_t lineEnd = reply.find("\r\n");
    const std::string_view status = reply.substr(0, lineEnd);
    const bool switching = status.size() >= 12 && status.substr(0, 7) == "HTTP/1." &&
                           status.substr(8, 4) == " 101" && (status.size() == 12 || status[12] == ' ');
    while (lineEnd != std::string_view::npos && lineEnd + 2 < reply.size()) {
        const std::size_t start = lineEnd + 2;
        lineEnd = reply.find("\r\n", start);
        const std::string_view line = reply.substr(start, lineEnd - start);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = trimmed(line.substr(0, colon));
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (equalsIgnoringCase(name, "Sec-WebSocket-Accept")) {
            accepted = value == std::string_view(expectedAccept_.constData(), expectedAccept_.size());
        } else if (equalsIgnoringCase(name, "Upgrade")) {
            upgrade = equalsIgnoringCase(value, "websocket");
        } else if (equalsIgnoringCase(name, "Connection")) {
            connection = listHolds(value, "upgrade");
        } else if (equalsIgnoringCase(name, "Sec-WebSocket-Extensions") ||
                   equalsIgnoringCase(name, "Sec-WebSocket-Protocol")) {
            // Neither was offered.
            refused = refused || !value.empty();
        }
    }
    expectedAccept_.clear();
    if (!switching || !accepted || !upgrade || !connection || refused) {
        failed_ = true;
        queueEnd();
        return false;
    }
    upgraded_ = true;
    connected_ = true;
    const auto alive = watch();
    sink().transportOpened(*this);
    return alive && socket_ && !failed_;
}

bool WebSocketTransport::takeFrame(int opcode, bool fin, std::string_view payload) {
    // Control frames are checked at their header (see consume).
    switch (opcode) {
        case kText:
        case kBinary:
            if (fragmentsOpcode_ != 0) break;
            if (!fin) {
                fragmentsOpcode_ = opcode;
                fragments_.assign(payload);
                return true;
            }
            if (opcode == kText) return deliverText(payload);
            {
                const auto alive = watch();
                sink().transportBinary(*this,
                                       QByteArray(payload.data(), static_cast<qsizetype>(payload.size())));
                return alive && socket_ && !failed_;
            }
        case kContinuation: {
            if (fragmentsOpcode_ == 0) break;
            if (fragments_.size() + payload.size() > kMaxMessage) {
                fail(kCloseTooBig);
                return false;
            }
            fragments_.append(payload);
            if (!fin) return true;
            const int first = std::exchange(fragmentsOpcode_, 0);
            std::string message = std::exchange(fragments_, std::string());
            if (first == kText) return deliverText(message);
            const auto alive = watch();
            sink().transportBinary(*this, QByteArray(message.data(), static_cast<qsizetype>(message.size())));
            return alive && socket_ && !failed_;
        }
        case kPing:
            queueFrame(kPong, payload);
            flushAfterEvent();
            return true;
        case kPong:
            return true;
        case kClose: {
            if (payload.size() == 1) break;
            // Answered with the peer's code; the peer then closes the connection.
            if (payload.size() >= 2) {
                const auto* p = reinterpret_cast<const unsigned char*>(payload.data());
                if (!isSendableCloseCode(static_cast<quint16>((p[0] << 8) | p[1]))) break;
                if (!isValidUtf8(payload.substr(2))) {
                    fail(kCloseBadData);
                    return false;
                }
                queueFrame(kClose, payload.substr(0, 2));
            } else {
                queueFrame(kClose, {});
            }
            closeSent_ = true;
            writeNow();
            queueEnd();
            return false;
        }
        default:
            break;
    }
    fail(kCloseProtocol);
    return false;
}

bool WebSocketTransport::deliverText(std::string_view text) {
    if (!isValidUtf8(text)) {
        fail(kCloseBadData);
        return false;
    }
    const auto alive = watch();
    sink().transportText(*this, text);
    return alive && socket_ && !failed_;
}

void WebSocketTransport::fail(quint16 code) {
    if (failed_ || !socket_) return;
    failed_ = true;
    const char payload[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    queueFrame(kClose, std::string_view(payload, 2));
    closeSent_ = true;
    writeNow();
    queueEnd();
}

void WebSocketTransport::noteError(QAbstractSocket::SocketError error) {
    if (hasError_) return;
    hasError_ = true;
    error_ = error;
}

void WebSocketTransport::queueEnd() {
    if (endQueued_ || !socket_) return;
    endQueued_ = true;
    QMetaObject::invokeMethod(
        context(), [this] { onEnded(); }, Qt::QueuedConnection);
}

void WebSocketTransport::closeGracefully(std::span<const EngineFrame> pending) {
    write(pending);
    release(true);
}

void WebSocketTransport::release(bool graceful) {
    // The gathering timer goes with the context.
    gatherTimer_ = nullptr;
    gathering_ = false;
    dropContext();
    if (flushQueued_) {
        flushQueued_ = false;
        std::erase(queuedFlushes(), this);
    }
    if (!socket_) return;
    QAbstractSocket* socket = socket_;
    socket_ = nullptr;
    const bool open = connected_ && !failed_ && !closeSent_;
    connected_ = false;
    if (graceful && open && socket->state() == QAbstractSocket::ConnectedState) {
        // What is left and the close go now; the socket reads (and drops) until the peer closes, and is
        // freed then or after the grace.
        const char payload[2] = {static_cast<char>(kCloseNormal >> 8),
                                 static_cast<char>(kCloseNormal & 0xFF)};
        queueFrame(kClose, std::string_view(payload, 2));
        socket->write(out_.constData(), out_.size());
        socket->flush();
        out_.clear();
        QObject::connect(socket, &QIODevice::readyRead, socket, [socket] {
            char drop[4096];
            while (true) {
                const qint64 n = socket->read(drop, sizeof drop);
                if (n < 0) {
                    socket->deleteLater();
                    return;
                }
                if (n == 0) return;
            }
        });
        QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, &QObject::deleteLater);
        QTimer::singleShot(kCloseGrace, socket, &QObject::deleteLater);
    } else {
        socket->abort();
        socket->deleteLater();
    }
}

void WebSocketTransport::onEnded() {
    if (ended_) return;
    if (gathering_) {
        // The frames that waited for a gathered read go before the end.
        gathering_ = false;
        gatherTimer_->stop();
        const auto alive = watch();
        readAvailable();
        if (!alive || ended_) return;
    }
    ended_ = true;
    // A peer that drops the connection without a close frame counts as a close, as with browsers.
    const bool error =
        !connected_ || failed_ || (hasError_ && error_ != QAbstractSocket::RemoteHostClosedError);
    connected_ = false;
    release(false);
    sink().transportEnded(*this, error ? TransportEnd::error : TransportEnd::closed);
}

}  // namespace talemo::net::socketio
