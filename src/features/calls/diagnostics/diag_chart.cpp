#include "features/calls/diagnostics/diag_chart.h"

#include "features/calls/diagnostics/diag_metrics.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::calls {

namespace {

constexpr double kGridFractions[] = {DiagChartMetrics::topAt, DiagChartMetrics::upperAt,
                                     DiagChartMetrics::lowerAt, DiagChartMetrics::zeroAt};

double largestOf(const DiagSeries& series, double floor) {
    double m = floor;
    for (const auto& v : series) {
        if (v) m = std::max(m, *v);
    }
    return m;
}

// Strokes each run of two points or more, with an optional dash pattern along the polyline.
void strokeRuns(QPainter& p, const std::vector<std::vector<QPointF>>& runs, const QColor& colour,
                const QVector<qreal>& dashes) {
    QPen pen(colour, DiagChartMetrics::line);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::FlatCap);
    if (!dashes.isEmpty()) {
        // Qt measures dash lengths in pen widths.
        QVector<qreal> scaled;
        for (qreal d : dashes) scaled << d / DiagChartMetrics::line;
        pen.setDashPattern(scaled);
    }
    p.setPen(pen);
    for (const auto& run : runs) {
        if (run.size() < 2) continue;
        QPainterPath path(run.front());
        for (std::size_t i = 1; i < run.size(); ++i) path.lineTo(run[i]);
        p.drawPath(path);
    }
}

}  // namespace

DiagSeries diagSeries(const DiagHistory& history,
                      const std::function<std::optional<double>(const contracts::VoiceDiagSample&)>& pick) {
    DiagSeries out;
    out.reserve(std::max(kDiagSeriesLength, history.size()));
    if (history.size() < kDiagSeriesLength) out.resize(kDiagSeriesLength - history.size());
    for (const auto& s : history) out.push_back(pick(s));
    return out;
}

std::vector<std::vector<QPointF>> diagChartSegments(const DiagSeries& series, QSizeF size, double floorMax) {
    std::vector<std::vector<QPointF>> runs;
    const double w = size.width();
    const double h = size.height();
    if (series.empty() || w <= 0 || h <= 0) return runs;
    const double maximum = largestOf(series, floorMax);
    const double step = series.size() >= 2 ? w / static_cast<double>(series.size() - 1) : 0;
    const double bottom = h * DiagChartMetrics::zeroAt;
    const double top = h * DiagChartMetrics::topAt;
    bool open = false;
    for (std::size_t i = 0; i < series.size(); ++i) {
        if (!series[i]) {
            open = false;
            continue;
        }
        const double v = maximum > 0 ? std::clamp(*series[i], 0.0, maximum) : 0.0;
        const double y = maximum > 0 ? bottom - (v / maximum) * (bottom - top) : bottom;
        if (!open) {
            runs.emplace_back();
            open = true;
        }
        runs.back().emplace_back(static_cast<double>(i) * step, y);
    }
    return runs;
}

std::vector<SparkRun> sparkRuns(const DiagSeries& series, QSizeF size, double floorMax) {
    std::vector<SparkRun> out;
    const double w = size.width();
    const double h = size.height();
    if (series.empty() || w <= 0) return out;
    double top = floorMax;
    for (const auto& v : series)
        if (v) top = std::max(top, *v);
    top *= 1.15;
    if (top <= 0) top = 1;
    const std::size_t n = series.size();
    const double step = n > 1 ? w / double(n - 1) : w;
    std::optional<SparkRun> open;
    const auto close = [&] {
        if (!open) return;
        open->area.lineTo(open->line.back().x(), h);
        open->area.closeSubpath();
        out.push_back(std::move(*open));
        open.reset();
    };
    for (std::size_t j = 0; j < n; ++j) {
        if (!series[j]) {
            close();
            continue;
        }
        const double v = std::clamp(*series[j], 0.0, top);
        const QPointF point(double(j) * step, h - (v / top) * h);
        if (!open) {
            open.emplace();
            open->area.moveTo(point.x(), h);
        }
        open->area.lineTo(point);
        open->line.push_back(point);
    }
    close();
    return out;
}

double diagLossMax(const DiagSeries& down, const DiagSeries& up) {
    return std::max(largestOf(down, 5.0), largestOf(up, 5.0));
}

DiagChart::DiagChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("voice-diag-chart"));
    setFixedHeight(DiagChartMetrics::height);
    collecting_ = new ui::TextBox({},
                                  ui::TextStyle::of(DiagChartMetrics::collectingText)
                                      .ink(ui::Ink::n500)
                                      .lines(1)
                                      .aligned(Qt::AlignCenter),
                                  this);
    collecting_->setObjectName(QStringLiteral("voice-diag-collecting"));
    setHistory(std::make_shared<const DiagHistory>());
}

DiagChart::~DiagChart() = default;

void DiagChart::setHistory(std::shared_ptr<const DiagHistory> history) {
    if (history && history == history_) return;
    history_ = history ? std::move(history) : std::make_shared<const DiagHistory>();
    rtt_ = diagSeries(*history_, [](const auto& s) { return s.rttMs; });
    down_ = diagSeries(*history_, [](const auto& s) { return s.recvLossPct; });
    up_ = diagSeries(*history_, [](const auto& s) { return s.sendLossPct; });
    lossMax_ = diagLossMax(down_, up_);
    collecting_->setVisible(history_->empty());
    update();
}

void DiagChart::setLegend(const QString& rtt, const QString& lossDown, const QString& lossUp,
                          const QString& collecting) {
    legendRtt_ = rtt;
    legendDown_ = lossDown;
    legendUp_ = lossUp;
    collecting_->setText(collecting);
    update();
}

void DiagChart::resizeEvent(QResizeEvent*) {
    const int h = collecting_->sizeHint().height();
    collecting_->setGeometry(0, (height() - h) / 2, width(), h);
}

void DiagChart::paintEvent(QPaintEvent*) {
    const ui::Tokens& t = ui::tokensOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, DiagChartMetrics::radius, DiagChartMetrics::radius);
    p.fillPath(shape, t.surface);
    p.setPen(QPen(ui::tint(t.text, 0.08), 1));
    p.drawPath(shape);
    p.setClipPath(shape);
    const QSizeF size(width(), height());
    for (double f : kGridFractions)
        p.fillRect(QRectF(0, size.height() * f, size.width(), 1), ui::tint(t.text, 0.06));
    strokeRuns(p, diagChartSegments(rtt_, size, 100), t.accent, {});
    strokeRuns(p, diagChartSegments(down_, size, lossMax_), t.danger, {3, 3});
    strokeRuns(p, diagChartSegments(up_, size, lossMax_), t.danger, {1, 3});
    // Legend.
    const ui::TextStyle legend =
        ui::TextStyle::of(DiagChartMetrics::legendText, 400, DiagChartMetrics::legendLineHeight).lines(1);
    qreal x = DiagChartMetrics::legendLeft;
    const auto item = [&](const QString& text, const QColor& ink) {
        const QSizeF s = measureText(text, legend, 0);
        ui::paintText(p, QRectF(x, DiagChartMetrics::legendTop, s.width() + 1, s.height()), text, legend,
                      ink);
        x += s.width() + DiagChartMetrics::legendSpacing;
    };
    item(QStringLiteral("— ") + legendRtt_.toLower(), t.accent);
    item(QStringLiteral("- - ") + legendDown_.toLower(), t.danger);
    item(QStringLiteral("· · ") + legendUp_.toLower(), t.danger);
}

}  // namespace talemo::calls
