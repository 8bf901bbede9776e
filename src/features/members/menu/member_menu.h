#pragma once

// The member menu: every action on one person (profile link, profile, message, call, poke, friend actions,
// notification mute, local nickname, listening volume and mute in voice, block and, in a server, roles,
// server nickname, voice mute, kick and ban), offered by the viewer's permissions.

#include <QCoroTask>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

#include "core/contracts/server.gen.h"
#include "core/contracts/user.gen.h"
#include "core/contracts/voice.gen.h"

class QWidget;

namespace talemo::members {

enum class MemberMenuItem {
    copyLink,
    shareContact,
    profile,
    message,
    call,
    joinVoice,
    poke,
    friendAction,
    invite,
    mute,
    localNick,
    localMute,
    volume,
    streamMute,
    streamVolume,
    roles,
    nickname,
    voiceMute,
    move,
    block,
    kick,
    ban,
};

// The row key of an item ("copy-link" ... "ban"); rows are keyed "member-menu:" followed by it.
QString memberMenuItemKey(MemberMenuItem item);

enum class MemberMenuChoice { shareContact, joinVoice, profile };

enum class FriendRelationKind { none, friends, outgoing, incoming };

struct MemberMenuInputs {
    bool guestAccount = false;
    bool inVoice = false;
    bool voiceVisible = false;
    bool moveSupported = false;
    FriendRelationKind relation = FriendRelationKind::none;
    std::optional<QString> viewerId = std::nullopt;
    const contracts::ServerDetailPayload* server = nullptr;
    bool streaming = false;
    QString targetId = {};
    const contracts::ChannelPayload* seatChannel = nullptr;
    bool withProfile = true;
    bool withShare = false;
};

// The groups of items to show, each non-empty, in order.
std::vector<std::vector<MemberMenuItem>> memberMenuGroups(const MemberMenuInputs& in);

struct MemberMenuArgs {
    std::optional<QRectF> anchorRect = std::nullopt;
    QString displayName = {};
    std::optional<QPointF> globalPosition = std::nullopt;
    std::optional<contracts::ServerMemberPayload> member = std::nullopt;
    std::optional<QRectF> profileAt = std::nullopt;  // where a profile opened from the menu is anchored
    bool profilePreferLeft = true;                   // on which side of `profileAt` it prefers to open
    QString serverId = {};
    std::optional<contracts::UserPayload> user = std::nullopt;
    // Opened for someone in a voice channel: the listening volume and mute rows are offered.
    std::optional<contracts::VoiceParticipant> participant = std::nullopt;
    bool withProfile = true;
    bool withShare = false;
};

QCoro::Task<std::optional<MemberMenuChoice>> showMemberMenu(QWidget* context, MemberMenuArgs args);

}  // namespace talemo::members
