#pragma once

// Tokens and helpers for the media-server client tests.

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QString>
#include <QTimer>
#include <chrono>

#include "dev_server.h"

namespace talemo::test {

// A media token as the development backend issues it (HS256 with the development secret).
inline QString mediaToken(const QString& identity, const QString& room, bool canPublish = true) {
    const auto b64 = [](const QByteArray& b) {
        return b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QByteArray head = b64(R"({"alg":"HS256","typ":"JWT"})");
    QJsonObject video{{"room", room}, {"roomJoin", true}, {"canPublish", canPublish}, {"canSubscribe", true}};
    QJsonObject claims{{"iss", "talemo-dev"}, {"sub", identity},  {"name", identity},
                       {"nbf", now - 5},      {"exp", now + 600}, {"video", video}};
    const QByteArray body = b64(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    const QByteArray sig = b64(QMessageAuthenticationCode::hash(head + "." + body, "talemo-dev-media-secret",
                                                                QCryptographicHash::Sha256));
    return QString::fromLatin1(head + "." + body + "." + sig);
}

// Runs the event loop for `duration`, sleeping while nothing happens. `spinFor` polls (processEvents with
// a time limit never waits for events), which costs a core: a measurement of the client's CPU waits here.
inline void idleFor(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

inline QString mediaUrl(const DevServer& server) {
    return server.websocketUrl() + QStringLiteral("/media");
}

// The participant of `identity` in the server's room `room`, or null.
inline nlohmann::ordered_json serverParticipant(DevServer& server, const QString& room,
                                                const QString& identity) {
    const auto rooms = server.query(QStringLiteral("/media/rooms"));
    for (const auto& r : rooms.at("rooms")) {
        if (r.at("name").get<std::string>() != room.toStdString()) continue;
        for (const auto& p : r.at("participants")) {
            if (p.at("identity").get<std::string>() == identity.toStdString()) return p;
        }
    }
    return nullptr;
}

}  // namespace talemo::test
