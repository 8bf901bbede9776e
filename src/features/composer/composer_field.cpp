#include "features/composer/composer_field.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "shared/markdown_view/preview_spans.h"
#include "shared/widgets/input_limit.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/surfaces.h"

namespace talemo::composer {

namespace {

constexpr int fieldMaxLines = 6;

QString rawText(const QTextDocument* doc) {
    QString text = doc->toRawText();
    for (QChar& c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) c = QLatin1Char('\n');
    }
    return text;
}

}  // namespace

// Paints each block from the styled stretches of the whole text, computed once per text.
class ComposerField::Highlighter : public QSyntaxHighlighter {
public:
    Highlighter(ComposerField* field) : QSyntaxHighlighter(field->document()), field_(field) {}

    const std::vector<StyledRun>& runsFor(const QString& text) {
        if (!valid_ || text != styledText_) {
            ComposerStyleInput input;
            input.text = text;
            if (field_->accentOf) input.highlight = field_->accentOf(text);
            if (field_->accentEndOf) input.accentEnd = field_->accentEndOf(text);
            for (const TextRange& r : field_->misspelled_) {
                if (r.end <= text.size()) input.misspelled.push_back(r);
            }
            runs_ = styleComposerText(input);
            styledText_ = text;
            valid_ = true;
        }
        return runs_;
    }
    void invalidate() { valid_ = false; }
    const std::vector<StyledRun>& runs() const { return runs_; }

protected:
    void highlightBlock(const QString& blockText) override {
        const std::vector<StyledRun>& runs = runsFor(rawText(document()));
        const int from = currentBlock().position();
        const int to = from + static_cast<int>(blockText.size());
        const ui::Tokens& tokens = ui::tokensOf(field_);
        std::size_t hash = 0;
        for (const StyledRun& run : runs) {
            if (run.end <= from || run.start >= to || run.parts == 0) continue;
            const int s = std::max(run.start, from);
            const int e = std::min(run.end, to);
            setFormat(s - from, e - s, formatOf(run.parts, tokens, field_->metrics().textSize));
            hash = hash * 31 + static_cast<std::size_t>(run.parts) * 131 + static_cast<std::size_t>(s - from);
        }
        // A changed look of this block makes the highlighter look at the next one too (fences pair
        // downwards).
        setCurrentBlockState(static_cast<int>(hash & 0x3fffffff));
    }

private:
    static QTextCharFormat formatOf(std::uint16_t parts, const ui::Tokens& tokens, qreal textSize) {
        QTextCharFormat f;
        if (parts & (partCode | partCodeBlock)) {
            ui::TextStyle mono = ui::TextStyle::of(textSize * 0.93);
            mono.mono = true;
            f.setFont(ui::fontFor(mono), QTextCharFormat::FontPropertiesSpecifiedOnly);
            f.setFontFamilies(ui::fontFor(mono).families());
        }
        if (parts & partCode) f.setBackground(tokens.sunken);
        if (parts & (partBold | partAccent)) f.setFontWeight(600);
        if (parts & partItalic) f.setFontItalic(true);
        const bool misspelled = (parts & partMisspelled) && !(parts & partComposing);
        if (misspelled) {
            f.setUnderlineStyle(QTextCharFormat::WaveUnderline);
            f.setUnderlineColor(tokens.danger);
            if (parts & partStrike) f.setFontStrikeOut(true);
        } else {
            if (parts & (partUnderline | partComposing)) f.setFontUnderline(true);
            if (parts & partStrike) f.setFontStrikeOut(true);
        }
        if (parts & partMarker) {
            f.setForeground(tokens.step(500));
        } else if (parts & partQuoteMark) {
            f.setForeground(tokens.step(200));
            f.setFontWeight(700);
        } else if (parts & partAccent) {
            f.setForeground(tokens.accent);
        } else {
            f.setForeground(tokens.text);
        }
        return f;
    }

    ComposerField* field_;
    QString styledText_;
    std::vector<StyledRun> runs_;
    bool valid_ = false;
};

