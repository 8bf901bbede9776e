#pragma once

// The loopback server that plays sealed videos: each video is a session under an unguessable token
// ("http://127.0.0.1:<port>/<token>/video<ext>"), answered with byte ranges that the session's range
// function decrypts one 64 KiB chunk at a time, so no plaintext video is ever written to disk. Binds
// 127.0.0.1 only, answers GET and HEAD of its own Host, reads at most 8 KiB of head, drops a connection idle
// for 30 s, and stops with its last session.

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QTcpServer;
class QUrl;
class QTcpSocket;

namespace talemo::safes {

// (start, end) of a "range" header over `size` bytes (size at least 1): the whole file for another unit
// or several ranges; nothing for a range the file cannot satisfy.
std::optional<std::pair<qint64, qint64>> parseSafeByteRange(const QString& value, qint64 size);
// The lower-case extension of a name with its dot ("" when none, or longer than five characters).
QString safeExtensionOf(const QString& name);

// Whether `address` names an open session of a server of this process: the one loopback address a media
// player may open by itself (the bytes it serves were fetched through the fetch service and decrypted here).
bool isSafeVideoAddress(const QString& address);

class SafeVideoServer : public QObject {
public:
    // The plaintext of [start, end), nothing when it does not open.
    using RangeFn = std::function<QCoro::Task<std::optional<QByteArray>>(qint64 start, qint64 end)>;

    SafeVideoServer();
    ~SafeVideoServer() override;

    // The address of a new session; nothing when the server cannot listen. `close` runs once when the
    // session closes.
    std::optional<QString> add(const QString& name, qint64 size, const QString& type, RangeFn range,
                               std::function<void()> close);
    // Closes the session of that address; the server stops when it was the last.
    void closeUrl(const QString& url);
    void closeAll();
    bool listening() const;
    // Whether `url` is an open session of this server.
    bool serves(const QUrl& url) const;
    int sessions() const { return static_cast<int>(sessions_.size()); }

private:
    struct Session {
        QString type;
        qint64 size = 0;
        RangeFn range;
        std::function<void()> close;
        bool closed = false;
    };
    void accept();
    QCoro::Task<> serve(QPointer<QTcpSocket> socket);
    std::shared_ptr<Session> sessionOf(const QByteArray& token) const;
    void closeToken(const QString& token);

    QTcpServer* server_ = nullptr;
    QHash<QString, std::shared_ptr<Session>> sessions_;
};

}  // namespace talemo::safes
