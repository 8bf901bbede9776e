#include "core/net/gateway/gateway_handshake.h"

#include <sodium.h>
#include <QByteArray>
#include <nlohmann/json.hpp>

#include <stdexcept>

namespace talemo::net {

const QStringList& clientFeatures() {
    static const QStringList features{
        QStringLiteral("selfChats"),
        QStringLiteral("safes"),
        QStringLiteral("voiceMove"),
        QStringLiteral("auditAll"),
        QStringLiteral("auditExpressions"),
        QStringLiteral("auditReactions"),
        QStringLiteral("tempRooms"),
        QStringLiteral("emojiPacks"),
        QStringLiteral("callRooms"),
        QStringLiteral("control"),
        QStringLiteral("controlConnections"),
        QStringLiteral("controlSourceRcon"),
        QStringLiteral("controlHold"),
        QStringLiteral("controlCards"),
        QStringLiteral("controlBigLines"),
        QStringLiteral("controlAgent"),
        QStringLiteral("controlTerminal"),
        QStringLiteral("controlRights"),
        QStringLiteral("controlScenarioRights"),
    };
    return features;
}

QString newClientInstanceId() {
    if (sodium_init() < 0) throw std::runtime_error("gateway: no secure random source");
    QByteArray bytes(16, Qt::Uninitialized);
    randombytes_buf(bytes.data(), static_cast<size_t>(bytes.size()));
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

const QString& clientInstanceId() {
    static const QString id = newClientInstanceId();
    return id;
}

Json handshakeAuth(const QString& token) {
    Json features = Json::array();
    for (const QString& f : clientFeatures()) features.push_back(f.toStdString());
    Json auth = Json::object();
    auth["token"] = token.toStdString();
    auth["features"] = std::move(features);
    auth["instance"] = clientInstanceId().toStdString();
    return auth;
}

}  // namespace talemo::net
