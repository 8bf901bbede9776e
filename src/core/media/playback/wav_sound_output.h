#pragma once

#include <QByteArray>
#include <optional>

#include "core/media/playback/sound_output.h"

namespace talemo::media {

// The samples of a PCM WAV file (16-bit, one or two channels): what the light output plays.
struct WavSamples {
    int rate = 0;
    int channels = 0;
    QByteArray frames;  // interleaved signed 16-bit little-endian samples
};
// The samples of `file` when it is a 16-bit PCM WAV file; none otherwise (another format, a broken file).
std::optional<WavSamples> readWav(const QByteArray& file);

// The interface sounds' light road: the client's own WAV files are played straight to the sound server
// (PulseAudio's simple API, on a worker of its own), so a notification sound does not open the player
// library. Anything that is not a 16-bit PCM WAV file (a sound of the user's own choosing), and everything
// when `audioOutput` names a libmpv audio output, goes to a ThreadedSoundOutput instead, made at that
// moment (its players use $TALEMO_SOUND_AO, which is where `audioOutput` comes from).
std::unique_ptr<SoundOutput> makeWavSoundOutput(const QString& audioOutput);

}  // namespace talemo::media
