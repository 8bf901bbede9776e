#pragma once

// The gains the media layer is handed for the stored volume percentages (0..400, 100 is unity), and the
// microphone and camera permission checks. The checks ask the platform's permission component; this
// desktop has none (Qt 6.4 offers no permission interface), and without one every check passes.

#include <QCoroTask>
#include <memory>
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

// What a permission component answers about one permission: granted; denied (may still be asked); or a
// final refusal (permanently denied, restricted and the like).
enum class PermissionStatus { granted, denied, refused };
enum class PermissionKind { microphone, camera };

// The platform's permission component, where one exists.
class PermissionComponent {
public:
    virtual ~PermissionComponent() = default;
    virtual QCoro::Task<PermissionStatus> status(PermissionKind kind) = 0;
    // Asks the user; the answer.
    virtual QCoro::Task<PermissionStatus> request(PermissionKind kind) = 0;
    virtual QCoro::Task<> openAppSettings() = 0;
};

// Installs the component the checks ask (none: every check passes); returns the one before.
std::shared_ptr<PermissionComponent> setPermissionComponent(std::shared_ptr<PermissionComponent> component);

QCoro::Task<bool> micPermissionGranted();
QCoro::Task<bool> ensureMicPermission();
QCoro::Task<bool> ensureCameraPermission();
// The microphone gate's check before each capture.
QCoro::Task<bool> micCaptureAllowed();
QCoro::Task<> openPhoneAppSettings();

}  // namespace talemo::voice
