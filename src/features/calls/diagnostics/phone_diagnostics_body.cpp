#include "features/calls/diagnostics/phone_diagnostics_body.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "core/i18n/translator.h"
#include "features/calls/diagnostics/diag_chart.h"
#include "features/calls/diagnostics/diag_format.h"
#include "features/calls/diagnostics/diag_metrics.h"
#include "features/calls/diagnostics/diag_value_text.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/surfaces.h"

namespace talemo::calls {

DiagVerdict diagVerdict(std::optional<double> value, std::optional<double> good, std::optional<double> bad) {
    if (!value) return DiagVerdict::none;
    if (good && *value <= *good) return DiagVerdict::good;
    if (bad && *value >= *bad) return DiagVerdict::bad;
    return DiagVerdict::none;
}

namespace {

using PhoneM = PhoneDiagMetrics;

using Pick = std::optional<double> (*)(const contracts::VoiceDiagSample&);

enum class ChartInk { danger, accentTint, paleAccent, accent, text };

QColor inkOfChart(const ui::Tokens& t, ChartInk ink) {
    switch (ink) {
        case ChartInk::danger:
            return t.danger;
        case ChartInk::accentTint:
            return t.accent300;
        case ChartInk::paleAccent:
            return t.accent100;
        case ChartInk::accent:
            return t.accent;
        case ChartInk::text:
            return t.text;
    }
    return t.text;
}

// A small line of one series, 34 high.
class Sparkline : public QWidget {
public:
    Sparkline(DiagSeries series, double floorMax, ChartInk ink, QWidget* parent)
        : QWidget(parent), series_(std::move(series)), floorMax_(floorMax), ink_(ink) {
        setFixedHeight(PhoneM::sparkHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (series_.empty() || width() <= 0) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = inkOfChart(ui::tokensOf(this), ink_);
        const double h = height();
        p.setPen(QPen(ui::tint(ink, 0.16), 1));
        p.drawLine(QPointF(0, h - 0.5), QPointF(width(), h - 0.5));
        QPen line(ink, PhoneM::sparkLine);
        line.setCapStyle(Qt::RoundCap);
        line.setJoinStyle(Qt::RoundJoin);
        for (const SparkRun& run : sparkRuns(series_, QSizeF(size()), floorMax_)) {
            p.fillPath(run.area, ui::tint(ink, 0.14));
            p.setPen(line);
            p.drawPolyline(run.line.data(), int(run.line.size()));
        }
    }

private:
    DiagSeries series_;
    double floorMax_;
    ChartInk ink_;
};

// A tile: 132 wide on the surface with a faint outline.
class PhoneTile : public QWidget {
public:
    PhoneTile(const QString& key, const QString& label, const QString& value, DiagVerdict verdict,
              QWidget* parent)
        : QWidget(parent) {
        setObjectName(key);
        setProperty("verdict", int(verdict));
        setFixedWidth(PhoneM::tileWidth);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(PhoneM::tilePaddingSide, PhoneM::tilePaddingTop, PhoneM::tilePaddingSide,
                                   PhoneM::tilePaddingBottom);
        column->setSpacing(PhoneM::tileLineGap);
        column->addWidget(new ui::TextBox(
            label, ui::TextStyle::of(PhoneM::tileLabelText, 700).lines(1).ink(ui::Ink::n400), this));
        const ui::Ink ink = verdict == DiagVerdict::good  ? ui::Ink::accent
                            : verdict == DiagVerdict::bad ? ui::Ink::danger
                                                          : ui::Ink::text;
        auto* shown =
            new ui::TextBox(value, ui::TextStyle::of(PhoneM::tileValueText, 700).lines(1).ink(ink), this);
        shown->setObjectName(key + QStringLiteral(":value"));
        column->addWidget(shown);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const ui::Tokens& t = ui::tokensOf(this);
        ui::paintRoundedBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), PhoneM::tileRadius, t.surface,
                            t.step(800));
    }
};

QWidget* sectionCaption(const QString& text, QWidget* parent) {
    auto* box = new ui::TextBox(text,
                                ui::TextStyle::of(PhoneM::captionText, 700)
                                    .spacing(PhoneM::captionSpacing)
                                    .lines(1)
                                    .ink(ui::Ink::n400),
                                parent);
    return box;
}

QWidget* valueRow(const QString& key, const QString& label, const QString& value, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(key);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, PhoneM::rowPadding, 0, PhoneM::rowPadding);
    line->setSpacing(0);
    auto* name = new ui::TextBox(label, ui::TextStyle::of(PhoneM::rowText).lines(1).ink(ui::Ink::n400), row);
    name->setFixedWidth(PhoneM::labelWidth);
    line->addWidget(name, 0, Qt::AlignTop);
    ui::TextStyle mono = ui::TextStyle::of(PhoneM::rowText).ink(ui::Ink::text);
    mono.mono = true;
    auto* shown = new DiagValueText(mono, row);
    shown->setText(value);
    shown->setObjectName(key + QStringLiteral(":value"));
    line->addWidget(shown, 1);
    return row;
}

}  // namespace

