#include "features/conversations/data/voice_hold.h"

#include "core/state/provider.h"

namespace talemo::messages {

const state::NotifierProvider<VoiceHold> voiceHoldProvider("voiceHoldProvider");

}  // namespace talemo::messages
