#pragma once

// Whether a voice recording is being held down (the phone's record button): the message list makes room
// under its rows and keeps its buttons away while it is. The recorder's owner keeps it current.

#include "core/state/notifier.h"
#include "core/state/provider_subscription.h"

namespace talemo::conversations {

class VoiceHold : public state::Notifier<bool> {
public:
    bool build() override { return false; }
    void set(bool held) {
        if (state() != held) setState(held);
    }
    // The subscription that keeps the flag current, kept as long as the flag.
    void follow(state::ProviderSubscription source) { source_ = std::move(source); }

private:
    state::ProviderSubscription source_;
};

// One per account container.
extern const state::NotifierProvider<VoiceHold> voiceHoldProvider;

}  // namespace talemo::conversations
