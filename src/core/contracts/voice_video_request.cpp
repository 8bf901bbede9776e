#include "core/contracts/voice.gen.h"

namespace talemo::contracts {

// "VoiceVideoRequest(7, camera, self: true, mirror: true)".
QString VoiceVideoRequest::toString() const {
    const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringLiteral("VoiceVideoRequest(") + userId + QStringLiteral(", ") +
           QString::fromLatin1(json::memberName(kind)) + QStringLiteral(", self: ") + flag(self) +
           QStringLiteral(", mirror: ") + flag(mirror) + QLatin1Char(')');
}

}  // namespace talemo::contracts
