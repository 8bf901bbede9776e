#pragma once

// The texts of failed invite operations, and the failures that mean the invite is dead.

#include <QString>
#include <exception>

#include "core/i18n/translator.h"

namespace talemo::invites {

// A lost acknowledgement or no connection: "invite.error.connection"; a restricted account: its notice; a
// failure that is not the server's: "member.actionFailed"; the server's invite codes: their texts; any
// other server text as it came.
QString inviteErrorText(const i18n::Translator& tr, const std::exception_ptr& failure);
// The text of a failed send of an invite link to a person: the privacy gate's refusal when the person takes
// no messages from the user, else `inviteErrorText`.
QString inviteSendErrorText(const i18n::Translator& tr, const std::exception_ptr& failure);
// The server refused with "invite_unknown" (never a lost acknowledgement or a missing connection).
bool isUnknownInvite(const std::exception_ptr& failure);
// The server refused with "invite_unknown", "invite_paused" or "invite_banned".
bool isClosedInvite(const std::exception_ptr& failure);

}  // namespace talemo::invites
