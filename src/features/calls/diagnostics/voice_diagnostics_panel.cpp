#include "features/calls/diagnostics/voice_diagnostics_panel.h"

#include "core/platform/window_state.h"
#include "features/calls/diagnostics/diag_value_text.h"
#include "features/calls/diagnostics/phone_diagnostics_body.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "features/calls/diagnostics/diag_chart.h"
#include "features/calls/diagnostics/diag_format.h"
#include "features/calls/diagnostics/diag_metrics.h"
#include "features/preferences/settings_controller.h"
#include "features/voice/diagnostics/voice_diag_raw.h"
#include "features/voice/diagnostics/voice_diagnostics.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/placement.h"
#include "shared/widgets/surfaces.h"

namespace talemo::calls {

namespace {

using PanelM = DiagPanelMetrics;

ui::TextStyle captionStyle() {
    return ui::TextStyle::of(PanelM::captionText, 400, PanelM::captionLineHeight)
        .spacing(PanelM::captionSpacing)
        .ink(ui::Ink::n500)
        .caps()
        .lines(1);
}

// A box on the raised ground with a faint outline.
void paintRaised(QWidget* w, qreal radius) {
    const ui::Tokens& t = ui::tokensOf(w);
    QPainter p(w);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(w->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.fillPath(shape, t.surface);
    p.setPen(QPen(ui::tint(t.text, 0.08), 1));
    p.drawPath(shape);
}

struct CodecChoice {
    const char* value;
    const char* shown;
};
constexpr CodecChoice kCodecs[] = {{"vp8", "VP8"}, {"h264", "H.264"}};

QString codecShown(const QString& value) {
    for (const CodecChoice& c : kCodecs) {
        if (value == QLatin1String(c.value)) return QString::fromLatin1(c.shown);
    }
    return value;
}

}  // namespace

class DiagTileView : public QWidget {
public:
    explicit DiagTileView(QWidget* parent) : QWidget(parent) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(PanelM::tilePaddingSide, PanelM::tilePaddingTop, PanelM::tilePaddingSide,
                                   PanelM::tilePaddingBottom);
        column->setSpacing(PanelM::tileLineGap);
        label_ = new ui::TextBox({}, captionStyle(), this);
        value_ = new ui::TextBox(
            {}, ui::TextStyle::of(PanelM::tileValueText, 500, PanelM::lineHeight).figures().lines(1), this);
        sub_ = new ui::TextBox(
            {}, ui::TextStyle::of(PanelM::tileSubText, 400, PanelM::lineHeight).ink(ui::Ink::n500).lines(1),
            this);
        column->addWidget(label_);
        column->addWidget(value_);
        column->addWidget(sub_);
        column->addStretch(1);
    }
    void show(const DiagTile& tile) {
        setObjectName(QStringLiteral("voice-diag-tile:") + tile.id);
        value_->setObjectName(QStringLiteral("voice-diag-value:") + tile.id);
        sub_->setObjectName(QStringLiteral("voice-diag-sub:") + tile.id);
        label_->setText(tile.label);
        value_->setText(tile.value);
        value_->setStyle(value_->style().ink(tile.bad ? ui::Ink::danger : ui::Ink::text));
        sub_->setText(tile.sub.value_or(QString()));
        sub_->setVisible(tile.sub.has_value());
        bad_ = tile.bad;
    }
    bool bad() const { return bad_; }

protected:
    void paintEvent(QPaintEvent*) override { paintRaised(this, PanelM::tileRadius); }

private:
    ui::TextBox* label_;
    ui::TextBox* value_;
    ui::TextBox* sub_;
    bool bad_ = false;
};

class DiagTableRow : public QWidget {
public:
    DiagTableRow(const QString& key, QWidget* parent) : QWidget(parent) {
        setObjectName(key);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, PanelM::rowPadding, 0, PanelM::rowPadding);
        row->setSpacing(PanelM::rowSpacing);
        label_ = new ui::TextBox(
            {}, ui::TextStyle::of(PanelM::rowText, 400, PanelM::lineHeight).ink(ui::Ink::n300).lines(1),
            this);
        value_ = new DiagValueText(ui::TextStyle::of(PanelM::rowText, 400, PanelM::lineHeight)
                                       .ink(ui::Ink::text)
                                       .figures()
                                       .lines(1)
                                       .aligned(Qt::AlignRight),
                                   this);
        value_->setObjectName(key + QStringLiteral(":value"));
        row->addWidget(label_, 0);
        row->addWidget(value_, 1);
    }
    void set(const QString& label, const QString& value) {
        label_->setText(label);
        value_->setText(value);
    }
    QString value() const { return value_->text(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRectF(0, height() - 1, width(), 1), ui::tint(ui::tokensOf(this).text, 0.06));
    }

private:
    ui::TextBox* label_;
    DiagValueText* value_;
};

