#pragma once

// The voice engine of an account's container: the gateway adapter, the presence store and the session
// that feeds the store, with the media transport and the microphone gate the session uses, created together
// and disposed with the container in reverse order. Its state is the presence, which it asks for server by
// server: every server of a new servers list, and the server the view shows whenever that changes.

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/state/notifier.h"
#include "core/state/provider.h"
#include "features/voice/gateway/listener_set.h"
#include "features/voice/presence/voice_presence_state.h"

namespace talemo::voice {

class MicGate;
class VoiceGatewayAdapter;
class VoicePresenceStore;
class VoiceSession;
class VoiceTransport;

// A published presence state; two views are equal when they hold the very same state object.
struct VoicePresenceView {
    std::shared_ptr<const VoicePresenceState> state = std::make_shared<const VoicePresenceState>();
    const VoicePresenceState& operator*() const { return *state; }
    const VoicePresenceState* operator->() const { return state.get(); }
    bool operator==(const VoicePresenceView& other) const { return state == other.state; }
};

class VoiceEngine : public state::Notifier<VoicePresenceView> {
public:
    VoiceEngine();
    ~VoiceEngine() override;
    VoicePresenceView build() override;

    VoiceGatewayAdapter& gateway() { return *gateway_; }
    VoicePresenceStore& presence() { return *presence_; }
    VoiceSession& session() { return *session_; }
    // False while the engine is not built, or its build failed (a container without a gateway).
    bool ready() const { return session_ != nullptr; }
    // The media side (none only between a teardown and the next build) and the microphone gate.
    VoiceTransport* transport() { return transport_.get(); }
    std::shared_ptr<VoiceTransport> sharedTransport() const { return transport_; }
    MicGate& micGate() { return *micGate_; }

private:
    void teardown();

    ListenerSet<bool> connection_;
    std::shared_ptr<VoiceTransport> transport_;
    std::unique_ptr<MicGate> micGate_;
    std::unique_ptr<VoiceGatewayAdapter> gateway_;
    std::unique_ptr<VoicePresenceStore> presence_;
    std::unique_ptr<VoiceSession> session_;
    std::function<void()> unsubscribe_;
};

extern const state::NotifierProvider<VoiceEngine> voiceEngineProvider;

// Where the microphone gate's voice activity takes its levels: the host's meter (tests override it).
using MicLevelSubscribe =
    std::function<std::function<void()>(const std::optional<QString>& deviceId, std::function<void(double)>)>;
extern const state::Provider<MicLevelSubscribe> micLevelSourceProvider;

}  // namespace talemo::voice
