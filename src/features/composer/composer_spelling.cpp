#include "features/composer/composer_spelling.h"

#include <QRegularExpression>

#include "features/composer/composer_styling.h"

namespace talemo::composer {

namespace {

void addMatches(std::vector<TextRange>& out, const QRegularExpression& re, const QString& text) {
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        out.push_back({static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedEnd())});
    }
}

}  // namespace

std::vector<TextRange> spellUncheckedRanges(const QString& text, const MentionDraft& draft) {
    static const QRegularExpression fence(QStringLiteral("^```"), QRegularExpression::MultilineOption);
    static const QRegularExpression inlineCode(QStringLiteral("`[^`\\n]+`"));
    static const QRegularExpression url(QStringLiteral("(?:https?://|www\\.)\\S+"),
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression wireToken(QStringLiteral("<[@#:][^>\\s]*>"));
    std::vector<TextRange> out;
    std::vector<int> fences;
    for (auto it = fence.globalMatch(text); it.hasNext();) fences.push_back(int(it.next().capturedStart()));
    for (std::size_t i = 0; i < fences.size(); i += 2) {
        if (i + 1 >= fences.size()) {
            out.push_back({fences[i], int(text.size())});
            break;
        }
        const int close = fences[i + 1];
        const int lineEnd = int(text.indexOf(QLatin1Char('\n'), close));
        out.push_back({fences[i], lineEnd < 0 ? int(text.size()) : lineEnd});
    }
    addMatches(out, inlineCode, text);
    addMatches(out, url, text);
    addMatches(out, wireToken, text);
    for (const TextRange& r : accentRanges(draft, text)) out.push_back(r);
    return out;
}

std::vector<TextRange> shiftSpellRanges(const std::vector<TextRange>& ranges, const QString& before,
                                        const QString& after) {
    if (ranges.empty() || before == after) return ranges;
    const int shorter = int(std::min(before.size(), after.size()));
    int prefix = 0;
    while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
    int suffix = 0;
    while (suffix < shorter - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    const int changedEnd = int(before.size()) - suffix;
    const int delta = int(after.size() - before.size());
    std::vector<TextRange> out;
    for (const TextRange& r : ranges) {
        if (r.end < prefix) {
            out.push_back(r);
        } else if (r.start > changedEnd) {
            out.push_back({r.start + delta, r.end + delta});
        }
    }
    return out;
}

}  // namespace talemo::composer
