#pragma once

// The raw statistics dump: one frame as indented JSON text, {"publisher": {...}, "subscriber": {...}},
// each report under "<type>:<id>" with its values unchanged. The clipboard copy is what the user asked
// for and keeps everything; the form for log bundles, which leave the machine, masks the network
// addresses of the candidates.

#include <QString>

#include "core/contracts/voice.gen.h"

namespace talemo::voice {

enum class RawDumpUse { clipboard, logBundle };

QString voiceDiagnosticsRawJson(const contracts::VoiceStatsFrame& frame,
                                RawDumpUse use = RawDumpUse::clipboard);

// What a masked address reads in a log bundle.
inline constexpr const char* kMaskedAddress = "[masked]";

}  // namespace talemo::voice
