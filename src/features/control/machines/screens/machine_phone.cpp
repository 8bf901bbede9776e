#include "features/control/machines/screens/machine_phone.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/i18n/i18n_providers.h"
#include "core/json/instant.h"
#include "core/state/provider_container.h"
#include "features/control/machines/machine_chart.h"
#include "features/control/machines/machine_format.h"
#include "features/control/machines/screens/machine_charts.h"
#include "features/control/machines/screens/machine_kit.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"

namespace talemo::control {

namespace {
constexpr int kLine = 30;  // values the small line shows
constexpr qreal kLineW = 56;
constexpr qreal kLineH = 26;
}  // namespace

MachinePhoneTile::MachinePhoneTile(QWidget* parent) : ChromeButton(parent) {
    setRadius(12);
    setFeedback(ui::ChromeFeedback::underlay);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    label_ = new ui::TextBox({}, ui::TextStyle::of(13).lines(1).ink(ui::Ink::n400), this);
    column->addWidget(label_);
    auto* valueRow = new QHBoxLayout;
    valueRow->setSpacing(8);
    value_ = new ui::TextBox({}, ui::TextStyle::of(20, 600).lines(1), this);
    valueRow->addWidget(value_, 1);
    valueRow->addSpacing(static_cast<int>(kLineW));
    column->addLayout(valueRow);
    detail_ = new ui::TextBox({}, ui::TextStyle::of(12.5, 400, 1.3).lines(2).ink(ui::Ink::n400), this);
    column->addWidget(detail_);
    column->addStretch(1);
    contentLayout()->setContentsMargins(14, 12, 14, 14);
    contentLayout()->addLayout(column, 1);
}

void MachinePhoneTile::set(const QString& label, const QString& value, const QString& detail,
                           std::vector<double> series, std::optional<double> share, bool selected) {
    label_->setText(label);
    value_->setText(value);
    detail_->setText(detail);
    if (series.size() > kLine) series.erase(series.begin(), series.end() - kLine);
    line_ = std::move(series);
    share_ = share;
    selected_ = selected;
    update();
}

int MachinePhoneTile::heightForWidth(int width) const {
    return static_cast<int>(width / 1.25);
}

QSize MachinePhoneTile::sizeHint() const {
    return {160, heightForWidth(160)};
}

void MachinePhoneTile::resizeEvent(QResizeEvent* e) {
    ChromeButton::resizeEvent(e);
    const int h = heightForWidth(width());
    if (minimumHeight() != h) setFixedHeight(h);
}

void MachinePhoneTile::paintEvent(QPaintEvent* e) {
    const ui::Tokens& t = ui::tokensOf(this);
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal border = selected_ ? 1.5 : 1;
        const QRectF box = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
        p.setPen(QPen(selected_ ? t.accent : t.divider, border));
        p.setBrush(machineCard(t));
        p.drawRoundedRect(box, 12, 12);
    }
    ChromeButton::paintEvent(e);
    QPainter p(this);
    if (drawsLine()) {
        std::vector<MachineDot> dots;
        dots.reserve(line_.size());
        double max = 0;
        for (std::size_t i = 0; i < line_.size(); ++i) {
            const double v = std::max(0.0, line_[i]);
            max = std::max(max, v);
            dots.push_back({static_cast<double>(i) / static_cast<double>(line_.size() - 1), v});
        }
        const QRectF area(width() - 14 - kLineW, value_->geometry().center().y() - kLineH / 2, kLineW,
                          kLineH);
        paintMachineLine(p, area, dots, max > 0 ? max : 1, t.step(300), 1.5, 0, 2);
    }
    if (share_) {
        const QRectF track(14, detail_->geometry().bottom() + 8, width() - 28, 4);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::tint(t.text, 0.09));
        p.drawRoundedRect(track, 2, 2);
        const double part = std::clamp(*share_ / 100, 0.0, 1.0);
        if (part > 0) {
            p.setBrush(*share_ > 80 ? t.afk : t.step(300));
            p.drawRoundedRect(QRectF(track.x(), track.y(), track.width() * part, track.height()), 2, 2);
        }
    }
}

int machinePeakIndex(const std::vector<double>& values) {
    int peak = -1;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (peak < 0 || values[i] > values[static_cast<std::size_t>(peak)]) peak = static_cast<int>(i);
    return peak;
}

