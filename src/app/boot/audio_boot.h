#pragma once

// What start-up needs of the voice engine: the audio engine hold started early and the audio stack boot
// that waits for it, from the voice engine's audio devices.

#include "features/voice/devices/audio_device_service.h"

namespace talemo::app {

using AudioStackBootResult = voice::AudioStackBoot;
using voice::AudioEngineHold;
using voice::AudioStack;

}  // namespace talemo::app
