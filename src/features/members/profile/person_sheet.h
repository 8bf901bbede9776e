#pragma once

// The phone shell's profile of a person: a bottom sheet with the identity, the status, message, call and
// more, the about text and links, the roles in the open server and the facts (mutual servers, mutual
// friends, member since), the mutual lists opening sheets of their own.

#include <QCoroTask>

#include "core/contracts/user.gen.h"

class QWidget;

namespace talemo::members {

// Opens the sheet (route "person-sheet") on the window of `context`; completes when it closes.
QCoro::Task<> showPersonSheet(QWidget* context, contracts::ServerMemberPayload member);

}  // namespace talemo::members
