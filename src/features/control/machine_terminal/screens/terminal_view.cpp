#include "features/control/machine_terminal/screens/terminal_view.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStaticText>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "core/theme/text_style.h"

namespace talemo::control {

namespace {

constexpr qreal kFontSize = 13;
constexpr qreal kLineHeight = 1.3;

QColor colourOf(QRgb rgb) {
    return QColor::fromRgba(rgb);
}

}  // namespace

TerminalView::TerminalView(TerminalModel* model, QWidget* parent) : QWidget(parent), model_(model) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::IBeamCursor);
    theme::TextStyle style;
    style.fontSize = kFontSize;
    font_ = theme::monoTextStyle(style).font();
    bold_ = font_;
    bold_.setWeight(QFont::Bold);
    measure();
    frameTimer_.setSingleShot(true);
    frameTimer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&frameTimer_, &QTimer::timeout, this, [this] { frame(); });
    if (model_) {
        modelAlive_ = model_->aliveToken();
        model_->viewOwner = this;
        lastScrollback_ = model_->scrollbackSize();
        model_->onDamage = [this](int first, int last) { damaged(first, last); };
        model_->onScrollback = [this] { scrollbackChanged(); };
        model_->onBell = [] { QApplication::beep(); };
    }
}

TerminalView::~TerminalView() {
    // Only the view the model calls lets go of its callbacks (a newer view may have taken them).
    if (TerminalModel* m = model(); m && m->viewOwner == this) {
        m->viewOwner = nullptr;
        m->onDamage = nullptr;
        m->onScrollback = nullptr;
        m->onBell = nullptr;
    }
}

void TerminalView::measure() {
    const QFontMetricsF fm(font_);
    cellW_ = std::max<qreal>(1, fm.horizontalAdvance(QLatin1Char('M')));
    lineH_ = std::ceil(kFontSize * kLineHeight);
    ascent_ = static_cast<int>(std::round(fm.ascent() + (lineH_ - fm.height()) / 2));
    topPad_ = (lineH_ - fm.height()) / 2;
}

void TerminalView::setTheme(const TerminalTheme& theme) {
    if (theme == theme_) return;
    theme_ = theme;
    invalidateAll();
}

void TerminalView::invalidateAll() {
    for (auto& r : rows_) r.valid = false;
    fullDirty_ = true;
    scheduleFrame();
}

int TerminalView::historyRows() const {
    return model() ? model()->scrollbackSize() + model()->rows() : 0;
}

int TerminalView::topRow() const {
    return model() ? model()->scrollbackSize() - back_ : 0;
}

TermLine TerminalView::lineAt(int historyRow) const {
    if (!model()) return {};
    const int sb = model()->scrollbackSize();
    return historyRow < sb ? model()->scrollbackLine(historyRow) : model()->screenLine(historyRow - sb);
}

void TerminalView::damaged(int first, int last) {
    if (!model()) return;
    const int shownRows = static_cast<int>(rows_.size());
    const int a = std::max(0, first + back_);
    const int b = std::min(shownRows - 1, last + back_);
    for (int r = a; r <= b; ++r) rows_[static_cast<std::size_t>(r)].valid = false;
    if (a <= b) {
        dirtyFirst_ = dirtyFirst_ < 0 ? a : std::min(dirtyFirst_, a);
        dirtyLast_ = std::max(dirtyLast_, b);
    }
    scheduleFrame();
}

void TerminalView::scrollbackChanged() {
    if (!model()) return;
    const int sb = model()->scrollbackSize();
    const int delta = sb - lastScrollback_;
    lastScrollback_ = sb;
    // Scrolled back, the rows shown stay the same rows while output arrives.
    if (back_ > 0) back_ = std::clamp(back_ + delta, 0, sb);
    if (anchor_) {
        anchor_->row = std::max(0, anchor_->row);
        extent_->row = std::max(0, extent_->row);
    }
    invalidateAll();
}

void TerminalView::scheduleFrame() {
    if (frameTimer_.isActive()) return;
    const qint64 since = sinceFrame_.isValid() ? sinceFrame_.elapsed() : kFrameMs;
    frameTimer_.start(static_cast<int>(std::max<qint64>(0, kFrameMs - since)));
}

void TerminalView::frame() {
    if (fullDirty_ || dirtyFirst_ < 0) {
        update();
    } else {
        const int top = static_cast<int>(std::floor(kPadY + dirtyFirst_ * lineH_));
        const int bottom = static_cast<int>(std::ceil(kPadY + (dirtyLast_ + 1) * lineH_));
        update(QRect(0, top, width(), bottom - top));
    }
    fullDirty_ = false;
    dirtyFirst_ = dirtyLast_ = -1;
}

