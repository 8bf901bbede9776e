#pragma once

// Turns the WebRTC statistics of the voice room's two connections (the W3C report types and value names)
// into what the diagnostics and the session read: one sample per pair of consecutive frames, and the
// network path with its round-trip time. Pure functions: nothing is kept between calls, and a value that is
// missing, of another type or not finite is absent, never a default.

#include <QCoroTask>
#include <functional>
#include <optional>

#include "core/contracts/voice.gen.h"

namespace talemo::voice {

// Fetches one frame of statistics of the voice room (an empty frame without a room).
using VoiceStatsSource = std::function<QCoro::Task<contracts::VoiceStatsFrame>()>;

// One sample from the previous frame (none for the first) and the current one. `wallClockSeconds` is the
// measured time between the two frames; it stands in for report timestamps that are unusable.
contracts::VoiceDiagSample deriveVoiceDiagnostics(const std::optional<contracts::VoiceStatsFrame>& previous,
                                                  const contracts::VoiceStatsFrame& current,
                                                  double wallClockSeconds = 1.0);

struct MediaPathReading {
    contracts::VoiceMediaPath path;
    std::optional<std::int64_t> rttMs;
};

// The path of one frame: none when the frame names neither a candidate type nor a protocol.
std::optional<MediaPathReading> mediaPathOf(const contracts::VoiceStatsFrame& frame);
// Fetches one frame from `source` and reads its path.
QCoro::Task<std::optional<MediaPathReading>> readMediaPath(VoiceStatsSource source);

}  // namespace talemo::voice
