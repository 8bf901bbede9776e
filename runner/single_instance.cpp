#include "single_instance.h"

#include <unistd.h>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <stdexcept>

namespace talemo::runner {
namespace {

// A hand-over is a short command line; anything longer is refused unread.
constexpr quint32 kMaxFrame = 64 * 1024;
const char kReceipt = '\x01';

}  // namespace

SingleInstance::SingleInstance(QString name, QString folder)
    : SingleInstance(InstanceLock(std::move(name), std::move(folder))) {}

SingleInstance::SingleInstance(InstanceLock lock) : lock_(std::move(lock)), listenFd_(lock_.takeListener()) {}

SingleInstance::~SingleInstance() {
    if (server_) {
        server_->close();
    } else if (listenFd_ >= 0) {
        ::close(listenFd_);
    }
}

bool SingleInstance::forward(const QStringList& arguments, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    const QByteArray frame = encodeHandOver(arguments);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
            // The running instance has taken the lock but is not listening yet.
            QThread::msleep(50);
            continue;
        }
        socket.write(frame);
        while (socket.bytesToWrite() > 0 && !deadline.hasExpired()) {
            socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
        }
        while (!deadline.hasExpired() && socket.bytesAvailable() == 0) {
            if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) break;
        }
        char receipt = 0;
        return socket.read(&receipt, 1) == 1 && receipt == kReceipt;
    }
    return false;
}

void SingleInstance::startServing() {
    if (!lock_.isFirst() || server_ || listenFd_ < 0) return;
    server_ = new QLocalServer(this);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptPending);
    if (!server_->listen(listenFd_)) {
        delete server_;
        server_ = nullptr;
        return;
    }
    acceptPending();
}

void SingleInstance::setReceiver(std::function<void(const QStringList&)> receiver) {
    receiver_ = std::move(receiver);
    if (!receiver_) return;
    auto queued = std::move(queued_);
    queued_.clear();
    for (const QStringList& arguments : queued) receiver_(arguments);
}

void SingleInstance::acceptPending() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            std::optional<QStringList> arguments;
            try {
                arguments = decodeHandOver(*buffer);
            } catch (const std::runtime_error&) {
                socket->abort();
                return;
            }
            if (!arguments) return;
            socket->write(&kReceipt, 1);
            socket->disconnectFromServer();
            deliver(*arguments);
        });
    }
}

void SingleInstance::deliver(const QStringList& arguments) {
    if (receiver_) {
        receiver_(arguments);
    } else {
        queued_.push_back(arguments);
    }
}

QByteArray encodeHandOver(const QStringList& arguments) {
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_4);
        out << arguments;
    }
    QByteArray frame;
    QDataStream head(&frame, QIODevice::WriteOnly);
    head << static_cast<quint32>(payload.size());
    return frame + payload;
}

std::optional<QStringList> decodeHandOver(QByteArray& buffer) {
    if (buffer.size() < 4) return std::nullopt;
    quint32 length = 0;
    {
        QDataStream head(buffer.left(4));
        head >> length;
    }
    if (length > kMaxFrame) throw std::runtime_error("single instance: hand-over too long");
    if (static_cast<quint32>(buffer.size()) < 4 + length) return std::nullopt;
    QStringList arguments;
    QDataStream in(buffer.mid(4, length));
    in.setVersion(QDataStream::Qt_6_4);
    in >> arguments;
    if (in.status() != QDataStream::Ok) throw std::runtime_error("single instance: unreadable hand-over");
    buffer.remove(0, 4 + length);
    return arguments;
}

}  // namespace talemo::runner