QString machinePhoneTime(const QString& at, const QString& range) {
    const auto instant = json::Instant::tryParse(at);
    if (!instant) return {};
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(instant->millisecondsSinceEpoch()).toLocalTime();
    const bool days = range == QLatin1String("week") || range == QLatin1String("month");
    return local.toString(days ? QStringLiteral("dd.MM") : QStringLiteral("HH:mm"));
}

// The plot: the grid, the filled line, the dashed peak mark and its dot.
class MachinePhoneChart::Plot : public QWidget {
public:
    explicit Plot(MachinePhoneChart* chart) : QWidget(chart), chart_(chart) { setFixedHeight(150); }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& values = chart_->values_;
        const std::size_t n = values.size();
        if (n < 2) return;
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter p(this);
        const qreal w = width();
        const qreal h = height();
        p.setPen(QPen(t.divider, 1));
        for (int k = 0; k <= 4; ++k) {
            const qreal y = std::min(h - 0.5, h * k / 4 + 0.5);
            p.drawLine(QPointF(0, y), QPointF(w, y));
        }
        p.setRenderHint(QPainter::Antialiasing);
        const double top = chart_->top_ > 0 ? chart_->top_ : 1e-9;
        const auto pointAt = [&](std::size_t i) {
            const double c = std::clamp(values[i] / top, 0.0, 1.0);
            return QPointF(w * static_cast<qreal>(i) / static_cast<qreal>(n - 1), h - c * h);
        };
        QPainterPath line;
        line.moveTo(pointAt(0));
        for (std::size_t i = 1; i < n; ++i) line.lineTo(pointAt(i));
        QPainterPath fill = line;
        fill.lineTo(w, h);
        fill.lineTo(0, h);
        fill.closeSubpath();
        const QColor ink = t.step(100);
        QColor faint = ui::tint(t.text, 0.12);
        faint.setAlphaF(faint.alphaF() * 0.6);
        p.fillPath(fill, faint);
        QPen stroke(ink, 1.6);
        stroke.setJoinStyle(Qt::RoundJoin);
        p.strokePath(line, stroke);
        const int peak = chart_->peak_;
        if (peak >= 0 && static_cast<std::size_t>(peak) < n) {
            const QPointF at = pointAt(static_cast<std::size_t>(peak));
            QColor half = ink;
            half.setAlphaF(0.5);
            p.setRenderHint(QPainter::Antialiasing, false);
            for (qreal y = 0; y < h; y += 6)
                p.fillRect(QRectF(at.x() - 0.5, y, 1, std::min<qreal>(3, h - y)), half);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            p.drawEllipse(at, 3.5, 3.5);
        }
    }

private:
    MachinePhoneChart* chart_;
};

MachinePhoneChart::MachinePhoneChart(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->setSpacing(0);
    title_ = new ui::TextBox({}, ui::TextStyle::of(14, 600).lines(1), this);
    head->addWidget(title_);
    head->addSpacing(8);
    period_ = new ui::TextBox({}, ui::TextStyle::of(13).lines(1).ink(ui::Ink::n400), this);
    head->addWidget(period_, 1);
    peakText_ = new ui::TextBox({}, ui::TextStyle::of(13).lines(1).aligned(Qt::AlignRight), this);
    peakText_->setObjectName(QStringLiteral("machine-chart-peak"));
    head->addWidget(peakText_);
    column->addLayout(head);
    plot_ = new Plot(this);
    auto* band = new QWidget(this);
    band->setFixedHeight(150);
    auto* bandLayout = new QVBoxLayout(band);
    bandLayout->setContentsMargins(0, 0, 0, 0);
    plot_->setParent(band);
    bandLayout->addWidget(plot_);
    empty_ = new ui::TextBox({}, ui::TextStyle::of(13).ink(ui::Ink::n400).aligned(Qt::AlignCenter), band);
    empty_->setObjectName(QStringLiteral("machine-chart-empty"));
    bandLayout->addWidget(empty_);
    column->addWidget(band);
    times_ = new QWidget(this);
    auto* timeRow = new QHBoxLayout(times_);
    timeRow->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 3; ++i) {
        timeText_[i] = new ui::TextBox({}, ui::TextStyle::of(12).lines(1).ink(ui::Ink::n400), times_);
        timeText_[i]->setObjectName(QStringLiteral("machine-chart-time:") + QString::number(i));
        if (i > 0) timeRow->addStretch(1);
        timeRow->addWidget(timeText_[i]);
    }
    column->addWidget(times_);
}

