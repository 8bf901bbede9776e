#include "core/contracts/voice.gen.h"

namespace talemo::contracts {

// "eu-1 node7 v1.8": the region or "-", the id, and the version when known.
QString VoiceServerNode::toString() const {
    QString text = region.value_or(QStringLiteral("-"));
    text += QLatin1Char(' ');
    text += id;
    if (version) text += QLatin1String(" v") + *version;
    return text;
}

}  // namespace talemo::contracts
