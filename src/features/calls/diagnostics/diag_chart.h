#pragma once

// The three-minute timeline of the diagnostics panel: round-trip time (solid, accent) and the loss of both
// directions (dashed and dotted, danger) over the last 180 samples, and the series arithmetic under it.

#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/voice.gen.h"

namespace talemo::ui {
class TextBox;
}

namespace talemo::calls {

using DiagSeries = std::vector<std::optional<double>>;
using DiagHistory = std::vector<contracts::VoiceDiagSample>;

inline constexpr std::size_t kDiagSeriesLength = 180;

// max(180, history) entries: leading gaps, then the picked value of each sample.
DiagSeries diagSeries(const DiagHistory& history,
                      const std::function<std::optional<double>(const contracts::VoiceDiagSample&)>& pick);
// The point runs of a series in a chart of `size`: a gap ends a run; zero lies at 95 % of the height and the
// scale maximum (at least `floorMax`) at 20 %.
std::vector<std::vector<QPointF>> diagChartSegments(const DiagSeries& series, QSizeF size, double floorMax);

// A filled sparkline of a series in `size`: each run of present values is a line, and an area under it
// down to the bottom edge; the top is 15 % above the scale maximum (at least `floorMax`), zero lies on the
// bottom edge.
struct SparkRun {
    std::vector<QPointF> line;
    QPainterPath area;
};
std::vector<SparkRun> sparkRuns(const DiagSeries& series, QSizeF size, double floorMax);

// The loss scale shared by both loss lines: at least 5.
double diagLossMax(const DiagSeries& down, const DiagSeries& up);

class DiagChart : public QWidget {
public:
    explicit DiagChart(QWidget* parent = nullptr);
    ~DiagChart() override;
    void setHistory(std::shared_ptr<const DiagHistory> history);
    void setLegend(const QString& rtt, const QString& lossDown, const QString& lossUp,
                   const QString& collecting);

    const DiagSeries& rttSeries() const { return rtt_; }
    double lossMax() const { return lossMax_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    std::shared_ptr<const DiagHistory> history_;
    DiagSeries rtt_, down_, up_;
    double lossMax_ = 5;
    ui::TextBox* collecting_ = nullptr;
    QString legendRtt_, legendDown_, legendUp_;
};

}  // namespace talemo::calls
