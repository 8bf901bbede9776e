#include "features/control/machines/machine_chart.h"

#include <cmath>

#include "core/json/instant.h"

namespace talemo::control {

namespace {

double chartNumber(const json::Number& n) {
    const double v = n.toDouble();
    if (!std::isfinite(v)) return 0;
    return std::clamp(v, -1e15, 1e15);
}

}  // namespace

MachineRangeSteps machineRangeOf(const QString& range) {
    if (range == QLatin1String("day")) return {86400, 300};
    if (range == QLatin1String("week")) return {604800, 3600};
    if (range == QLatin1String("month")) return {2592000, 3600};
    return {3600, 60};
}

double machineTileValue(MachineTile tile, const contracts::MachineSample& sample) {
    switch (tile) {
        case MachineTile::cpu:
            return chartNumber(sample.cpu);
        case MachineTile::memory:
            return machineShare(chartNumber(sample.memUsed), chartNumber(sample.memTotal));
        case MachineTile::disk: {
            const auto* disk = machineMainDisk(&sample);
            return disk ? machineShare(chartNumber(disk->used), chartNumber(disk->total)) : 0.0;
        }
        case MachineTile::network: {
            const auto [rx, tx] = machineNet(&sample);
            return rx + tx;
        }
    }
    return 0;
}

std::vector<MachineDot> machineDotsOf(const std::vector<contracts::MachineSample>& samples, MachineTile tile,
                                      std::int64_t spanMs, std::int64_t nowMs) {
    std::vector<MachineDot> dots;
    if (spanMs <= 0) return dots;
    dots.reserve(samples.size());
    for (const auto& s : samples) {
        const auto at = json::Instant::tryParse(s.at);
        if (!at) continue;
        const double x =
            1.0 - static_cast<double>(nowMs - at->millisecondsSinceEpoch()) / static_cast<double>(spanMs);
        if (x < 0 || x > 1) continue;
        dots.push_back({x, machineTileValue(tile, s)});
    }
    return dots;
}

double machineScaleMax(MachineTile tile, const std::vector<MachineDot>& dots) {
    if (tile != MachineTile::network) return 100;
    double top = 0;
    for (const auto& d : dots) top = std::max(top, d.y);
    return std::max(1.0, top * 1.15);
}

MachineChartModel machineChartOf(const std::vector<contracts::MachineSample>& points, MachineTile tile,
                                 const QString& range, bool live, std::int64_t nowMs) {
    MachineChartModel m;
    m.steps = machineRangeOf(range);
    m.dots = machineDotsOf(points, tile, m.steps.spanS * 1000, nowMs);
    m.percent = tile != MachineTile::network;
    m.max = machineScaleMax(tile, m.dots);
    for (int i = 0; i < static_cast<int>(m.dots.size()); ++i) {
        if (m.peak < 0 || m.dots[i].y >= m.dots[m.peak].y) m.peak = i;
    }
    m.gapLimit = 2.5 * static_cast<double>(m.steps.stepS) / static_cast<double>(m.steps.spanS);
    for (std::size_t i = 1; i < m.dots.size(); ++i) {
        if (m.dots[i].x - m.dots[i - 1].x > m.gapLimit) m.gaps.push_back({m.dots[i - 1].x, m.dots[i].x});
    }
    if (!m.dots.empty() && !live && 1.0 - m.dots.back().x > m.gapLimit)
        m.gaps.push_back({m.dots.back().x, 1.0});
    for (int i = 0; i < static_cast<int>(m.gaps.size()); ++i) {
        if (m.widest < 0 || m.gaps[i].to - m.gaps[i].from > m.gaps[m.widest].to - m.gaps[m.widest].from)
            m.widest = i;
    }
    return m;
}

}  // namespace talemo::control
