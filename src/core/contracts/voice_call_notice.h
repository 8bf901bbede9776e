#pragma once

#include <functional>

namespace talemo::contracts {

// What the user did on the system's notice of an ongoing call.
enum class VoiceCallNoticeEvent {
    hangUp,
    toggleMute,
};

// The system's notice of an ongoing call and the events it delivers. Desktop systems have none: their
// implementation never delivers an event.
class VoiceCallNotice {
public:
    using Listener = std::function<void(VoiceCallNoticeEvent)>;

    virtual ~VoiceCallNotice() = default;
    // Adds a listener of the notice's events; the returned function removes it.
    virtual std::function<void()> listen(Listener listener) = 0;
};

}  // namespace talemo::contracts
