#include "features/voice/presence/presence_reducer.h"

#include <QHash>
#include <algorithm>

#include "core/json/instant.h"

namespace talemo::voice {

using contracts::VoiceParticipant;
using contracts::VoiceStreamState;

namespace {

std::optional<json::Instant> joinedAtOf(const VoiceParticipant& p) {
    return json::Instant::tryParse(p.joinedAt.value_or(QString()));
}

std::optional<QString> streamIdOf(const VoiceParticipant& p) {
    if (!p.stream) return std::nullopt;
    return p.stream->streamId;
}

// Maps the participants of the user in one channel; the same map when none changed.
template <class Edit>
RosterMap editParticipant(const RosterMap& map, const QString& channelId, const QString& userId, Edit edit) {
    const Roster* roster = map.find(channelId);
    if (!roster) return map;
    Roster next = *roster;
    bool changed = false;
    for (std::size_t i = 0; i < roster->size(); ++i) {
        const VoiceParticipant& p = (*roster)[i];
        if (p.userId != userId) continue;
        if (auto replaced = edit(p)) {
            next = next.replacedAt(i, std::move(*replaced));
            changed = true;
        }
    }
    return changed ? map.with(channelId, std::move(next)) : map;
}

PresenceWatches endWatch(const PresenceWatches& bundle, const QString& userId,
                         const std::optional<QString>& streamId, std::optional<std::int64_t> lengthMs) {
    PresenceWatches out = bundle;
    out.watchedStreamUserIds = bundle.watchedStreamUserIds.without(userId);
    out.endedStreamUserIds = bundle.endedStreamUserIds.with(userId);
    out.endedStreamLengths = bundle.endedStreamLengths.without(userId);
    out.endedStreamIds = bundle.endedStreamIds.without(userId);
    if (lengthMs) out.endedStreamLengths = out.endedStreamLengths.with(userId, *lengthMs);
    if (streamId) out.endedStreamIds = out.endedStreamIds.with(userId, *streamId);
    return out;
}

}  // namespace

bool isNewerStay(const VoiceParticipant& listed, const VoiceParticipant& incoming) {
    const auto a = joinedAtOf(listed);
    const auto b = joinedAtOf(incoming);
    return a && b && b->isAfter(*a);
}

RosterMap applyVoiceUserUpdated(const RosterMap& map, const contracts::UserPayload& user) {
    bool any = false;
    RosterMap::Builder next;
    for (const auto& [channel, roster] : map) {
        std::vector<VoiceParticipant> list;
        list.reserve(roster.size());
        for (const auto& p : roster) {
            if (p.userId == user.id &&
                (p.username != user.username || p.discriminator != user.discriminator ||
                 p.avatarId != user.avatarId)) {
                list.push_back(p.copyWith({.displayName = user.username,
                                           .discriminator = user.discriminator,
                                           .username = user.username,
                                           .avatarId = user.avatarId}));
                any = true;
            } else {
                list.push_back(p);
            }
        }
        next.set(channel, Roster(std::move(list)));
    }
    return any ? std::move(next).freeze() : map;
}

RosterMap applyVoiceSeatHidden(const RosterMap& map, const QString& channelId, const QString& userId,
                               bool hidden) {
    return editParticipant(map, channelId, userId,
                           [&](const VoiceParticipant& p) -> std::optional<VoiceParticipant> {
                               if (p.hidden == hidden) return std::nullopt;
                               return p.copyWith({.hidden = hidden});
                           });
}

RosterMap applyVoiceVideoState(const RosterMap& map, const QString& channelId, const QString& userId,
                               bool videoOn) {
    return editParticipant(map, channelId, userId,
                           [&](const VoiceParticipant& p) -> std::optional<VoiceParticipant> {
                               if (p.videoOn == videoOn) return std::nullopt;
                               return p.copyWith({.videoOn = videoOn});
                           });
}

RosterMap applyVoiceStreamState(const RosterMap& map, const QString& channelId, const QString& userId,
                                bool streaming, const std::optional<VoiceStreamState>& stream) {
    const std::optional<QString> eventStreamId =
        stream ? std::optional<QString>(stream->streamId) : std::nullopt;
    return editParticipant(map, channelId, userId,
                           [&](const VoiceParticipant& p) -> std::optional<VoiceParticipant> {
                               if (p.streaming == streaming && streamIdOf(p) == eventStreamId)
                                   return std::nullopt;
                               VoiceParticipant::Changes changes{.streaming = streaming};
                               if (streaming && stream)
                                   changes.stream = *stream;
                               else
                                   changes.stream = json::clear;
                               return p.copyWith(changes);
                           });
}

PresenceWatches forgetWatch(const PresenceWatches& bundle, const QString& userId) {
    PresenceWatches out{bundle.watchedStreamUserIds.without(userId),
                        bundle.endedStreamUserIds.without(userId), bundle.endedStreamLengths.without(userId),
                        bundle.endedStreamIds.without(userId)};
    return out.sameAs(bundle) ? bundle : out;
}

PresenceWatches settleWatches(const PresenceWatches& bundle, const Roster& next, const Roster& previous) {
    if (bundle.watchedStreamUserIds.empty() && bundle.endedStreamUserIds.empty()) return bundle;
    QHash<QString, const VoiceParticipant*> before;
    QHash<QString, const VoiceParticipant*> after;
    for (const auto& p : previous)
        if (!before.contains(p.userId)) before.insert(p.userId, &p);
    for (const auto& p : next)
        if (!after.contains(p.userId)) after.insert(p.userId, &p);
    std::vector<QString> visit = bundle.watchedStreamUserIds.ids();
    for (const auto& id : bundle.endedStreamUserIds.ids())
        if (!bundle.watchedStreamUserIds.contains(id)) visit.push_back(id);

    PresenceWatches out = bundle;
    for (const QString& id : visit) {
        const VoiceParticipant* old = before.value(id, nullptr);
        if (!old) continue;
        const VoiceParticipant* now = after.value(id, nullptr);
        const bool watched = out.watchedStreamUserIds.contains(id);
        if (!now || isNewerStay(*old, *now)) {
            const bool keep =
                watched && now && old->streaming && now->streaming && streamIdOf(*old) == streamIdOf(*now);
            if (!keep) out = forgetWatch(out, id);
            continue;
        }
        if (watched) {
            if (!now->streaming && old->streaming) out = endWatch(out, id, streamIdOf(*old), std::nullopt);
            continue;
        }
        if (out.endedStreamUserIds.contains(id) && now->streaming) {
            const QString* ended = out.endedStreamIds.find(id);
            const auto endedId = ended ? std::optional<QString>(*ended) : std::nullopt;
            if (streamIdOf(*now) != endedId) {
                out = forgetWatch(out, id);
                out.watchedStreamUserIds = out.watchedStreamUserIds.with(id);
            }
        }
    }
    return out.sameAs(bundle) ? bundle : out;
}

std::vector<QString> watchedOnAir(const Roster& roster, const IdSet& watched) {
    std::vector<QString> out;
    for (const auto& p : roster)
        if (p.streaming && watched.contains(p.userId)) out.push_back(p.userId);
    return out;
}

std::vector<VoiceParticipant> sortParticipantsForDisplay(const Roster& roster) {
    std::vector<VoiceParticipant> out = roster.toVector();
    std::stable_sort(out.begin(), out.end(), [](const VoiceParticipant& a, const VoiceParticipant& b) {
        if (a.streaming != b.streaming) return a.streaming;
        const QString la = a.username.toLower();
        const QString lb = b.username.toLower();
        if (la != lb) return la < lb;
        return a.userId < b.userId;
    });
    return out;
}

PresenceWatches applyStreamWatch(const PresenceWatches& bundle, const QString& userId, bool streaming,
                                 const std::optional<VoiceStreamState>& stream,
                                 const VoiceParticipant* before, std::int64_t nowWallMs) {
    if (!streaming) {
        if (!bundle.watchedStreamUserIds.contains(userId)) return bundle;
        std::optional<QString> streamId;
        std::optional<std::int64_t> length;
        if (before && before->stream) {
            streamId = before->stream->streamId;
            if (const auto started = json::Instant::tryParse(before->stream->startedAt)) {
                const std::int64_t ran = nowWallMs - started->millisecondsSinceEpoch();
                if (ran >= 0) length = ran;
            }
        }
        return endWatch(bundle, userId, streamId, length);
    }
    if (!bundle.endedStreamUserIds.contains(userId)) return bundle;
    const QString* ended = bundle.endedStreamIds.find(userId);
    if (stream && ended && stream->streamId == *ended) return bundle;
    PresenceWatches out = forgetWatch(bundle, userId);
    out.watchedStreamUserIds = out.watchedStreamUserIds.with(userId);
    return out;
}

}  // namespace talemo::voice