VoiceDiagButton::VoiceDiagButton(ui::AppIconName icon, const QString& label, std::function<void()> onTap,
                                 int minHeight, int padding, qreal iconSize, std::optional<QColor> iconColour,
                                 bool compact, QWidget* parent)
    : ChromeButton(parent), label_(label) {
    setRadius(PanelM::buttonRadius);
    setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(ui::tint(t.text, 0.14)); });
    setMinimumHeight(minHeight);
    contentLayout()->setContentsMargins(padding, 0, padding, 0);
    contentLayout()->setSpacing(PanelM::buttonSpacing);
    icon_ = new ui::AppIcon(icon, iconSize, iconColour, this);
    text_ =
        new ui::TextBox(label, ui::TextStyle::of(PanelM::buttonText, 500).ink(ui::Ink::text).lines(1), this);
    contentLayout()->addWidget(icon_, 0, Qt::AlignVCenter);
    contentLayout()->addWidget(text_, 1, Qt::AlignVCenter);
    setOnTap(std::move(onTap));
    setCompact(compact);
}

void VoiceDiagButton::setIcon(ui::AppIconName icon) {
    icon_->setIcon(icon);
}

void VoiceDiagButton::setLabel(const QString& label) {
    label_ = label;
    text_->setText(label);
    setTooltip(compact_ ? label_ : QString());
}

void VoiceDiagButton::setCompact(bool compact) {
    compact_ = compact;
    text_->setVisible(!compact);
    setTooltip(compact_ ? label_ : QString());
}

bool copyVoiceDiagnosticsRaw(voice::VoiceDiagnostics& diagnostics) {
    const auto& frame = diagnostics.lastFrame();
    if (!frame) return false;
    QApplication::clipboard()->setText(voice::voiceDiagnosticsRawJson(*frame));
    return true;
}

