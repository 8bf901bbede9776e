#include "features/expressions/panel/painted_grid.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "core/state/clock.h"
#include "features/expressions/expressions_metrics.h"
#include "features/expressions/panel/gif_rows.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/surfaces.h"

namespace talemo::expressions {

PaintedGrid::PaintedGrid(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_Hover);
    verticalScrollBar()->setSingleStep(24);
    ui::styleThinScrollBar(verticalScrollBar(), ui::tokensOf(this).step(700));
    holdTimer_ = ui::kitClock().createTimer([this] {
        if (pressed_.isEmpty() || !onHold) return;
        holding_ = true;
        held_ = pressed_;
        onHold(held_);
    });
}

PaintedGrid::~PaintedGrid() = default;

QString PaintedGrid::heldCell() const {
    return holding_ ? held_ : QString();
}

void PaintedGrid::setMetrics(GridMetrics metrics) {
    metrics_ = std::move(metrics);
    laidOutWidth_ = -1;
    relayout();
}

void PaintedGrid::setSections(std::vector<GridSection> sections) {
    sections_ = std::move(sections);
    laidOutWidth_ = -1;
    relayout();
    if (!hovered_.isEmpty() && !where_.contains(hovered_)) hovered_.clear();
    viewport()->update();
}

void PaintedGrid::setEmptyText(const QString& text) {
    if (emptyText_ == text) return;
    emptyText_ = text;
    viewport()->update();
}

void PaintedGrid::setHighlighted(const QString& cellKey) {
    if (highlighted_ == cellKey) return;
    highlighted_ = cellKey;
    viewport()->update();
}

void PaintedGrid::relayout() {
    const int width = viewport()->width();
    if (width == laidOutWidth_) return;
    laidOutWidth_ = width;
    headerTops_.clear();
    rows_.clear();
    where_.clear();
    const qreal inner = std::max<qreal>(0, width - 2 * metrics_.side);
    int columns = std::max(1, metrics_.columns);
    if (metrics_.wrap && metrics_.cellSize > 0)
        columns = std::clamp(int((inner + metrics_.gap) / (metrics_.cellSize + metrics_.gap)), 1, columns);
    cellEdge_ = metrics_.cellSize > 0 ? metrics_.cellSize
                                      : std::max<qreal>(1, (inner - (columns - 1) * metrics_.gap) / columns);
    qreal y = 0;
    bool first = true;
    for (int s = 0; s < static_cast<int>(sections_.size()); ++s) {
        const GridSection& section = sections_[s];
        if (section.cells.empty()) {
            headerTops_.push_back(-1);
            continue;
        }
        headerTops_.push_back(y);
        if (!section.title.isEmpty() || !section.count.isEmpty())
            y += first ? metrics_.firstHeaderHeight : metrics_.headerHeight;
        first = false;
        const int n = static_cast<int>(section.cells.size());
        if (section.rowHeight > 0) {
            for (int i = 0; i < n; ++i) {
                Row row{y, section.rowHeight, s, i, 1, {inner}};
                where_.insert(section.cells[i], {static_cast<int>(rows_.size()), 0});
                rows_.push_back(row);
                y += section.rowHeight + metrics_.gap;
            }
            y -= metrics_.gap;
        } else if (!section.aspects.empty()) {
            for (const GifRow& r : GifRows::layout(section.aspects, inner)) {
                Row row{y, r.height, s, r.start, static_cast<int>(r.widths.size()), {}};
                row.widths.assign(r.widths.begin(), r.widths.end());
                for (int i = 0; i < row.count; ++i)
                    where_.insert(section.cells[r.start + i], {static_cast<int>(rows_.size()), i});
                rows_.push_back(row);
                y += row.height + metrics_.gap;
            }
            y -= metrics_.gap;
        } else {
            for (int start = 0; start < n; start += columns) {
                Row row{y, cellEdge_, s, start, std::min(columns, n - start), {}};
                for (int i = 0; i < row.count; ++i)
                    where_.insert(section.cells[start + i], {static_cast<int>(rows_.size()), i});
                rows_.push_back(row);
                y += cellEdge_ + metrics_.gap;
            }
            y -= metrics_.gap;
        }
    }
    contentHeight_ = rows_.empty() ? 0 : y + metrics_.endGap;
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, static_cast<int>(std::ceil(contentHeight_)) - viewport()->height()));
}

QRectF PaintedGrid::cellBox(const Row& row, int indexInRow) const {
    if (!row.widths.empty()) {
        qreal x = metrics_.side;
        for (int i = 0; i < indexInRow; ++i) x += row.widths[i] + metrics_.gap;
        return {x, row.top, row.widths[indexInRow], row.height};
    }
    return {metrics_.side + indexInRow * (cellEdge_ + metrics_.gap), row.top, cellEdge_, cellEdge_};
}

std::optional<QRectF> PaintedGrid::cellContentRect(const QString& key) const {
    const auto it = where_.constFind(key);
    if (it == where_.constEnd()) return std::nullopt;
    return cellBox(rows_[it->first], it->second);
}

