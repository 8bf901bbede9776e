#pragma once

// The two rules by which console search marks its hits: the background of a hit, and a text cut into
// plain pieces and hits.

#include <QColor>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace talemo::theme {
struct SchemeSteps;
}

namespace talemo::control {

// The background of a search hit in console text: the accent at 0.55 for the current hit, 0.3 otherwise.
QColor consoleLit(const theme::SchemeSteps& steps, bool current);

// A piece of text, plain or marked as a hit (with its background).
struct LitSpan {
    QString text;
    std::optional<QColor> background;
    bool operator==(const LitSpan&) const = default;
};

// The text cut into plain pieces and hits of the trimmed query, found case-insensitively in the text itself
// (so every hit keeps the text's own characters and case); hits never overlap. Without a hit colour a hit
// takes the accent at 0.35 of its own opacity.
std::vector<LitSpan> feedLitSpans(const QString& text, const QString& query, const theme::SchemeSteps& steps,
                                  std::optional<QColor> hit);

// Where the query occurs in the text, case-insensitively: start and length of each hit, in order and without
// overlaps. An empty (trimmed) query has none.
std::vector<std::pair<int, int>> feedHits(const QString& text, const QString& query);

}  // namespace talemo::control
