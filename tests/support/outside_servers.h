#pragma once

// The outside world of the fetch guard's tests, on loopback only: an https server on 127.0.0.1 that stands
// for public hosts (its certificate names "media.example.test" and "rebind.example.test"; the test trusts
// it), and a second loopback address, 127.0.0.2, that holds the "private" target and logs every connection
// that reaches it. Names are answered by the fetch service's resolver seam: "media.example.test" is the
// https server, "private.example.test" is 127.0.0.2, "rebind.example.test" is the https server at its first
// answer and 127.0.0.2 after, "mixed.example.test" answers the https server and 10.0.0.9. Private-range
// addresses appear only as answers of the seam, refused before any connection.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QMap>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "core/media/fetch/outside_fetch.h"

namespace talemo::test {

class OutsideServers {
public:
    // What a path answers: a whole response, or (endless) a head followed by bytes that never end.
    struct Answer {
        QByteArray response;
        bool endless = false;
    };

    ~OutsideServers() {
        if (trusted_) QSslConfiguration::setDefaultConfiguration(savedSsl_);
    }

    // Makes the certificate, starts both servers and trusts the certificate; false (with a reason in
    // `failure`) when the machine cannot.
    bool start() {
        if (!QSslSocket::supportsSsl()) return fail("no TLS");
        const QString key = dir_.filePath("key.pem"), cert = dir_.filePath("cert.pem");
        QProcess openssl;
        openssl.start("openssl",
                      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                       "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=media.example.test",
                       "-addext", "subjectAltName=DNS:media.example.test,DNS:rebind.example.test"});
        if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0) return fail("openssl failed");
        QFile keyFile(key), certFile(cert);
        if (!keyFile.open(QIODevice::ReadOnly) || !certFile.open(QIODevice::ReadOnly)) return fail("no pem");
        const QSslCertificate certificate(certFile.readAll(), QSsl::Pem);
        const QSslKey privateKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
        if (certificate.isNull() || privateKey.isNull()) return fail("unreadable pem");
        QSslConfiguration serverSsl = QSslConfiguration::defaultConfiguration();
        serverSsl.setLocalCertificate(certificate);
        serverSsl.setPrivateKey(privateKey);
        serverSsl.setPeerVerifyMode(QSslSocket::VerifyNone);
        https_.setSslConfiguration(serverSsl);
        QObject::connect(&https_, &QSslServer::pendingConnectionAvailable, &https_, [this] {
            while (QTcpSocket* socket = https_.nextPendingConnection()) serve(socket);
        });
        if (!https_.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0)) return fail("https listen");
        QObject::connect(&privateTarget_, &QTcpServer::newConnection, &privateTarget_, [this] {
            while (QTcpSocket* socket = privateTarget_.nextPendingConnection()) {
                reachedPrivate << QStringLiteral("connection");
                socket->deleteLater();
            }
        });
        if (!privateTarget_.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0))
            return fail("127.0.0.2 listen");
        savedSsl_ = QSslConfiguration::defaultConfiguration();
        QSslConfiguration client = savedSsl_;
        client.addCaCertificate(certificate);
        QSslConfiguration::setDefaultConfiguration(client);
        trusted_ = true;
        return true;
    }

    // The resolver seam and the address rule: the https server's 127.0.0.1 stands for a public address.
    media::OutsideFetchRules rules() {
        return {[this](QString host) -> QCoro::Task<QList<QHostAddress>> {
                    resolved << host;
                    const QHostAddress https(QStringLiteral("127.0.0.1")),
                        privat(QStringLiteral("127.0.0.2"));
                    if (host == u"media.example.test") co_return QList<QHostAddress>{https};
                    if (host == u"private.example.test") co_return QList<QHostAddress>{privat};
                    if (host == u"mixed.example.test")
                        co_return QList<QHostAddress>{https, QHostAddress(QStringLiteral("10.0.0.9"))};
                    if (host == u"rebind.example.test")
                        co_return QList<QHostAddress>{rebindAnswers_++ == 0 ? https : privat};
                    co_return QList<QHostAddress>{};
                },
                [](const QHostAddress& address) {
                    return address == QHostAddress(QStringLiteral("127.0.0.1")) ||
                           media::isPublicAddress(address);
                }};
    }

    QString url(const QString& host, const QString& path) const {
        return QStringLiteral("https://%1:%2%3").arg(host).arg(https_.serverPort()).arg(path);
    }
    QString privateUrl(const QString& path) const {
        return QStringLiteral("https://127.0.0.2:%1%2").arg(privateTarget_.serverPort()).arg(path);
    }
    quint16 httpsPort() const { return https_.serverPort(); }

    // Answers of the https server by path.
    void answer(const QString& path, Answer a) { answers_[path] = std::move(a); }
    void answerBody(const QString& path, const QByteArray& type, const QByteArray& body) {
        answer(path, {"HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body});
    }
    void redirect(const QString& path, const QString& location) {
        answer(path, {"HTTP/1.1 302 Found\r\nLocation: " + location.toUtf8() +
                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"});
    }
    void endless(const QString& path, const QByteArray& type) {
        answer(path, {"HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nConnection: close\r\n\r\n", true});
    }
    void resetRebinding() { rebindAnswers_ = 0; }

    QStringList hostHeaders;     // the Host header of every request the https server read
    QStringList rangeHeaders;    // the Range header of every request that carried one
    QStringList reachedPrivate;  // every connection that reached 127.0.0.2
    QStringList resolved;        // every name the seam was asked
    QString failure;

private:
    bool fail(const char* why) {
        failure = QString::fromLatin1(why);
        return false;
    }

    void serve(QTcpSocket* socket) {
        auto head = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
            head->append(socket->readAll());
            const qsizetype end = head->indexOf("\r\n\r\n");
            if (end < 0) return;
            const QList<QByteArray> lines = head->left(end).split('\n');
            const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
            for (const QByteArray& line : lines) {
                if (line.toLower().startsWith("host:"))
                    hostHeaders << QString::fromLatin1(line.mid(5).trimmed());
                if (line.toLower().startsWith("range:"))
                    rangeHeaders << QString::fromLatin1(line.mid(6).trimmed());
            }
            const QString path = QString::fromLatin1(request.value(1));
            head->clear();
            const auto found = answers_.constFind(path);
            if (found == answers_.cend()) {
                socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
                return;
            }
            socket->write(found->response);
            if (!found->endless) {
                socket->disconnectFromHost();
                return;
            }
            auto* drip = new QTimer(socket);
            QObject::connect(drip, &QTimer::timeout, socket, [socket] {
                if (socket->bytesToWrite() < (1 << 20)) socket->write(QByteArray(64 * 1024, 'x'));
            });
            drip->start(1);
        });
    }

    QTemporaryDir dir_;
    QSslServer https_;
    QTcpServer privateTarget_;
    QMap<QString, Answer> answers_;
    int rebindAnswers_ = 0;
    QSslConfiguration savedSsl_;
    bool trusted_ = false;
};

}  // namespace talemo::test
