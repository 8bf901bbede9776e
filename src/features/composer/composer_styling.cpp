#include "features/composer/composer_styling.h"

#include <QRegularExpression>
#include <algorithm>

namespace talemo::composer {

namespace {

struct PartRange {
    int start;
    int end;
    std::uint16_t part;
};

struct Pair {
    QRegularExpression re;
    int markerLength;
    std::uint16_t part;
};

const std::vector<Pair>& pairs() {
    static const std::vector<Pair> list = {
        {QRegularExpression(QStringLiteral("\\*\\*(?=[^\\s*])[^\\n]*?[^\\s*]?\\*\\*")), 2, partBold},
        {QRegularExpression(QStringLiteral("__(?=[^\\s_])[^\\n]*?[^\\s_]?__")), 2, partUnderline},
        {QRegularExpression(QStringLiteral("~~(?=[^\\s~])[^\\n]*?[^\\s~]?~~")), 2, partStrike},
        {QRegularExpression(QStringLiteral("(?<![*\\w])\\*(?=[^\\s*])[^*\\n]*?[^\\s*]?\\*(?![*\\w])"),
                            QRegularExpression::UseUnicodePropertiesOption),
         1, partItalic},
        {QRegularExpression(QStringLiteral("(?<![_\\w])_(?=[^\\s_])[^_\\n]*?[^\\s_]?_(?![_\\w])"),
                            QRegularExpression::UseUnicodePropertiesOption),
         1, partItalic},
    };
    return list;
}

const QRegularExpression& fenceRe() {
    static const QRegularExpression re(QStringLiteral("^```"), QRegularExpression::MultilineOption);
    return re;
}
const QRegularExpression& inlineCodeRe() {
    static const QRegularExpression re(QStringLiteral("`[^`\\n]+`"));
    return re;
}
const QRegularExpression& quoteLineRe() {
    static const QRegularExpression re(QStringLiteral("^>[ ]?"), QRegularExpression::MultilineOption);
    return re;
}
const QRegularExpression& pimRe() {
    static const QRegularExpression re(QStringLiteral("^/pim(?= |$)"));
    return re;
}
const QRegularExpression& wireTokenRe() {
    static const QRegularExpression re(QStringLiteral("<@&?\\d+>|<#\\d+>|<:\\d+:(?:webp|png|tgs|webm)>"));
    return re;
}

bool isProtected(const std::vector<TextRange>& guarded, int offset) {
    return std::any_of(guarded.begin(), guarded.end(),
                       [&](const TextRange& r) { return r.start <= offset && offset < r.end; });
}

int lineEndFrom(const QString& text, int from) {
    const qsizetype at = text.indexOf(QLatin1Char('\n'), from);
    return at < 0 ? static_cast<int>(text.size()) : static_cast<int>(at);
}

}  // namespace

int pimCommandEnd(const QString& text) {
    if (!text.startsWith(QLatin1String("/pim"))) return 0;
    const auto m = pimRe().match(text);
    return m.hasMatch() ? static_cast<int>(m.capturedEnd()) : 0;
}

std::vector<TextRange> accentRanges(const MentionDraft& draft, const QString& text) {
    std::vector<TextRange> out;
    for (const LabelMatch& m : draft.labelMatches(text)) out.push_back({m.start, m.end});
    if (text.contains(QLatin1Char('<'))) {
        const std::vector<TextRange> guarded = linkAndCodeRanges(text);
        auto it = wireTokenRe().globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            const int start = static_cast<int>(m.capturedStart());
            if (isProtected(guarded, start)) continue;
            out.push_back({start, static_cast<int>(m.capturedEnd())});
        }
        std::sort(out.begin(), out.end(),
                  [](const TextRange& a, const TextRange& b) { return a.start < b.start; });
    }
    return out;
}

