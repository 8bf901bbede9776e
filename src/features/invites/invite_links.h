#pragma once

// What counts as a server invite: the codes in typed text, in clicked links and in message text, and the
// web hosts whose links are the service's own.

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace talemo::invites {

// The longest text any of the parsers looks at; a longer one holds no code.
inline constexpr int maxInviteText = 512;

// An invite code: 1 to 32 letters, digits and "-", starting and ending with a letter or digit (case kept).
bool isInviteCode(const QString& text);

// The code of what the user typed or what a link carried: a bare code, one pair of "<" ">" around a code
// or link, "talemo://invite/<code>", a web link "<any host>/invite/<code>" (with or without http(s)://),
// or any link with a scheme and an "invite" query parameter. None for an empty text, one longer than 512
// characters or one without a valid code.
std::optional<QString> inviteCodeFrom(const QString& text);

// The code of a clicked link: "talemo://invite/<code>", or an http(s) link on one of `inviteHosts` whose
// path is exactly "/invite/<code>". None otherwise.
std::optional<QString> inviteCodeFromHref(const QString& text);

// Up to three invite codes linked in a message, in order; a code equal to an earlier one but for case is
// dropped; links inside code spans and fenced blocks are ignored.
QStringList inviteCodesIn(const QString& text);

// The service's own web hosts in lower case (the web address's and the API's, each also with "www.").
QSet<QString> inviteHosts();

// Whether a link from outside names an invite at all ("/invite/" or "invite="): a bare code never does.
bool looksLikeInvite(const QString& text);

}  // namespace talemo::invites
