#pragma once

// The small types of a voice session that screens read too: where a session is, and the state of its media
// connection.

#include <QString>
#include <cstdint>
#include <optional>

namespace talemo::voice {

// Where a voice session is: a voice channel, or the direct call of a conversation.
enum class VoiceSurfaceKind { channel, call };
struct ActiveVoiceChannel {
    QString id;  // the channel id, or the conversation id of a direct call
    QString name;
    std::optional<QString> serverId = std::nullopt;
    VoiceSurfaceKind kind = VoiceSurfaceKind::channel;
    std::int64_t startedAtMs = 0;  // wall time the session began
    bool operator==(const ActiveVoiceChannel&) const = default;
};

enum class VoiceConnectionState { idle, connecting, connected, reconnecting, disconnected };

}  // namespace talemo::voice
