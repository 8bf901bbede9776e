#include "shared/markdown/markdown_flatten.h"

#include <QHash>
#include <QRegularExpression>
#include <list>

#include "shared/markdown/message_markdown_parse.h"

namespace talemo::markdown {
namespace {

bool mayHaveMarkup(const QString& text) {
    static const QRegularExpression sign(QStringLiteral(R"([*_`~#>\[\]|\\\n\r-]|^\s*\d+[.)])"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    return sign.match(text).hasMatch();
}

QString oneLine(const QString& text) {
    // Every white space, the no-break space among them.
    static const QRegularExpression space(QStringLiteral(R"(\s+)"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    QString out = text;
    out.replace(space, QStringLiteral(" "));
    return out.trimmed();
}

bool isBlockTag(const QString& tag) {
    static const QStringList tags = {"p",          "h1",  "h2", "h3", "h4", "h5",    "h6",
                                     "blockquote", "pre", "ul", "ol", "li", "table", "thead",
                                     "tbody",      "tr",  "th", "td", "hr"};
    return tags.contains(tag);
}

void walk(const MdNodes& nodes, QString& out, const QString& list, int& number) {
    for (const MdNode& node : nodes) {
        if (node.isText()) {
            // The parser has decoded character references once; they are not decoded again.
            out += node.text;
            continue;
        }
        const bool block = isBlockTag(node.tag);
        if (block) out += QLatin1Char(' ');
        if (node.is("tlmention")) {
            out += QLatin1String("<@") +
                   (node.attr("type") == QLatin1String("role") ? QStringLiteral("&") : QString()) +
                   node.attr("id") + QLatin1Char('>');
        } else if (node.is("tlchannel")) {
            out += QLatin1String("<#") + node.attr("id") + QLatin1Char('>');
        } else if (node.is("br")) {
            out += QLatin1Char(' ');
        } else if (node.is("hr")) {
        } else if (node.is("code") || node.is("pre")) {
            out += node.textContent();
        } else if (node.is("img")) {
            out += node.attr("alt");
        } else if (node.is("li")) {
            if (list == QLatin1String("ol"))
                out += QString::number(number++) + QLatin1String(". ");
            else
                out += QStringLiteral("\u2022 ");
            int inner = 1;
            walk(node.children, out, QString(), inner);
        } else if (node.is("ul") || node.is("ol")) {
            bool ok = false;
            int start = node.attr("start").toInt(&ok);
            if (!ok) start = 1;
            walk(node.children, out, node.tag, start);
        } else {
            walk(node.children, out, QString(), number);
        }
        if (block) out += QLatin1Char(' ');
    }
}

QString words(const QString& text) {
    QString out;
    int number = 1;
    walk(parseMessageMarkdownFresh(text), out, QString(), number);
    return oneLine(out);
}

int occurrences(const QString& text, const QString& marker) {
    int count = 0;
    for (qsizetype at = text.indexOf(marker); at >= 0; at = text.indexOf(marker, at + marker.size())) ++count;
    return count;
}

bool odd(const QString& text, const QString& marker) {
    if (marker == QLatin1String("`")) {
        return (text.count(QLatin1Char('`')) - occurrences(text, QStringLiteral("```"))) % 2 != 0;
    }
    return occurrences(text, marker) % 2 != 0;
}

QString flatten(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(QLatin1String("```")) && !trimmed.contains(QLatin1Char('\n'))) {
        QString inner = trimmed;
        inner.remove(QLatin1Char('`'));
        inner = inner.trimmed();
        return oneLine(inner.isEmpty() ? text : inner);
    }
    QString current = text;
    static const QStringList markers = {"`", "~~", "__", "**", "*", "_"};
    for (const QString& marker : markers) {
        if (!odd(current, marker)) continue;
        QString candidate = current;
        while (!candidate.isEmpty() && candidate.back().isSpace()) candidate.chop(1);
        candidate += marker;
        if (!words(candidate).endsWith(marker)) current = candidate;
    }
    const QString result = words(current);
    return result.isEmpty() ? oneLine(text) : result;
}

struct FlattenCache {
    std::list<std::pair<QString, QString>> order;
    QHash<QString, std::list<std::pair<QString, QString>>::iterator> index;
};

}  // namespace

QString flattenMarkdown(const QString& text) {
    if (!mayHaveMarkup(text)) return oneLine(text);
    static FlattenCache cache;
    if (const auto hit = cache.index.constFind(text); hit != cache.index.constEnd()) {
        auto it = *hit;
        cache.order.splice(cache.order.end(), cache.order, it);
        return it->second;
    }
    QString result = flatten(text);
    cache.order.emplace_back(text, result);
    cache.index.insert(text, std::prev(cache.order.end()));
    if (cache.order.size() > 256) {
        cache.index.remove(cache.order.front().first);
        cache.order.pop_front();
    }
    return result;
}

}  // namespace talemo::markdown
