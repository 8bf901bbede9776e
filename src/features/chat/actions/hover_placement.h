#pragma once

// Where the floating things beside a message go: the hover bar beside a message block or over its top
// edge inside the visible feed, the reaction panel above or below the bar, and the bar's width for the
// buttons it carries. Pure functions of rectangles in one coordinate space (logical pixels).

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

namespace talemo::chat {

// The side of the message block on which the bar's strip (the gutter) lies.
enum class HoverSide { left, right };

struct HoverBarMetrics {
    // The bar's outer width: 28 px per button or cell, 2 px between neighbours, 5 px for the line after the
    // quick cells, 4 px of frame. Compact (no react and no forward button): reply and more, with edit a
    // third button; quick cells are then never shown.
    static double width(bool edit, bool compact, bool quick = true);
    static constexpr double height = 32;
};

struct HoverBarPlacement {
    QRectF anchor;  // the message block
    QRectF bounds;  // the visible feed
    HoverSide side = HoverSide::right;
    std::optional<bool> beside;  // none: whether it fits decides
    double inset = 0;            // kept from the feed's sides when the bar sits over the block's top edge

    bool fitsBeside(QSizeF size) const;
    QPointF place(QSizeF size) const;
    QRectF rectFor(QSizeF size) const { return QRectF(place(size), size); }
    bool operator==(const HoverBarPlacement&) const = default;
};

struct ReactionPanelPlacement {
    QRectF bar;
    QRectF bounds;

    // The largest panel the overlay allows: its size less 16 px each way, never below 0.
    static QSizeF constraint(QSizeF overlay);
    QPointF place(QSizeF panel, QSizeF overlay) const;
};

}  // namespace talemo::chat
