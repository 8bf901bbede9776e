#include "core/contracts/voice.gen.h"

namespace talemo::contracts {

bool VoiceDiagSample::isEmpty() const {
    return !rttMs && !sendKbps && !recvKbps && !codec;
}

}  // namespace talemo::contracts
