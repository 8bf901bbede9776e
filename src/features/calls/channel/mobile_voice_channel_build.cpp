#include "features/calls/channel/mobile_voice_channel_build.h"

#include <QStringList>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/i18n/i18n_providers.h"
#include "core/permissions/permissions.h"
#include "features/accounts/accounts_providers.h"
#include "features/calls/common/camera_roster.h"
#include "features/calls/common/stream_video.h"
#include "features/calls/rooms/call_rooms_controller.h"
#include "features/conversations/data/read_state.h"
#include "features/conversations/mutes/mutes_controller.h"
#include "features/servers/servers_controller.h"
#include "features/voice/away/afk_indicators.h"
#include "features/voice/ui_state/voice_grid_model.h"

namespace talemo::calls {

using contracts::VoiceParticipant;
using voice::VoiceTileModel;
using voice::VoiceUiState;

namespace {

QSet<QString> setOf(const voice::IdSet& ids) {
    QSet<QString> out;
    for (const QString& id : ids.ids()) out.insert(id);
    return out;
}

}  // namespace

QString MobileVoiceChannelScreen::Build::nameIn(const servers::DisplayNames& names,
                                                const VoiceParticipant& p) {
    if (const QString* n = names.find(p.userId); n && !n->isEmpty()) return *n;
    return p.displayName.isEmpty() ? p.username : p.displayName;
}

std::optional<QString> MobileVoiceChannelScreen::Build::streamStartOf(const VoiceParticipant& p) {
    if (p.stream) return p.stream->startedAt;
    return std::nullopt;
}

MobileVoiceChannelScreen::Build MobileVoiceChannelScreen::derive() {
    Build b(read(voice::voiceControllerProvider), read(i18n::translatorProvider));
    const VoiceUiState& s = b.s;
    b.selfId = read(accounts::selfUserIdProvider);
    b.participants = s.rosterOf(in_.channelId);
    if (!s.deafened) b.speaking = setOf(s.presence.speakingUserIds);
    b.watched = setOf(s.presence.watchedStreamUserIds);
    const QSet<QString> ended = setOf(s.presence.endedStreamUserIds);
    const auto tiles = voice::createVoiceTileModels(b.participants, b.watched, s.ownStreamShown,
                                                    b.selfId.value_or(QString()), ended);
    QSet<QString> seen;
    for (const VoiceTileModel& m : tiles)
        if (!seen.contains(m.userId())) {
            seen.insert(m.userId());
            b.unique.push_back(m.participant);
        }
    for (const auto& p : b.participants)
        if (p.streaming) ++b.streaming;
    b.headcount = s.presence.headcountOf(in_.channelId);
    b.joinedHere =
        s.active && s.active->id == in_.channelId &&
        (s.phase == voice::VoiceSessionPhase::joined || s.phase == voice::VoiceSessionPhase::switching);
    b.room = read(callRoomOfChannelProvider(in_.channelId));
    b.host = b.room && b.room->hostId && b.selfId && *b.room->hostId == *b.selfId;
    if (b.room) b.knocks = read(callRoomsControllerProvider).knocksOf(b.room->id);
    try {
        b.names = read(servers::serverDisplayNamesProvider);
        const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
        if (in_.serverId && detail && detail->id == *in_.serverId) {
            const bool seatsRoom = std::any_of(detail->channels.begin(), detail->channels.end(),
                                               [&](const contracts::ChannelPayload& c) {
                                                   return c.id == in_.channelId && c.callRoomId.has_value();
                                               });
            if (!seatsRoom && permissions::can(detail.get(), b.selfId, QStringLiteral("create_invite")))
                b.inviteServer = in_.serverId;
        }
        b.afk = read(voice::afkUsersProvider);
    } catch (const std::exception&) {
    }
    try {
        b.rest = read(accounts::sharedRestClientProvider);
    } catch (const std::exception&) {
    }
    b.hasMenu = b.inviteServer.has_value() || b.room.has_value();
    b.stage = phoneStageOf(b.participants, {.focused = s.focusedStreamUserId,
                                            .selfId = b.selfId,
                                            .watched = b.watched,
                                            .ended = ended,
                                            .ownStreamShown = s.ownStreamShown,
                                            .ownCameraOn = s.camera.enabled});
    if (const auto i = b.stage.fullscreenSubject()) {
        b.subject = b.participants[*i];
        b.subjectCamera = !b.stage.live.has_value();
    }
    // A subject that went away ends the expanded view in the same build.
    if (!b.subject) fullscreen_ = false;
    b.landscape = width() > height();
    b.showFullscreen = b.subject && (b.landscape || fullscreen_);
    b.body = phonePortraitBodyOf(
        {.callRoom = b.room.has_value(),
         .joinedHere = b.joinedHere,
         .stage = b.stage.live || b.stage.ended || b.stage.camera,
         .liveStage = b.stage.live.has_value(),
         .onlySelfInside = b.participants.size() == 1 && b.isSelf(b.participants[0].userId),
         .participants = int(b.participants.size()),
         .headcount = b.headcount});
    b.noCamera = noCameraListed(container());
    if (in_.onOpenChat) {
        try {
            std::optional<QString> conversation;
            for (const auto& c : read(servers::serverChannelsProvider).channels)
                if (c.id == in_.channelId) conversation = c.conversationId;
            if (conversation) {
                const auto& reads = read(conversations::readStateControllerProvider);
                b.chat.unread = reads.unreadCount(*conversation);
                b.chat.mentions = reads.mentionCount(*conversation);
            }
            const auto& mutes = read(conversations::mutesControllerProvider);
            b.chat.muted = mutes.isChannelMuted(in_.channelId, in_.serverId);
            b.chat.sourceMuted = mutes.isSourceMuted(contracts::MuteSourceType::channel, in_.channelId);
        } catch (const std::exception&) {
        }
    }
    b.transport = callTransportOf(container());
    // Everything a build shows, so that an unchanged build keeps its widgets.
    QStringList key;
    const auto flag = [](bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); };
    for (const auto& p : b.participants) {
        const QStringList person{
            p.userId,
            b.nameOf(p),
            p.username,
            p.avatarId.value_or(QString()),
            flag(p.muted),
            flag(p.deafened),
            flag(p.streaming),
            flag(p.videoOn),
            flag(b.speaks(p.userId)),
            flag(b.afk.contains(p.userId)),
            Build::streamStartOf(p).value_or(QString()),
            QString::number(s.presence.viewersByStreamer.find(p.userId)
                                ? int(s.presence.viewersByStreamer.find(p.userId)->size())
                                : 0)};
        const QString joined = person.join(QLatin1Char(','));
        b.personKeys.insert(p.userId, joined);
        b.peopleKey += joined + QLatin1Char(';');
        // Who is where: the tiles' kinds and order.
        key << p.userId << flag(p.streaming) << flag(p.videoOn);
    }
    b.sessionKey = QStringList{flag(s.ownStreamShown),
                               flag(s.camera.enabled),
                               flag(s.camera.frontFacing),
                               flag(b.joinedHere),
                               QString::number(quintptr(b.transport)),
                               b.tr.t("call.stage.you")}
                       .join(QLatin1Char(','));
    QStringList watchedKey = b.watched.values();
    watchedKey.sort();
    key << QStringLiteral("|") << watchedKey << flag(s.muted) << flag(s.deafened) << flag(s.listenOnly)
        << flag(s.camera.enabled) << flag(s.camera.frontFacing) << flag(s.screenShare.live)
        << flag(s.ownStreamShown) << QString::number(b.headcount) << flag(b.joinedHere)
        << flag(b.room.has_value()) << flag(b.inviteServer.has_value()) << flag(b.landscape)
        << flag(b.showFullscreen) << QString::number(int(b.body))
        << QString::number(b.stage.live.value_or(99)) << QString::number(b.stage.ended.value_or(99))
        << QString::number(b.stage.camera.value_or(99)) << flag(b.noCamera)
        << QString::number(quintptr(b.transport)) << s.screenShare.preset.value_or(QString())
        << QString::number(s.screenShare.fps.value_or(0)) << b.tr.t("mobile.call.mic") << flag(b.host);
    // The room's record (its name, closing time, "ask with link") and the knocks on it.
    if (b.room) key << QString::fromStdString(b.room->toJson().dump());
    key << QString::number(b.chat.unread) << QString::number(b.chat.mentions) << flag(b.chat.muted)
        << flag(b.chat.sourceMuted);
    QStringList endedIds = ended.values();
    endedIds.sort();
    for (const QString& id : endedIds)
        if (const auto* ms = s.presence.endedStreamLengths.find(id))
            key << id + QLatin1Char('=') + QString::number(qint64(*ms));
    for (const auto& k : b.knocks) key << QString::fromStdString(k.toJson().dump());
    b.key = key.join(QLatin1Char(','));
    return b;
}

}  // namespace talemo::calls
