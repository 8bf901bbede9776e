#pragma once

// Justified rows of GIF tiles: every full row fills the width exactly, tiles keep their aspect ratio, and
// row heights stay close to 92 pixels.

#include <vector>

namespace talemo::expressions {

struct GifRow {
    int start = 0;
    std::vector<double> widths;
    double height = 0;
    bool operator==(const GifRow&) const = default;
};

struct GifRows {
    static constexpr double kTarget = 92;
    static constexpr double kGap = 4;
    static std::vector<GifRow> layout(const std::vector<double>& aspects, double width);
};

}  // namespace talemo::expressions
