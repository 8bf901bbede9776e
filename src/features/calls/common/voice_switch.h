#pragma once

// The question before leaving one voice channel or call for another: asked when the user is somewhere else
// and the setting wants it; every way into voice (a channel, a room, a direct call) goes through it.

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace talemo::calls {

// True to go on: the user is nowhere else, already there, the setting does not ask, or the user agreed.
// False when declined or when the calling screen or its account went away meanwhile.
QCoro::Task<bool> confirmVoiceSwitch(QPointer<QWidget> context, QString targetId, QString targetName);

// A direct call started from a chat: asks before leaving another channel or call, then starts it.
QCoro::Task<> requestStartDmCall(QPointer<QWidget> context, QString conversationId, QString title,
                                 bool video);

}  // namespace talemo::calls
