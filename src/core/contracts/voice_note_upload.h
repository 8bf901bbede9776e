#pragma once

#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

namespace talemo::contracts {

// The voice-note fields of a recording's upload.
struct VoiceNoteUpload {
    std::int64_t durationMs = 0;
    std::vector<int> waveform;  // 64 values of 0 to 255

    // "voice": "1", "durationMs": the duration in decimal, "waveform": the 64 values as bytes in standard
    // Base64. Throws an argument error "durationMs" ("out of range") unless 1000 <= durationMs <= 86400000,
    // or "waveform" ("needs 64 values 0–255") for another length or a value out of range.
    std::vector<std::pair<QString, QString>> formFields() const;
};

}  // namespace talemo::contracts
