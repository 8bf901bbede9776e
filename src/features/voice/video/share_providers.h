#pragma once

// Whether system audio can be shared with a screen share (the share controls offer the switch unless it
// is no). The source catalog and the confirmed source's thumbnail belong to the share picker.

#include "core/state/provider.h"
#include "features/voice/transport/screen_share_quality.h"

namespace talemo::voice {

// No on this platform: the only system-wide capture PulseAudio offers is the default sink's monitor, which
// carries the call itself, so sharing it would send everyone's voices back into the call; there is no
// per-application capture to use instead.
extern const state::Provider<ScreenShareAudioSupport> screenShareAudioSupportProvider;

}  // namespace talemo::voice
