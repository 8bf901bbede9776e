#pragma once

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

#include "core/contracts/voice_call_notice.h"
#include "core/state/provider.h"

namespace talemo::platform {

// The phone-only services that features shared with the phone layout reach through providers. A desktop
// has none of them: the bridges are none and the call notice never delivers an event, so their users take
// the "no such service" path.

enum class PushPermission { granted, denied, provisional, notDetermined };

// The token record a push bridge registers.
struct PushRegistration {
    QString token;
    QString platform;
    friend bool operator==(const PushRegistration&, const PushRegistration&) = default;
};

// The native push-notification bridge (registration and permission).
class PushBridge {
public:
    virtual ~PushBridge() = default;
    virtual QCoro::Task<PushPermission> permission() = 0;
    virtual QCoro::Task<std::optional<PushRegistration>> registration() = 0;
};

// The native bridge to the system call screen.
class CallBridge {
public:
    virtual ~CallBridge() = default;
    virtual QCoro::Task<> endCall() = 0;
    // Asks the phone to unlock the device: true unless the platform answers false.
    virtual QCoro::Task<bool> unlock() = 0;
    virtual QCoro::Task<> openLockScreenCallSettings() = 0;
};

// The ongoing-call notice of this platform: never delivers an event. One process-wide instance.
class PlatformVoiceCallNotice final : public contracts::VoiceCallNotice {
public:
    static std::shared_ptr<PlatformVoiceCallNotice> instance();
    std::function<void()> listen(Listener listener) override;
};

extern const state::Provider<std::shared_ptr<PushBridge>> pushBridgeProvider;  // none here
extern const state::Provider<std::shared_ptr<CallBridge>> callBridgeProvider;  // none here
extern const state::Provider<std::shared_ptr<contracts::VoiceCallNotice>> voiceCallNoticeProvider;

}  // namespace talemo::platform
