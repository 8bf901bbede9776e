#include "shared/widgets/input_limit.h"

#include <algorithm>

#include <QLineEdit>
#include <QPointer>

#include "shared/widgets/kit/text.h"

namespace talemo::ui {
namespace {

// The UTF-16 end of each unit, in order.
template <class F>
void forEachUnitEnd(const QString& text, LimitUnit unit, F&& f) {
    switch (unit) {
        case LimitUnit::utf16:
            for (qsizetype i = 1; i <= text.size(); ++i)
                if (!f(i)) return;
            return;
        case LimitUnit::codePoints:
            for (qsizetype i = 0; i < text.size();) {
                i += (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                         ? 2
                         : 1;
                if (!f(i)) return;
            }
            return;
        case LimitUnit::graphemes:
            return;  // counted by the text kit
    }
}

}  // namespace

int limitLength(const QString& text, LimitUnit unit) {
    if (unit == LimitUnit::utf16) return static_cast<int>(text.size());
    if (unit == LimitUnit::graphemes) return graphemeCount(text);
    int n = 0;
    forEachUnitEnd(text, unit, [&](qsizetype) { return ++n, true; });
    return n;
}

QString limitPrefix(const QString& text, int max, LimitUnit unit) {
    if (unit == LimitUnit::utf16) {
        // A cut between the two halves of a surrogate pair would leave half a character.
        qsizetype end = std::min<qsizetype>(std::max(max, 0), text.size());
        if (end > 0 && end < text.size() && text.at(end - 1).isHighSurrogate()) --end;
        return text.left(end);
    }
    if (unit == LimitUnit::graphemes) return truncateGraphemes(text, max);
    qsizetype end = 0;
    int n = 0;
    forEachUnitEnd(text, unit, [&](qsizetype e) {
        if (n == max) return false;
        ++n;
        end = e;
        return true;
    });
    return text.left(end);
}

EditValue limitEdit(const EditValue& before, const EditValue& after, int max, LimitUnit unit) {
    const qsizetype afterLength = limitLength(after.text, unit);
    if (afterLength <= max) return after;
    // A text already over the limit (one set by the program) may shrink or stay as long; it never grows.
    const qsizetype beforeLength = limitLength(before.text, unit);
    if (beforeLength > max && afterLength <= beforeLength) return after;
    // The edit replaced before[head, before.size() - tail) by after[head, after.size() - tail); the caret
    // stands at the end of what was put in, so the kept tail starts no earlier than the caret.
    const QString& b = before.text;
    const QString& a = after.text;
    const qsizetype caret = std::clamp<qsizetype>(after.selectionEnd, 0, a.size());
    qsizetype tail = 0;
    while (tail < b.size() && tail < a.size() - caret &&
           b.at(b.size() - 1 - tail) == a.at(a.size() - 1 - tail))
        ++tail;
    qsizetype head = 0;
    while (head < b.size() - tail && head < a.size() - tail && b.at(head) == a.at(head)) ++head;
    // Never between the two halves of a surrogate pair.
    if (head > 0 && b.at(head - 1).isHighSurrogate()) --head;
    if (tail > 0 && b.at(b.size() - tail).isLowSurrogate()) --tail;
    const QString kept = b.left(head) + b.right(tail);
    QString inserted = a.mid(head, a.size() - tail - head);
    inserted = limitPrefix(inserted, std::max<int>(max - limitLength(kept, unit), 0), unit);
    QString text = b.left(head) + inserted + b.right(tail);
    while (!inserted.isEmpty() && limitLength(text, unit) > max) {
        inserted = limitPrefix(inserted, limitLength(inserted, unit) - 1, unit);
        text = b.left(head) + inserted + b.right(tail);
    }
    // Nothing of the new text fits: the field stays as it was, with what was selected still selected.
    if (inserted.isEmpty()) {
        EditValue same = before;
        same.selectionStart = static_cast<int>(head);
        same.selectionEnd = static_cast<int>(b.size() - tail);
        return same;
    }
    EditValue cut;
    cut.text = text;
    cut.selectionStart = cut.selectionEnd = static_cast<int>(head + inserted.size());
    return cut;
}

void installTextLimit(QLineEdit* edit, int max, LimitUnit unit) {
    auto last =
        std::make_shared<EditValue>(EditValue{edit->text(), edit->cursorPosition(), edit->cursorPosition()});
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit, max, unit, last](const QString& text) {
        const EditValue next{text, edit->cursorPosition(), edit->cursorPosition()};
        // A text the program sets (a stored value opened for editing) stays whole, even over the limit: the
        // field's own length error says so. setText leaves the field unmodified; the user's edits modify it.
        if (!edit->isModified()) {
            *last = next;
            return;
        }
        const EditValue kept = limitEdit(*last, next, max, unit);
        if (kept.text != text) {
            const QSignalBlocker block(edit);
            edit->setText(kept.text);
            edit->setSelection(kept.selectionStart, kept.selectionEnd - kept.selectionStart);
            if (kept.selectionStart == kept.selectionEnd) edit->setCursorPosition(kept.selectionEnd);
        }
        *last = kept;
    });
}

}  // namespace talemo::ui
