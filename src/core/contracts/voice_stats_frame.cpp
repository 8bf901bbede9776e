#include "core/contracts/voice.gen.h"

namespace talemo::contracts {

bool VoiceStatsFrame::isEmpty() const {
    return publisher.empty() && subscriber.empty();
}

}  // namespace talemo::contracts
