#pragma once

// What the user does to another person from a row's menu: giving them a nickname only this machine knows,
// and blocking or unblocking them.

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include "core/contracts/user.gen.h"

class QWidget;

namespace talemo::state {
class ProviderContainer;
}  // namespace talemo::state

namespace talemo::home {

// The nickname is at most this many user-perceived characters.
inline constexpr int kLocalNicknameMax = 32;

// Asks for a nickname of the user, starting from the current one, and keeps it in the local settings (an
// empty one clears it). Yields false when cancelled.
QCoro::Task<bool> promptLocalNickname(QPointer<QWidget> context, QString userId, QString fallbackName);

// Whether the user is on the signed-in user's block list.
bool isBlocked(state::ProviderContainer& container, const QString& userId);

// Unblocks at once ("blocks:remove"), or asks first and then blocks ("blocks:add"); the block list follows
// the server's answer. A failure is logged and shown in one status toast; never throws.
QCoro::Task<> toggleBlock(QPointer<QWidget> context, contracts::UserPayload user, bool unblock);

}  // namespace talemo::home
