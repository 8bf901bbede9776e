#pragma once

// The user's steps on call rooms that the shell and the message list start: a room of one's own (asking
// first when one is still open), joining one by its link, and the invisible
// toaster that tells the user of the call room notices and acts on a call room link from outside.

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "core/contracts/server.gen.h"

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::calls {

// Joins the room of `code`: let in at once, its room opens and its voice joins; else the host is asked.
// Never fails: a failure is a toast.
QCoro::Task<> joinCallRoomByLink(QPointer<QWidget> context, QString code);
// Makes a room of the user's own and opens it; with one still open, asks whether to go back to it or to
// replace it. Never fails.
QCoro::Task<> startCallRoom(QPointer<QWidget> context);

// Tells the user of the call room notices (toasts, the knock's sound), opens a room the user was let
// into, and joins the room of a link from outside once the account is connected to a server with call
// rooms.
QWidget* makeCallRoomNoticeToaster(state::ProviderContainer& graph, QWidget* parent);

// Registers the shell's openers and slot of call rooms, and the message list's joiner of room links.
void registerCallRoomScreens();

}  // namespace talemo::calls
