#pragma once

// A widget that paints pieces which have no widget of their own (the nodes, pins and chips of a graph
// canvas) names them, with their rectangles in its own coordinates and their texts, as the rows of a
// ui::VirtualList do (ListItem::parts()): the finders of tests and journeys read them by key.

#include <vector>

#include "shared/widgets/virtual_list.h"

namespace talemo::ui {

class PaintedParts {
public:
    virtual ~PaintedParts() = default;
    // The pieces now on screen.
    virtual std::vector<ListItem::Part> paintedParts() const = 0;
};

}  // namespace talemo::ui
