#include "features/control/machines/screens/machine_charts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/i18n/translator.h"
#include "features/control/control_grounds.h"
#include "features/control/editor/control_segment.h"
#include "features/control/machines/machines_state.h"
#include "features/control/machines/screens/machine_kit.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::control {

namespace {

QPointF pointOf(const MachineDot& d, const QRectF& area, double max, qreal stroke) {
    const double c = std::clamp(max > 0 ? d.y / max : 0.0, 0.0, 1.0);
    return {area.left() + d.x * area.width(),
            area.top() + area.height() - c * (area.height() - stroke) - stroke / 2};
}

QColor cardGround(const ui::Tokens& t) {
    return machineCardGround(t);
}

QColor hoverLine(const ui::Tokens& t) {
    return t.step(700);
}

}  // namespace

namespace {

// More dots than half the pixel columns: the line is drawn column by column (the span the line covers in
// each column, and the fill under its top), which looks the same as the stroked path at that density and
// costs a fixed amount per column instead of per dot.
void paintDenseLine(QPainter& p, const QRectF& area, const std::vector<MachineDot>& dots, double max,
                    const QColor& colour, qreal strokeWidth, qreal fillAlpha, double gapX) {
    const int columns = std::max(1, static_cast<int>(std::ceil(area.width())));
    std::vector<qreal> top(columns, std::numeric_limits<qreal>::max());
    std::vector<qreal> bottom(columns, std::numeric_limits<qreal>::lowest());
    const auto mark = [&](qreal x, qreal y) {
        const int c = std::clamp(static_cast<int>(std::floor(x - area.left())), 0, columns - 1);
        top[c] = std::min(top[c], y);
        bottom[c] = std::max(bottom[c], y);
    };
    std::vector<QPointF> lone;
    for (std::size_t i = 0; i < dots.size(); ++i) {
        const QPointF a = pointOf(dots[i], area, max, strokeWidth);
        const bool joinedBefore = i > 0 && dots[i].x - dots[i - 1].x <= gapX;
        const bool joinedAfter = i + 1 < dots.size() && dots[i + 1].x - dots[i].x <= gapX;
        if (!joinedBefore && !joinedAfter) {
            lone.push_back(a);
            continue;
        }
        mark(a.x(), a.y());
        if (!joinedAfter) continue;
        const QPointF b = pointOf(dots[i + 1], area, max, strokeWidth);
        // Every column the segment crosses takes the line's height at its edges.
        const qreal x0 = std::min(a.x(), b.x());
        const qreal x1 = std::max(a.x(), b.x());
        for (qreal x = std::floor(x0) + 1; x < x1; x += 1) {
            const qreal t = (x - a.x()) / (b.x() - a.x());
            const qreal y = a.y() + (b.y() - a.y()) * t;
            mark(x - 0.5, y);
            mark(x + 0.5, y);
        }
        mark(b.x(), b.y());
    }
    // The columns are written into one image at the device's pixel ratio and drawn once: the fill fades
    // from the line's colour at `fillAlpha` at the top to nothing at the bottom, the line covers each
    // column's span and half its width above and below.
    const qreal half = strokeWidth / 2;
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const int iw = std::max(1, static_cast<int>(std::ceil(columns * dpr)));
    const int ih = std::max(1, static_cast<int>(std::ceil(area.height() * dpr)));
    QImage image(iw, ih, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QColor top0 = ui::tint(colour, fillAlpha);
    std::vector<QRgb> shade(static_cast<std::size_t>(ih));
    for (int y = 0; y < ih; ++y) {
        const qreal f = 1.0 - (static_cast<qreal>(y) + 0.5) / ih;
        shade[static_cast<std::size_t>(y)] =
            qPremultiply(qRgba(top0.red(), top0.green(), top0.blue(), qRound(top0.alpha() * f)));
    }
    const QRgb ink = qPremultiply(colour.rgba());
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const auto row = [&](qreal y) {
        return std::clamp(static_cast<int>(std::lround((y - area.top()) * dpr)), 0, ih);
    };
    // Each marked column's rows first, then the image row by row (its memory order).
    struct Span {
        int x0, x1, fillFrom, lineFrom, lineTo;
    };
    std::vector<Span> spans;
    spans.reserve(static_cast<std::size_t>(columns));
    int firstRow = ih;
    for (int c = 0; c < columns; ++c) {
        if (top[c] > bottom[c]) continue;
        const int x0 = std::clamp(static_cast<int>(std::lround(c * dpr)), 0, iw);
        const int x1 = std::clamp(static_cast<int>(std::lround((c + 1) * dpr)), x0, iw);
        const Span span{x0, x1, row(top[c]), row(top[c] - half), row(bottom[c] + half)};
        firstRow = std::min({firstRow, span.fillFrom, span.lineFrom});
        spans.push_back(span);
    }
    for (int y = firstRow; y < ih; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(bits + y * stride);
        const QRgb under = shade[static_cast<std::size_t>(y)];
        for (const Span& span : spans) {
            const bool onLine = y >= span.lineFrom && y < span.lineTo;
            if (!onLine && y < span.fillFrom) continue;
            const QRgb v = onLine ? ink : under;
            for (int x = span.x0; x < span.x1; ++x) line[x] = v;
        }
    }
    image.setDevicePixelRatio(dpr);
    p.drawImage(QPointF(area.left(), area.top()), image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    for (const QPointF& d : lone) p.drawEllipse(d, strokeWidth, strokeWidth);
}

}  // namespace

std::vector<ControlSegmentItem> machineRangeItems(const i18n::Translator& tr) {
    static const char* const labels[] = {
        i18n::trKey("machines.range.hour"), i18n::trKey("machines.range.day"),
        i18n::trKey("machines.range.week"), i18n::trKey("machines.range.month")};
    std::vector<ControlSegmentItem> items;
    for (int i = 0; i < 4; ++i) {
        const QString name = QLatin1String(kMachineRanges[i]);
        items.push_back({name, tr.t(labels[i]), QStringLiteral("machine-range:") + name});
    }
    return items;
}

void paintMachineLine(QPainter& p, const QRectF& area, const std::vector<MachineDot>& dots, double max,
                      const QColor& colour, qreal strokeWidth, qreal fillAlpha, double gapX) {
    if (dots.empty()) return;
    p.save();
    if (static_cast<qreal>(dots.size()) > area.width() / 2) {
        paintDenseLine(p, area, dots, max, colour, strokeWidth, fillAlpha, gapX);
        p.restore();
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    std::size_t start = 0;
    const auto drawRun = [&](std::size_t from, std::size_t to) {
        if (to - from == 1) {
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawEllipse(pointOf(dots[from], area, max, strokeWidth), strokeWidth, strokeWidth);
            return;
        }
        QPainterPath line;
        for (std::size_t i = from; i < to; ++i) {
            const QPointF pt = pointOf(dots[i], area, max, strokeWidth);
            if (i == from) {
                line.moveTo(pt);
            } else {
                line.lineTo(pt);
            }
        }
        QPainterPath fill = line;
        fill.lineTo(pointOf(dots[to - 1], area, max, strokeWidth).x(), area.bottom());
        fill.lineTo(pointOf(dots[from], area, max, strokeWidth).x(), area.bottom());
        fill.closeSubpath();
        QLinearGradient g(area.topLeft(), area.bottomLeft());
        g.setColorAt(0, ui::tint(colour, fillAlpha));
        g.setColorAt(1, ui::tint(colour, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawPath(fill);
        QPen pen(colour, strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(line);
    };
    for (std::size_t i = 1; i <= dots.size(); ++i) {
        if (i == dots.size() || dots[i].x - dots[i - 1].x > gapX) {
            drawRun(start, i);
            start = i;
        }
    }
    p.restore();
}

void paintMachineGrid(QPainter& p, const QRectF& area, const QColor& line, const QColor& hatch,
                      const std::vector<MachineGap>& gaps) {
    p.save();
    const qreal W = area.width();
    const qreal H = area.height();
    // One-pixel rows as plain rectangles: the painter fills those directly, where a stroked line goes
    // through its outline machinery.
    for (double f : {0.0, 0.5, 1.0}) {
        const qreal y = std::floor(area.top() + f * (H - 1));
        p.fillRect(QRectF(area.left(), y, W, 1), line);
    }
    for (double f : {0.25, 0.75}) {
        const qreal y = std::floor(area.top() + f * (H - 1));
        for (qreal x = 0; x < W; x += 6)
            p.fillRect(QRectF(area.left() + x, y, std::min(W - x, 2.0), 1), line);
    }
    p.setRenderHint(QPainter::Antialiasing);
    for (const auto& g : gaps) {
        const QRectF band(area.left() + g.from * W, area.top(), (g.to - g.from) * W, H);
        p.save();
        p.setClipRect(band);
        p.setPen(QPen(ui::tint(hatch, 0.6), 1));
        for (qreal b = band.left() - H; b < band.right(); b += 6)
            p.drawLine(QPointF(b, area.bottom()), QPointF(b + H, area.top()));
        p.restore();
    }
    p.restore();
}

// ---- tile

std::vector<MachineDot> machineSparkDots(const std::vector<MachineDot>& dots) {
    if (dots.empty()) return {};
    if (dots.size() == 1) return {{1.0, dots.front().y}};
    const double from = dots.front().x;
    const double span = 1.0 - from;
    std::vector<MachineDot> spread;
    spread.reserve(dots.size());
    for (const MachineDot& d : dots)
        spread.push_back({span > 1e-9 ? std::clamp((d.x - from) / span, 0.0, 1.0) : 1.0, d.y});
    return spread;
}

MachineTileCard::MachineTileCard(MachineTile tile, QWidget* parent) : ChromeButton(parent), tile_(tile) {
    const QString name = machineTileName(tile);
    setObjectName(QStringLiteral("machine-tile:") + name);
    setRadius(12);
    setMinimumHeight(118);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(14, 12, 14, 40);
    column->setSpacing(4);
    label_ = new ui::TextBox({}, ui::TextStyle::of(12.5, 500).lines(1).ink(ui::Ink::n400), this);
    column->addWidget(label_);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    value_ = new ui::TextBox({}, ui::TextStyle::of(24, 600, 1.1).figures().lines(1), this);
    value_->setObjectName(QStringLiteral("machine-tile-value:") + name);
    unit_ = new ui::TextBox({}, ui::TextStyle::of(13, 500).lines(1).ink(ui::Ink::n400), this);
    row->addWidget(value_, 0, Qt::AlignBottom);
    row->addWidget(unit_, 0, Qt::AlignBottom);
    row->addStretch(1);
    column->addLayout(row);
    detail_ = new ui::TextBox({}, ui::TextStyle::of(12).lines(1).ink(ui::Ink::n400), this);
    detail_->setObjectName(QStringLiteral("machine-tile-detail:") + name);
    column->addWidget(detail_);
    contentLayout()->setContentsMargins(0, 0, 0, 0);
    contentLayout()->addLayout(column, 1);
    setFeedback(ui::ChromeFeedback::underlay);
    // The rounded ground and border are drawn from the card cache (paintEvent), not by the button: a shape
    // of this height would be spread over the painter's worker threads on every sample.
}

void MachineTileCard::set(const MachineTileTexts& texts, std::vector<MachineDot> dots, double max,
                          bool selected, bool away) {
    label_->setText(texts.label);
    value_->setText(texts.value);
    value_->setStyle(value_->style().ink(away ? ui::Ink::n400 : ui::Ink::text));
    unit_->setText(texts.unit);
    unit_->setVisible(!texts.unit.isEmpty());
    detail_->setText(texts.detail);
    setActive(selected);
    const bool repaint = dots != dots_ || max != max_ || selected != selected_ || away != away_;
    dots_ = std::move(dots);
    if (repaint) spark_ = machineSparkDots(dots_);
    max_ = max;
    selected_ = selected;
    away_ = away;
    if (repaint) update();
}

void MachineTileCard::paintEvent(QPaintEvent* e) {
    const ui::Tokens& t = ui::tokensOf(this);
    {
        QPainter ground(this);
        const QColor g = cardGround(t);
        paintMachineCard(ground, this, selected_ ? ui::over(t.accent, g, 0.05) : g,
                         selected_         ? t.accent
                         : state().hovered ? hoverLine(t)
                                           : t.divider);
    }
    ChromeButton::paintEvent(e);
    QPainter p(this);
    const QColor colour = away_ ? t.step(600) : selected_ ? t.accent : t.step(400);
    // The sparkline never breaks, and spans the tile's width however little of the range the samples cover.
    paintMachineLine(p, QRectF(1, height() - 31, width() - 2, 30), spark_, max_, colour, 1.5, 0.22, 1.0);
}

// ---- chart

class MachineChartCard::Plot : public QWidget {
public:
    explicit Plot(QWidget* parent) : QWidget(parent) {
        empty_ = new ui::TextBox(
            {}, ui::TextStyle::of(13).lines(1).ink(ui::Ink::n500).aligned(Qt::AlignCenter), this);
        empty_->setObjectName(QStringLiteral("machine-chart-empty"));
        gap_ = new QWidget(this);
        gap_->setObjectName(QStringLiteral("machine-chart-gap"));
        auto* gapRow = new QHBoxLayout(gap_);
        gapRow->setContentsMargins(0, 0, 0, 0);
        gapRow->setSpacing(6);
        gapRow->addStretch(1);
        gapRow->addWidget(new ui::AppIcon(ui::AppIconName::plugs, 14, std::nullopt, gap_));
        gapText_ = new ui::TextBox({}, ui::TextStyle::of(12).lines(1).ink(ui::Ink::n400), gap_);
        gapRow->addWidget(gapText_);
        gapRow->addStretch(1);
        peak_ =
            new ui::TextBox({}, ui::TextStyle::of(12, 500, 1.0).figures().lines(1).ink(ui::Ink::n100), this);
        peak_->setObjectName(QStringLiteral("machine-chart-peak"));
        peak_->setContentsMargins(8, 0, 8, 0);
        peak_->setAutoFillBackground(false);
    }
    void set(const MachineChartModel* model, const QString& emptyText, const QString& noLink,
             const QString& peakText) {
        model_ = model;
        empty_->setText(emptyText);
        gapText_->setText(noLink);
        peak_->setText(peakText);
        place();
        update();
    }
    void place() {
        if (!model_) return;
        const qreal W = width();
        const qreal H = height();
        empty_->setGeometry(0, 0, width(), height());
        empty_->setVisible(model_->dots.empty());
        bool gapShown = false;
        if (!model_->dots.empty() && model_->widest >= 0) {
            const auto& g = model_->gaps[model_->widest];
            const qreal w = (g.to - g.from) * W;
            if (w >= 96) {
                gap_->setGeometry(qRound(g.from * W), 0, qRound(w), height());
                gapShown = true;
            }
        }
        gap_->setVisible(gapShown);
        peakCentre_.reset();
        if (model_->peak >= 0 && model_->dots[model_->peak].y > 0) {
            const auto& d = model_->dots[model_->peak];
            const QPointF c(d.x * W, H - std::clamp(d.y / model_->max, 0.0, 1.0) * (H - 1.75) - 0.9);
            peakCentre_ = c;
            const int w = peak_->sizeHint().width() + 16;
            const qreal left = std::clamp(c.x() - 46, 0.0, std::max(W - 96, 0.0));
            const qreal top = c.y() > 34 ? c.y() - 32 : c.y() + 10;
            peak_->setGeometry(qRound(left), qRound(top), w, 22);
            peak_->show();
            peak_->raise();
        } else {
            peak_->hide();
        }
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    void paintEvent(QPaintEvent*) override {
        if (!model_) return;
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter p(this);
        const QRectF area(0, 0, width(), height());
        paintMachineGrid(p, area, t.divider, hoverLine(t), model_->gaps);
        paintMachineLine(p, area, model_->dots, model_->max, t.accent, 1.75, 0.2, model_->gapLimit);
        if (peakCentre_) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(cardGround(t), 2));
            p.setBrush(t.accent);
            p.drawEllipse(*peakCentre_, 6.5, 6.5);
            const QRectF label = peak_->geometry();
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgba(ControlGrounds::of(t.steps()).popShadow()));
            p.drawRoundedRect(label.translated(0, 6), 6, 6);
            p.setPen(QPen(hoverLine(t), 1));
            p.setBrush(t.surface);
            p.drawRoundedRect(label.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        }
    }

private:
    const MachineChartModel* model_ = nullptr;
    ui::TextBox* empty_;
    QWidget* gap_;
    ui::TextBox* gapText_;
    ui::TextBox* peak_;
    std::optional<QPointF> peakCentre_;
};

MachineChartCard::MachineChartCard(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_StyledBackground, false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 12);
    column->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    title_ = new ui::TextBox({}, ui::TextStyle::of(14, 600).lines(1), this);
    period_ = new ui::TextBox({}, ui::TextStyle::of(13).lines(1).ink(ui::Ink::n500), this);
    head->addWidget(title_);
    head->addWidget(period_, 1);
    live_ = new QWidget(this);
    live_->setObjectName(QStringLiteral("machine-live"));
    auto* liveRow = new QHBoxLayout(live_);
    liveRow->setContentsMargins(0, 0, 0, 0);
    liveRow->setSpacing(6);
    liveRow->addWidget(new MachineLiveDot(live_), 0, Qt::AlignVCenter);
    liveText_ = new ui::TextBox({}, ui::TextStyle::of(12, 500).lines(1).ink(ui::Ink::n300), live_);
    liveRow->addWidget(liveText_);
    head->addWidget(live_);
    ranges_ = new ControlSegment(ControlSegmentSize::compact, false, this);
    head->addWidget(ranges_);
    column->addLayout(head);
    auto* plotRow = new QHBoxLayout;
    plotRow->setSpacing(0);
    auto* axis = new QVBoxLayout;
    axis->setContentsMargins(0, 0, 8, 0);
    for (int i = 0; i < 3; ++i) {
        axis_[i] = new ui::TextBox(
            {}, ui::TextStyle::of(11).figures().lines(1).ink(ui::Ink::n500).aligned(Qt::AlignRight), this);
        axis->addWidget(axis_[i], 0, i == 0 ? Qt::AlignTop : i == 1 ? Qt::AlignVCenter : Qt::AlignBottom);
        if (i < 2) axis->addStretch(1);
    }
    auto* axisBox = new QWidget(this);
    axisBox->setFixedWidth(52);
    axisBox->setLayout(axis);
    plotRow->addWidget(axisBox);
    plot_ = new Plot(this);
    plotRow->addWidget(plot_, 1);
    column->addLayout(plotRow);
    auto* tickRow = new QHBoxLayout;
    tickRow->setContentsMargins(52, 0, 0, 0);
    for (int i = 0; i < 5; ++i) {
        ticks_[i] = new ui::TextBox({}, ui::TextStyle::of(11).figures().lines(1).ink(ui::Ink::n500), this);
        tickRow->addWidget(ticks_[i], 0, i == 0 ? Qt::AlignLeft : i == 4 ? Qt::AlignRight : Qt::AlignHCenter);
        if (i < 4) tickRow->addStretch(1);
    }
    column->addLayout(tickRow);
}

void MachineChartCard::set(const i18n::Translator& tr, MachineTile tile, MachineChartModel model,
                           const QString& range, bool historyLoaded, bool live, int plotHeight,
                           std::int64_t nowMs, std::function<void(const QString&)> onRange) {
    liveText_->setText(tr.t("machines.liveShort"));
    setObjectName(QStringLiteral("machine-chart:") + machineTileName(tile));
    tile_ = tile;
    model_ = std::move(model);
    range_ = range;
    nowMs_ = nowMs;
    MachineTileTexts texts = machineTileTexts(tile, {}, nullptr, {}, tr);
    title_->setText(texts.label);
    static const char* const periods[] = {
        i18n::trKey("machines.chart.period.hour"), i18n::trKey("machines.chart.period.day"),
        i18n::trKey("machines.chart.period.week"), i18n::trKey("machines.chart.period.month")};
    for (int i = 0; i < 4; ++i)
        if (QLatin1String(kMachineRanges[i]) == range) period_->setText(tr.t(periods[i]));
    std::vector<ControlSegmentItem> items = machineRangeItems(tr);
    live_->setVisible(live);
    ranges_->set(std::move(items), range, std::move(onRange));
    plot_->setFixedHeight(plotHeight);
    const double max = model_.max;
    axis_[0]->setText(machineChartValue(model_.percent, max, tr));
    axis_[1]->setText(machineChartValue(model_.percent, max / 2, tr));
    axis_[2]->setText(machineChartValue(model_.percent, 0, tr));
    for (int i = 0; i < 5; ++i)
        ticks_[i]->setText(machineChartTick(range, i * 0.25, model_.steps.spanS, nowMs));
    QString peak;
    if (model_.peak >= 0 && model_.dots[model_.peak].y > 0) {
        const auto& d = model_.dots[model_.peak];
        peak = machineChartValue(model_.percent, d.y, tr) + QStringLiteral(" · ") +
               machineChartTick(range, d.x, model_.steps.spanS, nowMs);
    }
    plot_->set(&model_, tr.t(historyLoaded ? "machines.chart.empty" : "common.loading"),
               tr.t("machines.noLink"), peak);
    update();
}

void MachineChartCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintMachineCard(p, this, machineCardGround(ui::tokensOf(this)));
}

}  // namespace talemo::control
