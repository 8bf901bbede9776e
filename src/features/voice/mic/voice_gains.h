#pragma once

// The gains the media layer is handed for the stored volume percentages (0..400, 100 is unity), and the
// microphone and camera permission checks. This platform has no permission component: every check passes.

#include <QCoroTask>
#include <optional>

#include "core/contracts/voice.gen.h"

namespace talemo::voice {

// `clampParticipantVolume` of the percentage, as a gain 0..4.
double effectiveMicVolume(int percent);
// A participant's voice gain: 0 when muted or at volume 0; no record means the defaults (gain 1).
double effectiveParticipantVolume(const std::optional<contracts::VoiceParticipantAudioSettings>& person);
// The same for the participant's stream audio.
double effectiveParticipantStreamVolume(
    const std::optional<contracts::VoiceParticipantAudioSettings>& person);

QCoro::Task<bool> micPermissionGranted();
QCoro::Task<bool> ensureMicPermission();
QCoro::Task<bool> ensureCameraPermission();
// The microphone gate's check before each capture.
QCoro::Task<bool> micCaptureAllowed();
QCoro::Task<> openPhoneAppSettings();

}  // namespace talemo::voice