VoiceDiagnosticsPanel::VoiceDiagnosticsPanel(bool showCopy, QWidget* parent)
    : Screen(parent), showCopy_(showCopy) {
    setObjectName(QStringLiteral("voice-diagnostics-panel"));
    faces_ = new QStackedLayout(this);

    idle_ = new QWidget(this);
    auto* idleColumn = new QVBoxLayout(idle_);
    auto* idleText = new ui::TextBox(
        {}, ui::TextStyle::of(PanelM::idleText).ink(ui::Ink::n400).aligned(Qt::AlignCenter), idle_);
    idleText->setObjectName(QStringLiteral("voice-diag-idle"));
    idleColumn->addStretch(1);
    idleColumn->addWidget(idleText);
    idleColumn->addStretch(1);
    faces_->addWidget(idle_);

    body_ = new QScrollArea(this);
    body_->setObjectName(QStringLiteral("voice-diag-body"));
    body_->setFrameShape(QFrame::NoFrame);
    body_->setWidgetResizable(true);
    body_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui::makePlainScroll(body_);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(PanelM::paddingSide, PanelM::paddingTop, PanelM::paddingSide,
                               PanelM::paddingBottom);
    column->setSpacing(PanelM::spacing);

    tilesBox_ = new QWidget(content);
    tilesGrid_ = new QGridLayout(tilesBox_);
    tilesGrid_->setContentsMargins(0, 0, 0, 0);
    tilesGrid_->setSpacing(PanelM::tileSpacing);
    for (int i = 0; i < PanelM::tileCount; ++i) tiles_.push_back(new DiagTileView(tilesBox_));
    column->addWidget(tilesBox_);

    auto* head = new QWidget(content);
    head->setObjectName(QStringLiteral("voice-diag-timeline-head"));
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(0, 0, 0, 0);
    headRow->setSpacing(PanelM::headSpacing);
    timelineCaption_ = new ui::TextBox({}, captionStyle(), head);
    headRow->addWidget(timelineCaption_, 1, Qt::AlignVCenter);
    if (showCopy_) {
        copy_ = new VoiceDiagButton(
            ui::AppIconName::copy, {},
            [this] {
                if (sampler_ && samplerAlive_) copyVoiceDiagnosticsRaw(*sampler_);
            },
            PanelM::copyHeight, PanelM::copyPadding, PanelM::copyIcon, std::nullopt, false, head);
        copy_->setObjectName(QStringLiteral("voice-diag-copy-body"));
        headRow->addWidget(copy_, 0, Qt::AlignVCenter);
    }
    record_ = new VoiceDiagButton(
        ui::AppIconName::recordFill, {},
        [this] {
            if (sampler_ && samplerAlive_) sampler_->toggleRecording();
        },
        PanelM::recordHeight, PanelM::recordPadding, PanelM::recordIcon, ui::Tokens::dark().danger, false,
        head);
    record_->setObjectName(QStringLiteral("voice-diag-record"));
    headRow->addWidget(record_, 0, Qt::AlignVCenter);
    column->addWidget(head);

    chart_ = new DiagChart(content);
    column->addWidget(chart_);

    auto* tablesBox = new QWidget(content);
    tables_ = new QBoxLayout(QBoxLayout::LeftToRight, tablesBox);
    tables_->setContentsMargins(0, 0, 0, 0);
    tables_->setSpacing(PanelM::tablesSpacingWide);
    const auto section = [&](const QString& key, const std::vector<QString>& rowKeys,
                             std::vector<DiagTableRow*>& rows) {
        auto* box = new QWidget(tablesBox);
        box->setObjectName(key);
        auto* col = new QVBoxLayout(box);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        auto* caption =
            new ui::TextBox({},
                            ui::TextStyle::of(PanelM::captionText, 400, PanelM::tableCaptionLineHeight)
                                .spacing(PanelM::captionSpacing)
                                .ink(ui::Ink::n500)
                                .caps()
                                .lines(1),
                            box);
        caption->setContentsMargins(0, PanelM::tableCaptionPadding, 0, PanelM::tableCaptionPadding);
        captions_.push_back(caption);
        col->addWidget(caption);
        for (const QString& rk : rowKeys) {
            auto* row = new DiagTableRow(rk, box);
            rows.push_back(row);
            col->addWidget(row);
        }
        tables_->addWidget(box, 1, Qt::AlignTop);
        return col;
    };
    section(QStringLiteral("voice-diag-network"),
            {QStringLiteral("voice-diag-row:jitterUp"), QStringLiteral("voice-diag-row:jitterDown"),
             QStringLiteral("voice-diag-row:jitterBuffer"), QStringLiteral("voice-diag-row:available"),
             QStringLiteral("voice-diag-row:path"), QStringLiteral("voice-diag-row:iceChanges"),
             QStringLiteral("voice-diag-row:node")},
            networkRows_);
    QVBoxLayout* media =
        section(QStringLiteral("voice-diag-media"),
                {QStringLiteral("voice-diag-row:codec"), QStringLiteral("voice-diag-row:micLevel"),
                 QStringLiteral("voice-diag-row:remoteTracks")},
                mediaRows_);
    media->addSpacing(PanelM::experimentsTop);
    auto* experiments = new ui::TextBox({}, captionStyle(), media->parentWidget());
    captions_.push_back(experiments);
    media->addWidget(experiments);
    auto* codecRow = new QWidget(media->parentWidget());
    auto* codecLine = new QHBoxLayout(codecRow);
    codecLine->setContentsMargins(0, PanelM::codecLinePadding, 0, PanelM::codecLinePadding);
    codecLabel_ = new ui::TextBox(
        {}, ui::TextStyle::of(PanelM::rowText, 400, PanelM::lineHeight).ink(ui::Ink::n300).lines(1),
        codecRow);
    codecLine->addWidget(codecLabel_, 1, Qt::AlignVCenter);
    codecButton_ = new ui::ChromeButton(codecRow);
    codecButton_->setObjectName(QStringLiteral("voice-diag-codec"));
    codecButton_->setRadius(PanelM::codecRadius);
    codecButton_->contentLayout()->setContentsMargins(PanelM::codecPaddingLeft, PanelM::codecPaddingTop,
                                                      PanelM::codecPaddingRight, PanelM::codecPaddingBottom);
    codecButton_->contentLayout()->setSpacing(PanelM::codecSpacing);
    codecValue_ = new ui::TextBox({}, ui::TextStyle::of(PanelM::codecText, 500).ink(ui::Ink::text).lines(1),
                                  codecButton_);
    codecButton_->contentLayout()->addWidget(codecValue_);
    codecButton_->contentLayout()->addWidget(
        new ui::AppIcon(ui::AppIconName::caretDown, PanelM::codecCaret, std::nullopt, codecButton_));
    codecButton_->setOnTap([this] { openCodecMenu(); });
    codecLine->addWidget(codecButton_, 0, Qt::AlignVCenter);
    media->addWidget(codecRow);
    experimentsHint_ =
        new ui::TextBox({}, ui::TextStyle::of(PanelM::hintText, 400, PanelM::lineHeight).ink(ui::Ink::n500),
                        media->parentWidget());
    media->addWidget(experimentsHint_);
    column->addWidget(tablesBox);
    column->addStretch(1);
    body_->setWidget(content);
    content->setAutoFillBackground(false);  // setWidget turns it on
    phone_ = new PhoneDiagnosticsBody(this);
    faces_->addWidget(phone_);
    faces_->addWidget(body_);

    watch(state::select(voice::voiceDiagnosticsProvider,
                        [](const voice::VoiceDiagnosticsState& s) { return s; }));
    watch(state::select(voice::voiceControllerProvider,
                        [](const voice::VoiceUiState& s) { return s.serverNode; }));
    watch(state::select(preferences::settingsControllerProvider,
                        [](const preferences::SettingsState& s) { return s.screenShareCodec; }));
    refresh();
    // Sampling starts once the panel has been shown, and only if it still is.
    QPointer<VoiceDiagnosticsPanel> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) self->attachSampler();
    });
}

