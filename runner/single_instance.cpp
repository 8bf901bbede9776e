#include "single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <stdexcept>

namespace talemo::runner {
namespace {

// A hand-over is a short command line; anything longer is refused unread.
constexpr quint32 kMaxFrame = 64 * 1024;
const char kReceipt = '\x01';

// The folder exists, is a real folder of this user and nobody else may enter it.
bool privateFolder(const QByteArray& path) {
    ::mkdir(path.constData(), 0700);
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

// A listening socket bound to `path` (which is replaced: the caller holds the lock of its name).
int listenAt(const QByteArray& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= static_cast<qsizetype>(sizeof(address.sun_path))) return -1;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    ::unlink(path.constData());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

QString SingleInstance::instanceName(const std::optional<QString>& profile) {
    QString name = QStringLiteral("talemo-single-instance");
    if (profile && !profile->isEmpty()) name += QLatin1Char('-') + *profile;
    return name;
}

std::optional<QString> SingleInstance::defaultFolder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && privateFolder(runtime)) return QString::fromLocal8Bit(runtime);
    const QByteArray temporary =
        QFile::encodeName(QDir::tempPath()) + "/talemo-" + QByteArray::number(::getuid());
    if (privateFolder(temporary)) return QString::fromLocal8Bit(temporary);
    // The temporary folder's name is taken by somebody else (or is not private): the user's own cache.
    QByteArray cache = qgetenv("XDG_CACHE_HOME");
    if (cache.isEmpty() || !cache.startsWith('/')) {
        const QByteArray home = qgetenv("HOME");
        if (home.isEmpty() || !home.startsWith('/')) return std::nullopt;
        cache = home + "/.cache";
    }
    ::mkdir(cache.constData(), 0700);
    const QByteArray talemo = cache + "/talemo";
    ::mkdir(talemo.constData(), 0700);
    const QByteArray own = talemo + "/run";
    if (privateFolder(own)) return QString::fromLocal8Bit(own);
    return std::nullopt;
}

SingleInstance::SingleInstance(QString name, QString folder)
    : name_(std::move(name)), folder_(std::move(folder)) {
    const QByteArray lockPath =
        QFile::encodeName(folder_ + QLatin1Char('/') + name_ + QStringLiteral(".lock"));
    lockFd_ = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0) {
        // Without a lock file there is no way to tell; this start runs on its own.
        first_ = true;
        return;
    }
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(lockFd_);
        lockFd_ = -1;
        return;
    }
    first_ = true;
    listenFd_ = listenAt(QFile::encodeName(socketPath()));
}

SingleInstance::~SingleInstance() {
    if (server_) {
        server_->close();
    } else if (listenFd_ >= 0) {
        ::close(listenFd_);
    }
    if (lockFd_ >= 0) ::close(lockFd_);
}

QString SingleInstance::socketPath() const {
    return folder_ + QLatin1Char('/') + name_;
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
    if (!first_ || server_ || listenFd_ < 0) return;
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
