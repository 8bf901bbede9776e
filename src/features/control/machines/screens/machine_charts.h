#pragma once

// The metric views of the machine desktop page: four tiles with the latest value and a small line over the
// range, and the history chart of the chosen metric with its range selector, axes, holes and peak label.
// Dots, holes and the peak come computed (machineChartOf); the painters only map and draw.

#include <QWidget>
#include <functional>
#include <vector>

#include "features/control/machines/machine_chart.h"
#include "shared/widgets/chrome_button.h"

namespace talemo::i18n {
class Translator;
}
namespace talemo::ui {
class TextBox;
class AppIcon;
}  // namespace talemo::ui

namespace talemo::control {

class ControlSegment;
struct ControlSegmentItem;

// The four ranges of the range selectors, keyed "machine-range:<name>".
std::vector<ControlSegmentItem> machineRangeItems(const i18n::Translator& tr);

// The line: runs broken where dots are further apart than `gapX`, a lone dot as a disc, a fading fill.
void paintMachineLine(QPainter& p, const QRectF& area, const std::vector<MachineDot>& dots, double max,
                      const QColor& colour, qreal strokeWidth, qreal fillAlpha, double gapX);
// A tile's sparkline dots: spread from the first dot (at the left edge) to now (the right edge), so that a
// machine measured for only part of the range still draws across the tile; one dot stands at the right.
std::vector<MachineDot> machineSparkDots(const std::vector<MachineDot>& dots);
// Three solid and two dashed lines across, the holes hatched.
void paintMachineGrid(QPainter& p, const QRectF& area, const QColor& line, const QColor& hatch,
                      const std::vector<MachineGap>& gaps);

class MachineTileCard : public ui::ChromeButton {
public:
    MachineTileCard(MachineTile tile, QWidget* parent = nullptr);
    void set(const MachineTileTexts& texts, std::vector<MachineDot> dots, double max, bool selected,
             bool away);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    MachineTile tile_;
    ui::TextBox* label_;
    ui::TextBox* value_;
    ui::TextBox* unit_;
    ui::TextBox* detail_;
    std::vector<MachineDot> dots_;
    std::vector<MachineDot> spark_;  // dots_ spread over the width (machineSparkDots)
    double max_ = 100;
    bool selected_ = false;
    bool away_ = false;
};

class MachineChartCard : public QWidget {
public:
    explicit MachineChartCard(QWidget* parent = nullptr);
    void set(const i18n::Translator& tr, MachineTile tile, MachineChartModel model, const QString& range,
             bool historyLoaded, bool live, int plotHeight, std::int64_t nowMs,
             std::function<void(const QString&)> onRange);
    const MachineChartModel& model() const { return model_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    class Plot;
    void place();

    MachineTile tile_ = MachineTile::cpu;
    MachineChartModel model_;
    QString range_;
    std::int64_t nowMs_ = 0;
    ui::TextBox* title_;
    ui::TextBox* period_;
    QWidget* live_;
    ui::TextBox* liveText_;
    ControlSegment* ranges_;
    ui::TextBox* axis_[3];
    ui::TextBox* ticks_[5];
    Plot* plot_;
};

}  // namespace talemo::control