void TerminalView::buildRow(RowCache& cache, const TermLine& line) const {
    cache.glyphs.clear();
    const QString text = line.text();
    std::size_t run = 0;
    std::size_t wide = 0;
    Glyph current;
    bool open = false;
    qsizetype from = 0;  // where the open glyph's text starts
    qsizetype to = 0;
    bool blank = true;
    auto flush = [&] {
        if (open) {
            current.text = text.mid(from, to - from);
            current.blank = blank;
            cache.glyphs.push_back(std::move(current));
        }
        open = false;
        current = Glyph{};
    };
    int col = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        // One cell: a character (a surrogate pair counts as one) and the combining marks after it.
        qsizetype end = i + (text.at(i).isHighSurrogate() && i + 1 < n ? 2 : 1);
        while (end < n && text.at(end).unicode() >= 0x300) {
            const QChar::Category c = text.at(end).category();
            if (c < QChar::Mark_NonSpacing || c > QChar::Mark_Enclosing) break;
            ++end;
        }
        const qsizetype start = i;
        i = end;
        while (wide < line.wide.size() && line.wide[wide] < col) ++wide;
        const bool isWide = wide < line.wide.size() && line.wide[wide] == col;
        while (run + 1 < line.runs.size() && line.runs[run + 1].col <= col) ++run;
        TermRun r;
        if (!line.runs.empty() && line.runs[run].col <= col) r = line.runs[run];
        QRgb fg = theme_.colourOf(r.fg, true);
        QRgb bg = theme_.colourOf(r.bg, false);
        if (r.attrs & termReverse) std::swap(fg, bg);
        if (r.attrs & termConceal) fg = bg;
        const bool simple = !isWide && end - start == 1;
        const bool space = end - start == 1 && text.at(start).isSpace();
        const bool joins = open && simple && current.simple && current.fg == fg && current.bg == bg &&
                           current.attrs == r.attrs && current.col + current.cells == col;
        if (joins) {
            to = end;
            blank = blank && space;
            current.cells += 1;
        } else {
            flush();
            current = Glyph{};
            current.col = col;
            current.cells = isWide ? 2 : 1;
            current.fg = fg;
            current.bg = bg;
            current.attrs = r.attrs;
            current.simple = simple;
            from = start;
            to = end;
            blank = space;
            open = true;
            if (!simple) flush();
        }
        col += isWide ? 2 : 1;
    }
    flush();
    cache.valid = true;
}

const TerminalView::RowCache& TerminalView::rowCache(int shownRow) {
    RowCache& cache = rows_[static_cast<std::size_t>(shownRow)];
    if (!cache.valid) buildRow(cache, lineAt(topRow() + shownRow));
    return cache;
}

QPointF TerminalView::cellPosition(int row, int col) const {
    return {kPadX + col * cellW_, kPadY + row * lineH_};
}

void TerminalView::paintEvent(QPaintEvent* e) {
    sinceFrame_.restart();
    ++paints_;
    QPainter p(this);
    p.fillRect(e->rect(), colourOf(theme_.background));
    if (!model()) return;
    p.setFont(font_);
    fontStyle_ = 0;
    penSet_ = false;
    const int shown = static_cast<int>(rows_.size());
    const int first = std::max(0, static_cast<int>(std::floor((e->rect().top() - kPadY) / lineH_)));
    const int last = std::min(shown - 1, static_cast<int>(std::floor((e->rect().bottom() - kPadY) / lineH_)));
    std::optional<Point> from, to;
    if (anchor_ && extent_ && *anchor_ != *extent_) {
        from = std::min(*anchor_, *extent_);
        to = std::max(*anchor_, *extent_);
    }
    const TermCursor cursor = model()->cursor();
    const int cursorRow = cursor.row + back_;
    const bool cursorShown = cursor.visible && cursorRow >= 0 && cursorRow < shown && !readOnly_;
    for (int r = first; r <= last; ++r) {
        const RowCache& row = rowCache(r);
        const qreal y = kPadY + r * lineH_;
        for (const Glyph& g : row.glyphs) {
            const QRectF box(kPadX + g.col * cellW_, y, g.cells * cellW_, lineH_);
            if (g.bg != theme_.background) p.fillRect(box, colourOf(g.bg));
        }
        // The selection lies between the background and the text.
        const int history = topRow() + r;
        if (from && history >= from->row && history <= to->row) {
            const int a = history == from->row ? from->col : 0;
            const int b = history == to->row ? to->col : model()->cols();
            if (b > a)
                p.fillRect(QRectF(kPadX + a * cellW_, y, (b - a) * cellW_, lineH_),
                           colourOf(theme_.selection));
        }
        if (cursorShown && r == cursorRow)
            p.fillRect(QRectF(kPadX + cursor.col * cellW_, y, cellW_, lineH_), colourOf(theme_.cursor));
        for (const Glyph& g : row.glyphs) {
            if (g.blank) continue;
            const bool underCursor =
                cursorShown && r == cursorRow && cursor.col >= g.col && cursor.col < g.col + g.cells;
            if (underCursor && g.cells == g.text.size()) {
                // The character under the block takes the background's colour.
                const int at = cursor.col - g.col;
                if (at > 0) drawRun(p, g.col, y, g.text.left(at), g.attrs, g.fg);
                drawRun(p, cursor.col, y, g.text.mid(at, 1), g.attrs, theme_.background);
                if (at + 1 < g.text.size()) drawRun(p, cursor.col + 1, y, g.text.mid(at + 1), g.attrs, g.fg);
                continue;
            }
            drawRun(p, g.col, y, g.text, g.attrs, underCursor ? theme_.background : g.fg);
        }
    }
}