VoiceDiagnosticsPanel::~VoiceDiagnosticsPanel() {
    // The container may already be gone (an account switch disposes it before its screens).
    if (sampler_ && samplerAlive_) sampler_->setPanelVisible(false);
}

void VoiceDiagnosticsPanel::attachSampler() {
    if (sampler_) return;
    sampler_ = &container().read(voice::voiceDiagnosticsProvider.notifier());
    samplerAlive_ = sampler_->aliveToken();
    sampler_->setPanelVisible(true);
}

void VoiceDiagnosticsPanel::refresh() {
    const i18n::Translator& tr = read(i18n::translatorProvider);
    const voice::VoiceDiagnosticsState s = read(voice::voiceDiagnosticsProvider);
    const contracts::VoiceDiagSample& sample = s.sample;
    idle_->findChild<ui::TextBox*>(QStringLiteral("voice-diag-idle"))->setText(tr.t("diag.idle"));
    faces_->setCurrentWidget(sample.isEmpty() ? static_cast<QWidget*>(idle_) : body_);
    if (platform::isMobileShell(this)) {
        const voice::VoiceUiState& v = read(voice::voiceControllerProvider);
        state::ProviderContainer* graph = &container();
        QPointer<VoiceDiagnosticsPanel> self(this);
        PhoneDiagActions actions;
        actions.toggleRecording = [graph] {
            graph->read(voice::voiceDiagnosticsProvider.notifier()).toggleRecording();
        };
        actions.chooseCodec = [graph](const QString& codec) {
            graph->read(preferences::settingsControllerProvider.notifier()).setScreenShareCodec(codec);
        };
        actions.copyRaw = [graph] {
            copyVoiceDiagnosticsRaw(graph->read(voice::voiceDiagnosticsProvider.notifier()));
        };
        phone_->set(tr, s,
                    {v.serverNode ? std::optional<QString>(v.serverNode->id) : std::nullopt,
                     v.serverNode ? v.serverNode->region : std::nullopt,
                     read(preferences::settingsControllerProvider).screenShareCodec},
                    std::move(actions));
        faces_->setCurrentWidget(phone_);
        return;
    }

    const std::vector<DiagTile> tiles = diagTiles(tr, sample);
    for (std::size_t i = 0; i < tiles.size() && i < tiles_.size(); ++i) tiles_[i]->show(tiles[i]);
    timelineCaption_->setText(tr.t("diag.section.timeline"));
    if (copy_) copy_->setLabel(tr.t("diag.copyRaw"));
    record_->setIcon(s.recording ? ui::AppIconName::stopFill : ui::AppIconName::recordFill);
    record_->setLabel(s.recording ? tr.t("diag.recordStop") : tr.t("diag.recordStart"));
    chart_->setLegend(tr.t("diag.rtt"), tr.t("diag.lossDown"), tr.t("diag.lossUp"), tr.t("diag.collecting"));
    chart_->setHistory(s.history);

    const voice::VoiceUiState& v = read(voice::voiceControllerProvider);
    const QString values[] = {classicMs(tr, sample.sendJitterMs),
                              classicMs(tr, sample.recvJitterMs),
                              classicMs(tr, sample.jitterBufferMs),
                              classicRate(tr, sample.availableKbps),
                              classicPath(tr, sample),
                              sample.pathChanges ? QString::number(*sample.pathChanges) : kDiagDash,
                              diagNode(v.serverNode ? std::optional<QString>(v.serverNode->id) : std::nullopt,
                                       v.serverNode ? v.serverNode->region : std::nullopt,
                                       v.serverNode ? v.serverNode->version : std::nullopt)};
    const char* labels[] = {"diag.jitterUp", "diag.jitterDown", "diag.jitterBuffer", "diag.available",
                            "diag.path",     "diag.iceChanges", "diag.node"};
    for (std::size_t i = 0; i < networkRows_.size(); ++i) networkRows_[i]->set(tr.t(labels[i]), values[i]);
    mediaRows_[0]->set(tr.t("diag.codec"), classicCodec(tr, sample));
    mediaRows_[1]->set(tr.t("diag.micLevel"), diagMicLevel(tr, sample.audioLevel));
    mediaRows_[2]->set(tr.t("diag.remoteTracks"), QString::number(sample.inboundStreams));
    captions_[0]->setText(tr.t("diag.section.network"));
    captions_[1]->setText(tr.t("diag.section.media"));
    captions_[2]->setText(tr.t("diag.section.experiments"));
    codecLabel_->setText(tr.t("diag.codecChoice"));
    codecValue_->setText(codecShown(read(preferences::settingsControllerProvider).screenShareCodec));
    experimentsHint_->setText(tr.t("diag.experimentsHint"));
    layoutForWidth();
}