ComposerField::ComposerField(QWidget* parent) : QTextEdit(parent) {
    setObjectName(QStringLiteral("composer-input"));
    setAcceptRichText(false);
    setFrameStyle(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(false);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    setMetrics(metrics_);
    highlighter_ = new Highlighter(this);
    connect(document(), &QTextDocument::contentsChanged, this, &ComposerField::onContentsChanged);
    connect(this, &QTextEdit::cursorPositionChanged, this, &ComposerField::onCaretMoved);
}

void ComposerField::onCaretMoved() {
    if (movingCaret_) return;
    const QTextCursor c = textCursor();
    const QString now = text();
    const bool sameText = now == caretText_;
    const int previousAnchor = caretAnchor_;
    caretText_ = now;
    caretAnchor_ = c.anchor();
    caretPosition_ = c.position();
    // Edits place their own caret; only a collapsed caret that moved over the same text is kept out.
    if (!sameText || c.hasSelection() || !reviseCaret) return;
    const std::optional<int> out = reviseCaret(now, previousAnchor, c.position());
    if (!out || *out == c.position()) return;
    movingCaret_ = true;
    QTextCursor moved = c;
    moved.setPosition(std::clamp(*out, 0, static_cast<int>(now.size())));
    setTextCursor(moved);
    caretAnchor_ = moved.anchor();
    caretPosition_ = moved.position();
    movingCaret_ = false;
}

ComposerField::~ComposerField() = default;

void ComposerField::setHint(const QString& hint) {
    if (hint == hint_) return;
    hint_ = hint;
    setAccessibleDescription(hint);
    viewport()->update();
}

void ComposerField::paintEvent(QPaintEvent* event) {
    QTextEdit::paintEvent(event);
    if (hint_.isEmpty() || !document()->isEmpty()) return;
    const QTextBlock block = document()->firstBlock();
    if (block.layout() && !block.layout()->preeditAreaText().isEmpty()) return;
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = ui::tokensOf(this).step(400);
    // Where the first typed line would stand: one line cut with an ellipsis, the emoji of a channel's or
    // a person's name (custom ones too) drawn as pictures.
    const ui::TextStyle style = ui::TextStyle::of(metrics_.textSize);
    const auto spans =
        markdown::pictureSpans(hint_, markdown::installedInlinePictures(), style, std::nullopt, ink);
    markdown::paintPreviewLine(p, QRectF(0, 0, viewport()->width(), style.size * style.height), spans, style,
                               ink);
}

void ComposerField::setMetrics(FieldMetrics metrics) {
    metrics_ = metrics;
    QFont font = ui::fontFor(ui::TextStyle::of(metrics_.textSize));
    setFont(font);
    document()->setDefaultFont(font);
    setViewportMargins(0, metrics_.padding, 0, metrics_.padding);
    // The line height on every block; later blocks inherit it from the block they split from.
    const bool was = revising_;
    revising_ = true;
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat block;
    block.setLineHeight(metrics_.lineHeight * 100, QTextBlockFormat::ProportionalHeight);
    cursor.mergeBlockFormat(block);
    revising_ = was;
    document()->clearUndoRedoStacks();
    updateGeometry();
}

QString ComposerField::text() const {
    return rawText(document());
}

int ComposerField::caret() const {
    return textCursor().position();
}

int ComposerField::selectionStart() const {
    return textCursor().selectionStart();
}

int ComposerField::selectionEnd() const {
    return textCursor().selectionEnd();
}

int ComposerField::graphemeCount() const {
    return ui::limitLength(text(), ui::LimitUnit::graphemes);
}

const std::vector<StyledRun>& ComposerField::styledRuns() const {
    return highlighter_->runsFor(text());
}

void ComposerField::setValue(const QString& wanted, int caretAt) {
    const QString next = ui::limitPrefix(wanted, composerMaxLength, ui::LimitUnit::graphemes);
    const QString now = text();
    if (next != now) {
        int prefix = 0;
        const int shorter = static_cast<int>(std::min(now.size(), next.size()));
        while (prefix < shorter && now[prefix] == next[prefix]) ++prefix;
        int suffix = 0;
        while (suffix < shorter - prefix && now[now.size() - 1 - suffix] == next[next.size() - 1 - suffix]) {
            ++suffix;
        }
        QTextCursor cursor(document());
        cursor.setPosition(prefix);
        cursor.setPosition(static_cast<int>(now.size()) - suffix, QTextCursor::KeepAnchor);
        cursor.insertText(next.mid(prefix, next.size() - prefix - suffix));
    }
    QTextCursor c = textCursor();
    const int length = static_cast<int>(next.size());
    c.setPosition(caretAt < 0 || caretAt > length ? length : caretAt);
    setTextCursor(c);
}

void ComposerField::setSelectionRange(int start, int end) {
    const int length = static_cast<int>(text().size());
    QTextCursor c = textCursor();
    c.setPosition(std::clamp(start, 0, length));
    c.setPosition(std::clamp(end, 0, length), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

int ComposerField::fitting(const QString& inserted) const {
    const QTextCursor c = textCursor();
    const QString now = text();
    const QString without = now.left(c.selectionStart()) + now.mid(c.selectionEnd());
    const int room = composerMaxLength - ui::limitLength(without, ui::LimitUnit::graphemes);
    if (room <= 0) return 0;
    return static_cast<int>(ui::limitPrefix(inserted, room, ui::LimitUnit::graphemes).size());
}

void ComposerField::insertAtSelection(const QString& inserted) {
    const QString part = inserted.left(fitting(inserted));
    if (part.isEmpty()) return;
    QTextCursor c = textCursor();
    c.insertText(part);
    setTextCursor(c);
}

void ComposerField::keyPressEvent(QKeyEvent* event) {
    if (onKey && onKey(event)) {
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        paste();
        event->accept();
        return;
    }
    const QString typed = event->text();
    const bool printable = !typed.isEmpty() && typed.at(0).isPrint();
    const bool newline = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if ((printable || newline) && !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        const QString inserted = newline ? QStringLiteral("\n") : typed;
        if (fitting(inserted) < inserted.size()) {
            event->accept();  // full: the key is refused
            return;
        }
    }
    QTextEdit::keyPressEvent(event);
}

void ComposerField::inputMethodEvent(QInputMethodEvent* event) {
    const QString commit = event->commitString();
    if (!commit.isEmpty() && fitting(commit) < commit.size()) {
        QInputMethodEvent cut(event->preeditString(), event->attributes());
        cut.setCommitString(commit.left(fitting(commit)), event->replacementStart(),
                            event->replacementLength());
        QTextEdit::inputMethodEvent(&cut);
        return;
    }
    QTextEdit::inputMethodEvent(event);
}

bool ComposerField::canInsertFromMimeData(const QMimeData* source) const {
    return source->hasText() || source->hasUrls() || source->hasImage() ||
           QTextEdit::canInsertFromMimeData(source);
}

void ComposerField::insertFromMimeData(const QMimeData* source) {
    if (onPaste && onPaste(source)) return;
    if (source->hasText()) insertAtSelection(source->text());
}

void ComposerField::focusInEvent(QFocusEvent* event) {
    QTextEdit::focusInEvent(event);
    viewport()->update();
}

void ComposerField::focusOutEvent(QFocusEvent* event) {
    QTextEdit::focusOutEvent(event);
    viewport()->update();
}

void ComposerField::onContentsChanged() {
    if (revising_) return;
    const QString now = text();
    if (reviseEdit && now.size() < lastText_.size()) {
        if (auto revised = reviseEdit(lastText_, now)) {
            revising_ = true;
            QTextCursor cursor(document());
            cursor.joinPreviousEditBlock();
            cursor.select(QTextCursor::Document);
            const QString target = revised->first;
            // Only the part that differs changes (the rest of the text keeps its blocks).
            int prefix = 0;
            const int shorter = static_cast<int>(std::min(now.size(), target.size()));
            while (prefix < shorter && now[prefix] == target[prefix]) ++prefix;
            int suffix = 0;
            while (suffix < shorter - prefix &&
                   now[now.size() - 1 - suffix] == target[target.size() - 1 - suffix]) {
                ++suffix;
            }
            cursor.setPosition(prefix);
            cursor.setPosition(static_cast<int>(now.size()) - suffix, QTextCursor::KeepAnchor);
            cursor.insertText(target.mid(prefix, target.size() - prefix - suffix));
            cursor.endEditBlock();
            QTextCursor caretCursor = textCursor();
            caretCursor.setPosition(std::clamp(revised->second, 0, static_cast<int>(target.size())));
            setTextCursor(caretCursor);
            revising_ = false;
        }
    }
    lastText_ = text();
    // An edit that left the caret where it was (Delete) is the caret's new text.
    if (textCursor().position() == caretPosition_ && textCursor().anchor() == caretAnchor_)
        caretText_ = lastText_;
    // The field grows to six lines; only then does it scroll.
    const bool tall = document()->size().height() > fieldMaxLines * lineHeight() + 1;
    // The scheme's thin bar, not the platform's light one.
    if (tall && verticalScrollBarPolicy() != Qt::ScrollBarAsNeeded)
        ui::styleThinScrollBar(verticalScrollBar(), ui::tokensOf(this).step(700));
    setVerticalScrollBarPolicy(tall ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    highlighter_->invalidate();
    updateGeometry();
    Q_EMIT heightWanted();
    Q_EMIT textEdited();
}

int ComposerField::lineHeight() const {
    return qRound(QFontMetricsF(font()).height() * metrics_.lineHeight);
}

QSize ComposerField::sizeHint() const {
    const int lines =
        std::max(1, static_cast<int>(std::ceil(document()->size().height() / lineHeight() - 0.01)));
    const int shown = std::clamp(lines, 1, fieldMaxLines);
    const int docHeight =
        std::min(static_cast<int>(std::ceil(document()->size().height())), shown * lineHeight());
    return {200, std::max(lineHeight(), docHeight) + 2 * metrics_.padding};
}

QSize ComposerField::minimumSizeHint() const {
    return {60, lineHeight() + 2 * metrics_.padding};
}

void ComposerField::setMisspelled(std::vector<TextRange> ranges) {
    if (ranges == misspelled_) return;
    misspelled_ = std::move(ranges);
    highlighter_->invalidate();
    // Only the look changes: no edit is reported for it.
    const bool was = revising_;
    revising_ = true;
    highlighter_->rehighlight();
    revising_ = was;
}

}  // namespace talemo::composer
