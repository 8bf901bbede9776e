#pragma once

// The invite code in what the user pasted into the join dialog, and the texts of a failed join.

#include <QString>
#include <exception>
#include <optional>

#include "core/i18n/translator.h"

namespace talemo::servers::dialogs {

// The code of a bare code or an invite link (talemo://invite/<code>, any web address with "/invite/<code>",
// or an "invite" query parameter), trimmed and without one pair of surrounding angle brackets; none for an
// empty text, one longer than 512 characters or one without a valid code (1 to 32 letters, digits and
// hyphens, starting and ending with a letter or digit).
std::optional<QString> inviteCodeFrom(const QString& text);

QString inviteErrorText(const i18n::Translator& tr, const std::exception_ptr& failure);

}  // namespace talemo::servers::dialogs
