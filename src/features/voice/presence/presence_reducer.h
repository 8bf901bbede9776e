#pragma once

// Pure rules over voice rosters and the stream-watch bundle. Every function that returns a roster map, a
// set or a bundle returns its input object itself when nothing changes, so that the presence store can tell
// a real change by identity; inputs are never modified.

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/contracts/user.gen.h"
#include "core/contracts/voice.gen.h"
#include "features/voice/presence/voice_presence_state.h"

namespace talemo::voice {

// Whether the incoming record is a later stay than the listed one: both `joinedAt` parse and the incoming
// instant is strictly later.
bool isNewerStay(const contracts::VoiceParticipant& listed, const contracts::VoiceParticipant& incoming);

RosterMap applyVoiceUserUpdated(const RosterMap& map, const contracts::UserPayload& user);
RosterMap applyVoiceSeatHidden(const RosterMap& map, const QString& channelId, const QString& userId,
                               bool hidden);
RosterMap applyVoiceVideoState(const RosterMap& map, const QString& channelId, const QString& userId,
                               bool videoOn);
RosterMap applyVoiceStreamState(const RosterMap& map, const QString& channelId, const QString& userId,
                                bool streaming, const std::optional<contracts::VoiceStreamState>& stream);

// The user's id in none of the four members: the same bundle; otherwise each member that held it without it.
PresenceWatches forgetWatch(const PresenceWatches& bundle, const QString& userId);
// The watched and ended streamers after a roster of a channel was replaced.
PresenceWatches settleWatches(const PresenceWatches& bundle, const Roster& next, const Roster& previous);
// Streaming participants whose share is watched, in roster order.
std::vector<QString> watchedOnAir(const Roster& roster, const IdSet& watched);
// Streaming first, then user name ignoring case, then user id.
std::vector<contracts::VoiceParticipant> sortParticipantsForDisplay(const Roster& roster);

// The watch half of a stream state event: a stop of a watched share ends it (with its stream id and how
// long it ran, from `before`, the participant's record before the event); a start of an ended streamer
// with another stream makes it watched again.
PresenceWatches applyStreamWatch(const PresenceWatches& bundle, const QString& userId, bool streaming,
                                 const std::optional<contracts::VoiceStreamState>& stream,
                                 const contracts::VoiceParticipant* before, std::int64_t nowWallMs);

}  // namespace talemo::voice
