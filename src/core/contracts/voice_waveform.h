#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "core/json/list.h"

namespace talemo::contracts {

// The number of loudness samples of a voice note's waveform.
inline constexpr int voiceWaveformSamples = 64;

// The 64 loudness samples (0 to 255, in order, unscaled) of an attachment's waveform text: padded base64 in
// the standard or the URL-safe alphabet. None for none, the empty text, anything that is not such base64,
// or a decoded length other than 64 bytes.
std::optional<json::List<std::int64_t>> decodeVoiceWaveform(const std::optional<QString>& waveform);

}  // namespace talemo::contracts
