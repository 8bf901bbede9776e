#pragma once

// Waveform and time helpers of voice notes: the 64-point envelope sent with a note, the 30 bars the views
// draw from it, the level of a decibel reading and the duration text.

#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace talemo::chat {

inline constexpr int kEnvelopePoints = 64;
inline constexpr int kWaveBars = 30;

// The 64-point envelope of a take's level samples (0..1): the peak of each 64th of the samples as 0..255.
// No samples give 64 zeros; fewer than 64 samples repeat across several points.
std::vector<std::int64_t> envelopeOf(const std::vector<double>& samples);
// The 30 bars (0..1) of an envelope: the peak of each 30th of it; none or empty gives 30 zeros.
std::vector<double> barsOf(const std::optional<std::vector<std::int64_t>>& envelope);
// A level 0..1 of a dBFS reading: -50 dB and below 0, 0 dB 1; not-a-number 0.
double levelOfDbfs(double db);
// "0:07", "12:34", "1:02:03" (negative counts as zero).
QString formatVoiceDuration(std::chrono::milliseconds duration);

}  // namespace talemo::chat
