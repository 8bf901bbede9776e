#pragma once

// The output panel of the scenario editor without widgets: a run's trace cut into flow lines and the
// blocks of machine nodes (outputPieces), what a block shows (blockBody), the issues errors first
// (sortedIssues), the time column (traceClock) and the texts the copy buttons copy.
//
//   for (const OutputPiece& piece : outputPieces(lines, graph, catalog))
//       if (const auto* block = std::get_if<OutputBlockPiece>(&piece)) show(blockBody(*block, ran, empty));

#include <QHash>
#include <QString>
#include <QTimeZone>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "core/contracts/control/control_catalog.gen.h"
#include "core/contracts/control/control_run.gen.h"
#include "core/contracts/control/control_scenario.gen.h"
#include "core/i18n/translator.h"
#include "features/control/scenario_graph.h"

namespace talemo::control {

// One trace line drawn on its own.
struct OutputFlowPiece {
    contracts::ControlTraceLine line{};
};

// The lines of one machine node, from its request line to its exit line.
struct OutputBlockPiece {
    GraphNode node{};
    contracts::CatalogNode catalogNode{};
    std::vector<contracts::ControlTraceLine> lines{};
    // The time of the line before the block's first one; of the first line after it.
    std::optional<QString> startAt{};
    std::optional<QString> endAt{};
    // The line that ended the block was a failure line ("Сбой: …"); the block holds a shell exit line.
    bool failed = false;
    bool exited = false;
};

using OutputPiece = std::variant<OutputFlowPiece, OutputBlockPiece>;

std::vector<OutputPiece> outputPieces(const std::vector<contracts::ControlTraceLine>& lines,
                                      const ScenarioGraph& graph, const contracts::ControlCatalog& catalog);

// Whether the line is the machine request of the node: plain level, and its text is the node's title, a
// blank and the request (not the title and " · ").
bool asksMachine(const contracts::ControlTraceLine& line, const contracts::CatalogNode& catalogNode);

// The editor's last test run of a single node: its duration and its outputs (none when it failed).
struct NodeRunShown {
    QString node{};
    std::int64_t ms = 0;
    std::optional<QHash<QString, Json>> outputs{};
};

struct BlockText {
    bool error = false;
    QString text{};
    bool operator==(const BlockText&) const = default;
};

// What a block shows: the subtitle after its title, its status and duration, then its pairs and text lines.
struct BlockBody {
    QString subtitle{};
    bool failed = false;
    std::optional<std::int64_t> ms{};
    std::vector<std::pair<QString, QString>> pairs{};
    std::vector<BlockText> texts{};
    bool empty() const { return pairs.empty() && texts.empty(); }
};
// `ran` only when it names the block's node; `emptyWord` is what a null output value reads as.
BlockBody blockBody(const OutputBlockPiece& piece, const std::optional<NodeRunShown>& ran,
                    const QString& emptyWord);
// The pairs as "label: value", then every text line (also those the tail hides), one per line.
QString blockCopyText(const BlockBody& body);

// The badge seconds: two decimals in the interface language's form (1234 ms give "1.23", in Russian "1,23").
QString blockSeconds(const i18n::Translator& tr, std::int64_t ms);

// Errors first, then the rest; each group in the order given.
std::vector<contracts::ControlValidationIssue> sortedIssues(
    const std::vector<contracts::ControlValidationIssue>& issues);
// An ISO 8601 time as local HH:MM:SS.mmm; empty when it does not parse.
QString traceClock(const QString& iso, const QTimeZone& zone = QTimeZone::systemTimeZone());
// What the copy button copies: on the Check tab (1) the issues' texts in sortedIssues order; on the
// Output tab every line as its clock, two blanks and its text. One per line.
QString outputCopyText(int tab, const std::vector<contracts::ControlTraceLine>& lines,
                       const std::vector<contracts::ControlValidationIssue>& issues,
                       const QTimeZone& zone = QTimeZone::systemTimeZone());
// The errors among the issues and the rest (warnings, whatever their severity reads otherwise).
std::pair<int, int> issueCounts(const std::vector<contracts::ControlValidationIssue>& issues);

}  // namespace talemo::control
