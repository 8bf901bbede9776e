#pragma once

// The element tree of a parsed message: an ordered list of nodes, each a text node (a string) or an element
// (a tag, attributes in order, children). Parsed trees are shared read-only; whoever regroups builds new
// nodes.

#include <QString>
#include <memory>
#include <utility>
#include <vector>

namespace talemo::markdown {

struct MdNode {
    QString tag;   // empty: a text node
    QString text;  // the characters of a text node, as the reader sees them (references decoded)
    std::vector<std::pair<QString, QString>> attrs;
    std::vector<MdNode> children;

    bool isText() const { return tag.isEmpty(); }
    bool is(const char* name) const { return tag == QLatin1String(name); }
    // The attribute's value; empty when missing.
    QString attr(const char* name) const;
    bool hasAttr(const char* name) const;
    // Every text below this node, in order.
    QString textContent() const;

    static MdNode textNode(QString text);
    static MdNode element(QString tag, std::vector<MdNode> children = {},
                          std::vector<std::pair<QString, QString>> attrs = {});
};

using MdNodes = std::vector<MdNode>;
using MdTree = std::shared_ptr<const MdNodes>;

// A compact written form of nodes for tests and logs: text as written, elements as <tag a="v">...</tag>.
QString describeNodes(const MdNodes& nodes);

}  // namespace talemo::markdown
