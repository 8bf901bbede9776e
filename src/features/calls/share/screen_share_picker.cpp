#include "features/calls/share/screen_share_picker.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/platform/window_state.h"
#include "core/state/clock.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/calls/share/screen_share_metrics.h"
#include "features/preferences/settings_controller.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "features/voice/video/share_providers.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/phone_sheet.h"
#include "shared/widgets/surfaces.h"

namespace talemo::calls {

// A guest reaches voice only through call rooms, so a guest in any voice channel is capped (the voice
// engine caps the share by the same rule).
const state::Provider<bool> screenShareCappedProvider("screenShareCappedProvider", [](state::Ref& ref) {
    const bool guest = ref.select(accounts::authControllerProvider, [](const accounts::AuthState& a) {
        return a.user.has_value() && a.user->guestAccount;
    });
    if (!guest) return false;
    return ref.select(voice::voiceControllerProvider, [](const voice::VoiceUiState& v) {
        return v.active.has_value() && v.active->kind == voice::VoiceSurfaceKind::channel;
    });
});
const state::NotifierProvider<ScreenShareSnapshotHolder> screenShareSnapshotProvider(
    "screenShareSnapshotProvider");

namespace {

constexpr QSize kThumbnail{320, 180};

const char* tabName(SourceTab tab) {
    return tab == SourceTab::screen ? "screen" : "window";
}

SourceTab tabOfType(const QString& type) {
    return type == u"screen" ? SourceTab::screen : SourceTab::window;
}

// One source: its thumbnail (or the monitor icon) in a 16:10 box and its name below.
class SourceCard : public ui::ChromeButton {
public:
    explicit SourceCard(QWidget* parent) : ChromeButton(parent) {
        using M = ScreenSharePickerMetrics;
        setRadius(M::cardRadius);
        auto* column = new QVBoxLayout;
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(M::cardNameGap);
        box_ = new QWidget(this);
        box_->setAttribute(Qt::WA_TransparentForMouseEvents);
        name_ = new ui::TextBox(
            {}, ui::TextStyle::of(M::cardNameSize, 400, M::cardNameLineHeight).ink(ui::Ink::n200).lines(1),
            this);
        name_->setAttribute(Qt::WA_TransparentForMouseEvents);
        name_->setObjectName(QStringLiteral("screen-share-source-name"));
        column->addWidget(box_, 1);
        column->addWidget(name_);
        contentLayout()->setContentsMargins(0, 0, 0, 0);
        contentLayout()->addLayout(column);
        tick_ = new QWidget(this);
        tick_->setObjectName(QStringLiteral("screen-share-source-tick"));
        tick_->setFixedSize(M::tickSize, M::tickSize);
        tick_->setAttribute(Qt::WA_TransparentForMouseEvents);
        tick_->hide();
    }
    void show(const CaptureSourcePtr& source, bool selected, QSizeF cell) {
        source_ = source;
        selected_ = selected;
        setObjectName(QStringLiteral("screen-share-source:") + source->id);
        name_->setText(source->name);
        setFixedSize(qRound(cell.width()), qRound(cell.height()));
        tick_->setVisible(selected);
        tick_->move(width() - ScreenSharePickerMetrics::tickRight, ScreenSharePickerMetrics::tickTop);
        update();
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        ChromeButton::paintEvent(e);
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        using M = ScreenSharePickerMetrics;
        const QRectF box =
            QRectF(0, 0, width(), width() * 10.0 / 16.0)
                .adjusted(M::pictureInset, M::pictureInset, -M::pictureInset, -M::pictureInset);
        QPainterPath shape;
        shape.addRoundedRect(box, M::cardRadius, M::cardRadius);
        p.fillPath(shape, t.sunken);
        if (source_ && !source_->thumbnail.isNull()) {
            const QSizeF fit =
                QSizeF(source_->thumbnail.size())
                    .scaled(box.size() - QSizeF(M::thumbnailInset, M::thumbnailInset), Qt::KeepAspectRatio);
            const QRectF at(box.center().x() - fit.width() / 2, box.center().y() - fit.height() / 2,
                            fit.width(), fit.height());
            p.drawImage(at, source_->thumbnail);
        } else {
            ui::paintAppIcon(p,
                             QRectF(box.center() - QPointF(M::monitorIcon / 2.0, M::monitorIcon / 2.0),
                                    QSizeF(M::monitorIcon, M::monitorIcon)),
                             ui::AppIconName::monitor, M::monitorIcon, t.step(500));
        }
        p.setPen(QPen(selected_ ? t.accent : ui::tint(t.text, 0.14), selected_ ? 2 : 1));
        p.drawPath(shape);
        if (selected_) {
            const QRectF badge(tick_->geometry());
            p.setPen(Qt::NoPen);
            p.setBrush(t.accent);
            p.drawEllipse(badge);
            ui::paintAppIcon(p, badge.adjusted(M::tickInset, M::tickInset, -M::tickInset, -M::tickInset),
                             ui::AppIconName::checkBold, M::tickIcon, QColor(255, 255, 255));
        }
    }

private:
    CaptureSourcePtr source_;
    bool selected_ = false;
    QWidget* box_;
    ui::TextBox* name_;
    QWidget* tick_;
};

ui::ChromeButton* makeSegment(const QString& key, QWidget* parent) {
    auto* b = new ui::ChromeButton(parent);
    b->setObjectName(key);
    using M = ScreenSharePickerMetrics;
    b->setRadius(M::segmentRadius);
    b->setMinimumHeight(M::segmentHeight);
    b->contentLayout()->setContentsMargins(M::segmentPadding, 0, M::segmentPadding, 0);
    b->contentLayout()->setSpacing(M::segmentLockGap);
    b->contentLayout()->addStretch(1);
    auto* label =
        new ui::TextBox({}, ui::TextStyle::of(M::segmentTextSize, 500).ink(ui::Ink::n200).lines(1), b);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    b->contentLayout()->addWidget(label, 0, Qt::AlignVCenter);
    // A locked segment's small lock after its label, at 45 %.
    auto* lock = new ui::AppIcon(ui::AppIconName::lockSimple, M::segmentLock, std::nullopt, b);
    lock->setObjectName(QStringLiteral("screen-share-segment-lock"));
    lock->setFixedSize(M::segmentLock, M::segmentLock);
    lock->setInk(ui::Ink::n200);
    lock->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* faint = new QGraphicsOpacityEffect(lock);
    faint->setOpacity(0.45);
    lock->setGraphicsEffect(faint);
    lock->hide();
    b->contentLayout()->addWidget(lock, 0, Qt::AlignVCenter);
    b->contentLayout()->addStretch(1);
    return b;
}

void showSegment(ui::ChromeButton* b, const QString& label, bool selected, bool locked, const QString& hint,
                 std::function<void()> onTap) {
    auto* text = b->findChild<ui::TextBox*>();
    text->setText(label);
    b->findChild<ui::AppIcon*>(QStringLiteral("screen-share-segment-lock"))->setVisible(locked);
    b->setActive(selected);
    b->setBackgroundOf([selected](const ui::Tokens& t) {
        return selected ? std::optional<QColor>(ui::tint(t.accent, 0.22)) : std::nullopt;
    });
    b->setOnTap(locked ? std::function<void()>() : std::move(onTap));
    b->setTooltip(locked ? hint : QString());
}

}  // namespace

QSizeF screenShareCellSize(qreal width) {
    using M = ScreenSharePickerMetrics;
    const qreal w = std::max<qreal>(0, (width - (M::columns - 1) * M::cellGap) / M::columns);
    return {w, w * 10 / 16 + M::cellNameGap + M::cellNameHeight};
}

ScreenSharePicker::ScreenSharePicker(state::ProviderContainer& graph, ui::Layer& layer, QWidget* parent)
    : QWidget(parent), graph_(&graph), layer_(&layer) {
    // The settings live as long as the account's container: after an account switch the picker only closes.
    alive_ = graph.read(preferences::settingsControllerProvider.notifier()).aliveToken();
    setObjectName(QStringLiteral("screen-share-picker"));
    const preferences::SettingsState& s = read(preferences::settingsControllerProvider);
    tab_ = s.screenShareSourceTab == u"screen" ? SourceTab::screen : SourceTab::window;
    preset_ = voice::screenSharePresetOf(s.screenShareQuality);
    frameRate_ = voice::screenShareFrameRateOf(static_cast<int>(s.screenShareFps));
    const i18n::Translator& tr = read(i18n::translatorProvider);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    using M = ScreenSharePickerMetrics;
    column->setSpacing(M::sectionGap);
    title_ = new ui::TextBox(tr.t("voice.stream.goLive"),
                             ui::TextStyle::of(M::titleSize, 500).ink(ui::Ink::text).lines(1), this);
    title_->setObjectName(QStringLiteral("screen-share-title"));
    title_->setVisible(!platform::isMobileShell(parent));
    column->addWidget(title_);

    tabs_ = new QWidget(this);
    auto* tabRow = new QHBoxLayout(tabs_);
    tabRow->setContentsMargins(0, 0, 0, 0);
    tabRow->setSpacing(M::tabGap);
    tabScreen_ = makeSegment(QStringLiteral("screen-share-tab:screen"), tabs_);
    tabWindow_ = makeSegment(QStringLiteral("screen-share-tab:window"), tabs_);
    tabRow->addWidget(tabScreen_);
    tabRow->addWidget(tabWindow_);
    tabRow->addStretch(1);
    column->addWidget(tabs_);

    gridArea_ = new QScrollArea(this);
    gridArea_->setObjectName(QStringLiteral("screen-share-grid"));
    gridArea_->setFrameShape(QFrame::NoFrame);
    gridArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gridArea_->setWidgetResizable(true);
    ui::makePlainScroll(gridArea_);
    gridBox_ = new QWidget;
    gridBox_->setAutoFillBackground(false);
    grid_ = new QGridLayout(gridBox_);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(M::cellGap);
    grid_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    gridArea_->setWidget(gridBox_);
    gridBox_->setAutoFillBackground(false);  // setWidget turns it on
    column->addWidget(gridArea_);

    noSources_ = new QWidget(this);
    noSources_->setObjectName(QStringLiteral("screen-share-no-sources"));
    auto* noColumn = new QVBoxLayout(noSources_);
    noColumn->setSpacing(M::emptyGap);
    noColumn->addStretch(1);
    auto* line1 = new ui::TextBox(
        tr.t("voice.share.browserPicker"),
        ui::TextStyle::of(M::emptyTitleSize, 500).ink(ui::Ink::n200).aligned(Qt::AlignCenter), noSources_);
    auto* line2 = new ui::TextBox(
        tr.t("voice.share.confirmHint"),
        ui::TextStyle::of(M::emptyHintSize).ink(ui::Ink::n400).aligned(Qt::AlignCenter), noSources_);
    line2->setObjectName(QStringLiteral("screen-share-no-sources-hint"));
    noColumn->addWidget(line1);
    noColumn->addWidget(line2);
    noColumn->addStretch(1);
    noSources_->hide();
    column->addWidget(noSources_);

    auto* settingsRow = new QBoxLayout(QBoxLayout::LeftToRight);
    settingsRow->setSpacing(M::settingsGap);
    settingsRow_ = settingsRow;
    const auto field = [&](const QString& label, std::vector<ui::ChromeButton*>& segments,
                           const std::vector<QString>& keys) {
        auto* box = new QVBoxLayout;
        box->setSpacing(M::fieldGap);
        box->addWidget(ui::makeModalFieldLabel(label));
        auto* segmentBox = new ui::RoundedBox(
            M::segmentBoxRadius, nullptr,
            [](const ui::Tokens& t) { return std::optional<QColor>(ui::tint(t.text, 0.14)); }, this);
        auto* row = new QHBoxLayout(segmentBox);
        row->setContentsMargins(M::segmentBoxInset, M::segmentBoxInset, M::segmentBoxInset,
                                M::segmentBoxInset);
        row->setSpacing(M::segmentBoxInset);
        for (const QString& k : keys) {
            segments.push_back(makeSegment(k, segmentBox));
            row->addWidget(segments.back());
        }
        box->addWidget(segmentBox, 0, Qt::AlignLeft);
        settingsRow->addLayout(box);
    };
    field(tr.t("voice.share.qualityLabel"), qualitySegments_,
          {QStringLiteral("screen-share-quality:720p"), QStringLiteral("screen-share-quality:1080p"),
           QStringLiteral("screen-share-quality:1440p")});
    field(tr.t("voice.share.framesLabel"), fpsSegments_,
          {QStringLiteral("screen-share-fps:15"), QStringLiteral("screen-share-fps:30"),
           QStringLiteral("screen-share-fps:60")});
    settingsRow->addStretch(1);
    auto* audioLabel = new ui::TextBox(tr.t("voice.share.popover.appAudio"),
                                       ui::TextStyle::of(M::audioTextSize).ink(ui::Ink::n200).lines(1), this);
    // The audio row: 40 high, the label and 10 after it the switch, pushed to the end of the settings row.
    auto* audioRow = new QWidget(this);
    audioRow->setFixedHeight(M::audioRowHeight);
    auto* audioLine = new QHBoxLayout(audioRow);
    audioLine->setContentsMargins(0, 0, 0, 0);
    audioLine->setSpacing(M::audioGap);
    audioLabel->setParent(audioRow);
    audioLine->addWidget(audioLabel, 0, Qt::AlignVCenter);
    settingsRow->addWidget(audioRow, 0, Qt::AlignBottom);
    audioRow_ = audioRow;
    state::ProviderContainer* settingsGraph = graph_;
    audio_ = new ui::ClassicSwitch(
        s.screenShareAudio,
        [settingsGraph](bool on) {
            settingsGraph->read(preferences::settingsControllerProvider.notifier()).setScreenShareAudio(on);
        },
        this);
    audio_->setObjectName(QStringLiteral("screen-share-audio"));
    audio_->setTooltip(tr.t("voice.share.audioToggleHint"));
    audio_->setParent(audioRow);
    audioLine->addWidget(audio_, 0, Qt::AlignVCenter);
    // Only where application sound can be captured with a share.
    const bool audioOffered =
        graph_->read(voice::screenShareAudioSupportProvider) != voice::ScreenShareAudioSupport::no;
    audioRow->setVisible(audioOffered);
    column->addLayout(settingsRow);

    QPointer<ScreenSharePicker> self(this);
    ui::AppButton::Options cancelLook;
    cancelLook.kind = ui::AppButtonKind::text;
    ui::AppButton::Options goLiveLook;
    goLiveLook.icon = ui::AppIconName::monitorArrowUpFill;
    cancel_ = new ui::AppButton(
        tr.t("common.cancel"),
        [self] {
            if (self && !self->busy_) self->layer_->close();
        },
        cancelLook);
    cancel_->setObjectName(QStringLiteral("screen-share-cancel"));
    goLive_ = new ui::AppButton(
        tr.t("voice.stream.goLive"),
        [self] {
            if (self) self->confirm();
        },
        goLiveLook);
    goLive_->setObjectName(QStringLiteral("screen-share-go-live"));
    column->addWidget(new ui::ModalFooter({cancel_, goLive_}, this));

    watch(state::select(screenShareCappedProvider, [](bool b) { return b; }));
    watch(state::select(preferences::settingsControllerProvider,
                        [](const preferences::SettingsState& st) { return st.screenShareAudio; }));

    // Dismissal (barrier, Escape) is refused during the first 500 ms.
    layer.installEventFilter(this);
    state::Clock& clock = ui::kitClock();
    guardTimer_ = clock.createTimer([self] {
        if (!self) return;
        self->canPop_ = true;
    });
    guardTimer_->start(dismissGuard);
    catalog_ = read(screenShareSourceCatalogProvider);
    // Nothing listed and no picker of the platform's: the view says sharing is not offered here instead of
    // promising a dialog that never comes.
    if (!catalog_->listsSources() && !catalog_->offersPlatformPicker())
        if (auto* hint = findChild<ui::TextBox*>(QStringLiteral("screen-share-no-sources-hint")))
            hint->setText(read(i18n::translatorProvider).t("voice.share.noPlatformPicker"));
    std::weak_ptr<bool> open = open_;
    unsubscribe_ =
        catalog_->subscribe([self, open](ScreenShareSourceCatalog::Change change, const CaptureSourcePtr& s) {
            if (open.expired() || !self) return;
            if (change == ScreenShareSourceCatalog::Change::added ||
                change == ScreenShareSourceCatalog::Change::thumbnail ||
                change == ScreenShareSourceCatalog::Change::renamed) {
                self->follow(s);
            }
        });
    refreshTimer_ = clock.createTimer([self] {
        if (self) {
            const state::Owner owner(self.data());
            state::spawnFor(owner)(self->catalog_->refresh(), QStringLiteral("voice.screenShare.refresh"));
        }
    });
    refreshTimer_->start(refreshInterval, true);
    state::spawnFor(this)(loadSources(), QStringLiteral("voice.screenShare.picker"));
    refresh();
}

ScreenSharePicker::~ScreenSharePicker() {
    for (auto& subscription : subscriptions_) subscription.close();
    open_.reset();
    if (unsubscribe_) unsubscribe_();
}

QCoro::Task<> ScreenSharePicker::loadSources() {
    QPointer<ScreenSharePicker> self(this);
    std::weak_ptr<bool> open = open_;
    std::shared_ptr<ScreenShareSourceCatalog> catalog = catalog_;
    std::vector<CaptureSourcePtr> listed;
    QString error;
    try {
        auto listing = catalog->list(kThumbnail);
        listed = co_await std::move(listing);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    if (!self || open.expired() || !alive_) co_return;
    if (!error.isEmpty()) {
        logging::AppLogger::root().warning(QStringLiteral("voice.screenShare.picker.sourcesFailed: ") +
                                           error);
        sources_.clear();
        loaded_ = true;
        failed_ = true;
        markDirty();
        co_return;
    }
    const QString last = read(preferences::settingsControllerProvider).screenShareLastSourceId;
    CaptureSourcePtr firstWindow, firstScreen, remembered;
    int previews = 0;
    for (const auto& s : listed) {
        if (!s->thumbnail.isNull()) ++previews;
        if (s->type == u"window" && !firstWindow) firstWindow = s;
        if (s->type == u"screen" && !firstScreen) firstScreen = s;
        if (!last.isEmpty() && s->id == last && !remembered) remembered = s;
    }
    CaptureSourcePtr selected = tab_ == SourceTab::screen ? (firstScreen ? firstScreen : firstWindow)
                                                          : (firstWindow ? firstWindow : firstScreen);
    if (remembered) selected = remembered;
    logging::AppLogger::root().info(
        QStringLiteral("voice.screenShare.picker.opened tab=") + QLatin1String(tabName(tab_)) +
        QStringLiteral(" last=") + (last.isEmpty() ? QStringLiteral("-") : last) +
        QStringLiteral(" remembered=") + (remembered ? QStringLiteral("true") : QStringLiteral("false")) +
        QStringLiteral(" selected=") + (selected ? selected->id : QStringLiteral("-")) +
        QStringLiteral(" sources=") + QString::number(listed.size()) + QStringLiteral(" previews=") +
        QString::number(previews));
    sources_ = std::move(listed);
    loaded_ = true;
    if (selected) {
        selectedId_ = selected->id;
        tab_ = tabOfType(selected->type);
    }
    gridKey_.clear();
    markDirty();
}

void ScreenSharePicker::follow(const CaptureSourcePtr& source) {
    for (auto& s : sources_) {
        if (s->id == source->id && s != source) {
            s = source;
            gridKey_.clear();
            markDirty();
            return;
        }
    }
}

void ScreenSharePicker::pickTab(SourceTab tab) {
    if (!alive_) return;
    tab_ = tab;
    read(preferences::settingsControllerProvider.notifier())
        .setScreenShareSourceTab(QLatin1String(tabName(tab)));
    gridKey_.clear();
    markDirty();
}

bool ScreenSharePicker::goLiveAllowed() const {
    if (busy_) return false;
    const bool grid = !loaded_ || !sources_.empty();
    if (grid) return selectedId_.has_value();
    // Without sources a share needs the platform's own picker; where sources are listed (X11) a share
    // without a source id would capture the whole desktop, so there is nothing to go live with.
    return !catalog_->listsSources() && catalog_->offersPlatformPicker();
}

void ScreenSharePicker::confirm() {
    if (!alive_) {
        layer_->close();
        return;
    }
    if (busy_ || !goLiveAllowed()) return;
    busy_ = true;
    CaptureSourcePtr source;
    for (const auto& s : sources_) {
        if (selectedId_ && s->id == *selectedId_) source = s;
    }
    const bool capped = read(screenShareCappedProvider);
    voice::ScreenShareSource result;
    result.quality = capped ? voice::buildScreenShareQuality(voice::ScreenSharePreset::p720, 15)
                            : voice::buildScreenShareQuality(preset_, frameRate_);
    auto& settings = read(preferences::settingsControllerProvider.notifier());
    settings.setScreenShareQuality(voice::screenSharePresetLabel(preset_));
    settings.setScreenShareFps(frameRate_);
    read(screenShareSnapshotProvider.notifier()).set(source ? source->thumbnail : QImage());
    if (source) {
        result.id = source->id;
        result.type = source->type;
        result.title = source->name;
        settings.setScreenShareLastSourceId(source->id);
        settings.setScreenShareSourceTab(source->type == u"screen" ? QStringLiteral("screen")
                                                                   : QStringLiteral("window"));
    }
    refresh();
    layer_->close(result);
}

bool ScreenSharePicker::eventFilter(QObject* watched, QEvent* event) {
    if (watched == layer_ && !canPop_) {
        const bool escape =
            event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
        const bool barrier = event->type() == QEvent::MouseButtonPress;
        if (escape || barrier) {
            logging::AppLogger::root().fine(QStringLiteral("voice.screenShare.picker.earlyDismissIgnored"));
            return true;
        }
    }
    // The modal's close control is refused as well (the Cancel button is not).
    if (watched == closeControl_ && !canPop_) {
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonPress || type == QEvent::KeyPress) {
            logging::AppLogger::root().fine(QStringLiteral("voice.screenShare.picker.earlyDismissIgnored"));
            return true;
        }
        if (type == QEvent::MouseButtonRelease || type == QEvent::KeyRelease) return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ScreenSharePicker::markDirty() {
    if (dirty_) return;
    dirty_ = true;
    QPointer<ScreenSharePicker> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self) return;
            self->dirty_ = false;
            self->refresh();
        },
        Qt::QueuedConnection);
}

