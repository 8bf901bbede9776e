#include "features/control/machines/machine_chart.h"

#include <QDateTime>
#include <cmath>

#include "core/i18n/translator.h"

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

std::vector<std::optional<std::int64_t>> machineTimesOf(
    const std::vector<contracts::MachineSample>& samples) {
    std::vector<std::optional<std::int64_t>> out;
    out.reserve(samples.size());
    for (const auto& s : samples) {
        const auto at = json::Instant::tryParse(s.at);
        out.push_back(at ? std::optional<std::int64_t>(at->millisecondsSinceEpoch()) : std::nullopt);
    }
    return out;
}

namespace {

MachinePoints pointsOf(const std::vector<contracts::MachineSample>& samples,
                       const std::vector<std::optional<std::int64_t>>& times) {
    MachinePoints out;
    out.samples.reserve(samples.size());
    for (const auto& s : samples) out.samples.push_back(&s);
    out.times = times;
    return out;
}

}  // namespace

std::vector<MachineDot> machinePointDots(const MachinePoints& points, MachineTile tile, std::int64_t spanMs,
                                         std::int64_t nowMs) {
    std::vector<MachineDot> dots;
    const auto& samples = points.samples;
    const auto& times = points.times;
    if (spanMs <= 0 || times.size() != samples.size()) return dots;
    dots.reserve(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (!times[i]) continue;
        const double x = 1.0 - static_cast<double>(nowMs - *times[i]) / static_cast<double>(spanMs);
        if (x < 0 || x > 1) continue;
        dots.push_back({x, machineTileValue(tile, *samples[i])});
    }
    return dots;
}

std::vector<MachineDot> machineDotsOf(const std::vector<contracts::MachineSample>& samples,
                                      const std::vector<std::optional<std::int64_t>>& times, MachineTile tile,
                                      std::int64_t spanMs, std::int64_t nowMs) {
    return machinePointDots(pointsOf(samples, times), tile, spanMs, nowMs);
}

std::vector<MachineDot> machineDotsOf(const std::vector<contracts::MachineSample>& samples, MachineTile tile,
                                      std::int64_t spanMs, std::int64_t nowMs) {
    return machineDotsOf(samples, machineTimesOf(samples), tile, spanMs, nowMs);
}

double machineScaleMax(MachineTile tile, const std::vector<MachineDot>& dots) {
    if (tile != MachineTile::network) return 100;
    double top = 0;
    for (const auto& d : dots) top = std::max(top, d.y);
    return std::max(1.0, top * 1.15);
}

MachineChartModel machineChartOf(const std::vector<contracts::MachineSample>& points, MachineTile tile,
                                 const QString& range, bool live, std::int64_t nowMs) {
    return machineChartOf(points, machineTimesOf(points), tile, range, live, nowMs);
}

MachineChartModel machineChartOf(const std::vector<contracts::MachineSample>& points,
                                 const std::vector<std::optional<std::int64_t>>& times, MachineTile tile,
                                 const QString& range, bool live, std::int64_t nowMs) {
    return machineChartOf(
        machinePointDots(pointsOf(points, times), tile, machineRangeOf(range).spanS * 1000, nowMs), tile,
        range, live);
}

