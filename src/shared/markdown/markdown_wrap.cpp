#include "shared/markdown/markdown_wrap.h"

#include <QStringList>
#include <algorithm>

namespace talemo::markdown {
namespace {

struct Bounds {
    int start;
    int end;
};

Bounds normalised(const QString& text, TextSelection selection) {
    if (selection.base < 0 || selection.extent < 0) return {int(text.size()), int(text.size())};
    const int size = int(text.size());
    const int a = std::min(selection.base, size);
    const int b = std::min(selection.extent, size);
    return {std::min(a, b), std::max(a, b)};
}

MarkdownWrapResult result(QString text, int base, int extent) {
    return {std::move(text), {base, extent}};
}

const QString kOpenFence = QStringLiteral("```\n");
const QString kCloseFence = QStringLiteral("\n```");

}  // namespace

MarkdownWrapResult wrapSelection(const QString& text, TextSelection selection, const QString& marker) {
    const auto [s, e] = normalised(text, selection);
    const int m = int(marker.size());
    if (m == 0) return result(text, s, e);
    const QChar c = marker[0];
    const bool code = marker == QLatin1String("`");
    const auto fence = [code](int run) { return code && run >= 3; };
    if (s == e) return result(text.left(s) + marker + marker + text.mid(s), s + m, s + m);

    const QString selected = text.mid(s, e - s);
    const int n = int(selected.size());
    if (n >= 2 * m && selected.startsWith(marker) && selected.endsWith(marker)) {
        int lead = 0, trail = 0;
        while (lead < n && selected[lead] == c) ++lead;
        while (trail < n && selected[n - 1 - trail] == c) ++trail;
        if (!fence(lead) && !fence(trail)) {
            const QString inner = selected.mid(m, n - 2 * m);
            return result(text.left(s) + inner + text.mid(e), s, s + int(inner.size()));
        }
    }
    int left = 0, right = 0;
    while (s - left - 1 >= 0 && text[s - left - 1] == c) ++left;
    while (e + right < text.size() && text[e + right] == c) ++right;
    const auto wrapped = [&](int run) {
        if (marker == QLatin1String("*")) return run % 2 == 1;
        return run >= m && !fence(run);
    };
    if (wrapped(left) && wrapped(right)) {
        QString next = text;
        next.remove(e, m);
        next.remove(s - m, m);
        return result(next, s - m, e - m);
    }
    return result(text.left(s) + marker + selected + marker + text.mid(e), s + m, e + m);
}

MarkdownWrapResult toggleCodeBlock(const QString& text, TextSelection selection) {
    const auto [s, e] = normalised(text, selection);
    const QString selected = text.mid(s, e - s);
    if (selected.size() >= 8 && selected.startsWith(kOpenFence) && selected.endsWith(kCloseFence)) {
        const QString inner = selected.mid(4, selected.size() - 8);
        return result(text.left(s) + inner + text.mid(e), s, s + int(inner.size()));
    }
    if (s != e && text.left(s).endsWith(kOpenFence) && text.mid(e).startsWith(kCloseFence)) {
        QString next = text;
        next.remove(e, 4);
        next.remove(s - 4, 4);
        return result(next, s - 4, e - 4);
    }
    const QString opening =
        (s == 0 || text[s - 1] == QLatin1Char('\n')) ? kOpenFence : QLatin1Char('\n') + kOpenFence;
    const QString closing =
        (e == text.size() || text[e] == QLatin1Char('\n')) ? kCloseFence : kCloseFence + QLatin1Char('\n');
    QString next = text;
    next.insert(e, closing);
    next.insert(s, opening);
    const int shift = int(opening.size());
    return result(next, s + shift, e + shift);
}

MarkdownWrapResult toggleQuote(const QString& text, TextSelection selection) {
    auto [s, e] = normalised(text, selection);
    int lineStart = 0;
    if (s > 0) {
        const int at = int(text.lastIndexOf(QLatin1Char('\n'), s - 1));
        lineStart = at < 0 ? 0 : at + 1;
    }
    if (s != e && e > 0 && text[e - 1] == QLatin1Char('\n')) --e;
    int lineEnd = int(text.indexOf(QLatin1Char('\n'), e));
    if (lineEnd < 0) lineEnd = int(text.size());
    if (lineEnd < lineStart) lineEnd = lineStart;
    QStringList lines = text.mid(lineStart, lineEnd - lineStart).split(QLatin1Char('\n'));
    const bool quoted = std::all_of(lines.begin(), lines.end(),
                                    [](const QString& l) { return l.startsWith(QLatin1Char('>')); });
    for (QString& line : lines) {
        if (!quoted)
            line.prepend(QStringLiteral("> "));
        else if (line.startsWith(QLatin1String("> ")))
            line.remove(0, 2);
        else
            line.remove(0, 1);
    }
    const QString block = lines.join(QLatin1Char('\n'));
    return result(text.left(lineStart) + block + text.mid(lineEnd), lineStart, lineStart + int(block.size()));
}

}  // namespace talemo::markdown
