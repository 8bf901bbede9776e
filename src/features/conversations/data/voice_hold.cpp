#include "features/conversations/data/voice_hold.h"

#include "core/state/provider.h"

namespace talemo::conversations {

const state::NotifierProvider<VoiceHold> voiceHoldProvider("voiceHoldProvider");

}  // namespace talemo::conversations