MachineChartModel machineChartOf(std::vector<MachineDot> dots, MachineTile tile, const QString& range,
                                 bool live) {
    MachineChartModel m;
    m.steps = machineRangeOf(range);
    m.dots = std::move(dots);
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

namespace talemo::control {

MachineTileTexts machineTileTexts(MachineTile tile, const contracts::MachinePayload& machine,
                                  const contracts::MachineSample* sample, const QString& caption,
                                  const i18n::Translator& tr) {
    MachineTileTexts out;
    switch (tile) {
        case MachineTile::cpu:
            out.label = tr.t("machines.cpu");
            break;
        case MachineTile::memory:
            out.label = tr.t("machines.memory");
            break;
        case MachineTile::disk:
            out.label = tr.t("machines.disks");
            break;
        case MachineTile::network:
            out.label = tr.t("machines.network");
            break;
    }
    out.value = QStringLiteral("—");
    out.detail = tr.t("machines.noData");
    const auto join = [](const QStringList& parts) { return parts.join(QStringLiteral(" · ")); };
    if (sample) {
        switch (tile) {
            case MachineTile::cpu: {
                out.value = machineNumber(chartNumber(sample->cpu), tr);
                out.unit = QStringLiteral("%");
                QStringList parts;
                if (sample->load1)
                    parts << tr.t("machines.load", {{"n", machineNumber(chartNumber(*sample->load1), tr)}});
                if (machine.facts && machine.facts->cores > 0)
                    parts << tr.plural("machines.cores", machine.facts->cores);
                out.detail = join(parts);
                break;
            }
            case MachineTile::memory: {
                const double used = chartNumber(sample->memUsed);
                const double total = chartNumber(sample->memTotal);
                out.value = machineNumber(machineShare(used, total), tr);
                out.unit = QStringLiteral("%");
                const double u = machineUnitOf(total);
                const QString usedOf = tr.t(
                    "machines.usedOf", {{"used", machineBytesIn(used, u, tr)},
                                        {"total", machineUnitText(u, machineBytesIn(total, u, tr), tr)}});
                const double swap = sample->swapUsed ? chartNumber(*sample->swapUsed) : 0.0;
                out.detail = usedOf + QStringLiteral(" · ") +
                             (swap <= 0 ? tr.t("machines.swapFree")
                                        : tr.t("machines.swapUsed", {{"size", machineBytes(swap, tr)}}));
                break;
            }
            case MachineTile::disk: {
                const auto* disk = machineMainDisk(sample);
                if (!disk) break;
                const double used = chartNumber(disk->used);
                const double total = chartNumber(disk->total);
                out.value = machineNumber(machineShare(used, total), tr);
                out.unit = QStringLiteral("%");
                out.detail = machineOneLine(disk->mount) + QStringLiteral(" — ") +
                             tr.t("machines.diskFree", {{"size", machineBytes(total - used, tr)}});
                const auto k = static_cast<std::int64_t>(sample->disks.size());
                if (k > 1)
                    out.detail +=
                        QStringLiteral(" · ") + tr.plural("machines.moreDisks", k - 1, {{"n", k - 1}});
                break;
            }
            case MachineTile::network: {
                const auto [rx, tx] = machineNet(sample);
                const QString rate = machineRate(rx + tx, tr);
                const auto space = rate.indexOf(u' ');
                out.value = space < 0 ? rate : rate.left(space);
                out.unit = space < 0 ? QString() : rate.mid(space + 1);
                const double u = machineUnitOf(std::max(rx, tx));
                out.detail = QStringLiteral("↓ ") + machineBytesIn(rx, u, tr) + QStringLiteral(" · ↑ ") +
                             tr.t("machines.unit.perSecond",
                                  {{"size", machineUnitText(u, machineBytesIn(tx, u, tr), tr)}});
                break;
            }
        }
    }
    if (!caption.isEmpty()) out.detail = caption + QStringLiteral(" · ") + out.detail;
    return out;
}

QString machineChartValue(bool percent, double value, const i18n::Translator& tr) {
    if (percent) return machineNumber(value, tr) + QStringLiteral(" %");
    return machineRate(value, tr);
}

QString machineChartTick(const QString& range, double x, std::int64_t spanS, std::int64_t nowMs) {
    const auto atMs =
        nowMs - static_cast<std::int64_t>(std::llround(static_cast<double>(spanS) * 1000.0 * (1.0 - x)));
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(atMs).toLocalTime();
    if (range == QLatin1String("week") || range == QLatin1String("month"))
        return at.toString(QStringLiteral("dd.MM"));
    return at.toString(QStringLiteral("HH:mm"));
}

}  // namespace talemo::control
