#pragma once

// How every place that shows a card turns its values and state into short texts: numbers, value texts by
// field kind, relative moments, lamp words, the header line, the freshness of the values, how often the
// card's clock texts are redrawn, whether the card is live and may be refreshed, group colours and the
// options of a select field. Pure functions; times are instants in milliseconds since the epoch (UTC).

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/contracts/control/control_card.gen.h"
#include "core/i18n/translator.h"

namespace talemo::card_format {

// Milliseconds since the epoch of an ISO-8601 text; none when absent or unreadable.
std::optional<std::int64_t> cardInstant(const std::optional<QString>& iso);

// 3 -> "3", 2.456 -> "2.46", -0.001 -> "0"; "ru" writes a decimal comma.
QString cardNumber(double n, const QString& locale);
// The text form of any value: a text as it is, a number by cardNumber, anything else as compact JSON cut
// to 200 characters (values come from players: never markup).
QString cardPlainText(const Json& v, const QString& locale);

std::optional<QString> cardValueText(const contracts::ControlCardField& field,
                                     const contracts::ControlCardValue* value, const i18n::Translator& tr,
                                     std::int64_t nowMs);
QStringList cardHeaderParts(const contracts::ControlCardPayload& card, const i18n::Translator& tr,
                            std::int64_t nowMs);
QString cardMoment(std::int64_t momentMs, std::int64_t nowMs, const i18n::Translator& tr);
QString cardLampWord(const contracts::ControlCardField& field, bool on, const i18n::Translator& tr);
std::optional<QString> cardPhrase(const contracts::ControlCardField& field, const i18n::Translator& tr);
QString cardOpWord(const QString& op, const i18n::Translator& tr);
// At most 24 user-perceived characters, then "…".
QString cardShortName(const QString& name);
// `clock` turns an instant into the view's "HH:MM".
QString cardFreshness(const contracts::ControlCardPayload& card, std::int64_t nowMs,
                      const i18n::Translator& tr, const std::function<QString(std::int64_t)>& clock);
// 1 s while a relative text moves every second, else 60 s. A values time in the future counts as fresh
// for a minute at most.
std::chrono::milliseconds cardTickEvery(const contracts::ControlCardPayload& card, std::int64_t nowMs);
bool cardMayRefresh(const contracts::ControlCardPayload& card, const std::optional<QString>& level);
// Control on, enabled and not paused.
bool cardLive(const contracts::ControlCardPayload& card);
QStringList cardGroupColors(const contracts::ControlCardField& field, const QStringList& names);
QStringList cardSelectOptions(const contracts::ControlCardField& field,
                              const contracts::ControlCardValue* value);
std::optional<QString> cardSelectCurrent(const QStringList& options, const Json* value);

// The local hour and minute of an instant, "09:05".
QString cardClock(std::int64_t ms);

}  // namespace talemo::card_format
