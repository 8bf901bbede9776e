#include "features/voice/transport/screen_share_quality.h"

#include <cmath>

namespace talemo::voice {

QString screenSharePresetLabel(ScreenSharePreset preset) {
    switch (preset) {
        case ScreenSharePreset::p720:
            return QStringLiteral("720p");
        case ScreenSharePreset::p1080:
            return QStringLiteral("1080p");
        case ScreenSharePreset::p1440:
            return QStringLiteral("1440p");
    }
    return QStringLiteral("1080p");
}

ScreenSharePreset screenSharePresetOf(const std::optional<QString>& label) {
    if (!label) return ScreenSharePreset::p1080;
    for (auto preset : {ScreenSharePreset::p720, ScreenSharePreset::p1080, ScreenSharePreset::p1440}) {
        if (*label == screenSharePresetLabel(preset)) return preset;
    }
    return ScreenSharePreset::p1080;
}

int screenShareFrameRateOf(int frameRate) {
    return frameRate == 15 || frameRate == 30 || frameRate == 60 ? frameRate : 30;
}

ScreenShareQuality buildScreenShareQuality(ScreenSharePreset preset, int frameRate) {
    ScreenShareQuality q;
    q.preset = preset;
    q.frameRate = frameRate;
    double base = 5'000'000;
    switch (preset) {
        case ScreenSharePreset::p720:
            q.width = 1280, q.height = 720, base = 2'500'000;
            break;
        case ScreenSharePreset::p1080:
            q.width = 1920, q.height = 1080, base = 5'000'000;
            break;
        case ScreenSharePreset::p1440:
            q.width = 2560, q.height = 1440, base = 9'000'000;
            break;
    }
    const double factor = frameRate == 15 ? 0.7 : frameRate == 60 ? 1.6 : 1.0;
    q.maxBitrate = static_cast<int>(std::lround(base * factor));
    return q;
}

}  // namespace talemo::voice
