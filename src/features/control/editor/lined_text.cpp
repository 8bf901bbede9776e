#include "features/control/editor/lined_text.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QVBoxLayout>
#include <cmath>

#include "features/control/editor/editor_choosers.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/surfaces.h"

namespace talemo::control {

namespace {
QFont monoFace(qreal px) {
    ui::TextStyle style = ui::TextStyle::of(px);
    style.mono = true;
    return ui::fontFor(style);
}
}  // namespace

LinedText::LinedText(const QString& key, qreal px, int maxHeight, int pad, QWidget* parent)
    : QTextEdit(parent), maxHeight_(maxHeight), pad_(pad) {
    setObjectName(key);
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(maxHeight > 0 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const QFont face = monoFace(px);
    setFont(face);
    document()->setDefaultFont(face);
    document()->setDocumentMargin(0);
    ui::useFieldInk(this, 600);
    viewport()->setAutoFillBackground(false);
    ui::styleThinScrollBar(verticalScrollBar());
    setViewportMargins(0, pad, 0, pad);
    applyLines();
    connect(document(), &QTextDocument::contentsChanged, this, [this] {
        if (quiet_) return;
        if (onEdited) onEdited(toPlainText());
    });
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { fit(); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (onLaidOut) onLaidOut();
    });
    fit();
}

void LinedText::setShown(const QString& text) {
    if (text == toPlainText()) return;
    quiet_ = true;
    setPlainText(text);
    applyLines();
    quiet_ = false;
    fit();
}

void LinedText::applyLines() {
    // Every line 20 pixels high: the whole text's blocks, and new ones inherit it from the block they
    // leave.
    const bool was = quiet_;
    quiet_ = true;
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    QTextBlockFormat lines;
    lines.setLineHeight(kLine, QTextBlockFormat::FixedHeight);
    all.mergeBlockFormat(lines);
    quiet_ = was;
}

int LinedText::rowsOf(int line) const {
    const QTextBlock block = document()->findBlockByNumber(line);
    if (!block.isValid() || !block.layout()) return 1;
    return std::max(1, block.layout()->lineCount());
}

void LinedText::fit() {
    const int content = static_cast<int>(std::ceil(document()->documentLayout()->documentSize().height()));
    int want = std::max(kLine, content) + 2 * pad_;
    if (maxHeight_ > 0) want = std::min(want, maxHeight_);
    if (height() != want) setFixedHeight(want);
    if (onLaidOut) onLaidOut();
}

void LinedText::resizeEvent(QResizeEvent* e) {
    QTextEdit::resizeEvent(e);
    if (onLaidOut) onLaidOut();
}

void LinedText::insertFromMimeData(const QMimeData* source) {
    // Pasted text is plain and takes the lines of the block it lands in.
    if (source && source->hasText()) textCursor().insertText(source->text());
}

// The numbers of the script's lines, in the text's left margin; each at the top right of the rows its line
// takes.
class ScriptBox::Gutter : public QWidget {
public:
    explicit Gutter(ScriptBox* box, QWidget* parent) : QWidget(parent), box_(box) {
        setObjectName(QStringLiteral("control-script-gutter"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        LinedText* field = box_->field_;
        p.setFont(field->font());
        p.setPen(ui::tokensOf(this).step(600));
        const int top = field->viewport()->geometry().top() - field->verticalScrollBar()->value();
        auto* layout = field->document()->documentLayout();
        for (QTextBlock b = field->document()->begin(); b.isValid(); b = b.next()) {
            const QRectF at = layout->blockBoundingRect(b);
            const int y = top + static_cast<int>(at.top());
            const int rows = b.layout() ? std::max(1, b.layout()->lineCount()) : 1;
            if (y > height()) break;
            if (y + rows * LinedText::kLine < 0) continue;
            p.drawText(QRect(0, y, width(), rows * LinedText::kLine), Qt::AlignRight | Qt::AlignTop,
                       QString::number(b.blockNumber() + 1));
        }
    }

private:
    ScriptBox* box_;
};

ScriptBox::ScriptBox(const QString& key, const QString& text, bool readOnly,
                     std::function<void(const QString&)> onChanged)
    : frame_(new FieldFrame(QMargins(8, 10, 12, 10))), field_(new LinedText(key, 12.5, kMaxHeight)) {
    setObjectName(key + QStringLiteral(":box"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    field_->setCursorWidth(2);
    field_->setReadOnly(readOnly);
    field_->setTextInteractionFlags(readOnly ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                             : Qt::TextEditorInteraction);
    // Read-only, a tap does not take the focus (no caret); the text can still be selected and copied.
    field_->setFocusPolicy(readOnly ? Qt::NoFocus : Qt::StrongFocus);
    numbers_ = new Gutter(this, field_);
    field_->setShown(text);
    field_->onLaidOut = [this] { relayout(); };
    field_->onEdited = [this, changed = std::move(onChanged)](const QString& typed) {
        relayout();
        if (changed && !field_->isReadOnly()) changed(typed);
    };
    frame_->setFocusTarget(field_);
    frame_->row()->addWidget(field_, 1);
    column->addWidget(frame_);
    relayout();
}

void ScriptBox::follow(const QString& text, bool readOnly) {
    if (field_->isReadOnly() != readOnly) {
        field_->setReadOnly(readOnly);
        field_->setTextInteractionFlags(readOnly ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                                 : Qt::TextEditorInteraction);
        field_->setFocusPolicy(readOnly ? Qt::NoFocus : Qt::StrongFocus);
        if (readOnly && field_->hasFocus()) field_->clearFocus();
    }
    if (!field_->hasFocus()) field_->setShown(text);
}

void ScriptBox::relayout() {
    const QFontMetricsF metrics(field_->font());
    const int count = field_->document()->blockCount();
    const int wide =
        std::max(14, static_cast<int>(std::ceil(metrics.horizontalAdvance(QString::number(count)))));
    if (wide != gutter_ || field_->viewportMargins().left() != wide + 12) {
        gutter_ = wide;
        // The text stands 12 after the gutter and keeps 3 at its right for the cursor.
        field_->setViewportMargins(wide + 12, 0, 3, 0);
    }
    numbers_->setGeometry(0, 0, gutter_, field_->height());
    numbers_->update();
}

}  // namespace talemo::control
