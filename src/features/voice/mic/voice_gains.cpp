#include "features/voice/mic/voice_gains.h"

#include <utility>

#include "core/record_helpers/voice_volume.h"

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

static std::shared_ptr<PermissionComponent>& permissionComponentSlot() {
    static std::shared_ptr<PermissionComponent> component;
    return component;
}

std::shared_ptr<PermissionComponent> setPermissionComponent(std::shared_ptr<PermissionComponent> component) {
    return std::exchange(permissionComponentSlot(), std::move(component));
}

namespace {

// Granted gives true; a denial that may still be asked is asked once; a final refusal is never asked again.
QCoro::Task<bool> ensurePermission(PermissionKind kind) {
    const auto component = permissionComponentSlot();
    if (!component) co_return true;
    auto reading = component->status(kind);
    const PermissionStatus status = co_await std::move(reading);
    if (status == PermissionStatus::granted) co_return true;
    if (status != PermissionStatus::denied) co_return false;
    auto asking = component->request(kind);
    const PermissionStatus answer = co_await std::move(asking);
    co_return answer == PermissionStatus::granted;
}

}  // namespace

QCoro::Task<bool> micPermissionGranted() {
    const auto component = permissionComponentSlot();
    if (!component) co_return true;
    auto reading = component->status(PermissionKind::microphone);
    const PermissionStatus status = co_await std::move(reading);
    co_return status == PermissionStatus::granted;
}

QCoro::Task<bool> ensureMicPermission() {
    return ensurePermission(PermissionKind::microphone);
}

QCoro::Task<bool> ensureCameraPermission() {
    return ensurePermission(PermissionKind::camera);
}

QCoro::Task<bool> micCaptureAllowed() {
    co_return true;
}

QCoro::Task<> openPhoneAppSettings() {
    const auto component = permissionComponentSlot();
    if (!component) co_return;
    auto opening = component->openAppSettings();
    co_await std::move(opening);
}

}  // namespace talemo::voice
