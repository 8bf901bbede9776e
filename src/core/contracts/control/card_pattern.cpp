#include "core/contracts/control/card_pattern.h"

#include "shared/util/ecma_regex.h"

namespace talemo::contracts {

namespace {

constexpr qsizetype kMaxParseName = 24;
constexpr qsizetype kMaxPattern = 500;

// The fixed patterns of the checks below, each compiled once (they all compile).

const util::EcmaRegex& parseNameRegex() {
    static const std::optional<util::EcmaRegex> regex = util::EcmaRegex::compile(u"^[\\p{L}\\p{N}_]+$");
    return *regex;
}

// "(?=", "(?!", "(?<=", "(?<!" anywhere, escaped or not; named groups "(?<name>" do not count.
const util::EcmaRegex& lookaroundRegex() {
    static const std::optional<util::EcmaRegex> regex = util::EcmaRegex::compile(u"\\(\\?<?[=!]");
    return *regex;
}

// A numbered ("\1".."\9") or named ("\k<") back-reference.
const util::EcmaRegex& backreferenceRegex() {
    static const std::optional<util::EcmaRegex> regex = util::EcmaRegex::compile(u"\\\\[1-9]|\\\\k<");
    return *regex;
}

}  // namespace

bool isValidParseName(QStringView name) {
    if (name.isEmpty() || name.size() > kMaxParseName) return false;
    return parseNameRegex().matches(name);
}

std::optional<QString> cardPatternProblem(QStringView pattern) {
    if (pattern.isEmpty()) return QStringLiteral("empty");
    if (pattern.size() > kMaxPattern) return QStringLiteral("long");
    if (lookaroundRegex().matches(pattern)) return QStringLiteral("lookaround");
    if (backreferenceRegex().matches(pattern)) return QStringLiteral("backreference");
    if (!util::EcmaRegex::compile(pattern)) return QStringLiteral("syntax");
    return std::nullopt;
}

int cardPatternGroups(QStringView pattern) {
    const auto regex = util::EcmaRegex::compile(pattern);
    return regex ? regex->captureCount() : 0;
}

}  // namespace talemo::contracts