std::vector<StyledRun> styleComposerText(const ComposerStyleInput& input) {
    const QString& text = input.text;
    const int length = static_cast<int>(text.size());
    std::vector<PartRange> ranges;
    std::vector<TextRange> guarded;

    // 1. Fenced code blocks, paired in order; an unpaired last fence runs to the end.
    if (text.contains(QLatin1String("```"))) {
        std::vector<int> fences;
        auto it = fenceRe().globalMatch(text);
        while (it.hasNext()) fences.push_back(static_cast<int>(it.next().capturedStart()));
        for (std::size_t i = 0; i < fences.size(); i += 2) {
            const int open = fences[i];
            const int openEnd = lineEndFrom(text, open);
            int end = length;
            if (i + 1 < fences.size()) {
                end = lineEndFrom(text, fences[i + 1]);
                ranges.push_back({fences[i + 1], end, partMarker});
            }
            ranges.push_back({open, end, partCodeBlock});
            ranges.push_back({open, openEnd, partMarker});
            guarded.push_back({open, end});
        }
    }
    // 2. Inline code.
    if (text.contains(QLatin1Char('`'))) {
        auto it = inlineCodeRe().globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            const int s = static_cast<int>(m.capturedStart());
            const int e = static_cast<int>(m.capturedEnd());
            if (isProtected(guarded, s)) continue;
            ranges.push_back({s, e, partCode});
            ranges.push_back({s, s + 1, partMarker});
            ranges.push_back({e - 1, e, partMarker});
            guarded.push_back({s, e});
        }
    }
    // 3. Quote signs.
    if (text.contains(QLatin1Char('>'))) {
        auto it = quoteLineRe().globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            const int s = static_cast<int>(m.capturedStart());
            if (isProtected(guarded, s)) continue;
            ranges.push_back({s, static_cast<int>(m.capturedEnd()), partQuoteMark});
        }
    }
    // 4. Emphasis.
    const bool mayEmphasise =
        text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('_')) || text.contains(QLatin1Char('~'));
    if (mayEmphasise) {
        for (const Pair& pair : pairs()) {
            auto it = pair.re.globalMatch(text);
            while (it.hasNext()) {
                const auto m = it.next();
                const int s = static_cast<int>(m.capturedStart());
                const int e = static_cast<int>(m.capturedEnd());
                if (isProtected(guarded, s) || isProtected(guarded, e - 1)) continue;
                ranges.push_back({s, e, pair.part});
                ranges.push_back({s, s + pair.markerLength, partMarker});
                ranges.push_back({e - pair.markerLength, e, partMarker});
            }
        }
    }
    // 5, 6. The command and the labels and tokens.
    if (input.accentEnd > 0) ranges.push_back({0, input.accentEnd, partAccent});
    for (const TextRange& r : input.highlight) {
        if (r.start < input.accentEnd) continue;
        ranges.push_back({r.start, r.end, partAccent});
    }
    // 7. Misspellings outside code.
    for (const TextRange& r : input.misspelled) {
        if (r.start < 0 || r.end < 0 || r.end > length || isProtected(guarded, r.start)) continue;
        ranges.push_back({r.start, r.end, partMisspelled});
    }
    // 8. The composing text.
    if (input.composing.start >= 0 && input.composing.end > input.composing.start &&
        input.composing.end <= length) {
        ranges.push_back({input.composing.start, input.composing.end, partComposing});
    }
    if (ranges.empty()) return {StyledRun{0, length, 0}};

    std::vector<int> cuts = {0, length};
    for (const PartRange& r : ranges) {
        if (r.start >= 0 && r.start <= length) cuts.push_back(r.start);
        if (r.end >= 0 && r.end <= length) cuts.push_back(r.end);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    // Each range marks the stretches it covers, found from its start by binary search: linear in what
    // the ranges cover, not in ranges times stretches.
    std::vector<std::uint16_t> parts(cuts.size(), 0);
    for (const PartRange& r : ranges) {
        auto at = std::lower_bound(cuts.begin(), cuts.end(), r.start);
        for (; at != cuts.end() && at + 1 != cuts.end() && *(at + 1) <= r.end; ++at) {
            parts[static_cast<std::size_t>(at - cuts.begin())] |= r.part;
        }
    }
    std::vector<StyledRun> out;
    out.reserve(cuts.size());
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) out.push_back({cuts[i], cuts[i + 1], parts[i]});
    return out;
}

}  // namespace talemo::composer
