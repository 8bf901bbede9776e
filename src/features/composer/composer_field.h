#pragma once

// ComposerField: the composer's text field. A QTextEdit kept in plain-text mode (block line height 1.4,
// which QPlainTextEdit does not honour), its exact text read from the document, its markdown painted by
// a highlighter fed from one styleComposerText run per change, at most 4,096 user-perceived characters,
// growing from one to six lines and scrolling after that. Values set by the composer go in as one minimal
// edit, so undo and the caret survive.

#include <QTextEdit>
#include <functional>
#include <vector>

#include "features/composer/composer_styling.h"

class QSyntaxHighlighter;

namespace talemo::composer {

inline constexpr int composerMaxLength = 4096;
inline constexpr int composerCounterFrom = 3900;

// Text size, line height (a factor of the font's height) and the space above and below the text.
struct FieldMetrics {
    qreal textSize = 15;
    qreal lineHeight = 1.4;
    int padding = 10;
};

class ComposerField : public QTextEdit {
    Q_OBJECT
public:
    explicit ComposerField(QWidget* parent = nullptr);
    ~ComposerField() override;

    // The desktop row's metrics unless set (the compact row and the phone dock set their own).
    void setMetrics(FieldMetrics metrics);
    const FieldMetrics& metrics() const { return metrics_; }

    // The placeholder: one line in the muted ink, cut with an ellipsis, while the field is empty.
    void setHint(const QString& hint);
    const QString& hint() const { return hint_; }

    // The field's text: block breaks as "\n", nothing else changed.
    QString text() const;
    int caret() const;
    int selectionStart() const;
    int selectionEnd() const;
    // Replaces the text with one edit of the part that differs and puts a collapsed caret at `caret`
    // (clamped; negative: the end). A text over the limit is cut at it.
    void setValue(const QString& text, int caret = -1);
    // Replaces the selection with `text` (cut to what fits), caret after it.
    void insertAtSelection(const QString& text);
    void setSelectionRange(int start, int end);

    // Runs before the field's own handling of a key press; true consumes it.
    std::function<bool(QKeyEvent*)> onKey;
    // Gives what the field paints in the accent and as misspelled, per text.
    std::function<std::vector<TextRange>(const QString&)> accentOf;
    std::function<int(const QString&)> accentEndOf;
    // Handles pasted or dropped data first; true when it took it.
    std::function<bool(const QMimeData*)> onPaste;
    // The text after an edit, before listeners are told: a shrinking edit may be widened (whole emoji
    // labels); answers none to keep the edit.
    std::function<std::optional<std::pair<QString, int>>(const QString& before, const QString& after)>
        reviseEdit;
    // Where a collapsed caret that moved without an edit goes instead (out of an emoji label); none keeps
    // it. `previousAnchor` is where the selection began before the move.
    std::function<std::optional<int>(const QString& text, int previousAnchor, int caret)> reviseCaret;

    // The words underlined as misspelled (replaced whole; a repaint only when they differ).
    void setMisspelled(std::vector<TextRange> ranges);
    const std::vector<TextRange>& misspelled() const { return misspelled_; }

    // The stretches last painted (tests and the review pictures read them).
    const std::vector<StyledRun>& styledRuns() const;
    int graphemeCount() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void textEdited();
    void heightWanted();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void onContentsChanged();
    void onCaretMoved();
    int fitting(const QString& inserted) const;
    int lineHeight() const;

    class Highlighter;
    FieldMetrics metrics_;
    QString hint_;
    Highlighter* highlighter_ = nullptr;
    QString lastText_;
    std::vector<TextRange> misspelled_;
    bool revising_ = false;
    // The text and the selection's start at the last caret move: a move whose text is the same is a pure
    // caret move.
    QString caretText_;
    int caretAnchor_ = -1;
    int caretPosition_ = -1;
    bool movingCaret_ = false;
};

}  // namespace talemo::composer
