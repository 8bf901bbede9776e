#include "features/voice/video/own_media_client.h"

#include <stdexcept>

namespace talemo::voice {

QCoro::Task<std::shared_ptr<OwnVideoTrack>> OwnMediaClient::openCameraPreview(OwnVideoCapture) {
    throw std::runtime_error("This media client has no camera preview");
    co_return std::shared_ptr<OwnVideoTrack>();
}

state::Plug<std::shared_ptr<OwnMediaClient>(VoiceTransport* transport)> ownMediaClientFactory;

const state::Provider<OwnMediaClientFactory> ownMediaClientFactoryProvider(
    "ownMediaClientFactoryProvider", [](state::Ref&) -> OwnMediaClientFactory {
        return [](VoiceTransport* t) { return ownMediaClientFactory(t); };
    });

}  // namespace talemo::voice