void ScreenSharePicker::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Below 520 the settings stand one under the other, 12 apart, the sound row at the start.
    const bool narrow = width() < ScreenSharePickerMetrics::narrowFrom;
    settingsRow_->setDirection(narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    settingsRow_->setSpacing(narrow ? ScreenSharePickerMetrics::settingsGapNarrow
                                    : ScreenSharePickerMetrics::settingsGap);
    settingsRow_->setAlignment(audioRow_, narrow ? Qt::AlignLeft : Qt::AlignBottom);
    gridKey_.clear();
    rebuildGrid();
}

void ScreenSharePicker::rebuildGrid() {
    const QSizeF cell = screenShareCellSize(width());
    QString key = QString::number(cell.width()) + u'|' + QString::number(static_cast<int>(tab_)) + u'|' +
                  selectedId_.value_or(QString());
    for (const auto& s : sources_) key += u'|' + QString::number(reinterpret_cast<quintptr>(s.get()));
    if (key == gridKey_) return;
    gridKey_ = key;
    // The cards are kept by source id and updated in place (a pick, a renewed thumbnail or a new width
    // keeps them); the grid is laid again in the sources' order, and the cards of sources gone are deleted.
    while (QLayoutItem* item = grid_->takeAt(0)) delete item;
    std::map<QString, QPointer<QWidget>> kept;
    int i = 0;
    QPointer<ScreenSharePicker> self(this);
    for (const auto& s : sources_) {
        if (tabOfType(s->type) != tab_) continue;
        const QString id = s->id;
        auto found = cards_.find(id);
        auto* card = found != cards_.end() ? static_cast<SourceCard*>(found->second.data()) : nullptr;
        if (!card) {
            card = new SourceCard(gridBox_);
            card->setOnTap([self, id] {
                if (!self) return;
                self->selectedId_ = id;
                self->gridKey_.clear();
                self->markDirty();
            });
        }
        card->show(s, selectedId_ && *selectedId_ == id, cell);
        kept.insert_or_assign(id, QPointer<QWidget>(card));
        grid_->addWidget(card, i / ScreenSharePickerMetrics::columns, i % ScreenSharePickerMetrics::columns);
        ++i;
    }
    for (auto& [id, card] : cards_)
        if (card && !kept.count(id)) delete card.data();
    cards_ = std::move(kept);
    const int rows =
        std::max(1, (i + ScreenSharePickerMetrics::columns - 1) / ScreenSharePickerMetrics::columns);
    const qreal most =
        cell.height() * ScreenSharePickerMetrics::gridMostRows + ScreenSharePickerMetrics::gridSlack;
    const qreal needed = rows * cell.height() + (rows - 1) * ScreenSharePickerMetrics::cellGap;
    gridArea_->setFixedHeight(qRound(std::clamp(needed, cell.height(), most)));
}

