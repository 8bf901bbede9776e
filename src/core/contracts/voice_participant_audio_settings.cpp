#include "core/contracts/voice.gen.h"
#include "core/json/record_impl.h"
#include "core/record_helpers/voice_volume.h"

namespace talemo::contracts {
namespace {

// A stored volume: clamped when it is a number, 100 for anything else.
std::int64_t volumeAt(const json::ObjectReader& in, const char* key) {
    const Json* value = in.find(key);
    if (value == nullptr || !value->is_number()) return 100;
    return voice::clampParticipantVolume(value->get<double>());
}

// True only for JSON true.
bool trueAt(const json::ObjectReader& in, const char* key) {
    const Json* value = in.find(key);
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

}  // namespace

VoiceParticipantAudioSettings VoiceParticipantAudioSettings::fromJson(const Json& json) {
    if (!json.is_object()) return VoiceParticipantAudioSettings{};
    const json::ObjectReader in(json, "VoiceParticipantAudioSettings");
    return VoiceParticipantAudioSettings{
        .volume = volumeAt(in, "volume"),
        .muted = trueAt(in, "muted"),
        .streamVolume = volumeAt(in, "streamVolume"),
        .streamMuted = trueAt(in, "streamMuted"),
    };
}

}  // namespace talemo::contracts
