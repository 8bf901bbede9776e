#include "shared/markdown/markdown_nodes.h"

namespace talemo::markdown {
namespace {

void appendText(const MdNode& node, QString& out) {
    if (node.isText()) {
        out += node.text;
        return;
    }
    for (const MdNode& child : node.children) appendText(child, out);
}

void describe(const MdNodes& nodes, QString& out) {
    for (const MdNode& node : nodes) {
        if (node.isText()) {
            out += node.text;
            continue;
        }
        out += QLatin1Char('<') + node.tag;
        for (const auto& [name, value] : node.attrs) {
            out += QLatin1Char(' ') + name + QLatin1String("=\"") + value + QLatin1Char('"');
        }
        if (node.children.empty()) {
            out += QLatin1String("/>");
            continue;
        }
        out += QLatin1Char('>');
        describe(node.children, out);
        out += QLatin1String("</") + node.tag + QLatin1Char('>');
    }
}

}  // namespace

QString MdNode::attr(const char* name) const {
    for (const auto& [key, value] : attrs) {
        if (key == QLatin1String(name)) return value;
    }
    return {};
}

bool MdNode::hasAttr(const char* name) const {
    for (const auto& entry : attrs) {
        if (entry.first == QLatin1String(name)) return true;
    }
    return false;
}

QString MdNode::textContent() const {
    QString out;
    appendText(*this, out);
    return out;
}

MdNode MdNode::textNode(QString text) {
    MdNode node;
    node.text = std::move(text);
    return node;
}

MdNode MdNode::element(QString tag, std::vector<MdNode> children,
                       std::vector<std::pair<QString, QString>> attrs) {
    MdNode node;
    node.tag = std::move(tag);
    node.children = std::move(children);
    node.attrs = std::move(attrs);
    return node;
}

QString describeNodes(const MdNodes& nodes) {
    QString out;
    describe(nodes, out);
    return out;
}

}  // namespace talemo::markdown