void ScreenSharePicker::refresh() {
    if (!alive_) return;
    // The modal adds its close control after this content was made: it is found on the first refresh.
    if (!closeControl_) {
        closeControl_ = layer_->findChild<QWidget*>(QStringLiteral("app-modal-close"));
        if (closeControl_) closeControl_->installEventFilter(this);
    }
    const i18n::Translator& tr = read(i18n::translatorProvider);
    const bool grid = !loaded_ || !sources_.empty();
    tabs_->setVisible(grid);
    gridArea_->setVisible(grid);
    noSources_->setVisible(!grid);
    if (!grid) noSources_->setFixedHeight(qRound(screenShareCellSize(width()).height()));
    QPointer<ScreenSharePicker> self(this);
    showSegment(tabScreen_, tr.t("voice.share.screens"), tab_ == SourceTab::screen, false, {}, [self] {
        if (self) self->pickTab(SourceTab::screen);
    });
    showSegment(tabWindow_, tr.t("voice.share.windows"), tab_ == SourceTab::window, false, {}, [self] {
        if (self) self->pickTab(SourceTab::window);
    });
    if (grid) rebuildGrid();

    const bool capped = read(screenShareCappedProvider);
    const voice::ScreenSharePreset shownPreset = capped ? voice::ScreenSharePreset::p720 : preset_;
    const int shownRate = capped ? 15 : frameRate_;
    const QString hint = capped ? tr.t("callRoom.stream.limit") : QString();
    const voice::ScreenSharePreset presets[] = {
        voice::ScreenSharePreset::p720, voice::ScreenSharePreset::p1080, voice::ScreenSharePreset::p1440};
    for (int i = 0; i < 3; ++i) {
        const voice::ScreenSharePreset p = presets[i];
        const QString label = voice::screenSharePresetLabel(p);
        const bool locked = capped && p != voice::ScreenSharePreset::p720;
        qualitySegments_[i]->setObjectName(locked ? QStringLiteral("screen-share-locked:") + label
                                                  : QStringLiteral("screen-share-quality:") + label);
        showSegment(qualitySegments_[i], label, shownPreset == p, locked, hint, [self, p] {
            if (!self) return;
            self->preset_ = p;
            self->markDirty();
        });
    }
    const int rates[] = {15, 30, 60};
    for (int i = 0; i < 3; ++i) {
        const int r = rates[i];
        const QString label = QString::number(r);
        const bool locked = capped && r != 15;
        fpsSegments_[i]->setObjectName(locked ? QStringLiteral("screen-share-locked:") + label
                                              : QStringLiteral("screen-share-fps:") + label);
        showSegment(fpsSegments_[i], label, shownRate == r, locked, hint, [self, r] {
            if (!self) return;
            self->frameRate_ = r;
            self->markDirty();
        });
    }
    audio_->setValue(read(preferences::settingsControllerProvider).screenShareAudio);
    cancel_->setOnTap(busy_ ? std::function<void()>() : std::function<void()>([self] {
        if (self && !self->busy_) self->layer_->close();
    }));
    goLive_->setOnTap(goLiveAllowed() ? std::function<void()>([self] {
        if (self) self->confirm();
    })
                                      : std::function<void()>());
}

