#pragma once

// How the card editor reads a source's answer the way the server does: the parse rule's named values of a
// text answer, the value at a card path of a JSON answer, the list paths and item keys it offers, and the
// first piece of a value that looks private (an address, a SteamID64, an e-mail address). Pure functions.

#include <QString>
#include <QStringList>
#include <optional>

#include "core/contracts/control/control_card.gen.h"
#include "core/json/json_fwd.h"

namespace talemo::control {

// The answer without its trailing run of CR and LF characters.
QString cardParseSubject(const QString& answer);
// The named values (a JSON object in the order of the rule's names), or none when the pattern does not
// compile or does not match. A search stopped by the engine's step limit gives none as well, logs why and
// sets `stopped` (when given; cleared otherwise).
std::optional<Json> cardParseText(const QString& answer, const contracts::ControlCardParse& rule,
                                  bool* stopped = nullptr);
// A quantified group that holds a quantifier or an alternation: the server may backtrack heavily on it.
bool cardPatternRisky(const QString& pattern);
// The value at the (trimmed) path, or none; a valid path to a JSON null gives a null value.
const Json* cardValueAt(const Json& root, const QString& path);
// The paths of the lists in the answer, at most three names deep.
QStringList cardListPaths(const Json& root);
// The keys of the first 20 map items of the list at the path, one nested level deep.
QStringList cardItemKeys(const Json& root, const QString& path);

// A private-looking piece of a field's value: where it was found and the text that matched.
struct CardPrivacyHit {
    QString path;
    QString text;
    bool operator==(const CardPrivacyHit&) const = default;
};
std::optional<CardPrivacyHit> cardPrivateHit(const contracts::ControlCardField& field,
                                             const contracts::ControlCardValue* value);
// The first match of the privacy pattern in `text`, or none.
std::optional<QString> cardPrivateMatch(const QString& text);

}  // namespace talemo::control
