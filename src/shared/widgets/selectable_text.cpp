#include "shared/widgets/selectable_text.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "shared/widgets/kit/tokens.h"

namespace talemo::ui {

namespace {

// The selection colour: grey at half opacity, readable on every scheme.
const QColor kSelectionColour(0x80, 0x80, 0x80, 0x80);

// A text run cut where it may wrap: each word with the spaces after it.
std::vector<QString> wrapUnits(const QString& text) {
    std::vector<QString> units;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool spaceEnds = text[i].isSpace() && (i + 1 == text.size() || !text[i + 1].isSpace());
        if (spaceEnds) {
            units.push_back(text.mid(start, i + 1 - start));
            start = i + 1;
        }
    }
    if (start < text.size()) units.push_back(text.mid(start));
    return units;
}

}  // namespace

SelectableText::SelectableText(std::vector<InlineRun> runs, TextStyle style, QWidget* parent)
    : QWidget(parent), runs_(std::move(runs)), style_(std::move(style)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    relayout();
}

void SelectableText::setRuns(std::vector<InlineRun> runs) {
    runs_ = std::move(runs);
    relayout();
    updateGeometry();
}

void SelectableText::setSelectable(bool on) {
    if (selectable_ == on) return;
    selectable_ = on;
    setFocusPolicy(on ? Qt::ClickFocus : Qt::NoFocus);
    setCursor(on ? Qt::IBeamCursor : Qt::ArrowCursor);
    dragFrom_.reset();
    if (!on) selection_.clear();
    update();
}

void SelectableText::copySelection() const {
    if (selection_.empty()) return;
    QApplication::clipboard()->setText(selection_.selectedText());
}

std::vector<SelectableText::Placed> SelectableText::layOut(qreal width, qreal* height) const {
    const QFontMetricsF metrics(fontFor(style_));
    const qreal lineHeight = style_.size * style_.height;
    const qreal baseline = (lineHeight - metrics.height()) / 2 + metrics.ascent();
    std::vector<Placed> out;
    qreal x = 0, y = 0;
    const auto place = [&](SelectablePiece piece, qreal advance, int run) {
        if (width > 0 && x > 0 && x + advance > width) {
            x = 0;
            y += lineHeight;
        }
        piece.box = QRectF(x, y, advance, lineHeight);
        for (qreal& edge : piece.edges) edge += x;
        x += advance;
        out.push_back({std::move(piece), run, y + baseline});
    };
    for (int r = 0; r < static_cast<int>(runs_.size()); ++r) {
        const InlineRun& run = runs_[std::size_t(r)];
        switch (run.kind) {
            case InlineRun::Kind::text:
                for (const QString& unit : wrapUnits(run.text)) {
                    SelectablePiece piece{SelectablePiece::Kind::text, unit, {}, {}};
                    piece.edges.reserve(std::size_t(unit.size()) + 1);
                    for (qsizetype i = 0; i <= unit.size(); ++i)
                        piece.edges.push_back(metrics.horizontalAdvance(unit.left(i)));
                    const qreal advance = piece.edges.back();
                    place(std::move(piece), advance, r);
                }
                break;
            case InlineRun::Kind::atom:
                place({SelectablePiece::Kind::atom, run.text, {}, {}}, lineHeight, r);
                break;
            case InlineRun::Kind::glue:
                place({SelectablePiece::Kind::glue, run.text, {}, {}}, 0, r);
                if (run.text == QLatin1String("\n") || run.text == QString(QChar(0x2028)) ||
                    run.text == QString(QChar(0x2029))) {
                    x = 0;
                    y += lineHeight;
                }
                break;
        }
    }
    if (height) *height = out.empty() ? 0 : out.back().piece.box.bottom();
    return out;
}

void SelectableText::relayout() {
    placed_ = layOut(width(), nullptr);
    std::vector<SelectablePiece> pieces;
    pieces.reserve(placed_.size());
    for (const Placed& p : placed_) pieces.push_back(p.piece);
    // Laid out line by line and left to right, the pieces keep their order in the selection.
    selection_.setPieces(std::move(pieces));
    dragFrom_.reset();
    update();
}

QSize SelectableText::sizeHint() const {
    qreal height = 0;
    const auto placed = layOut(0, &height);
    qreal width = 0;
    for (const Placed& p : placed) width = std::max(width, p.piece.box.right());
    return {int(std::ceil(width)), int(std::ceil(height))};
}

int SelectableText::heightForWidth(int width) const {
    qreal height = 0;
    layOut(width, &height);
    return int(std::ceil(height));
}

void SelectableText::resizeEvent(QResizeEvent*) {
    relayout();
}

void SelectableText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const Tokens& tokens = tokensOf(this);
    const QColor ink =
        style_.color.value_or(style_.role == Ink::none ? tokens.step(200) : inkOf(tokens, style_.role));
    p.setFont(fontFor(style_));
    for (int i = 0; i < static_cast<int>(placed_.size()); ++i) {
        const Placed& placed = placed_[std::size_t(i)];
        const SelectablePiece& piece = placed.piece;
        const InlineRun& run = runs_[std::size_t(placed.run)];
        if (run.background && piece.kind == SelectablePiece::Kind::text)
            p.fillRect(piece.box.adjusted(0, 2, 0, -2), *run.background);
        if (selectable_ && selection_.highlighted(i)) {
            QRectF band = piece.box;
            if (piece.kind == SelectablePiece::Kind::text) {
                const auto [from, to] = selection_.selectedRange(i);
                band.setLeft(piece.edges[std::size_t(from)]);
                band.setRight(piece.edges[std::size_t(to)]);
            }
            p.fillRect(band, kSelectionColour);
        }
        switch (piece.kind) {
            case SelectablePiece::Kind::text:
                p.setPen(run.color.value_or(ink));
                p.drawText(QPointF(piece.box.left(), placed.baseline), piece.text);
                break;
            case SelectablePiece::Kind::atom:
                if (!run.picture.isNull()) {
                    p.drawImage(piece.box, run.picture);
                } else {
                    p.setPen(ink);
                    p.drawText(piece.box, Qt::AlignCenter, run.shown.isEmpty() ? run.text : run.shown);
                }
                break;
            case SelectablePiece::Kind::glue:
                break;
        }
    }
}

void SelectableText::mousePressEvent(QMouseEvent* event) {
    if (!selectable_ || event->button() != Qt::LeftButton) return event->ignore();
    setFocus(Qt::MouseFocusReason);
    dragFrom_ = event->position();
    selection_.select(*dragFrom_, *dragFrom_);
    update();
}

void SelectableText::mouseMoveEvent(QMouseEvent* event) {
    if (!selectable_ || !dragFrom_) return event->ignore();
    selection_.select(*dragFrom_, event->position());
    update();
}

void SelectableText::mouseReleaseEvent(QMouseEvent* event) {
    if (!selectable_ || !dragFrom_) return event->ignore();
    selection_.select(*dragFrom_, event->position());
    dragFrom_.reset();
    update();
}

void SelectableText::keyPressEvent(QKeyEvent* event) {
    if (selectable_ && event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    if (selectable_ && event->matches(QKeySequence::SelectAll)) {
        selection_.selectAll();
        update();
        return;
    }
    // Shift with an arrow key moves the selection's moving end by one character.
    if (selectable_ &&
        (event->matches(QKeySequence::SelectNextChar) || event->matches(QKeySequence::SelectPreviousChar))) {
        selection_.extend(event->matches(QKeySequence::SelectNextChar));
        update();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace talemo::ui
