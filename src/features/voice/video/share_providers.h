#pragma once

// The share picker's and share controls' small providers: the source catalog the picker obtains when it
// opens, the thumbnail of the source last confirmed in the picker, and whether system audio can be shared.

#include <QByteArray>
#include <optional>

#include "core/state/notifier.h"
#include "core/state/provider.h"
#include "features/voice/transport/screen_share_quality.h"

namespace talemo::voice {

// Obtained once when the picker opens; its flag is set on creation.
struct ScreenShareSourceCatalog {
    bool ready = true;
};
extern const state::Provider<ScreenShareSourceCatalog> screenShareSourceCatalogProvider;

// The encoded thumbnail of the source most recently confirmed in the share picker, or none.
class ScreenShareSnapshot : public state::Notifier<std::optional<QByteArray>> {
public:
    std::optional<QByteArray> build() override { return std::nullopt; }
    void set(std::optional<QByteArray> thumbnail) { setState(std::move(thumbnail)); }
};
extern const state::NotifierProvider<ScreenShareSnapshot> screenShareSnapshotProvider;

// No on this platform: the only system-wide capture PulseAudio offers is the default sink's monitor, which
// carries the call itself, so sharing it would send everyone's voices back into the call; there is no
// per-application capture to use instead.
extern const state::Provider<ScreenShareAudioSupport> screenShareAudioSupportProvider;

}  // namespace talemo::voice