QSize MachinePhoneChart::sizeHint() const {
    return {320, 12 + 20 + 8 + 150 + 8 + 16 + 12};
}

void MachinePhoneChart::set(const QString& tile, std::vector<double> values, std::vector<QString> times,
                            bool historyLoaded, const QString& range, const i18n::Translator& tr) {
    const bool network = tile == QLatin1String("network");
    values_ = std::move(values);
    peak_ = machinePeakIndex(values_);
    top_ = !network ? 100
                    : (peak_ >= 0 && values_[static_cast<std::size_t>(peak_)] > 0
                           ? values_[static_cast<std::size_t>(peak_)] * 1.15
                           : 1);
    title_->setText(tr.t(QByteArray("machines.chart.") + tile.toLatin1()));
    period_->setText(tr.t(QByteArray("machines.chart.period.") + range.toLatin1()));
    const std::size_t n = values_.size();
    const bool drawn = n >= 2;
    if (drawn && peak_ >= 0) {
        const double v = values_[static_cast<std::size_t>(peak_)];
        peakText_->setText(machinePhoneTime(times.at(static_cast<std::size_t>(peak_)), range) +
                           QStringLiteral(" — ") +
                           (network ? machineRate(v, tr) : machineNumber(v, tr) + QStringLiteral(" %")));
    }
    peakText_->setVisible(drawn && peak_ >= 0);
    plot_->setVisible(drawn);
    empty_->setVisible(!drawn);
    empty_->setText(historyLoaded ? tr.t("machines.chart.empty") : tr.t("common.loading"));
    times_->setVisible(drawn);
    if (drawn) {
        std::vector<std::size_t> at{0};
        for (std::size_t i : {n / 2, n - 1})
            if (std::find(at.begin(), at.end(), i) == at.end()) at.push_back(i);
        for (std::size_t k = 0; k < 3; ++k) {
            timeText_[k]->setVisible(k < at.size());
            if (k < at.size()) timeText_[k]->setText(machinePhoneTime(times.at(at[k]), range));
        }
    }
    plot_->update();
}

void MachinePhoneChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintMachineCard(p, this, machineCard(ui::tokensOf(this)));
}

QCoro::Task<std::optional<QString>> askMachineName(QWidget* context, QString name) {
    ui::Env& env = ui::envOf(context);
    state::ProviderContainer* container = env.container();
    if (!container) co_return std::nullopt;
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    ui::ModalOptions options;
    options.width = 520;
    auto asked = ui::showAppModal<QString>(
        context,
        [tr, name](ui::Layer& modal) -> QWidget* {
            QPointer<ui::Layer> layer(&modal);
            auto* box = new QWidget;
            box->setObjectName(QStringLiteral("machine-rename-window"));
            auto* column = new QVBoxLayout(box);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(14);
            column->addWidget(new ui::ModalHeader(tr.t("machines.rename"), QString()));
            ui::InputGroup::Options field;
            field.fontSize = 14;
            // Enter gives the field's text as typed.
            field.onSubmitted = [layer](const QString& text) {
                if (layer) layer->close(text);
            };
            auto* group = new ui::InputGroup(tr.t("machines.nameLabel"), field);
            group->field()->setObjectName(QStringLiteral("machine-rename-field"));
            group->setText(name);
            QPointer<ui::InputGroup> input(group);
            column->addWidget(group);
            auto* cancel = ui::makeSecondaryButton(tr.t("common.cancel"), [layer] {
                if (layer) layer->close();
            });
            cancel->setObjectName(QStringLiteral("machine-rename-cancel"));
            auto* save = ui::makePrimaryButton(tr.t("common.save"), [layer, input] {
                if (layer && input) layer->close(input->text());
            });
            save->setObjectName(QStringLiteral("machine-rename-save"));
            column->addWidget(new ui::ModalFooter({cancel, save}));
            return box;
        },
        options);
    co_return co_await std::move(asked);
}

}  // namespace talemo::control