std::optional<QRect> PaintedGrid::cellRect(const QString& key) const {
    const auto box = cellContentRect(key);
    if (!box) return std::nullopt;
    const QRect r = box->translated(0, -scrollOffset()).toAlignedRect();
    if (!r.intersects(viewport()->rect())) return std::nullopt;
    return r;
}

std::optional<qreal> PaintedGrid::sectionOffset(const QString& key) const {
    for (std::size_t s = 0; s < sections_.size() && s < headerTops_.size(); ++s)
        if (sections_[s].key == key && headerTops_[s] >= 0) return headerTops_[s];
    return std::nullopt;
}

int PaintedGrid::scrollOffset() const {
    return verticalScrollBar()->value();
}

void PaintedGrid::scrollToOffset(int offset) {
    verticalScrollBar()->setValue(std::clamp(offset, 0, verticalScrollBar()->maximum()));
}

void PaintedGrid::animateToOffset(int offset, std::chrono::milliseconds duration,
                                  std::function<void()> onEnd) {
    endGlide();
    const int target = std::clamp(offset, 0, verticalScrollBar()->maximum());
    glideEnd_ = std::move(onEnd);
    if (!glide_) {
        glide_ = std::make_unique<ui::Tween>([this](double value) {
            verticalScrollBar()->setValue(static_cast<int>(std::round(value)));
            // Arrived (the tween has stopped itself): only the end runs here, inside the tween's own tick.
            if (glide_ && !glide_->running()) finishGlide();
        });
        verticalScrollBar()->installEventFilter(this);
    }
    glide_->start(verticalScrollBar()->value(), target, duration, ui::curves::easeOut);
}

bool PaintedGrid::animating() const {
    return glide_ && glide_->running();
}

void PaintedGrid::endGlide() {
    if (glide_) glide_->stop();
    finishGlide();
}

void PaintedGrid::finishGlide() {
    if (auto end = std::move(glideEnd_)) {
        glideEnd_ = {};
        end();
    }
}

bool PaintedGrid::eventFilter(QObject* watched, QEvent* event) {
    // The user takes the scroll bar: the glide gives way.
    if (watched == verticalScrollBar() && event->type() == QEvent::MouseButtonPress) endGlide();
    return QAbstractScrollArea::eventFilter(watched, event);
}

std::vector<QString> PaintedGrid::visibleCells() const {
    std::vector<QString> out;
    const qreal top = scrollOffset();
    const qreal bottom = top + viewport()->height();
    for (const Row& row : rows_) {
        if (row.top + row.height < top) continue;
        if (row.top > bottom) break;
        for (int i = 0; i < row.count; ++i) out.push_back(sections_[row.section].cells[row.first + i]);
    }
    return out;
}

std::optional<QString> PaintedGrid::cellAt(QPoint viewportPos) const {
    const qreal y = viewportPos.y() + scrollOffset();
    const auto it =
        std::upper_bound(rows_.begin(), rows_.end(), y, [](qreal v, const Row& row) { return v < row.top; });
    if (it == rows_.begin()) return std::nullopt;
    const Row& row = *std::prev(it);
    if (y > row.top + row.height) return std::nullopt;
    for (int i = 0; i < row.count; ++i) {
        const QRectF box = cellBox(row, i);
        if (viewportPos.x() >= box.left() && viewportPos.x() < box.right())
            return sections_[row.section].cells[row.first + i];
    }
    return std::nullopt;
}