void VoiceDiagnosticsPanel::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    layoutForWidth();
}

void VoiceDiagnosticsPanel::layoutForWidth() {
    const bool wide = width() - 2 * PanelM::paddingSide >= PanelM::wideBody;
    const int columns = wide ? PanelM::wideColumns : PanelM::narrowColumns;
    if (columns != tileColumns_) {
        tileColumns_ = columns;
        for (DiagTileView* t : tiles_) tilesGrid_->removeWidget(t);
        for (int c = 0; c < PanelM::wideColumns; ++c) tilesGrid_->setColumnStretch(c, c < columns ? 1 : 0);
        for (std::size_t i = 0; i < tiles_.size(); ++i) {
            tilesGrid_->addWidget(tiles_[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns);
        }
        tilesBox_->setProperty("columns", columns);
        tilesBox_->setObjectName(QStringLiteral("voice-diag-tiles:") + QString::number(columns));
    }
    tables_->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    tables_->setSpacing(wide ? PanelM::tablesSpacingWide : PanelM::tablesSpacingNarrow);
    if (copy_) copy_->setCompact(copy_->parentWidget()->width() < PanelM::compactHead);
}

void VoiceDiagnosticsPanel::openCodecMenu() {
    const QString current = read(preferences::settingsControllerProvider).screenShareCodec;
    state::ProviderContainer* graph = &container();
    const state::AliveToken alive =
        graph->read(preferences::settingsControllerProvider.notifier()).aliveToken();
    ui::MenuOptions options;
    options.anchorRect = ui::globalRectOf(codecButton_);
    options.width = PanelM::codecMenuWidth;
    ui::openAdaptiveMenu(
        this,
        [current, graph, alive](ui::Layer& menu) {
            ui::Layer* layer = &menu;
            std::vector<QWidget*> rows;
            for (const CodecChoice& c : kCodecs) {
                ui::MenuItem item;
                item.label = QString::fromLatin1(c.shown);
                item.checked = current == QLatin1String(c.value);
                item.key = QStringLiteral("voice-diag-codec:") + QLatin1String(c.value);
                const QString value = QString::fromLatin1(c.value);
                item.onTap = [graph, alive, value, layer] {
                    layer->close();
                    if (alive)
                        graph->read(preferences::settingsControllerProvider.notifier())
                            .setScreenShareCodec(value);
                };
                rows.push_back(ui::contextMenuItem(std::move(item)));
            }
            return rows;
        },
        options);
}

}  // namespace talemo::calls
