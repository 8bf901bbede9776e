#include "features/voice/video/own_media_client.h"

#include <stdexcept>

namespace talemo::voice {

namespace {

OwnMediaClientFactory& ownMediaFactory() {
    static OwnMediaClientFactory factory;
    return factory;
}

}  // namespace

QCoro::Task<std::shared_ptr<OwnVideoTrack>> OwnMediaClient::openCameraPreview(OwnVideoCapture) {
    throw std::runtime_error("This media client has no camera preview");
    co_return std::shared_ptr<OwnVideoTrack>();
}

void setOwnMediaClientFactory(OwnMediaClientFactory factory) {
    ownMediaFactory() = std::move(factory);
}

std::shared_ptr<OwnMediaClient> makeOwnMediaClient(VoiceTransport* transport) {
    const auto& factory = ownMediaFactory();
    return factory ? factory(transport) : nullptr;
}

const state::Provider<OwnMediaClientFactory> ownMediaClientFactoryProvider(
    "ownMediaClientFactoryProvider", [](state::Ref&) -> OwnMediaClientFactory {
        return [](VoiceTransport* t) { return makeOwnMediaClient(t); };
    });

}  // namespace talemo::voice
