#pragma once

// The numbers behind the machine page's tiles and history chart: the value of a metric in a sample, the
// dots of a time window that ends now, the scale, the peak and the holes where samples are missing. All
// computed once per build as plain values; the painters only map and draw them.

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/contracts/control/control_agent.gen.h"
#include "features/control/machines/machine_format.h"
#include "features/control/machines/machines_state.h"

namespace talemo::control {

struct MachineRangeSteps {
    std::int64_t spanS = 3600;
    std::int64_t stepS = 60;
};
// hour 3600/60, day 86400/300, week 604800/3600, month 2592000/3600; any other name counts as hour.
MachineRangeSteps machineRangeOf(const QString& range);

double machineTileValue(MachineTile tile, const contracts::MachineSample& sample);

// x: 0 is now minus the span, 1 is now; y: the metric's value.
struct MachineDot {
    double x = 0;
    double y = 0;
    bool operator==(const MachineDot&) const = default;
};
struct MachineGap {
    double from = 0;
    double to = 0;
    bool operator==(const MachineGap&) const = default;
};

// Samples in the window, in their order; those whose time does not parse, before the window or in the
// future are left out.
std::vector<MachineDot> machineDotsOf(const std::vector<contracts::MachineSample>& samples, MachineTile tile,
                                      std::int64_t spanMs, std::int64_t nowMs);
// The times of the samples in milliseconds, none where `at` does not parse: read once per build and shared
// by the tiles and the chart.
std::vector<std::optional<std::int64_t>> machineTimesOf(const std::vector<contracts::MachineSample>& samples);
std::vector<MachineDot> machineDotsOf(const std::vector<contracts::MachineSample>& samples,
                                      const std::vector<std::optional<std::int64_t>>& times, MachineTile tile,
                                      std::int64_t spanMs, std::int64_t nowMs);
std::vector<MachineDot> machinePointDots(const MachinePoints& points, MachineTile tile, std::int64_t spanMs,
                                         std::int64_t nowMs);
// 100 for the percent tiles; for the network 1.15 × the highest dot, at least 1.
double machineScaleMax(MachineTile tile, const std::vector<MachineDot>& dots);

struct MachineChartModel {
    MachineRangeSteps steps;
    std::vector<MachineDot> dots;
    double max = 100;
    bool percent = true;
    int peak = -1;  // the last of the highest dots; -1 without dots
    double gapLimit = 0;
    std::vector<MachineGap> gaps;
    int widest = -1;  // the first of the widest gaps; -1 without gaps
};
// `live`: the machine is online and the range is "hour" (no tail gap then).
MachineChartModel machineChartOf(const std::vector<contracts::MachineSample>& points, MachineTile tile,
                                 const QString& range, bool live, std::int64_t nowMs);
MachineChartModel machineChartOf(const std::vector<contracts::MachineSample>& points,
                                 const std::vector<std::optional<std::int64_t>>& times, MachineTile tile,
                                 const QString& range, bool live, std::int64_t nowMs);
// The chart's holes, peak and scale over dots already computed.
MachineChartModel machineChartOf(std::vector<MachineDot> dots, MachineTile tile, const QString& range,
                                 bool live);

}  // namespace talemo::control

namespace talemo::i18n {
class Translator;
}

namespace talemo::control {

// What a metric tile says of the latest sample (none: "—", no unit, "machines.noData"); with a caption
// (the machine is away) the detail starts with it.
struct MachineTileTexts {
    QString label;
    QString value;
    QString unit;
    QString detail;
};
MachineTileTexts machineTileTexts(MachineTile tile, const contracts::MachinePayload& machine,
                                  const contracts::MachineSample* sample, const QString& caption,
                                  const i18n::Translator& tr);
// "machines.chart.<tile>" … the chart's title of a tile; value and tick texts of the chart.
QString machineChartValue(bool percent, double value, const i18n::Translator& tr);
QString machineChartTick(const QString& range, double x, std::int64_t spanS, std::int64_t nowMs);

}  // namespace talemo::control
