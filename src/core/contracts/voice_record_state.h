#pragma once

#include <chrono>

#include "core/contracts/voice_record_enums.gen.h"
#include "core/json/record_support.h"

namespace talemo::contracts {

// The state of the voice and video note recorder: one take for one conversation at most. The recorder
// replaces it by copies; a copy never changes the kind or the conversation.
struct VoiceRecordState {
    voice_notes::VoiceRecordPhase phase = voice_notes::VoiceRecordPhase::idle;
    voice_notes::RecordKind kind = voice_notes::RecordKind::voice;
    // Absent after the recorder was abandoned.
    std::optional<QString> conversationId{};
    // Time recorded so far.
    std::chrono::milliseconds elapsed{0};
    // Level bars of the take so far (0 to 1), one per half second, newest last.
    json::List<double> bars{};
    // While holding: the pointer is outside the record button.
    bool away = false;
    // Within the last 10 seconds before the maximum length.
    bool nearLimit = false;
    // File of the finished take.
    std::optional<QString> path{};
    // Length of the finished take.
    std::optional<std::chrono::milliseconds> duration{};
    // Waveform envelope of the finished take (0 to 255).
    std::optional<json::List<std::int64_t>> envelope{};
    std::optional<voice_notes::VoiceRecordNotice> notice{};
    // Counts notices, so that the same notice twice is still a change.
    std::int64_t noticeSeq = 0;
    // The press turned into a real recording.
    bool confirmed = false;
    // Capture is running.
    bool live = false;
    // Why a video note has no sound.
    std::optional<voice_notes::VideoNoteSilence> silence{};

    // The argument of copyWith: left out keeps a field; `path`, `duration`, `envelope`, `notice` and
    // `silence` can also be cleared.
    struct Changes {
        json::Change<voice_notes::VoiceRecordPhase> phase{};
        json::Change<std::chrono::milliseconds> elapsed{};
        json::Change<json::List<double>> bars{};
        json::Change<bool> away{};
        json::Change<bool> nearLimit{};
        json::Change<QString> path{};
        json::Change<std::chrono::milliseconds> duration{};
        json::Change<json::List<std::int64_t>> envelope{};
        json::Change<voice_notes::VoiceRecordNotice> notice{};
        json::Change<std::int64_t> noticeSeq{};
        json::Change<bool> confirmed{};
        json::Change<bool> live{};
        json::Change<voice_notes::VideoNoteSilence> silence{};
    };

    VoiceRecordState copyWith(const Changes& changes) const;
    bool operator==(const VoiceRecordState& other) const = default;
    std::size_t hash() const;
};

}  // namespace talemo::contracts

TALEMO_RECORD_HASH(talemo::contracts::VoiceRecordState)
