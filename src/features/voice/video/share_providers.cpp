#include "features/voice/video/share_providers.h"

namespace talemo::voice {

const state::Provider<ScreenShareSourceCatalog> screenShareSourceCatalogProvider(
    "screenShareSourceCatalogProvider", [](state::Ref&) { return ScreenShareSourceCatalog{}; });

const state::NotifierProvider<ScreenShareSnapshot> screenShareSnapshotProvider("screenShareSnapshotProvider");

const state::Provider<ScreenShareAudioSupport> screenShareAudioSupportProvider(
    "screenShareAudioSupportProvider", [](state::Ref&) { return ScreenShareAudioSupport::no; });

}  // namespace talemo::voice
