#include "shared/widgets/kit/wrap_layout.h"

#include <algorithm>

namespace talemo::ui {

WrapLayout::WrapLayout(int gap, QWidget* parent) : WrapLayout(gap, gap, parent) {}

WrapLayout::WrapLayout(int gap, int lineGap, QWidget* parent)
    : QLayout(parent), gap_(gap), lineGap_(lineGap) {
    setContentsMargins(0, 0, 0, 0);
}

WrapLayout::~WrapLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void WrapLayout::addItem(QLayoutItem* item) {
    items_.push_back(item);
    // As the box layouts do: a child shown next lays the box out again with every child added so far, and
    // the height cached for the old children goes.
    invalidate();
}

int WrapLayout::count() const {
    return static_cast<int>(items_.size());
}

QLayoutItem* WrapLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* WrapLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    invalidate();
    return item;
}

int WrapLayout::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    return place(QRect(0, 0, width - m.left() - m.right(), 0), false) + m.top() + m.bottom();
}

void WrapLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    place(rect.marginsRemoved(contentsMargins()), true);
}

QSize WrapLayout::sizeHint() const {
    int width = 0, height = 0;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        width += item->sizeHint().width() + (width ? gap_ : 0);
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

QSize WrapLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : items_) {
        if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
    }
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

int WrapLayout::place(const QRect& rect, bool apply) const {
    struct Placed {
        QLayoutItem* item;
        QRect at;
        int line;
    };
    std::vector<Placed> placed;
    std::vector<int> lineHeights;
    int x = rect.x(), y = rect.y(), line = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        QSize size = item->sizeHint();
        // A child whose height follows its width (wrapping text) is as high as it is at its width.
        if (item->hasHeightForWidth()) size.setHeight(item->heightForWidth(size.width()));
        if (x > rect.x() && x + size.width() > rect.right() + 1) {
            x = rect.x();
            y += line + lineGap_;
            lineHeights.push_back(line);
            line = 0;
        }
        if (apply) placed.push_back({item, QRect(QPoint(x, y), size), static_cast<int>(lineHeights.size())});
        x += size.width() + gap_;
        line = std::max(line, size.height());
    }
    lineHeights.push_back(line);
    for (const Placed& p : placed) {
        const int down = centred_ ? (lineHeights[static_cast<std::size_t>(p.line)] - p.at.height()) / 2 : 0;
        p.item->setGeometry(p.at.translated(0, down));
    }
    return y + line - rect.y();
}

}  // namespace talemo::ui
