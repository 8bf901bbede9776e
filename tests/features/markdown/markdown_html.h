#pragma once

// A parsed tree written as HTML in the reference renderer's form, and the normalisation both sides go
// through before they are compared (whitespace around block tags, self-closing tags, attributes the
// dialect does not keep).

#include <QRegularExpression>
#include <QString>

#include "shared/markdown/markdown_nodes.h"

namespace talemo::markdown {

inline QString escapeHtml(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
            case '&':
                out += QLatin1String("&amp;");
                break;
            case '<':
                out += QLatin1String("&lt;");
                break;
            case '>':
                out += QLatin1String("&gt;");
                break;
            case '"':
                out += QLatin1String("&quot;");
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A link target percent-encoded as the reference renderer writes it.
inline QString escapeHref(const QString& href) {
    static const QByteArray safe = QByteArrayLiteral("-_.+!*(),%#@?=;:/$~");
    QString out;
    for (const char byte : href.toUtf8()) {
        const auto b = static_cast<unsigned char>(byte);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || safe.contains(byte))
            out += QLatin1Char(byte);
        else if (b == '&')
            out += QLatin1String("&amp;");
        else if (b == '\'')
            out += QLatin1String("&#x27;");
        else
            out += QLatin1Char('%') + QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

inline void writeHtml(const MdNodes& nodes, QString& out, bool inPre = false);

inline void writeHtml(const MdNode& node, QString& out, bool inPre) {
    if (node.isText()) {
        out += escapeHtml(node.text);
        return;
    }
    const QString& tag = node.tag;
    if (tag == QLatin1String("tlblank")) return;
    if (tag == QLatin1String("hr") || tag == QLatin1String("br")) {
        out += QLatin1Char('<') + tag + QLatin1String(" />");
        return;
    }
    if (tag == QLatin1String("img")) {
        out += QStringLiteral("<img src=\"%1\" alt=\"%2\" />")
                   .arg(escapeHref(node.attr("src")), escapeHtml(node.attr("alt")));
        return;
    }
    if (tag == QLatin1String("input")) {
        out += node.hasAttr("checked")
                   ? QLatin1String("<input type=\"checkbox\" checked=\"\" disabled=\"\" /> ")
                   : QLatin1String("<input type=\"checkbox\" disabled=\"\" /> ");
        return;
    }
    if (tag == QLatin1String("tlmention") || tag == QLatin1String("tlchannel")) {
        out += escapeHtml(node.attr("id"));
        return;
    }
    out += QLatin1Char('<') + tag;
    if (tag == QLatin1String("a")) out += QStringLiteral(" href=\"%1\"").arg(escapeHref(node.attr("href")));
    if (tag == QLatin1String("ol") && node.hasAttr("start"))
        out += QStringLiteral(" start=\"%1\"").arg(node.attr("start"));
    if (tag == QLatin1String("code") && inPre && node.hasAttr("class"))
        out += QStringLiteral(" class=\"%1\"").arg(escapeHtml(node.attr("class")));
    out += QLatin1Char('>');
    writeHtml(node.children, out, tag == QLatin1String("pre"));
    out += QLatin1String("</") + tag + QLatin1Char('>');
}

inline void writeHtml(const MdNodes& nodes, QString& out, bool inPre) {
    for (const MdNode& node : nodes) writeHtml(node, out, inPre);
}

inline QString nodesToHtml(const MdNodes& nodes) {
    QString out;
    writeHtml(nodes, out);
    return out;
}

// Whitespace around block tags and after line breaks dropped, self-closing tags and attributes that the
// dialect does not keep (titles, column alignment, task-list classes) made alike.
inline QString normalizeHtml(QString html) {
    static const QRegularExpression block(QStringLiteral(
        R"(\s*(</?(?:p|h[1-6]|blockquote|ul|ol|li|pre|hr|table|thead|tbody|tr|th|td)(?:\s[^>]*)?/?>)\s*)"));
    static const QRegularExpression dropped(QStringLiteral(R"re( (?:title|align|class)="[^"]*")re"));
    static const QRegularExpression codeClass(QStringLiteral(R"re(<code class="(language-[^"]*)">)re"));
    // Keep the code block's language: mark it before the other classes go.
    html.replace(codeClass, QStringLiteral("<code lang=\"\\1\">"));
    html.replace(dropped, QString());
    html.replace(block, QStringLiteral("\\1"));
    html.replace(QLatin1String(" />"), QLatin1String(">"));
    html.replace(QLatin1String("<br>\n"), QLatin1String("<br>"));
    return html.trimmed();
}

}  // namespace talemo::markdown