void PaintedGrid::paintEvent(QPaintEvent*) {
    relayout();
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const ui::Tokens& t = ui::tokensOf(this);
    if (rows_.empty()) {
        if (!emptyText_.isEmpty()) {
            using H = GridHeadingMetrics;
            const ui::TextStyle style = ui::TextStyle::of(H::emptyText).aligned(Qt::AlignHCenter);
            const QSizeF size = ui::measureText(emptyText_, style, viewport()->width() - 2 * H::emptyInset);
            ui::paintText(p,
                          QRectF(H::emptyInset, (viewport()->height() - size.height()) / 2,
                                 viewport()->width() - 2 * H::emptyInset, size.height()),
                          emptyText_, style, t.step(400));
        }
        return;
    }
    const qreal offset = scrollOffset();
    const qreal top = offset;
    const qreal bottom = offset + viewport()->height();
    // Headers.
    using H = GridHeadingMetrics;
    const ui::TextStyle titleStyle = ui::TextStyle::of(H::titleText, H::titleWeight, H::textLine).lines(1);
    const ui::TextStyle countStyle = ui::TextStyle::of(H::countText, 400, H::textLine).lines(1);
    bool first = true;
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        const qreal h = headerTops_[s];
        if (h < 0) continue;
        const GridSection& section = sections_[s];
        const qreal height = first ? metrics_.firstHeaderHeight : metrics_.headerHeight;
        first = false;
        if (section.title.isEmpty() && section.count.isEmpty()) continue;
        if (h + height < top || h > bottom) continue;
        const qreal lineTop = h + height - H::below - H::plainLine - offset;
        qreal x = metrics_.side + H::inset;
        qreal right = viewport()->width() - metrics_.side - H::inset;
        if (!section.count.isEmpty()) {
            const qreal w = ui::measureText(section.count, countStyle, 0).width();
            ui::paintText(p, QRectF(right - w, lineTop - H::countRaise, w + 1, H::countHeight), section.count,
                          countStyle, t.step(400));
            right -= w + H::countGap;
        }
        QFont font = ui::fontFor(titleStyle);
        font.setLetterSpacing(QFont::AbsoluteSpacing, H::titleLetterSpacing);
        p.setFont(font);
        p.setPen(t.step(400));
        const QString title = section.title.toUpper();
        const QFontMetricsF fm(font);
        qreal chipWidth = 0;
        if (!section.chip.isEmpty())
            chipWidth =
                ui::measureText(section.chip, ui::TextStyle::of(H::chipText, H::chipWeight, 1.0), 0).width() +
                2 * H::chipPaddingX + H::chipGap;
        const QString shown = fm.elidedText(title, Qt::ElideRight, std::max<qreal>(0, right - x - chipWidth));
        const QRectF titleBox(x, lineTop, right - x - chipWidth, H::plainLine);
        p.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter, shown);
        if (!section.chip.isEmpty()) {
            const qreal cx = x + fm.horizontalAdvance(shown) + H::chipGap;
            const QRectF pill(cx, lineTop - H::chipRaise, chipWidth - H::chipGap, H::chipHeight);
            ui::paintRoundedBox(p, pill, H::chipRadius, ui::tint(t.accent, 0.22), std::nullopt);
            ui::paintText(p, pill.adjusted(H::chipPaddingX, H::chipPaddingTop, -H::chipPaddingX, 0),
                          section.chip, ui::TextStyle::of(H::chipText, H::chipWeight, H::chipLine).lines(1),
                          t.text);
        }
    }
    // Cells of the visible rows.
    const auto firstRow = std::upper_bound(rows_.begin(), rows_.end(), top - cellEdge_ - 400,
                                           [](qreal v, const Row& row) { return v < row.top; });
    for (auto it = firstRow == rows_.begin() ? firstRow : std::prev(firstRow); it != rows_.end(); ++it) {
        const Row& row = *it;
        if (row.top + row.height < top) continue;
        if (row.top > bottom) break;
        for (int i = 0; i < row.count; ++i) {
            const QString& key = sections_[row.section].cells[row.first + i];
            const QRectF box = cellBox(row, i).translated(0, -offset);
            const bool hovered = holding_ ? key == held_ : key == hovered_ || key == highlighted_;
            if (paintCell) paintCell(p, box, key, hovered);
        }
    }
}

void PaintedGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void PaintedGrid::scrollContentsBy(int, int) {
    viewport()->update();
    if (onScrolled) onScrolled(verticalScrollBar()->value(), verticalScrollBar()->maximum());
}

void PaintedGrid::setHovered(const QString& key) {
    if (hovered_ == key) return;
    hovered_ = key;
    viewport()->setCursor(key.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    viewport()->update();
}

void PaintedGrid::mouseMoveEvent(QMouseEvent* event) {
    const auto key = cellAt(event->position().toPoint());
    if (holding_) {
        // Gliding over the grid while held: the preview follows; gaps keep the last cell.
        if (key && *key != held_) {
            held_ = *key;
            if (onHoldMove) onHoldMove(held_);
        }
        event->accept();
        return;
    }
    setHovered(key.value_or(QString()));
    QAbstractScrollArea::mouseMoveEvent(event);
}

void PaintedGrid::mousePressEvent(QMouseEvent* event) {
    const auto key = cellAt(event->position().toPoint());
    pressed_ = key.value_or(QString());
    if (key && event->button() == Qt::LeftButton && onHold) holdTimer_->start(holdDelay);
    if (key && event->button() == Qt::RightButton && onSecondaryTap) {
        onSecondaryTap(*key, event->globalPosition().toPoint());
        pressed_.clear();
    }
    event->accept();
}

void PaintedGrid::mouseReleaseEvent(QMouseEvent* event) {
    holdTimer_->stop();
    if (holding_) {
        holding_ = false;
        pressed_.clear();
        held_.clear();
        if (onHoldEnd) onHoldEnd();
        event->accept();
        return;
    }
    const auto key = cellAt(event->position().toPoint());
    const QString pressed = pressed_;
    pressed_.clear();
    if (event->button() == Qt::LeftButton && key && *key == pressed && onTap) {
        // The owner may replace or delete the grid from inside the tap.
        QPointer<PaintedGrid> self(this);
        lastTap_ = event->position().toPoint();
        onTap(*key);
        if (!self) return;
    }
    event->accept();
}

void PaintedGrid::leaveEvent(QEvent* event) {
    setHovered({});
    QAbstractScrollArea::leaveEvent(event);
}

bool PaintedGrid::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Leave) setHovered({});
    if (event->type() == QEvent::Wheel) endGlide();
    if (event->type() == QEvent::ToolTip && tooltipOf) {
        auto* help = static_cast<QHelpEvent*>(event);
        const auto key = cellAt(help->pos());
        const QString text = key ? tooltipOf(*key) : QString();
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), ui::plainToolTip(text), viewport());
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

}  // namespace talemo::expressions
