#pragma once

#include <QString>
#include <QStringList>

#include "core/json/json_fwd.h"

namespace talemo::net {

// The feature names this client announces in every handshake, in this order.
const QStringList& clientFeatures();

// 16 bytes from a secure random source as unpadded base64url: 22 characters.
QString newClientInstanceId();

// The instance id of this process, made on first use and sent by every gateway client of the process.
const QString& clientInstanceId();

// The handshake auth map: "token", "features", "instance", in this order.
Json handshakeAuth(const QString& token);

}  // namespace talemo::net
