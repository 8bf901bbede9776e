#pragma once

// Draws the user's attention to an incoming direct call while the window is not in front: a system toast
// ("call-ring", opening the call's conversation) and a flashing taskbar button, both ended with the ring.
// Nothing is shown while the window has focus or when call notifications are off.

#include <QString>
#include <functional>
#include <optional>

#include "core/state/provider.h"
#include "features/voice/ui_state/voice_ui_state.h"

namespace talemo::voice {

struct CallRingAttentionActions {
    std::function<bool()> windowFocused;
    std::function<bool()> callsAllowed;
    std::function<void(const QString& tag, const QString& title, const QString& body,
                       const QString& conversationId)>
        showToast;
    std::function<void(const QString& tag)> dismissToast;
    std::function<void(bool on)> flash;
};

class CallRingAttention {
public:
    explicit CallRingAttention(CallRingAttentionActions actions) : actions_(std::move(actions)) {}
    // A ring for a new conversation asks for attention (when the window is not focused and call
    // notifications are allowed); the end of the ring takes back what was shown.
    void onRingChange(const std::optional<IncomingCall>& previous, const std::optional<IncomingCall>& next,
                      const QString& body);
    bool shown() const { return shown_; }

private:
    CallRingAttentionActions actions_;
    bool shown_ = false;
};

// The reactor of the account's container (read when the container starts).
extern const state::Provider<bool> callRingAttentionReactorProvider;

}  // namespace talemo::voice
