#include "features/safes/safe_video_server.h"

#include <sodium.h>
#include <QCoroAbstractSocket>
#include <QCoroIODevice>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <vector>

#include "core/logging/app_logger.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/safes/safe_crypto.h"
#include "features/safes/sealed_file.h"

namespace talemo::safes {

namespace {

constexpr qsizetype kHeadLimit = 8192;
constexpr std::chrono::milliseconds kIdle{30000};
constexpr qint64 kBacklog = 256 * 1024;  // written but unsent bytes before the next slice waits

std::optional<qint64> number(const QString& text) {
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok || v < 0) return std::nullopt;
    return v;
}

void answer(QTcpSocket* socket, int status, const char* reason,
            const QList<QPair<QByteArray, QByteArray>>& headers) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
    head += "connection: close\r\n\r\n";
    socket->write(head);
}

}  // namespace

std::optional<std::pair<qint64, qint64>> parseSafeByteRange(const QString& value, qint64 size) {
    static const QRegularExpression pattern(QStringLiteral("^bytes=(\\d*)-(\\d*)$"));
    const auto m = pattern.match(value.trimmed());
    if (!m.hasMatch()) return std::pair<qint64, qint64>{0, size - 1};
    const QString first = m.captured(1);
    const QString second = m.captured(2);
    if (!first.isEmpty()) {
        const auto start = number(first);
        if (!start || *start >= size) return std::nullopt;
        qint64 end = size - 1;
        if (!second.isEmpty()) {
            const auto last = number(second);
            if (!last) return std::nullopt;
            end = *last;
        }
        if (end < *start) return std::nullopt;
        return std::pair<qint64, qint64>{*start, std::min(end, size - 1)};
    }
    const auto n = number(second);
    if (second.isEmpty() || !n || *n == 0) return std::nullopt;
    return std::pair<qint64, qint64>{std::max<qint64>(size - *n, 0), size - 1};
}

QString safeExtensionOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0) return {};
    const QString ext = name.mid(dot).toLower();
    static const QRegularExpression pattern(QStringLiteral("^\\.[a-z0-9]+$"));
    if (ext.size() > 6 || !pattern.match(ext).hasMatch()) return {};
    return ext;
}

namespace {

// The servers of this process (window's thread only).
std::vector<const SafeVideoServer*>& liveServers() {
    static std::vector<const SafeVideoServer*> servers;
    return servers;
}

}  // namespace

SafeVideoServer::SafeVideoServer() {
    liveServers().push_back(this);
}

SafeVideoServer::~SafeVideoServer() {
    std::erase(liveServers(), this);
    closeAll();
}

bool SafeVideoServer::serves(const QUrl& url) const {
    if (!listening() || url.scheme() != QLatin1String("http") || url.host() != QLatin1String("127.0.0.1") ||
        url.port() != int(server_->serverPort()) || url.hasQuery() || url.hasFragment() ||
        !url.userInfo().isEmpty())
        return false;
    const QList<QByteArray> segments = url.path(QUrl::FullyEncoded).toLatin1().split('/');
    if (segments.size() != 3 || !segments.at(0).isEmpty()) return false;
    const auto session = sessionOf(segments.at(1));
    return session && !session->closed;
}

bool isSafeVideoAddress(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid()) return false;
    for (const SafeVideoServer* server : liveServers())
        if (server->serves(url)) return true;
    return false;
}

bool SafeVideoServer::listening() const {
    return server_ && server_->isListening();
}

std::optional<QString> SafeVideoServer::add(const QString& name, qint64 size, const QString& type,
                                            RangeFn range, std::function<void()> close) {
    if (!server_) {
        server_ = new QTcpServer(this);
        if (!server_->listen(QHostAddress::LocalHost, 0)) {
            logging::AppLogger::root().warning(QStringLiteral("safe.video.server.failed: ") +
                                               server_->errorString());
            delete server_;
            server_ = nullptr;
            return std::nullopt;
        }
        connect(server_, &QTcpServer::newConnection, this, [this] { accept(); });
        logging::AppLogger::root().info(QStringLiteral("safe.video.server port=") +
                                        QString::number(server_->serverPort()));
    }
    const QString token = QString::fromLatin1(SodiumSafeSealer().random(16).toHex());
    auto session = std::make_shared<Session>();
    session->type = type;
    session->size = size;
    session->range = std::move(range);
    session->close = std::move(close);
    sessions_.insert(token, session);
    return QStringLiteral("http://127.0.0.1:") + QString::number(server_->serverPort()) + QLatin1Char('/') +
           token + QStringLiteral("/video") + safeExtensionOf(name);
}

void SafeVideoServer::closeUrl(const QString& url) {
    const QStringList parts = url.split(u'/');
    if (parts.size() >= 4) closeToken(parts.at(3));
}

void SafeVideoServer::closeToken(const QString& token) {
    const auto session = sessions_.take(token);
    if (!session) return;
    session->closed = true;
    if (auto close = std::exchange(session->close, {})) close();
    if (sessions_.isEmpty() && server_) {
        server_->close();
        server_->deleteLater();
        server_ = nullptr;
    }
}

void SafeVideoServer::closeAll() {
    const QStringList tokens = sessions_.keys();
    for (const QString& token : tokens) closeToken(token);
}

