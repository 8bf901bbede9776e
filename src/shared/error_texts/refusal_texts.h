#pragma once

#include <QDateTime>
#include <QString>
#include <exception>
#include <optional>

#include "core/i18n/i18n_data.h"

namespace talemo::i18n {
class Translator;
}

namespace talemo::error_texts {

// Recognisers for the machine-readable refusals of the server ("quarantine:<action>:<seconds>",
// "muted:<seconds>:<reason>", "flood_wait:<n>", privacy and permission phrases) and the two texts of a
// gateway call that failed on the way. Each answers none when its form does not apply, so callers chain
// them and fall back to the server's own text.

struct QuarantineRefusal {
    QString action;
    qint64 seconds = 0;
    bool operator==(const QuarantineRefusal&) const = default;
};
struct MuteRefusal {
    QString reason;
    qint64 seconds = 0;
    bool operator==(const MuteRefusal&) const = default;
};
struct KeyWithArgs {
    const char* key = nullptr;
    i18n::TrArgs args;
};

std::optional<QuarantineRefusal> parseQuarantineError(const QString& refusal);
std::optional<MuteRefusal> parseMuteError(const QString& refusal);

// "less than a minute", "10 min", "1 h 1 min".
QString formatRemaining(const i18n::Translator& tr, qint64 seconds);

std::optional<QString> quarantineErrorText(const i18n::Translator& tr, const std::exception& error);
// The same for a caught error: none for none and for an error that is no standard exception.
std::optional<QString> quarantineErrorText(const i18n::Translator& tr, const std::exception_ptr& error);
// The end of the mute is `now` plus the seconds, as DD.MM HH:MM.
std::optional<QString> muteErrorText(const i18n::Translator& tr, const std::exception& error,
                                     const QDateTime& now = QDateTime::currentDateTime());
const char* privacyGateErrorKey(const std::exception& error);
const char* privacyGateErrorKey(const std::exception_ptr& error);
bool isDmRestrictedError(const std::exception& error);
const char* sendPermissionErrorKey(const std::exception& error);
std::optional<KeyWithArgs> sendLimitErrorKey(const std::exception& error);

// The text told for a refused send of this reason, first match wins: a file gone from disk or from its tab,
// a GIF gone from the catalog, a mute, a quarantine, a send limit, a missing permission, a privacy gate;
// none for any other reason (nothing is told). The composer's failure line uses the same text.
std::optional<QString> sendRefusalText(const i18n::Translator& tr, const QString& reason);
// A refusal of a GIF that is no longer in the catalog.
bool isGifGone(const QString& reason);

enum class LinkFailure { notSent, noAnswer };
std::optional<LinkFailure> linkFailureOf(const std::exception& error);
std::optional<QString> linkFailureText(const i18n::Translator& tr, const std::exception& error);
std::optional<QString> linkFailureText(const i18n::Translator& tr, const std::exception_ptr& error);

}  // namespace talemo::error_texts
