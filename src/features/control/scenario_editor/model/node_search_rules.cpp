#include "features/control/scenario_editor/model/node_search_rules.h"

#include <algorithm>

#include "features/control/buttons/button_rules.h"

namespace talemo::control {

NodeSearchRules::NodeSearchRules(const contracts::ControlCatalog& catalog, i18n::Translator tr,
                                 QStringList recentTypes,
                                 std::function<bool(const contracts::CatalogNode&)> only,
                                 std::optional<NodeSearchWire> wire)
    : catalog_(catalog),
      tr_(std::move(tr)),
      recentTypes_(std::move(recentTypes)),
      only_(std::move(only)),
      wire_(std::move(wire)) {
    for (const auto& g : catalog_.groups) connections_ = connections_ || g.id == u"connections";
}

QString NodeSearchRules::effectiveGroup(const contracts::CatalogNode& node) const {
    if (connections_ && node.requires_ && !node.requires_->isEmpty()) return QStringLiteral("connections");
    return node.group;
}

const contracts::CatalogNode& NodeSearchRules::promoteNode() {
    static const contracts::CatalogNode node = [] {
        contracts::CatalogNode n;
        n.type = QStringLiteral("promote_variable");
        n.title = QStringLiteral("Promote to Variable");
        n.group = QStringLiteral("variables");
        n.icon = QStringLiteral("cube");
        return n;
    }();
    return node;
}

std::vector<const contracts::CatalogNode*> NodeSearchRules::offered() const {
    std::vector<const contracts::CatalogNode*> out;
    for (const auto& n : catalog_.nodes)
        if (!only_ || only_(n)) out.push_back(&n);
    return out;
}

std::vector<const contracts::CatalogNode*> NodeSearchRules::recent() const {
    const auto all = offered();
    std::vector<const contracts::CatalogNode*> out;
    for (const QString& type : recentTypes_) {
        const auto it = std::find_if(all.begin(), all.end(), [&](const auto* n) { return n->type == type; });
        if (it != all.end() && std::find(out.begin(), out.end(), *it) == out.end()) out.push_back(*it);
    }
    return out;
}

std::vector<const contracts::CatalogNode*> NodeSearchRules::inGroup(const QString& group) const {
    if (group == u"recent") return recent();
    std::vector<const contracts::CatalogNode*> out;
    const auto all = offered();
    for (const auto* n : all)
        if (n->group == group && effectiveGroup(*n) == group) out.push_back(n);
    for (const auto* n : all)
        if (n->group != group && effectiveGroup(*n) == group) out.push_back(n);
    return out;
}

QStringList NodeSearchRules::groups() const {
    QStringList out;
    if (!recent().empty()) out << QStringLiteral("recent");
    for (const auto& g : catalog_.groups)
        if (!out.contains(g.id) && !inGroup(g.id).empty()) out << g.id;
    return out;
}

QString NodeSearchRules::initialGroup() const {
    const QStringList g = groups();
    return g.isEmpty() ? QStringLiteral("recent") : g.front();
}

QString NodeSearchRules::groupTitle(const QString& group) const {
    if (group == u"recent") return tr_.t("control.palette.recent");
    for (const auto& g : catalog_.groups)
        if (g.id == group) return g.title;
    return group;
}

std::optional<QString> NodeSearchRules::words(const QString& key) const {
    const QString text = tr_.t(key);
    if (text == key) return std::nullopt;
    return text;
}

std::optional<QString> NodeSearchRules::about(const contracts::CatalogNode& node) const {
    return words(QStringLiteral("control.node.") + node.type + QStringLiteral(".about"));
}

bool NodeSearchRules::matches(const contracts::CatalogNode& node, const QString& query) const {
    if (node.title.contains(query, Qt::CaseInsensitive)) return true;
    if (const auto a = about(node); a && a->contains(query, Qt::CaseInsensitive)) return true;
    if (const auto k = words(QStringLiteral("control.node.") + node.type + QStringLiteral(".keywords"));
        k && k->contains(query, Qt::CaseInsensitive))
        return true;
    return false;
}

QString NodeSearchRules::typeWords(const QString& type) const {
    if (type == u"exec") return tr_.t("control.palette.exec");
    return inputTypeLabel(tr_, type);
}

QString NodeSearchRules::sectionTitle(const QString& type) const {
    const bool takes = wire_ && wire_->takes;
    const QString base =
        takes ? QStringLiteral("control.palette.takes") : QStringLiteral("control.palette.gives");
    if (type == u"exec") return tr_.t(base + QStringLiteral("Exec"));
    if (type == u"any") return tr_.t(base + QStringLiteral("Any"));
    return tr_.t(base, {{"type", typeWords(type)}});
}

QString NodeSearchRules::rowTitle(const contracts::CatalogNode& node, const QStringList& kinds) const {
    if (!node.requires_ || node.requires_->isEmpty() || kinds.contains(*node.requires_)) return node.title;
    const QString k = *node.requires_;
    const QString kind = k == u"rcon"   ? QStringLiteral("RCON")
                         : k == u"ws"   ? QStringLiteral("WebSocket")
                         : k == u"http" ? QStringLiteral("HTTP")
                                        : k;
    return tr_.t("control.palette.needs", {{"node", node.title}, {"kind", kind}});
}

std::vector<NodeSearchItem> NodeSearchRules::items(const QString& query, const QString& group) const {
    std::vector<NodeSearchItem> out;
    if (wire_) {
        struct Section {
            QString type;
            std::vector<NodeSearchItem> rows;
        };
        std::vector<Section> sections;
        for (const auto& g : catalog_.groups)
            for (const auto* n : inGroup(g.id)) {
                const auto pin = wire_->fit ? wire_->fit(*n) : std::nullopt;
                if (!pin) continue;
                if (!query.isEmpty() && !matches(*n, query)) continue;
                auto it = std::find_if(sections.begin(), sections.end(),
                                       [&](const Section& s) { return s.type == pin->type; });
                if (it == sections.end()) {
                    sections.push_back({pin->type, {}});
                    it = sections.end() - 1;
                }
                it->rows.push_back(NodeSearchItem{.node = n, .pin = pin});
            }
        const auto rank = [&](const QString& type) {
            if (type == wire_->type) return 0;
            if (type == u"any") return 2;
            return 1;
        };
        std::stable_sort(sections.begin(), sections.end(),
                         [&](const Section& a, const Section& b) { return rank(a.type) < rank(b.type); });
        if (wire_->promote && (query.isEmpty() || matches(promoteNode(), query)))
            out.push_back(NodeSearchItem{.node = &promoteNode()});
        for (Section& s : sections) {
            out.push_back(NodeSearchItem{
                .head = true, .title = sectionTitle(s.type), .count = static_cast<int>(s.rows.size())});
            for (auto& r : s.rows) out.push_back(std::move(r));
        }
        return out;
    }
    if (!query.isEmpty()) {
        for (const auto& g : catalog_.groups) {
            std::vector<NodeSearchItem> rows;
            for (const auto* n : inGroup(g.id))
                if (matches(*n, query)) rows.push_back(NodeSearchItem{.node = n});
            if (rows.empty()) continue;
            out.push_back(
                NodeSearchItem{.head = true, .title = g.title, .count = static_cast<int>(rows.size())});
            for (auto& r : rows) out.push_back(std::move(r));
        }
        return out;
    }
    const auto nodes = inGroup(group);
    out.push_back(
        NodeSearchItem{.head = true, .title = groupTitle(group), .count = static_cast<int>(nodes.size())});
    for (const auto* n : nodes) out.push_back(NodeSearchItem{.node = n});
    return out;
}

QStringList NodeSearchRules::hits(const std::vector<NodeSearchItem>& items) const {
    QStringList out;
    for (const auto& i : items)
        if (!i.head && i.node) {
            const QString g = effectiveGroup(*i.node);
            if (!out.contains(g)) out << g;
        }
    return out;
}

std::vector<HighlightRun> highlightRuns(const QString& text, const QString& query) {
    if (query.isEmpty()) return {{text, false}};
    std::vector<HighlightRun> out;
    qsizetype from = 0;
    while (from <= text.size()) {
        const qsizetype at = text.indexOf(query, from, Qt::CaseInsensitive);
        if (at < 0) break;
        if (at > from) out.push_back({text.mid(from, at - from), false});
        out.push_back({text.mid(at, query.size()), true});
        from = at + query.size();
    }
    if (from < text.size()) out.push_back({text.mid(from), false});
    if (out.empty()) out.push_back({text, false});
    return out;
}

double scrollToRow(const std::vector<NodeSearchItem>& items, int row, bool head, double offset, double height,
                   double maximum) {
    double top = kPaletteInset;
    int k = 0;
    bool found = false;
    for (const auto& i : items) {
        if (i.head) {
            top += kPaletteHead;
            continue;
        }
        if (k == row) {
            found = true;
            break;
        }
        ++k;
        top += kPaletteRow;
    }
    if (!found) return offset;
    const double target = head ? top - kPaletteHead : top;
    double next = offset;
    if (target < offset)
        next = target - (head ? kPaletteInset : 0);
    else if (top + kPaletteRow + kPaletteInset > offset + height)
        next = top + kPaletteRow + kPaletteInset - height;
    return std::clamp(next, 0.0, std::max(0.0, maximum));
}

}  // namespace talemo::control
