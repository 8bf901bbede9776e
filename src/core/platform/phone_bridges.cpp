#include "core/platform/phone_bridges.h"

namespace talemo::platform {

std::shared_ptr<PlatformVoiceCallNotice> PlatformVoiceCallNotice::instance() {
    static const auto notice = std::make_shared<PlatformVoiceCallNotice>();
    return notice;
}

std::function<void()> PlatformVoiceCallNotice::listen(Listener) {
    return [] {};
}

const state::Provider<std::shared_ptr<PushBridge>> pushBridgeProvider(
    "pushBridgeProvider", [](state::Ref&) -> std::shared_ptr<PushBridge> { return nullptr; });

const state::Provider<std::shared_ptr<CallBridge>> callBridgeProvider(
    "callBridgeProvider", [](state::Ref&) -> std::shared_ptr<CallBridge> { return nullptr; });

const state::Provider<std::shared_ptr<contracts::VoiceCallNotice>> voiceCallNoticeProvider(
    "voiceCallNoticeProvider", [](state::Ref&) -> std::shared_ptr<contracts::VoiceCallNotice> {
        return PlatformVoiceCallNotice::instance();
    });

}  // namespace talemo::platform
