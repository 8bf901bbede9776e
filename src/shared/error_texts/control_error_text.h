#pragma once

// Failures of control operations as short codes and as texts for the user. Every failure of a control or
// scenario operation becomes a code: "control_link_lost" for a lost or missing gateway link, otherwise the
// part of the server's text after its last ": " when that part reads as a code ("control_forbidden",
// "workshop_requires:rcon"), else the whole text. The text is the translation "control.error." + the
// code's head, with the part after its first ":" as {name}; a code without a translation is shown as it is.

#include <QString>
#include <exception>
#include <optional>

namespace talemo::i18n {
class Translator;
}  // namespace talemo::i18n

namespace talemo::error_texts {

// The code of a failure (see above).
QString controlErrorCode(const std::exception_ptr& failure);
// The code of a failure's message (a stored code comes back unchanged).
QString controlErrorCodeOf(const QString& message);

// The user's text of a failure, and of a code kept from an earlier one.
QString controlErrorText(const i18n::Translator& tr, const std::exception_ptr& failure);
QString controlErrorText(const i18n::Translator& tr, const QString& code);

// The reason of a connection's last error: the text before its first " — "; none without a text.
std::optional<QString> failReason(const std::optional<QString>& lastError);

}  // namespace talemo::error_texts
