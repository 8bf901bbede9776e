#pragma once

// One painted scroll view of titled sections of square (or justified) cells, for the emoji, sticker and GIF
// pages of the expression panel: thousands of cells with no widget each. Rows are placed arithmetically
// from the metrics; only the rows inside the viewport are painted and hit-tested, so opening a page of the
// whole emoji catalog and filtering it cost a layout of numbers, not of widgets.

#include <QAbstractScrollArea>
#include <QHash>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace talemo::state {
class ClockTimer;
}
namespace talemo::ui {
class Tween;
}

namespace talemo::expressions {

struct GridSection {
    QString key;                 // "frequent", "pack:p1"; the header's key is headerPrefix + key
    QString title;               // shown in capitals; empty: no header
    QString chip;                // a pill after the title
    QString count;               // right-aligned text of the header
    std::vector<QString> cells;  // cell keys, unique over the grid
    // Justified rows (GIFs): each cell's aspect ratio; empty: the grid's fixed columns.
    std::vector<double> aspects;
    // Above 0: each cell is a row of the full width and this height (found packs, notes).
    qreal rowHeight = 0;
};

struct GridMetrics {
    int columns = 8;
    qreal cellSize = 0;       // 0: the width shared by the columns
    bool wrap = false;        // with a cell size: as many columns as fit the width (at most `columns`)
    qreal gap = 2;            // between cells, both ways
    qreal side = 10;          // left and right margins of the cells
    qreal headerHeight = 28;  // the header row with its paddings (the first one too)
    qreal firstHeaderHeight = 18;
    qreal endGap = 8;
    QString headerPrefix = QStringLiteral("section:");
};

class PaintedGrid : public QAbstractScrollArea {
public:
    explicit PaintedGrid(QWidget* parent = nullptr);
    ~PaintedGrid() override;

    void setMetrics(GridMetrics metrics);
    const GridMetrics& metrics() const { return metrics_; }
    // Replaces the content; keeps the scroll offset (clamped).
    void setSections(std::vector<GridSection> sections);
    const std::vector<GridSection>& sections() const { return sections_; }
    // Shown centred when there are no cells at all.
    void setEmptyText(const QString& text);
    // The highlighted cell (drawn as hovered whatever the pointer does), "" for none.
    void setHighlighted(const QString& cellKey);

    // Painting and actions by cell key; `box` is in viewport coordinates.
    std::function<void(QPainter&, const QRectF& box, const QString& key, bool hovered)> paintCell;
    std::function<void(const QString& key)> onTap;
    std::function<void(const QString& key, QPoint globalPos)> onSecondaryTap;
    std::function<QString(const QString& key)> tooltipOf;
    // Press and hold (400 ms) on a cell: `onHold` with it, `onHoldMove` as the pointer glides onto another
    // cell, `onHoldEnd` when the button comes up (no tap then).
    std::function<void(const QString& key)> onHold;
    std::function<void(const QString& key)> onHoldMove;
    std::function<void()> onHoldEnd;
    static constexpr auto holdDelay = std::chrono::milliseconds(400);
    // After every change of the scroll offset: the offset and the largest one.
    std::function<void(int value, int maximum)> onScrolled;

    // Geometry (content coordinates: 0 is the top of the first header).
    std::optional<QRectF> cellContentRect(const QString& key) const;
    // The cell's rectangle in the viewport now (none when it is not laid out on screen).
    std::optional<QRect> cellRect(const QString& key) const;
    std::optional<qreal> sectionOffset(const QString& key) const;
    qreal contentHeight() const { return contentHeight_; }
    int scrollOffset() const;
    void scrollToOffset(int offset);
    // Scrolls to `offset` (clamped) over `duration` along the ease-out curve (at once under reduced
    // motion); `onEnd` runs when it arrives, or when the user takes over (wheel, a press on the scroll bar)
    // or another scroll is asked for.
    void animateToOffset(int offset, std::chrono::milliseconds duration, std::function<void()> onEnd = {});
    bool animating() const;
    // The keys of the cells painted in the viewport now (tests, budgets).
    std::vector<QString> visibleCells() const;
    std::optional<QString> cellAt(QPoint viewportPos) const;
    QString hoveredCell() const { return hovered_; }
    // Where (in the viewport) the press that made the last tap ended.
    QPoint lastTapPos() const { return lastTap_; }
    QString heldCell() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Row {
        qreal top = 0;
        qreal height = 0;
        int section = 0;
        int first = 0;  // the section's cell index of the row's first cell
        int count = 0;
        std::vector<qreal> widths;  // justified rows
    };
    void relayout();
    QRectF cellBox(const Row& row, int indexInRow) const;
    void setHovered(const QString& key);

    GridMetrics metrics_;
    std::vector<GridSection> sections_;
    std::vector<qreal> headerTops_;
    std::vector<Row> rows_;
    QHash<QString, std::pair<int, int>> where_;  // cell key -> (row, index in row)
    qreal contentHeight_ = 0;
    qreal cellEdge_ = 0;
    int laidOutWidth_ = -1;
    QString emptyText_;
    QString hovered_;
    QPoint lastTap_;
    QString highlighted_;
    QString pressed_;
    QString held_;
    bool holding_ = false;
    std::unique_ptr<state::ClockTimer> holdTimer_;
    std::unique_ptr<ui::Tween> glide_;
    std::function<void()> glideEnd_;
    void endGlide();
    void finishGlide();
};

}  // namespace talemo::expressions
