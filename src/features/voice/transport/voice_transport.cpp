#include "features/voice/transport/voice_transport.h"

namespace talemo::voice {

QString voiceUserIdFromIdentity(const QString& identity) {
    const auto hash = identity.indexOf(u'#');
    return hash < 0 ? identity : identity.left(hash);
}

}  // namespace talemo::voice
