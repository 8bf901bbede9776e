#include "shared/widgets/input_limit.h"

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
    if (limitLength(after.text, unit) <= max) return after;
    if (limitLength(before.text, unit) == max && after.text.startsWith(before.text)) return before;
    EditValue cut;
    cut.text = limitPrefix(after.text, max, unit);
    cut.selectionStart = cut.selectionEnd = static_cast<int>(cut.text.size());
    return cut;
}

void installTextLimit(QLineEdit* edit, int max, LimitUnit unit) {
    auto last =
        std::make_shared<EditValue>(EditValue{edit->text(), edit->cursorPosition(), edit->cursorPosition()});
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit, max, unit, last](const QString& text) {
        const EditValue next{text, edit->cursorPosition(), edit->cursorPosition()};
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