PhoneDiagnosticsBody::PhoneDiagnosticsBody(QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("voice-diag-phone"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
}

void PhoneDiagnosticsBody::set(const i18n::Translator& tr, const voice::VoiceDiagnosticsState& state,
                               const PhoneDiagFacts& facts, PhoneDiagActions actions) {
    const contracts::VoiceDiagSample& s = state.sample;
    content_ = new QWidget;
    content_->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(PhoneM::padding, PhoneM::padding, PhoneM::padding, PhoneM::padding);
    column->setSpacing(0);
    if (s.isEmpty()) {
        auto* idle = new ui::TextBox(
            tr.t("diag.idle"),
            ui::TextStyle::of(PhoneM::idleText).aligned(Qt::AlignHCenter).ink(ui::Ink::n400), content_);
        idle->setObjectName(QStringLiteral("voice-diag-phone-idle"));
        column->addStretch(1);
        column->addWidget(idle);
        column->addStretch(1);
        setWidget(content_);
        content_->setAutoFillBackground(false);  // setWidget turns it on
        return;
    }
    // The tiles, two or more to a line as the width allows.
    struct TileSpec {
        const char* key;
        const char* label;
        QString value;
        std::optional<double> raw, good, bad;
    };
    const TileSpec tiles[] = {
        {"rtt", "diag.rtt", diagMs(s.rttMs), s.rttMs, 80, 200},
        {"lossUp", "diag.lossUp", diagPct(s.sendLossPct), s.sendLossPct, 1, 5},
        {"lossDown", "diag.lossDown", diagPct(s.recvLossPct), s.recvLossPct, 1, 5},
        {"up", "diag.up", diagKbps(s.sendKbps), s.sendKbps, std::nullopt, std::nullopt},
        {"down", "diag.down", diagKbps(s.recvKbps), s.recvKbps, std::nullopt, std::nullopt},
        {"conceal", "diag.conceal", diagPct(s.concealedPct), s.concealedPct, 2, 5},
        {"discards", "diag.discards", diagPerSecond(s.discardedPerSec), s.discardedPerSec, 0.5, 3},
        {"videoUp", "diag.videoUp", diagKbps(s.videoSendKbps), s.videoSendKbps, std::nullopt, std::nullopt},
    };
    const int perLine =
        std::max(1, (std::max(0, viewport()->width() - 2 * PhoneM::padding) + PhoneM::tileSpacing) /
                        (PhoneM::tileWidth + PhoneM::tileSpacing));
    QHBoxLayout* line = nullptr;
    int inLine = 0;
    for (const TileSpec& t : tiles) {
        if (!line || inLine == perLine) {
            if (line) {
                line->addStretch(1);
                column->addSpacing(PhoneM::tileSpacing);
            }
            line = new QHBoxLayout;
            line->setSpacing(PhoneM::tileSpacing);
            column->addLayout(line);
            inLine = 0;
        }
        line->addWidget(new PhoneTile(QStringLiteral("voice-diag-phone-tile:") + QLatin1String(t.key),
                                      tr.t(t.label), t.value, diagVerdict(t.raw, t.good, t.bad), content_));
        ++inLine;
    }
    if (line) line->addStretch(1);

    // The timeline.
    column->addSpacing(PhoneM::timelineTop);
    auto* head = new QHBoxLayout;
    head->addWidget(sectionCaption(tr.t("diag.section.timeline"), content_), 1);
    auto* record = new ui::ChromeButton(content_);
    record->setObjectName(QStringLiteral("voice-diag-phone-record"));
    record->setRadius(PhoneM::buttonRadius);
    record->contentLayout()->setContentsMargins(PhoneM::buttonPaddingSide, PhoneM::buttonPaddingTop,
                                                PhoneM::buttonPaddingSide, PhoneM::buttonPaddingBottom);
    record->contentLayout()->setSpacing(PhoneM::buttonSpacing);
    auto* recordIcon =
        new ui::AppIcon(state.recording ? ui::AppIconName::stopCircleFill : ui::AppIconName::recordFill,
                        PhoneM::buttonIcon, std::nullopt, record);
    recordIcon->setFixedSize(PhoneM::buttonIcon, PhoneM::buttonIcon);
    recordIcon->setInk(state.recording ? ui::Ink::danger : ui::Ink::n500);
    record->contentLayout()->addWidget(recordIcon);
    record->contentLayout()->addWidget(
        new ui::TextBox(state.recording ? tr.t("diag.recordStop") : tr.t("diag.recordStart"),
                        ui::TextStyle::of(PhoneM::recordText).lines(1).ink(ui::Ink::n200), record));
    record->setOnTap(actions.toggleRecording);
    head->addWidget(record);
    column->addLayout(head);
    column->addSpacing(PhoneM::captionGap);
    const auto& history = state.history ? *state.history : DiagHistory();
    if (history.empty()) {
        column->addSpacing(PhoneM::collectingPadding);
        auto* collecting = new ui::TextBox(tr.t("diag.collecting"),
                                           ui::TextStyle::of(PhoneM::rowText).ink(ui::Ink::n400), content_);
        collecting->setObjectName(QStringLiteral("voice-diag-phone-collecting"));
        column->addWidget(collecting);
        column->addSpacing(PhoneM::collectingPadding);
    } else {
        struct ChartSpec {
            const char* key;
            const char* label;
            QString value;
            Pick pick;
            double floorMax;
            ChartInk ink;
        };
        const ChartSpec charts[] = {
            {"discards", "diag.discards", diagPerSecond(s.discardedPerSec),
             [](const contracts::VoiceDiagSample& x) { return x.discardedPerSec; }, 5, ChartInk::danger},
            {"conceal", "diag.conceal", diagPct(s.concealedPct),
             [](const contracts::VoiceDiagSample& x) { return x.concealedPct; }, 5, ChartInk::accentTint},
            {"available", "diag.available", diagKbps(s.availableKbps),
             [](const contracts::VoiceDiagSample& x) { return x.availableKbps; }, 1000, ChartInk::paleAccent},
            {"videoUp", "diag.videoUp", diagKbps(s.videoSendKbps),
             [](const contracts::VoiceDiagSample& x) { return x.videoSendKbps; }, 500, ChartInk::accent},
            {"up", "diag.up", diagKbps(s.sendKbps),
             [](const contracts::VoiceDiagSample& x) { return x.sendKbps; }, 80, ChartInk::accent},
            {"down", "diag.down", diagKbps(s.recvKbps),
             [](const contracts::VoiceDiagSample& x) { return x.recvKbps; }, 80, ChartInk::accent},
            {"rtt", "diag.rtt", diagMs(s.rttMs), [](const contracts::VoiceDiagSample& x) { return x.rttMs; },
             50, ChartInk::text},
            {"jitterBuffer", "diag.jitterBuffer", diagMs(s.jitterBufferMs),
             [](const contracts::VoiceDiagSample& x) { return x.jitterBufferMs; }, 100, ChartInk::text},
        };
        for (const ChartSpec& c : charts) {
            auto* labels = new QHBoxLayout;
            labels->addWidget(
                new ui::TextBox(tr.t(c.label),
                                ui::TextStyle::of(PhoneM::chartLabelText).lines(1).ink(ui::Ink::n400),
                                content_),
                1);
            auto* value =
                new ui::TextBox(c.value, ui::TextStyle::of(PhoneM::chartValueText, 700).lines(1), content_);
            value->setStyle(value->style().ink(inkOfChart(ui::tokensOf(this), c.ink)));
            labels->addWidget(value);
            column->addLayout(labels);
            column->addSpacing(PhoneM::chartLabelGap);
            auto* line = new Sparkline(diagSeries(history, c.pick), c.floorMax, c.ink, content_);
            line->setObjectName(QStringLiteral("voice-diag-phone-chart:") + QLatin1String(c.key));
            column->addWidget(line);
            column->addSpacing(PhoneM::chartSpacing);
        }
    }

    // Network.
    column->addSpacing(PhoneM::sectionTop);
    column->addWidget(sectionCaption(tr.t("diag.section.network"), content_));
    column->addSpacing(PhoneM::captionGap);
    const std::pair<const char*, QString> network[] = {
        {"jitterUp", diagMs(s.sendJitterMs)},
        {"jitterDown", diagMs(s.recvJitterMs)},
        {"jitterBuffer", diagMs(s.jitterBufferMs)},
        {"available", diagKbps(s.availableKbps)},
        {"path", diagPath(s)},
        {"iceChanges", s.pathChanges ? QString::number(*s.pathChanges) : QStringLiteral("—")},
        {"node", diagNode(facts.nodeId, facts.nodeRegion)},
    };
    const char* networkLabels[] = {"diag.jitterUp", "diag.jitterDown", "diag.jitterBuffer", "diag.available",
                                   "diag.path",     "diag.iceChanges", "diag.node"};
    for (std::size_t i = 0; i < std::size(network); ++i)
        column->addWidget(valueRow(QStringLiteral("voice-diag-phone-row:") + QLatin1String(network[i].first),
                                   tr.t(networkLabels[i]), network[i].second, content_));

    // The codec experiment.
    column->addSpacing(PhoneM::sectionTop);
    column->addWidget(sectionCaption(tr.t("diag.section.experiments"), content_));
    column->addSpacing(PhoneM::captionGap);
    auto* codecRow = new QHBoxLayout;
    codecRow->setSpacing(PhoneM::chipSpacing);
    auto* codecLabel = new ui::TextBox(
        tr.t("diag.codecChoice"), ui::TextStyle::of(PhoneM::rowText).lines(1).ink(ui::Ink::n400), content_);
    codecLabel->setFixedWidth(PhoneM::labelWidth);
    codecRow->addWidget(codecLabel);
    const std::pair<const char*, const char*> codecs[] = {{"vp8", "VP8"}, {"h264", "H.264"}};
    for (const auto& [value, shown] : codecs) {
        const bool selected = facts.codec == QLatin1String(value);
        auto* chip = new ui::ChromeButton(content_);
        chip->setObjectName(QStringLiteral("voice-diag-phone-codec:") + QLatin1String(value));
        chip->setActive(selected);
        chip->setRadius(PhoneM::chipRadius);
        chip->setBorderColorOf([selected](const ui::Tokens& t) {
            return std::optional<QColor>(selected ? t.step(400) : t.step(700));
        });
        chip->contentLayout()->setContentsMargins(PhoneM::chipPaddingSide, PhoneM::chipPaddingTop,
                                                  PhoneM::chipPaddingSide, PhoneM::chipPaddingBottom);
        chip->contentLayout()->addWidget(new ui::TextBox(
            QString::fromLatin1(shown),
            ui::TextStyle::of(PhoneM::chipText).lines(1).ink(selected ? ui::Ink::text : ui::Ink::n400),
            chip));
        const QString codec = QString::fromLatin1(value);
        const auto choose = actions.chooseCodec;
        chip->setOnTap([choose, codec] {
            if (choose) choose(codec);
        });
        codecRow->addWidget(chip);
    }
    codecRow->addStretch(1);
    column->addLayout(codecRow);
    column->addSpacing(PhoneM::hintTop);
    column->addWidget(new ui::TextBox(tr.t("diag.experimentsHint"),
                                      ui::TextStyle::of(PhoneM::hintText).ink(ui::Ink::n400), content_));

    // Media.
    column->addSpacing(PhoneM::sectionTop);
    column->addWidget(sectionCaption(tr.t("diag.section.media"), content_));
    column->addSpacing(PhoneM::captionGap);
    column->addWidget(valueRow(QStringLiteral("voice-diag-phone-row:codec"), tr.t("diag.codec"),
                               s.codec.value_or(QStringLiteral("—")), content_));
    column->addWidget(valueRow(QStringLiteral("voice-diag-phone-row:micLevel"), tr.t("diag.micLevel"),
                               s.audioLevel ? QString::number(*s.audioLevel, 'f', 2) : QStringLiteral("—"),
                               content_));
    column->addWidget(valueRow(QStringLiteral("voice-diag-phone-row:remoteTracks"), tr.t("diag.remoteTracks"),
                               QString::number(s.inboundStreams), content_));

    // Copy.
    column->addSpacing(PhoneM::sectionTop);
    auto* copy = new ui::ChromeButton(content_);
    copy->setObjectName(QStringLiteral("voice-diag-phone-copy"));
    copy->setRadius(PhoneM::buttonRadius);
    copy->contentLayout()->setContentsMargins(PhoneM::buttonPaddingSide, PhoneM::buttonPaddingTop,
                                              PhoneM::buttonPaddingSide, PhoneM::buttonPaddingBottom);
    copy->contentLayout()->setSpacing(PhoneM::buttonSpacing);
    auto* braces = new ui::AppIcon(ui::AppIconName::bracketsCurly, PhoneM::buttonIcon, std::nullopt, copy);
    braces->setFixedSize(PhoneM::buttonIcon, PhoneM::buttonIcon);
    copy->contentLayout()->addWidget(braces);
    copy->contentLayout()->addWidget(new ui::TextBox(
        tr.t("diag.copyRaw"), ui::TextStyle::of(PhoneM::copyText).lines(1).ink(ui::Ink::text), copy));
    const auto copyRaw = actions.copyRaw;
    copy->setOnTap([copyRaw] {
        if (copyRaw) copyRaw();
    });
    column->addWidget(copy, 0, Qt::AlignLeft);
    column->addStretch(1);
    setWidget(content_);  // the previous content goes with it
    content_->setAutoFillBackground(false);
}

}  // namespace talemo::calls
