#include "core/json/map.h"

#include <algorithm>

namespace talemo::json::detail {

MapIndex buildMapIndex(std::vector<QString>& keys) {
    const auto count = static_cast<std::uint32_t>(keys.size());
    std::vector<std::uint32_t> sorted(count);
    for (std::uint32_t i = 0; i < count; ++i) sorted[i] = i;
    const auto before = [&keys](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; };
    if (count <= 16) {
        // Most maps are small: an insertion sort (stable) needs no buffer of its own.
        for (std::uint32_t i = 1; i < count; ++i) {
            const std::uint32_t item = sorted[i];
            std::uint32_t j = i;
            for (; j > 0 && before(item, sorted[j - 1]); --j) sorted[j] = sorted[j - 1];
            sorted[j] = item;
        }
    } else {
        std::stable_sort(sorted.begin(), sorted.end(), before);
    }
    bool folded = false;
    for (std::uint32_t i = 1; i < count && !folded; ++i) folded = keys[sorted[i]] == keys[sorted[i - 1]];

    MapIndex index;
    if (!folded) {
        // Every entry keeps its own value: valueFrom stays empty.
        index.order = std::move(sorted);
        return index;
    }

    // For each run of equal keys: the first occurrence keeps its place, the last one gives the value.
    std::vector<std::uint32_t> valueOf(count, UINT32_MAX);
    for (std::size_t n = 0; n < sorted.size();) {
        std::size_t m = n + 1;
        while (m < sorted.size() && keys[sorted[m]] == keys[sorted[n]]) ++m;
        valueOf[sorted[n]] = sorted[m - 1];
        n = m;
    }

    // Compact to the kept entries and renumber the order.
    std::vector<std::uint32_t> newPlace(count, UINT32_MAX);
    std::vector<QString> kept;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (valueOf[i] == UINT32_MAX) continue;
        newPlace[i] = static_cast<std::uint32_t>(kept.size());
        kept.push_back(std::move(keys[i]));
        index.valueFrom.push_back(valueOf[i]);
    }
    for (std::uint32_t i : sorted) {
        if (newPlace[i] != UINT32_MAX) index.order.push_back(newPlace[i]);
    }
    keys = std::move(kept);
    return index;
}

}  // namespace talemo::json::detail
