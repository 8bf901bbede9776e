#pragma once

// The order of the safes list and the rules of the new-safe form.

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "core/contracts/social.gen.h"
#include "core/json/list.h"

namespace talemo::safes {

// The time of a safe's newest unsent message (ISO-8601), when it has one.
using SafePendingTime = std::function<std::optional<QString>(const QString& conversationId)>;

// Pinned safes first by position; then the freshest (newest of the last message, the creation and an
// unsent message); then by lower-cased title; then by conversation id as text. A sorted copy.
json::List<contracts::DmPayload> orderSafes(const json::List<contracts::DmPayload>& safes,
                                            const SafePendingTime& pending = {});

enum class SafeFormIssue { name, tooShort, mismatch };
inline constexpr qsizetype kSafeMinPasswordLength = 8;

// Line breaks and tabs become spaces, then white space is trimmed at both ends.
QString normalizeSafeName(const QString& name);
// The issues of the form in the order name, short, mismatch. The password is taken exactly as typed.
std::vector<SafeFormIssue> safeFormIssues(const QString& password, const QString& name,
                                          const QString& repeat);

}  // namespace talemo::safes
