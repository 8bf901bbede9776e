#include "features/expressions/panel/gif_rows.h"

#include <algorithm>
#include <cmath>

namespace talemo::expressions {

std::vector<GifRow> GifRows::layout(const std::vector<double>& aspects, double width) {
    std::vector<GifRow> rows;
    if (aspects.empty() || !(width > 0)) return rows;
    std::vector<double> current;
    double sum = 0;
    int start = 0;
    const auto pushRow = [&](const std::vector<double>& tiles, double height) {
        GifRow row;
        row.start = start;
        row.height = height;
        for (double a : tiles) row.widths.push_back(a * height);
        rows.push_back(std::move(row));
        start += static_cast<int>(tiles.size());
    };
    const auto fill = [&](std::size_t k, double total) { return (width - (k - 1.0) * kGap) / total; };
    for (double value : aspects) {
        const double a = std::isfinite(value) && value > 0 ? std::clamp(value, 0.5, 2.5) : 1.0;
        const auto n = current.size();
        if ((sum + a) * kTarget + n * kGap < width) {
            current.push_back(a);
            sum += a;
            continue;
        }
        if (current.empty()) {
            pushRow({a}, fill(1, a));
            continue;
        }
        const double with = (width - n * kGap) / (sum + a);
        const double without = (width - (n - 1.0) * kGap) / sum;
        if (std::abs(kTarget - with) > std::abs(without - kTarget)) {
            pushRow(current, without);
            current = {a};
            sum = a;
        } else {
            current.push_back(a);
            pushRow(current, with);
            current.clear();
            sum = 0;
        }
    }
    if (!current.empty()) pushRow(current, std::min(fill(current.size(), sum), kTarget));
    return rows;
}

}  // namespace talemo::expressions
