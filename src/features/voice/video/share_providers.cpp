#include "features/voice/video/share_providers.h"

namespace talemo::voice {

const state::Provider<ScreenShareAudioSupport> screenShareAudioSupportProvider(
    "screenShareAudioSupportProvider", [](state::Ref&) { return ScreenShareAudioSupport::no; });

}  // namespace talemo::voice
