#pragma once

// The account and appearance sections' pure rules: the texts of refusals, the e-mail mask, the cache size,
// the scheme grid, the base scheme's name in a note and the spell-check hint. No widgets, no graph.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <exception>
#include <optional>
#include <utility>

namespace talemo::i18n {
class Translator;
}
namespace talemo::theme {
struct SchemeSpec;
}

namespace talemo::settings {

// The translation key of a failed rename: the server's refusal (or the failure's text) lower-cased, then
// "taken with your code", "no free codes left" and the Russian length rule, else the generic key.
QString renameErrorKey(const std::exception_ptr& failure);

// The first user-perceived character of the address, six bullets and the address from its last "@" on;
// six bullets alone without an "@" or with one in front.
QString maskEmail(const QString& email);

enum class ChangeEmailField { email, password };
// Where a refusal of an e-mail change is shown and its key; the codes first, then the status.
std::pair<ChangeEmailField, QString> changeEmailError(const std::optional<QString>& code,
                                                      std::optional<int> status);

// "settings.account.sizeKb" below 1 MiB (whole KB), else "settings.account.sizeMb" (one decimal below 10).
QString formatMediaCacheSize(const i18n::Translator& tr, std::int64_t bytes);

// The effective media cache limit in MB: the stored one, or 512 for 0 or less.
std::int64_t effectiveCacheLimitMb(std::int64_t stored);

// Columns of the desktop scheme grid for an available width: floor((width + 14) / 164) within 2..4.
int schemeGridColumns(double width);

// The base scheme's name in the reset note: the Russian genitive for "ru", else the display name.
QString baseNameGenitive(const theme::SchemeSpec& preset, const QString& languageCode);

// The spell-check row's hint: whether to offer the system's language settings, and the text.
struct SpellNote {
    bool offerLink = false;
    QString text;
    bool operator==(const SpellNote&) const = default;
};
SpellNote spellCheckNote(const i18n::Translator& tr, const QString& hint,
                         const std::optional<QStringList>& tags, bool on);

// The UI scale steps, and the whole percent each shows ("80" ... "140").
inline constexpr double kUiScaleSteps[] = {0.8, 0.9, 1.0, 1.1, 1.25, 1.4};
int uiScalePercent(double scale);

}  // namespace talemo::settings
