#include "features/control/terminal/answer_lit.h"

#include "core/theme/scheme_steps.h"

namespace talemo::control {

QColor consoleLit(const theme::SchemeSteps& steps, bool current) {
    QColor c = QColor::fromRgba(steps.accent);
    c.setAlphaF(current ? 0.55f : 0.3f);
    return c;
}

std::vector<std::pair<int, int>> feedHits(const QString& text, const QString& query) {
    std::vector<std::pair<int, int>> hits;
    const QString q = query.trimmed();
    if (q.isEmpty()) return hits;
    qsizetype from = 0;
    while (from <= text.size()) {
        const qsizetype at = text.indexOf(q, from, Qt::CaseInsensitive);
        if (at < 0) break;
        hits.emplace_back(static_cast<int>(at), static_cast<int>(q.size()));
        from = at + q.size();
    }
    return hits;
}

std::vector<LitSpan> feedLitSpans(const QString& text, const QString& query, const theme::SchemeSteps& steps,
                                  std::optional<QColor> hit) {
    const auto hits = feedHits(text, query);
    if (hits.empty() && query.trimmed().isEmpty()) return {LitSpan{text, std::nullopt}};
    QColor colour;
    if (hit) {
        colour = *hit;
    } else {
        colour = QColor::fromRgba(steps.accent);
        colour.setAlphaF(colour.alphaF() * 0.35f);
    }
    std::vector<LitSpan> spans;
    int end = 0;
    for (const auto& [at, length] : hits) {
        if (at > end) spans.push_back({text.mid(end, at - end), std::nullopt});
        spans.push_back({text.mid(at, length), colour});
        end = at + length;
    }
    spans.push_back({text.mid(end), std::nullopt});
    return spans;
}

}  // namespace talemo::control
