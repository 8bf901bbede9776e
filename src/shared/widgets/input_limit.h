#pragma once

#include <QString>

class QLineEdit;

namespace talemo::ui {

// What a field's maximum counts; each caller names it.
enum class LimitUnit {
    codePoints,  // Unicode scalar values: a surrogate pair counts once
    graphemes,   // user-perceived characters
    utf16,       // UTF-16 code units
};

// The length of a text in the unit.
int limitLength(const QString& text, LimitUnit unit);
// The longest start of the text that holds at most `max` of the unit (never splitting a unit).
QString limitPrefix(const QString& text, int max, LimitUnit unit);

// A field's text with its selection (caret = selection end).
struct EditValue {
    QString text;
    int selectionStart = 0;
    int selectionEnd = 0;
    bool operator==(const EditValue&) const = default;
};

// The value a capped field takes after an edit from `before` to `after` (caret at the end of what was put
// in): `after` while it fits, or while `before` was already over the limit and the edit does not lengthen
// it; else the edit with as much of its new text as fits, caret after it; when none of it fits, `before`
// unchanged with the replaced range selected (the caret where it was for a plain keystroke).
EditValue limitEdit(const EditValue& before, const EditValue& after, int max, LimitUnit unit);

// Caps a line edit at `max` units for the user's edits (typing, pasting). A text the program sets is kept
// whole, even when longer: the field's own error should tell the user.
void installTextLimit(QLineEdit* edit, int max, LimitUnit unit);

}  // namespace talemo::ui
