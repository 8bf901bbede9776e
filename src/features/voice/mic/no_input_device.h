#pragma once

#include <stdexcept>

namespace talemo::voice {

// Thrown by the microphone capture when the platform lists no recording device at all.
class NoAudioInputDeviceException : public std::runtime_error {
public:
    NoAudioInputDeviceException()
        : std::runtime_error("NoAudioInputDeviceException: the platform reports no recording devices") {}
};

}  // namespace talemo::voice
