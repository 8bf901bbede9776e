#pragma once

// How the workshop writes its numbers and dates, and how it shows the catalogue's texts: names,
// descriptions, changelogs, reviews, authors and tags are other users' input, shown as plain text with
// control characters as visible symbols, and a name inside a sentence isolated from the text around it.

#include <QString>
#include <optional>

#include "core/i18n/translator.h"

namespace talemo::control {

// "4.5" (one decimal, in the interface language's form: "4,5" in Russian); "—" without a rating.
QString workshopRating(const i18n::Translator& tr, std::optional<double> rating);
// "07.03.2026" in local time; "" when the text is no ISO-8601 time.
QString workshopDay(const QString& iso);
// Control characters (and bidirectional overrides) as visible symbols; line breaks kept when `lines`.
QString workshopPlain(const QString& text, bool lines = false);
// A name for a sentence: plain, between U+2068 and U+2069.
QString workshopIsolated(const QString& name);
// A text cut after `max` user-perceived characters.
QString workshopCut(const QString& text, int max);

}  // namespace talemo::control
