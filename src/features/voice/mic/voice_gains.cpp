#include "features/voice/mic/voice_gains.h"

#include "features/voice/voice_volume.h"

namespace talemo::voice {

namespace {

double gainOf(std::int64_t percent, bool muted) {
    const int v = clampParticipantVolume(double(percent));
    return muted || v == 0 ? 0.0 : v / 100.0;
}

}  // namespace

double effectiveMicVolume(int percent) {
    return clampParticipantVolume(double(percent)) / 100.0;
}

double effectiveParticipantVolume(const std::optional<contracts::VoiceParticipantAudioSettings>& person) {
    const auto settings = person.value_or(contracts::VoiceParticipantAudioSettings{});
    return gainOf(settings.volume, settings.muted);
}

double effectiveParticipantStreamVolume(
    const std::optional<contracts::VoiceParticipantAudioSettings>& person) {
    const auto settings = person.value_or(contracts::VoiceParticipantAudioSettings{});
    return gainOf(settings.streamVolume, settings.streamMuted);
}

// Qt 6.4 on this platform has no permission component; its absence means "allowed".
QCoro::Task<bool> micPermissionGranted() {
    co_return true;
}

QCoro::Task<bool> ensureMicPermission() {
    co_return true;
}

QCoro::Task<bool> ensureCameraPermission() {
    co_return true;
}

QCoro::Task<bool> micCaptureAllowed() {
    co_return true;
}

QCoro::Task<> openPhoneAppSettings() {
    co_return;
}

}  // namespace talemo::voice