QCoro::Task<std::optional<voice::ScreenShareSource>> showScreenSharePicker(QWidget* context) {
    ui::ModalOptions options;
    options.width = ScreenSharePickerMetrics::dialogWidth;
    state::ProviderContainer* graph = ui::envOf(context).container();
    if (!graph) co_return std::nullopt;
    // The picker is built when its layer opens; nothing here reads the graph once it is open.
    const std::function<QWidget*(ui::Layer&)> picker = [graph](ui::Layer& layer) -> QWidget* {
        return new ScreenSharePicker(*graph, layer, &layer);
    };
    const bool phone = platform::isMobileShell(context);
    // The phone shell: the same picker in a bottom sheet, under the modal header instead of its title.
    const QString title = phone ? graph->read(i18n::translatorProvider).t("voice.stream.goLive") : QString();
    if (phone) {
        ui::PhoneSheetOptions sheet;
        sheet.head = [title](ui::Layer&) -> QWidget* { return new ui::ModalHeader(title); };
        auto shown = ui::showPhoneSheet<voice::ScreenShareSource>(
            context, picker, QStringLiteral("screen-share-picker-sheet"), sheet);
        co_return co_await std::move(shown);
    }
    auto shown = ui::showAppModal<voice::ScreenShareSource>(context, picker, options);
    co_return co_await std::move(shown);
}

}  // namespace talemo::calls
