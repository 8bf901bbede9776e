#pragma once

// The node palette's rules without a window: the offered nodes and their effective groups, the group rail,
// matching a query against titles, about and keyword texts, the result list of the three modes (browsing a
// group, searching, choosing a node for a dropped wire), highlighting and the scroll target of a row.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "core/contracts/control/catalog_pin.h"
#include "core/contracts/control/control_catalog.gen.h"
#include "core/i18n/translator.h"

namespace talemo::control {

// A wire let go on the empty field, as the palette needs it.
struct NodeSearchWire {
    bool promote = false;
    QString type{};
    QString label{};
    bool takes = false;  // pulled from an output: the new node takes the value on an input
    std::function<std::optional<contracts::CatalogPin>(const contracts::CatalogNode&)> fit{};
};

struct NodeSearchItem {
    bool head = false;
    QString title{};  // a heading's title
    int count = 0;    // a heading's number of node rows
    const contracts::CatalogNode* node = nullptr;
    std::optional<contracts::CatalogPin> pin{};  // where a wire lands
};

struct HighlightRun {
    QString text;
    bool lit = false;
};

class NodeSearchRules {
public:
    NodeSearchRules(const contracts::ControlCatalog& catalog, i18n::Translator tr, QStringList recentTypes,
                    std::function<bool(const contracts::CatalogNode&)> only = {},
                    std::optional<NodeSearchWire> wire = std::nullopt);

    // A node that needs a connection belongs to "connections" (when the catalog lists that group; else to
    // its own group, so that it is still offered).
    QString effectiveGroup(const contracts::CatalogNode& node) const;
    // The built-in entry that keeps a dropped wire's value in a new variable.
    static const contracts::CatalogNode& promoteNode();

    std::vector<const contracts::CatalogNode*> offered() const;
    std::vector<const contracts::CatalogNode*> recent() const;
    std::vector<const contracts::CatalogNode*> inGroup(const QString& group) const;
    QStringList groups() const;
    QString initialGroup() const;
    QString groupTitle(const QString& group) const;
    bool matches(const contracts::CatalogNode& node, const QString& query) const;
    // The about text of a node, when the translations hold one.
    std::optional<QString> about(const contracts::CatalogNode& node) const;
    // `query` trimmed and lower-cased; `group` the one browsed.
    std::vector<NodeSearchItem> items(const QString& query, const QString& group) const;
    QStringList hits(const std::vector<NodeSearchItem>& items) const;
    QString typeWords(const QString& type) const;
    QString sectionTitle(const QString& type) const;
    // The title a row shows: a node needing a connection kind the channel lacks says so.
    QString rowTitle(const contracts::CatalogNode& node, const QStringList& kinds) const;
    const std::optional<NodeSearchWire>& wire() const { return wire_; }

private:
    std::optional<QString> words(const QString& key) const;
    const contracts::ControlCatalog& catalog_;
    i18n::Translator tr_;
    QStringList recentTypes_;
    std::function<bool(const contracts::CatalogNode&)> only_;
    std::optional<NodeSearchWire> wire_;
    bool connections_ = false;
};

// The text in runs, each occurrence of `query` (lower-cased) lit; occurrences never overlap. The match is
// case-insensitive on the original text, so a letter whose lower case is longer ("İ") shifts nothing.
std::vector<HighlightRun> highlightRuns(const QString& text, const QString& query);
// The scroll offset that brings node row `row` into a view of `height` at `offset`, with the list's
// maximum offset `maximum`; `head` keeps the heading before it in view.
double scrollToRow(const std::vector<NodeSearchItem>& items, int row, bool head, double offset, double height,
                   double maximum);
inline constexpr double kPaletteHead = 28;
inline constexpr double kPaletteRow = 46;
inline constexpr double kPaletteInset = 6;

}  // namespace talemo::control
