#pragma once

// The context menu of a person in a call, the one entry every call screen uses: the call-room host menu
// (turn the person's microphone, camera or screen off, hand over the host role, remove the person) when the
// user hosts the room he is in and the person sits in that room's channel; otherwise the member menu.

#include <QCoroTask>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

#include "core/contracts/call_room.gen.h"
#include "core/contracts/voice.gen.h"

class QWidget;

namespace talemo::calls {

enum class VoiceParticipantMenuKind { host, member };

struct VoiceParticipantMenuInputs {
    std::optional<QString> activeChannelId = std::nullopt;          // the channel the user is in
    std::optional<contracts::CallRoomPayload> room = std::nullopt;  // the room of that channel
    std::optional<QString> selfId = std::nullopt;
    QString participantId = {};
    bool participantInRoomChannel = false;  // the person is seated in the room's channel
};
VoiceParticipantMenuKind voiceParticipantMenuKind(const VoiceParticipantMenuInputs& in);

struct VoiceParticipantMenuOptions {
    std::optional<QRectF> anchorRect = std::nullopt;  // wins over the position
    std::optional<QString> displayName = std::nullopt;
    std::optional<QPointF> globalPosition = std::nullopt;
};

// Finishes when the menu closes.
QCoro::Task<> showVoiceParticipantMenu(QWidget* context, contracts::VoiceParticipant participant,
                                       VoiceParticipantMenuOptions options = {});

// Registers the shell's participant menu opener.
void registerVoiceParticipantMenu();

}  // namespace talemo::calls
