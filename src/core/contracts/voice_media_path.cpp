#include "core/contracts/voice.gen.h"

namespace talemo::contracts {

bool VoiceMediaPath::degraded() const {
    return relay.has_value() ||
           (protocol && protocol->compare(QLatin1String("tcp"), Qt::CaseInsensitive) == 0);
}

// "host/udp", "relay/tcp relay:tls local:10.0.0.2".
QString VoiceMediaPath::toString() const {
    QString text = candidateType.value_or(QStringLiteral("-"));
    text += QLatin1Char('/');
    text += protocol.value_or(QStringLiteral("-"));
    if (relay) text += QLatin1String(" relay:") + *relay;
    if (local) text += QLatin1String(" local:") + *local;
    return text;
}

}  // namespace talemo::contracts
