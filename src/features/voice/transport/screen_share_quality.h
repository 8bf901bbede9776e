#pragma once

// The small values around a screen share: the quality presets and the rule that turns a preset and a frame
// rate into capture size and bit rate, and the description of the source the user picked in the share
// picker, which the screen share manager captures.

#include <QString>
#include <optional>

namespace talemo::voice {

enum class ScreenSharePreset { p720, p1080, p1440 };

// "720p", "1080p" or "1440p": what the settings store and the share state carry.
QString screenSharePresetLabel(ScreenSharePreset preset);
// The preset whose label is exactly `label`; anything else (none, "1080P", "") is p1080.
ScreenSharePreset screenSharePresetOf(const std::optional<QString>& label);
// 15, 30 and 60 stay; any other rate is 30.
int screenShareFrameRateOf(int frameRate);

struct ScreenShareQuality {
    ScreenSharePreset preset = ScreenSharePreset::p1080;
    int width = 1920;
    int height = 1080;
    int frameRate = 30;
    int maxBitrate = 5'000'000;  // bits per second
    QString label() const { return screenSharePresetLabel(preset); }
    bool operator==(const ScreenShareQuality&) const = default;
};

// The preset's size with its base bit rate scaled by 0.7 at 15 fps and 1.6 at 60 fps; the frame rate is
// kept as given.
ScreenShareQuality buildScreenShareQuality(ScreenSharePreset preset, int frameRate);
inline const ScreenShareQuality kDefaultScreenShareQuality{};

// What to capture. `id` is the capture source id: "screen:<n>" (the n-th screen) or "window:<decimal XID>"
// on X11; without an id (Wayland) the desktop portal's own picker chooses. `type` is "screen" or "window",
// `title` the name shown to the user and sent to the gateway.
struct ScreenShareSource {
    std::optional<QString> id = std::nullopt;
    std::optional<QString> type = std::nullopt;
    std::optional<QString> title = std::nullopt;
    ScreenShareQuality quality = kDefaultScreenShareQuality;
    bool operator==(const ScreenShareSource&) const = default;
};

// Whether system audio can be captured with a share.
enum class ScreenShareAudioSupport { yes, no };

}  // namespace talemo::voice
