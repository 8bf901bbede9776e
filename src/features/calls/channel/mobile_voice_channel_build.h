#pragma once

// What one build of the phone voice channel page derives from the watched state: the voice state and the
// translator it was made with, the participants and their tiles' order, the call room and its knocks, the
// stage, the body, the chat's mark, and the keys that tell an unchanged build from a changed one.

#include <QHash>
#include <QSet>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/call_room.gen.h"
#include "core/i18n/translator.h"
#include "core/net/rest/rest_client.h"
#include "features/calls/channel/mobile_voice_channel_screen.h"
#include "features/calls/phone_voice_layout.h"
#include "features/servers/server_display_names.h"
#include "features/voice/transport/voice_transport.h"
#include "features/voice/ui_state/voice_ui_state.h"

namespace talemo::calls {

struct MobileVoiceChannelScreen::Build {
    using VoiceParticipant = contracts::VoiceParticipant;
    using VoiceUiState = voice::VoiceUiState;

    Build(VoiceUiState state, i18n::Translator translator) : s(std::move(state)), tr(std::move(translator)) {}
    VoiceUiState s;
    i18n::Translator tr;
    std::optional<QString> selfId;
    std::vector<VoiceParticipant> participants;
    std::vector<VoiceParticipant> unique;  // the tiles' participants, each once, in tile order
    QSet<QString> speaking, watched, afk;
    int streaming = 0;
    int headcount = 0;
    bool joinedHere = false;
    std::optional<contracts::CallRoomPayload> room;
    std::vector<contracts::CallRoomKnockPayload> knocks;  // on this room, oldest first
    bool host = false;
    std::optional<QString> inviteServer;
    bool hasMenu = false;
    PhoneStage stage;
    std::optional<VoiceParticipant> subject;
    bool subjectCamera = false;
    bool showFullscreen = false;
    bool landscape = false;
    PhonePortraitBody body = PhonePortraitBody::grid;
    servers::DisplayNames names;
    std::shared_ptr<net::RestClient> rest;
    bool noCamera = false;
    voice::VoiceTransport* transport = nullptr;
    struct Chat {
        int unread = 0, mentions = 0;
        bool muted = false, sourceMuted = false;
    } chat;                              // the channel chat's mark (only with a chat button)
    QHash<QString, QString> personKeys;  // what a participant's tile or card shows of them
    QString sessionKey;                  // what tiles show of the session (pictures, own stream and camera)
    QString peopleKey;                   // what the participants show (names, voice states, speaking)
    QString key;                         // everything else a build shows

    // A participant's name: the server's display name, else their own, else the username.
    static QString nameIn(const servers::DisplayNames& names, const VoiceParticipant& p);
    // When a participant's stream started (an ISO time), none without a stream.
    static std::optional<QString> streamStartOf(const VoiceParticipant& p);

    bool isSelf(const QString& id) const { return selfId && *selfId == id; }
    // Everything a participant's tile or card of this kind and size shows.
    QString tileKey(const VoiceParticipant& p, const QString& kind, QSize size = {}) const {
        QString k = kind + QLatin1Char(':') + QString::number(size.width()) + QLatin1Char('x') +
                    QString::number(size.height()) + QLatin1Char('|') + personKeys.value(p.userId);
        k += watched.contains(p.userId) ? QStringLiteral("|w") : QStringLiteral("|-");
        if (room && room->hostId && *room->hostId == p.userId) k += QStringLiteral("|host");
        if (isSelf(p.userId)) k += QStringLiteral("|self");
        return k + QLatin1Char('|') + sessionKey;
    }
    bool speaks(const QString& id) const { return speaking.contains(id); }
    QString nameOf(const VoiceParticipant& p) const { return nameIn(names, p); }
    QString avatarOf(const VoiceParticipant& p) const {
        if (!rest || !p.avatarId || p.avatarId->isEmpty()) return {};
        return rest->mediaObjectUrl(*p.avatarId).value_or(QString());
    }
    bool cameraOn(const VoiceParticipant& p) const { return isSelf(p.userId) ? s.camera.enabled : p.videoOn; }
    std::shared_ptr<voice::VideoFrameSource> frames(const QString& userId, voice::VoiceVideoKind kind) const {
        if (!transport || !joinedHere) return nullptr;
        return voice::videoFramesOf(*transport, userId, kind);
    }
};

}  // namespace talemo::calls