std::shared_ptr<SafeVideoServer::Session> SafeVideoServer::sessionOf(const QByteArray& token) const {
    // Every token is compared in full and in constant time.
    std::shared_ptr<Session> found;
    for (auto it = sessions_.cbegin(); it != sessions_.cend(); ++it) {
        const QByteArray known = it.key().toLatin1();
        if (known.size() == token.size() &&
            sodium_memcmp(known.constData(), token.constData(), static_cast<size_t>(known.size())) == 0)
            found = it.value();
    }
    return found;
}

void SafeVideoServer::accept() {
    while (server_ && server_->hasPendingConnections()) {
        QTcpSocket* socket = server_->nextPendingConnection();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        state::spawnFor(this)(serve(QPointer<QTcpSocket>(socket)), QStringLiteral("safe video serve"));
    }
}

QCoro::Task<> SafeVideoServer::serve(QPointer<QTcpSocket> socket) {
    QPointer<SafeVideoServer> self(this);
    QByteArray head;
    while (socket && !head.contains("\r\n\r\n")) {
        if (head.size() > kHeadLimit) {
            socket->abort();
            co_return;
        }
        if (!socket->bytesAvailable()) {
            auto waiting = qCoro(socket.data()).waitForReadyRead(kIdle);
            const bool ready = co_await std::move(waiting);
            if (!socket) co_return;
            if (!ready) {
                socket->abort();
                co_return;
            }
        }
        head += socket->read(kHeadLimit + 1 - head.size());
    }
    if (!socket || !self || !self->server_) co_return;
    const QList<QByteArray> lines = head.left(head.indexOf("\r\n\r\n")).split('\n');
    const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
    QByteArray host;
    QString range;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "host") host = value;
        if (name == "range") range = QString::fromLatin1(value);
    }
    const QByteArray method = request.value(0);
    const QByteArray path = request.value(1);
    const QByteArray ownHost = "127.0.0.1:" + QByteArray::number(self->server_->serverPort());
    const QList<QByteArray> segments = path.split('/');
    const auto session = segments.size() > 1 ? self->sessionOf(segments.at(1)) : nullptr;
    if (!session || session->closed || host != ownHost || (method != "GET" && method != "HEAD")) {
        answer(socket, 404, "Not Found", {{"content-length", "0"}});
        socket->disconnectFromHost();
        co_return;
    }
    const qint64 size = session->size;
    QList<QPair<QByteArray, QByteArray>> headers = {{"accept-ranges", "bytes"},
                                                    {"cache-control", "no-store"},
                                                    {"content-type", session->type.toLatin1()}};
    qint64 start = 0;
    qint64 end = size - 1;
    int status = 200;
    if (!range.isEmpty() && size >= 1) {
        const auto wanted = parseSafeByteRange(range, size);
        if (!wanted) {
            headers.append(qMakePair(QByteArray("content-range"), "bytes */" + QByteArray::number(size)));
            headers.append(qMakePair(QByteArray("content-length"), QByteArray("0")));
            answer(socket, 416, "Range Not Satisfiable", headers);
            socket->disconnectFromHost();
            co_return;
        }
        std::tie(start, end) = *wanted;
        status = 206;
        headers.append(qMakePair(QByteArray("content-range"), "bytes " + QByteArray::number(start) + '-' +
                                                                  QByteArray::number(end) + '/' +
                                                                  QByteArray::number(size)));
    }
    headers.append(
        qMakePair(QByteArray("content-length"), QByteArray::number(size == 0 ? 0 : end - start + 1)));
    if (method == "HEAD" || size == 0) {
        answer(socket, status, status == 206 ? "Partial Content" : "OK", headers);
        socket->disconnectFromHost();
        co_return;
    }
    // Nothing is sent before the first slice is read: a file that cannot be read is told plainly, rather
    // than by a reset that an HTTP client may take for a closed keep-alive and send again, or read as an
    // empty answer.
    bool answered = false;
    try {
        qint64 pos = start;
        while (pos <= end && !session->closed) {
            const qint64 sliceEnd = std::min(end + 1, (pos / kSafeChunkPlain + 1) * kSafeChunkPlain);
            auto reading = session->range(pos, sliceEnd);
            const std::optional<QByteArray> bytes = co_await std::move(reading);
            if (!socket) co_return;
            if (!bytes) throw std::runtime_error("a chunk did not open");
            if (!answered) {
                answer(socket, status, status == 206 ? "Partial Content" : "OK", headers);
                answered = true;
            }
            if (!bytes->isEmpty()) socket->write(*bytes);
            // Paced by what the player takes: the next slice waits while much is still unsent.
            while (socket && socket->bytesToWrite() > kBacklog) {
                auto flushing = qCoro(socket.data()).waitForBytesWritten(kIdle);
                const auto written = co_await std::move(flushing);
                if (!written) throw std::runtime_error("the player stopped reading");
            }
            if (!socket) co_return;
            pos = sliceEnd;
        }
        socket->disconnectFromHost();
    } catch (const std::exception& e) {
        logging::AppLogger::root().fine(QStringLiteral("safe.video.serve.ended: ") +
                                        QString::fromUtf8(e.what()));
        if (socket && !answered) {
            answer(socket, 502, "Bad Gateway", {{"content-length", "0"}});
            socket->disconnectFromHost();
        } else if (socket) {
            socket->abort();
        }
    }
}

}  // namespace talemo::safes
