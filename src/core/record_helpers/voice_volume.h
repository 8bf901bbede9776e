#pragma once

namespace talemo::voice {

// A playback volume in percent as the engine applies it: 100 for a value that is not a finite number,
// otherwise the value rounded to the nearest integer (halves away from zero) and limited to 0..400.
int clampParticipantVolume(double value);

}  // namespace talemo::voice
