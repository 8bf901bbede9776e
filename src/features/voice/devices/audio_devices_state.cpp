#include "features/voice/devices/audio_devices_state.h"

namespace talemo::voice {

namespace {

QString quotedOrDash(const std::optional<QString>& text) {
    return text ? QLatin1Char('"') + *text + QLatin1Char('"') : QStringLiteral("-");
}

QString plainOrDash(const std::optional<QString>& text) {
    return text ? *text : QStringLiteral("-");
}

bool sameDeviceList(const std::vector<MediaDeviceInfo>& a, const std::vector<MediaDeviceInfo>& b) {
    if (&a == &b) return true;
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id || a[i].label != b[i].label) return false;
    return true;
}

}  // namespace

QString audioDefaultsText(const AudioDefaultDevices& d) {
    return QStringLiteral("AudioDefaultDevices(in=%1 %2, out=%3 %4, console in=%5 %6, out=%7 %8)")
        .arg(quotedOrDash(d.captureName), plainOrDash(d.captureId), quotedOrDash(d.renderName),
             plainOrDash(d.renderId), quotedOrDash(d.consoleCaptureName), plainOrDash(d.consoleCaptureId),
             quotedOrDash(d.consoleRenderName), plainOrDash(d.consoleRenderId));
}

QString NewDeviceOffer::toString() const {
    return QStringLiteral("NewDeviceOffer(\"%1\" out=%2 in=%3)")
        .arg(device, plainOrDash(outputId), plainOrDash(inputId));
}

const MediaDeviceInfo* findDevice(const std::vector<MediaDeviceInfo>& list,
                                  const std::optional<QString>& id) {
    if (!id) return nullptr;
    for (const auto& d : list)
        if (d.id == *id) return &d;
    return nullptr;
}

const MediaDeviceInfo* AudioDevicesState::effectiveInput() const {
    return findDevice(inputs, effectiveInputId);
}

const MediaDeviceInfo* AudioDevicesState::effectiveOutput() const {
    return findDevice(outputs, effectiveOutputId);
}

bool AudioDevicesState::hasLabels() const {
    for (const auto* list : {&inputs, &outputs})
        for (const auto& d : *list)
            if (!d.label.isEmpty()) return true;
    return false;
}

std::optional<QString> AudioDevicesState::defaultInputName() const {
    if (defaults.captureName) return defaults.captureName;
    if (const auto* d = findDevice(inputs, defaults.captureId)) return d->label;
    return std::nullopt;
}

std::optional<QString> AudioDevicesState::defaultOutputName() const {
    if (defaults.renderName) return defaults.renderName;
    if (const auto* d = findDevice(outputs, defaults.renderId)) return d->label;
    return std::nullopt;
}

bool AudioDevicesState::missing() const {
    return enumerated && inputs.empty() && outputs.empty();
}

bool AudioDevicesState::operator==(const AudioDevicesState& other) const {
    return enumerated == other.enumerated && defaults == other.defaults &&
           effectiveInputId == other.effectiveInputId && effectiveOutputId == other.effectiveOutputId &&
           offer == other.offer && sameDeviceList(inputs, other.inputs) &&
           sameDeviceList(outputs, other.outputs) && sameDeviceList(cameras, other.cameras);
}

}  // namespace talemo::voice
