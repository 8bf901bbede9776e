#pragma once

// What the audio device service knows: the microphones, speakers and cameras the media layer lists, the
// system's default devices, the input and output to use now, and an open offer to switch to a device that
// was just plugged in.

#include <QString>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/platform/audio_devices.h"

namespace talemo::voice {

// One device as the media layer lists it. Audio devices carry their PulseAudio name as the id.
struct MediaDeviceInfo {
    QString id;
    QString label;  // may be empty
    QString kind;   // "audioinput", "audiooutput" or "videoinput"
    std::optional<QString> groupId = std::nullopt;
    bool operator==(const MediaDeviceInfo&) const = default;
};

using AudioDefaultDevices = platform::AudioDefaultDevices;
// "AudioDefaultDevices(in="<name>" <id>, out=..., console in=..., out=...)".
QString audioDefaultsText(const AudioDefaultDevices& d);

struct NewDeviceOffer {
    QString device;  // the label of the offered device
    std::optional<QString> outputId = std::nullopt;
    std::optional<QString> inputId = std::nullopt;
    bool operator==(const NewDeviceOffer&) const = default;
    QString toString() const;
};

struct AudioDevicesState {
    std::vector<MediaDeviceInfo> inputs = {};
    std::vector<MediaDeviceInfo> outputs = {};
    std::vector<MediaDeviceInfo> cameras = {};
    bool enumerated = false;
    AudioDefaultDevices defaults = {};
    std::optional<QString> effectiveInputId = std::nullopt;
    std::optional<QString> effectiveOutputId = std::nullopt;
    std::optional<NewDeviceOffer> offer = std::nullopt;

    const MediaDeviceInfo* effectiveInput() const;
    const MediaDeviceInfo* effectiveOutput() const;
    // At least one input or output has a label.
    bool hasLabels() const;
    std::optional<QString> defaultInputName() const;
    std::optional<QString> defaultOutputName() const;
    // Enumerated, and neither inputs nor outputs.
    bool missing() const;

    // Lists compare by id and label only.
    bool operator==(const AudioDevicesState& other) const;
};

// The first record with the id; none for no id or no match.
const MediaDeviceInfo* findDevice(const std::vector<MediaDeviceInfo>& list, const std::optional<QString>& id);

}  // namespace talemo::voice