void TerminalView::drawRun(QPainter& p, int col, qreal y, const QString& text, std::uint8_t attrs,
                           QRgb colour) {
    const std::uint8_t style = attrs & (termBold | termItalic | termUnderline | termStrike);
    // Laid-out runs are kept by their text and style: a terminal shows the same words again and again.
    auto& texts = staticTexts_[style];
    auto it = texts.find(text);
    if (it == texts.end()) {
        if (staticCount_ > 8192) {
            for (auto& t : staticTexts_) t.clear();
            staticCount_ = 0;
        }
        QStaticText st(text);
        st.setTextFormat(Qt::PlainText);
        st.setPerformanceHint(QStaticText::AggressiveCaching);
        it = texts.insert(text, st);
        ++staticCount_;
    }
    if (style != fontStyle_) {
        fontStyle_ = style;
        QFont f = style & termBold ? bold_ : font_;
        f.setItalic(style & termItalic);
        f.setUnderline(style & termUnderline);
        f.setStrikeOut(style & termStrike);
        p.setFont(f);
    }
    if (!penSet_ || colour != penColour_) {
        penSet_ = true;
        penColour_ = colour;
        p.setPen(colourOf(colour));
    }
    p.drawStaticText(QPointF(kPadX + col * cellW_, y + topPad_), *it);
}

void TerminalView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // A view not shown yet has no size of its own: the model keeps its size until it is laid out.
    if (!isVisible()) return;
    const int cols = std::max(1, static_cast<int>(std::floor((width() - 2 * kPadX) / cellW_)));
    const int rows = std::max(1, static_cast<int>(std::floor((height() - 2 * kPadY) / lineH_)));
    rows_.assign(static_cast<std::size_t>(rows), RowCache{});
    if (model()) {
        model()->resize(cols, rows);
        back_ = std::clamp(back_, 0, model()->scrollbackSize());
        lastScrollback_ = model()->scrollbackSize();
    }
    invalidateAll();
}

bool TerminalView::focusNextPrevChild(bool) {
    return false;
}

bool TerminalView::event(QEvent* e) {
    if (e->type() == QEvent::Show) {
        // Sized while hidden: the model takes the size now.
        QResizeEvent sized(size(), size());
        const bool result = QWidget::event(e);
        resizeEvent(&sized);
        return result;
    }
    if (e->type() == QEvent::ShortcutOverride) {
        // While the shell is live its keys are the shell's, and the copy and paste keys are the view's.
        auto* k = static_cast<QKeyEvent*>(e);
        const auto mods = k->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
        const bool own = (mods == (Qt::ControlModifier | Qt::ShiftModifier) &&
                          (k->key() == Qt::Key_C || k->key() == Qt::Key_V)) ||
                         (mods == Qt::ShiftModifier && k->key() == Qt::Key_Insert);
        if (own || (!readOnly_ && (mods & (Qt::ControlModifier | Qt::AltModifier)))) {
            e->accept();
            return true;
        }
    }
    return QWidget::event(e);
}

void TerminalView::keyPressEvent(QKeyEvent* e) {
    const auto mods = e->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    const int key = e->key();
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_C) {
        copySelection();
        return;
    }
    if ((mods == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_V) ||
        (mods == Qt::ShiftModifier && key == Qt::Key_Insert)) {
        pasteClipboard();
        return;
    }
    if (mods == Qt::ShiftModifier && (key == Qt::Key_PageUp || key == Qt::Key_PageDown)) {
        const int page = std::max(1, static_cast<int>(rows_.size()) - 1);
        scrollBy(key == Qt::Key_PageUp ? page : -page);
        return;
    }
    if (readOnly_ || !model()) {
        e->ignore();
        return;
    }
    if (model()->key(key, e->text(), static_cast<int>(e->modifiers()))) {
        toBottom();
        e->accept();
        return;
    }
    e->ignore();
}

