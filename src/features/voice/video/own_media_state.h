#pragma once

// What the call screens read of the own screen share and camera (mirrored into the voice state).

#include <QString>
#include <optional>

namespace talemo::voice {

// The own screen share as its manager publishes it.
struct ScreenShareState {
    bool live = false;
    std::optional<QString> channelId = std::nullopt;
    std::optional<QString> title = std::nullopt;
    std::optional<QString> sourceType = std::nullopt;  // "screen" or "window"
    bool audioSent = false;
    bool audioAvailable = false;
    std::optional<QString> preset = std::nullopt;  // "720p", "1080p", "1440p"
    std::optional<int> fps = std::nullopt;
    bool operator==(const ScreenShareState&) const = default;
    ScreenShareState withAudioSent(bool value) const {
        auto copy = *this;
        copy.audioSent = value;
        return copy;
    }
};

// The own camera as its manager publishes it.
struct CameraState {
    bool enabled = false;
    std::optional<QString> channelId = std::nullopt;
    bool frontFacing = true;  // the preview is mirrored
    bool operator==(const CameraState&) const = default;
};

}  // namespace talemo::voice
