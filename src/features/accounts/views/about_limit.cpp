#include "features/accounts/views/about_limit.h"

#include <QTextBoundaryFinder>

namespace talemo::accounts {

namespace {

QString unixLineEnds(QString text) {
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

int lineFeeds(const QString& text) {
    return static_cast<int>(text.count(QLatin1Char('\n')));
}

}  // namespace

int codePointCount(const QString& text) {
    int count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
        ++count;
    }
    return count;
}

ui::TextEditValue limitAbout(const ui::TextEditValue& old, const ui::TextEditValue& next) {
    const QString measured = unixLineEnds(next.text);
    if (codePointCount(measured) <= kAboutMaxCodePoints && lineFeeds(measured) <= kAboutMaxLineFeeds)
        return next;

    // The parts around the edit that it left as they were.
    QString head, tail;
    const bool validSelection = old.selectionStart >= 0 && old.selectionEnd >= old.selectionStart &&
                                old.selectionEnd <= old.text.size();
    if (validSelection) {
        head = old.text.left(old.selectionStart);
        tail = old.text.mid(old.selectionEnd);
        if (next.text.size() < head.size() + tail.size() || !next.text.startsWith(head) ||
            !next.text.endsWith(tail)) {
            head.clear();
            tail.clear();
        }
    }
    const QString inserted =
        unixLineEnds(next.text.mid(head.size(), next.text.size() - head.size() - tail.size()));
    head = unixLineEnds(head);
    tail = unixLineEnds(tail);
    const int budget = kAboutMaxCodePoints - codePointCount(head) - codePointCount(tail);
    int feedBudget = kAboutMaxLineFeeds - lineFeeds(head) - lineFeeds(tail);

    // Whole user-perceived characters, while they fit.
    qsizetype kept = 0;
    int used = 0;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, inserted);
    qsizetype from = 0;
    for (qsizetype to = graphemes.toNextBoundary(); to > 0; to = graphemes.toNextBoundary()) {
        const QString character = inserted.mid(from, to - from);
        const int points = codePointCount(character);
        if (used + points > budget) break;
        const int feeds = lineFeeds(character);
        if (feeds > 0) {
            if (feedBudget < feeds) break;
            feedBudget -= feeds;
        }
        used += points;
        kept = to;
        from = to;
    }
    const QString result = head + inserted.left(kept) + tail;
    if (result == unixLineEnds(old.text)) return old;
    const int caret = static_cast<int>(head.size() + kept);
    return {result, caret, caret};
}

}  // namespace talemo::accounts