void TerminalView::inputMethodEvent(QInputMethodEvent* e) {
    preedit_ = e->preeditString();
    if (!e->commitString().isEmpty() && !readOnly_ && model()) {
        model()->key(0, e->commitString(), 0);
        toBottom();
    }
    e->accept();
}

QVariant TerminalView::inputMethodQuery(Qt::InputMethodQuery query) const {
    if (query == Qt::ImCursorRectangle && model()) {
        const TermCursor c = model()->cursor();
        return QRectF(cellPosition(c.row + back_, c.col), QSizeF(cellW_, lineH_)).toRect();
    }
    if (query == Qt::ImEnabled) return !readOnly_;
    return QWidget::inputMethodQuery(query);
}

void TerminalView::toBottom() {
    if (back_ == 0) return;
    back_ = 0;
    invalidateAll();
}

void TerminalView::scrollBy(int rows) {
    if (!model()) return;
    const int next = std::clamp(back_ + rows, 0, model()->scrollbackSize());
    if (next == back_) return;
    back_ = next;
    invalidateAll();
}

void TerminalView::wheelEvent(QWheelEvent* e) {
    const int steps = e->angleDelta().y() / 40;  // three rows a notch
    if (steps != 0) scrollBy(steps);
    e->accept();
}

TerminalView::Point TerminalView::pointAt(QPointF pos) const {
    const int shown = static_cast<int>(rows_.size());
    const int row =
        std::clamp(static_cast<int>(std::floor((pos.y() - kPadY) / lineH_)), 0, std::max(0, shown - 1));
    const int cols = model() ? model()->cols() : 0;
    const int col = std::clamp(static_cast<int>(std::lround((pos.x() - kPadX) / cellW_)), 0, cols);
    return {topRow() + row, col};
}

void TerminalView::mousePressEvent(QMouseEvent* e) {
    setFocus(Qt::MouseFocusReason);
    if (e->button() == Qt::RightButton) {
        if (onSecondary) onSecondary(e->globalPosition().toPoint());
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    anchor_ = extent_ = pointAt(e->position());
    selecting_ = true;
    update();
}

void TerminalView::mouseMoveEvent(QMouseEvent* e) {
    if (!selecting_) return;
    extent_ = pointAt(e->position());
    update();
}

void TerminalView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    selecting_ = false;
    if (anchor_ && extent_ && *anchor_ == *extent_) clearSelection();
}

void TerminalView::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !model()) return;
    // A word: the run of cells that are not blanks around the point.
    const Point at = pointAt(e->position());
    const auto cells = termCells(lineAt(at.row));
    auto blank = [&](int c) {
        return c < 0 || c >= static_cast<int>(cells.size()) ||
               cells[static_cast<std::size_t>(c)].trimmed().isEmpty();
    };
    const int col = std::min(at.col, static_cast<int>(cells.size()) - 1);
    if (blank(col)) return;
    int a = col, b = col;
    while (!blank(a - 1) || (a - 1 >= 0 && cells[static_cast<std::size_t>(a - 1)].isEmpty() && !blank(a - 2)))
        --a;
    while (!blank(b + 1)) ++b;
    anchor_ = Point{at.row, a};
    extent_ = Point{at.row, b + 1};
    selecting_ = false;
    update();
}

bool TerminalView::hasSelection() const {
    return anchor_ && extent_ && *anchor_ != *extent_;
}

QString TerminalView::selectedText() const {
    if (!hasSelection()) return {};
    const Point from = std::min(*anchor_, *extent_);
    const Point to = std::max(*anchor_, *extent_);
    QStringList lines;
    for (int row = from.row; row <= to.row; ++row) {
        const auto cells = termCells(lineAt(row));
        const int a = row == from.row ? from.col : 0;
        const int b = row == to.row ? to.col : static_cast<int>(cells.size());
        QString text;
        for (int c = a; c < b && c < static_cast<int>(cells.size()); ++c)
            text += cells[static_cast<std::size_t>(c)];
        while (text.endsWith(QLatin1Char(' '))) text.chop(1);
        lines << text;
    }
    return lines.join(QLatin1Char('\n'));
}

void TerminalView::clearSelection() {
    if (!anchor_) return;
    anchor_.reset();
    extent_.reset();
    update();
}

void TerminalView::selectAll() {
    anchor_ = Point{0, 0};
    extent_ = Point{std::max(0, historyRows() - 1), model() ? model()->cols() : 0};
    update();
}

bool TerminalView::copySelection() {
    const QString text = selectedText();
    if (text.isEmpty()) return false;
    QGuiApplication::clipboard()->setText(text);
    return true;
}

void TerminalView::pasteClipboard() {
    const QString text = QGuiApplication::clipboard()->text();
    clearSelection();
    if (!text.isEmpty() && onPaste) onPaste(text);
}

}  // namespace talemo::control
