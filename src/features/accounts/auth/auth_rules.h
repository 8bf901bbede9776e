#pragma once

#include <QString>
#include <exception>
#include <optional>

#include "core/json/instant.h"
#include "core/net/rest/api_exception.h"

namespace talemo::i18n {
class Translator;
}

namespace talemo::accounts {

// What the sign-in screen and the account settings check in typed credentials, and how server refusals
// become texts. Pure functions; the patterns are compiled once.

// The name with white space runs collapsed to one blank and trimmed, or none: more than 32 code points,
// fewer than 2 visible ones, or a control or direction-changing character inside.
std::optional<QString> personNameOf(const QString& text);
// Letters, numbers, punctuation and symbols, without the fillers that draw nothing.
int visibleLengthOf(const QString& text);
// 0 (empty) to 3 from the length and the character classes present.
int passwordStrength(const QString& password);
// "auth.error.passwordTooShort" under 8 code points, "auth.error.passwordTooLong" over 72 UTF-8 bytes.
std::optional<QString> newPasswordFault(const QString& password);
// Whole hours until a mailed link lapses, at least 1; 24 when the text is no time.
std::int64_t linkHoursLeft(const QString& expiresAt, json::Instant now);
// The first 4 characters of the local part, "***" and the rest from the at sign.
QString maskEmail(const QString& email);
// The address with its domain replaced by a known mail domain one slip away, or none.
std::optional<QString> suggestEmailFix(const QString& typed);
// The text of a refusal (or "auth.error.network" for a failure that is not a REST refusal).
QString authErrorText(const i18n::Translator& tr, const std::exception_ptr& failure);
// The text of a throttled password check (429 "login_throttled"); none for any other failure.
std::optional<QString> passwordGuardText(const i18n::Translator& tr, const std::exception_ptr& failure);
// Whether a refusal turns down the current password: a 401, or the code "wrong_password".
bool wrongPasswordRefusal(const net::ApiRefusal& refusal);

// The key of a refusal before translation ("auth.error.generic" also when the message is shown as
// written), for callers and tests that branch on it; `count` is set for the waiting forms.
struct AuthErrorKey {
    QString key;
    std::optional<std::int64_t> count;
    std::optional<QString> verbatim;  // a Cyrillic server message shown as the server wrote it
};
AuthErrorKey authErrorKey(const std::exception_ptr& failure);

}  // namespace talemo::accounts
