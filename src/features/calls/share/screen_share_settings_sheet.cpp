// The phone shell's sheet for a running screen share: the source with a change button, resolution and frame
// rate that reconfigure the running share at once, the application sound and a stop button. Unlike the
// desktop menu it changes only the running share and stores no settings.

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/calls/share/pick_and_start_share.h"
#include "features/calls/share/screen_share_metrics.h"
#include "features/calls/share/screen_share_picker.h"
#include "features/calls/share/screen_share_settings_popover.h"
#include "features/calls/share/screen_share_settings_sheet.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "features/voice/video/share_providers.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/phone_sheet.h"

namespace talemo::calls {

const state::Provider<ScreenShareActiveSource> screenShareActiveSourceProvider(
    "screenShareActiveSourceProvider", [](state::Ref& ref) {
        state::ProviderContainer* graph = &ref.container();
        const state::AliveToken alive = ref.read(voice::voiceControllerProvider.notifier()).aliveToken();
        return ScreenShareActiveSource([graph, alive]() -> std::optional<voice::ScreenShareSource> {
            if (!alive) return std::nullopt;
            return graph->read(voice::voiceControllerProvider.notifier()).activeShareSource();
        });
    });

namespace {

// A rounded, bordered box of equal cells; the chosen one tinted and drawn in the accent.
template <class T>
QWidget* segmentGroup(const QString& label, const std::vector<T>& items, std::optional<T> selected,
                      std::function<QString(const T&)> labelOf, std::function<void(const T&)> select,
                      const QString& keyPrefix) {
    auto* group = new QWidget;
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    using M = ScreenShareSheetMetrics;
    column->setSpacing(M::groupGap);
    column->addWidget(
        new ui::TextBox(label, ui::TextStyle::of(M::groupLabelSize).lines(1).ink(ui::Ink::n300), group));
    auto* box = new ui::ChromeButton(group);
    box->setRadius(M::groupRadius);
    box->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.step(700)); });
    box->setOnTap({});
    box->setDimWhenDisabled(false);
    box->contentLayout()->setContentsMargins(M::groupRim, M::groupRim, M::groupRim, M::groupRim);
    box->contentLayout()->setSpacing(0);
    for (const T& item : items) {
        const bool chosen = selected && *selected == item;
        auto* cell = new ui::ChromeButton(box);
        const QString text = labelOf(item);
        cell->setObjectName(keyPrefix + text);
        cell->setMinimumHeight(M::cellHeight);
        cell->setRadius(M::cellRadius);
        cell->setDimWhenDisabled(false);
        if (chosen)
            cell->setBackgroundOf(
                [](const ui::Tokens& t) { return std::optional<QColor>(ui::tint(t.accent, 0.18)); });
        auto* name = new ui::TextBox(text,
                                     ui::TextStyle::of(M::cellTextSize, chosen ? 600 : 400)
                                         .lines(1)
                                         .aligned(Qt::AlignHCenter)
                                         .ink(chosen ? ui::Ink::accent : ui::Ink::text),
                                     cell);
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        cell->contentLayout()->addWidget(name, 1, Qt::AlignVCenter);
        if (select)
            cell->setOnTap([select, item] { select(item); });
        else
            cell->setOnTap({});
        box->contentLayout()->addWidget(cell, 1);
    }
    column->addWidget(box);
    return group;
}

}  // namespace

ShareSettingsCard::ShareSettingsCard(std::function<void()> onClose, QWidget* parent)
    : Screen(parent), onClose_(std::move(onClose)) {
    setObjectName(QStringLiteral("stream-sheet-card"));
    setFixedWidth(ScreenShareSheetMetrics::cardWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    watch(state::select(voice::voiceControllerProvider,
                        [](const voice::VoiceUiState& s) { return s.screenShare; }));
    watch(voice::screenShareAudioSupportProvider);
    refresh();
}

ShareSettingsCard::~ShareSettingsCard() {
    *alive_ = false;
}

void ShareSettingsCard::refresh() {
    if (content_) {
        content_->hide();
        content_->deleteLater();
        content_ = nullptr;
    }
    const ScreenShareActiveSource activeSource = read(screenShareActiveSourceProvider);
    const std::optional<voice::ScreenShareSource> source = activeSource ? activeSource() : std::nullopt;
    if (!source) {
        updateGeometry();
        return;
    }
    const i18n::Translator& tr = read(i18n::translatorProvider);
    const voice::ScreenShareState share = read(voice::voiceControllerProvider).screenShare;
    const bool available =
        share.live ? share.audioAvailable
                   : read(voice::screenShareAudioSupportProvider) != voice::ScreenShareAudioSupport::no;
    QPointer<ShareSettingsCard> self = this;
    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    using M = ScreenShareSheetMetrics;
    column->setContentsMargins(M::sidePadding, M::topPadding, M::sidePadding, M::topPadding);
    column->setSpacing(M::sectionGap);
    // Header.
    auto* head = new QHBoxLayout;
    head->setSpacing(M::headGap);
    auto* headIcon =
        new ui::AppIcon(ui::AppIconName::monitorArrowUpFill, M::headIcon, std::nullopt, content_);
    headIcon->setFixedSize(M::headIcon, M::headIcon);
    headIcon->setInk(ui::Ink::accent);
    head->addWidget(headIcon, 0, Qt::AlignVCenter);
    head->addWidget(
        new ui::TextBox(tr.t("voice.share.popover.title"),
                        ui::TextStyle::of(M::headSize, 600).lines(1).ink(ui::Ink::text), content_),
        1);
    column->addLayout(head);
    // The source.
    auto* sourceRow = new QHBoxLayout;
    sourceRow->setSpacing(M::sourceGap);
    auto* sourceBox = new ui::ChromeButton(content_);
    sourceBox->setFixedSize(M::sourceBox, M::sourceBox);
    sourceBox->setRadius(M::sourceRadius);
    sourceBox->setOnTap({});
    sourceBox->setDimWhenDisabled(false);
    sourceBox->setBackgroundOf([](const ui::Tokens& t) { return std::optional<QColor>(t.step(800)); });
    auto* sourceIcon = new ui::AppIcon(ui::AppIconName::screenShare, M::sourceIcon, std::nullopt, sourceBox);
    sourceIcon->setFixedSize(M::sourceIcon, M::sourceIcon);
    sourceIcon->setInk(ui::Ink::n200);
    sourceBox->contentLayout()->setContentsMargins(0, 0, 0, 0);
    sourceBox->contentLayout()->addWidget(sourceIcon, 0, Qt::AlignCenter);
    sourceRow->addWidget(sourceBox, 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(M::sourceLineGap);
    names->addWidget(new ui::TextBox(tr.t("voice.share.popover.source"),
                                     ui::TextStyle::of(M::sourceLabelSize).lines(1).ink(ui::Ink::n400),
                                     content_));
    auto* title =
        new ui::TextBox(share.title && !share.title->isEmpty() ? *share.title : tr.t("voice.share.screen"),
                        ui::TextStyle::of(M::sourceNameSize, 500).lines(1).ink(ui::Ink::text), content_);
    title->setObjectName(QStringLiteral("stream-sheet-source"));
    names->addWidget(title);
    sourceRow->addLayout(names, 1);
    auto* change = new ui::ChromeButton(content_);
    change->setObjectName(QStringLiteral("stream-sheet-change"));
    change->setMinimumHeight(M::changeHeight);
    change->setRadius(M::changeRadius);
    change->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.step(600)); });
    change->contentLayout()->setContentsMargins(M::changePadding, 0, M::changePadding, 0);
    auto* changeText =
        new ui::TextBox(tr.t("voice.share.popover.change"),
                        ui::TextStyle::of(M::changeTextSize, 500).lines(1).ink(ui::Ink::text), change);
    changeText->setAttribute(Qt::WA_TransparentForMouseEvents);
    change->contentLayout()->addWidget(changeText, 0, Qt::AlignCenter);
    change->setOnTap([self] {
        if (self) {
            const state::Owner owner(self.data());
            state::spawnFor(owner)(self->changeSource(), QStringLiteral("voice.share.sheet.change"));
        }
    });
    sourceRow->addWidget(change, 0, Qt::AlignVCenter);
    column->addLayout(sourceRow);
    // Resolution and frame rate: inert while a reconfiguration runs.
    const std::vector<voice::ScreenSharePreset> presets{
        voice::ScreenSharePreset::p720, voice::ScreenSharePreset::p1080, voice::ScreenSharePreset::p1440};
    std::function<void(const voice::ScreenSharePreset&)> pickPreset;
    std::function<void(const int&)> pickFps;
    if (!busy_) {
        pickPreset = [self](const voice::ScreenSharePreset& p) {
            if (self) {
                const state::Owner owner(self.data());
                state::spawnFor(owner)(self->apply(p, std::nullopt),
                                       QStringLiteral("voice.share.sheet.apply"));
            }
        };
        pickFps = [self](const int& fps) {
            if (self) {
                const state::Owner owner(self.data());
                state::spawnFor(owner)(self->apply(std::nullopt, fps),
                                       QStringLiteral("voice.share.sheet.apply"));
            }
        };
    }
    column->addWidget(segmentGroup<voice::ScreenSharePreset>(
        tr.t("voice.share.resolution"), presets, source->quality.preset,
        [](const voice::ScreenSharePreset& p) { return voice::screenSharePresetLabel(p); }, pickPreset,
        QStringLiteral("stream-sheet-quality:")));
    column->addWidget(segmentGroup<int>(
        tr.t("voice.share.fps"), {15, 30, 60}, source->quality.frameRate,
        [](const int& fps) { return QString::number(fps); }, pickFps, QStringLiteral("stream-sheet-fps:")));
    // The application sound.
    auto* audio = new QHBoxLayout;
    audio->setSpacing(M::sourceGap);
    auto* audioText = new QVBoxLayout;
    audioText->setSpacing(M::audioTextGap);
    audioText->addWidget(new ui::TextBox(
        tr.t("voice.share.popover.appAudio"),
        ui::TextStyle::of(M::audioLabelSize, 500).lines(1).ink(available ? ui::Ink::text : ui::Ink::n500),
        content_));
    auto* hint = new ui::TextBox(available ? tr.t("voice.share.popover.appAudioHint")
                                           : tr.t("voice.share.popover.appAudioUnavailable"),
                                 ui::TextStyle::of(M::hintSize).ink(ui::Ink::n400), content_);
    hint->setObjectName(QStringLiteral("stream-sheet-audio-hint"));
    audioText->addWidget(hint);
    audio->addLayout(audioText, 1);
    state::ProviderContainer* graph = &container();
    auto* sw = new ui::ClassicSwitch(available && share.audioSent,
                                     available ? std::function<void(bool)>([graph](bool on) {
                                         auto& voice = graph->read(voice::voiceControllerProvider.notifier());
                                         state::spawnFor(voice.aliveToken())(
                                             voice.setScreenShareAudioSent(on),
                                             QStringLiteral("voice.share.sheet.audio"));
                                     })
                                               : std::function<void(bool)>(),
                                     content_);
    sw->setObjectName(QStringLiteral("stream-sheet-audio"));
    if (!available) sw->setOnTap({});
    audio->addWidget(sw, 0, Qt::AlignVCenter);
    column->addLayout(audio);
    column->addWidget(new ui::TextBox(tr.t("voice.share.popover.hint"),
                                      ui::TextStyle::of(M::hintSize).ink(ui::Ink::n400), content_));
    layout()->addWidget(content_);
    updateGeometry();
}

QCoro::Task<> ShareSettingsCard::apply(std::optional<voice::ScreenSharePreset> preset,
                                       std::optional<int> frameRate) {
    if (busy_) co_return;
    const ScreenShareActiveSource activeSource = read(screenShareActiveSourceProvider);
    const std::optional<voice::ScreenShareSource> source = activeSource ? activeSource() : std::nullopt;
    if (!source) co_return;
    const ScreenShareReconfigure reconfigure = read(screenShareReconfigureProvider);
    if (!reconfigure) co_return;
    busy_ = true;
    markDirty();
    const std::shared_ptr<bool> alive = alive_;
    const int fps = frameRate.value_or(source->quality.frameRate);
    const voice::ScreenSharePreset p = preset.value_or(source->quality.preset);
    try {
        auto task = reconfigure(fps, p);
        co_await std::move(task);
    } catch (...) {
        if (*alive) {
            busy_ = false;
            markDirty();
        }
        throw;
    }
    if (!*alive) co_return;
    busy_ = false;
    markDirty();
}

QCoro::Task<> ShareSettingsCard::changeSource() {
    const std::shared_ptr<bool> alive = alive_;
    QPointer<QWidget> from = this;
    // The voice controller lives as long as the card's container: its token tells whether that container
    // is still there once the picker answers.
    const state::AliveToken token = container().read(voice::voiceControllerProvider.notifier()).aliveToken();
    auto picking = showScreenSharePicker(this);
    const std::optional<voice::ScreenShareSource> source = co_await std::move(picking);
    if (!source || !*alive || !from || !token) co_return;
    // Read before the sheet closes: closing it may end this card.
    const ScreenShareStarter start = container().read(screenShareStarterProvider);
    const auto close = onClose_;
    if (close) close();
    if (start) start(*source);
}

ui::Layer* openScreenShareSettingsSheet(QWidget* context) {
    ui::PhoneSheetOptions options;
    options.foot = [](ui::Layer& sheet) -> QWidget* {
        const i18n::Translator& tr = ui::envOf(&sheet).container()->read(i18n::translatorProvider);
        state::ProviderContainer* graph = ui::envOf(&sheet).container();
        QPointer<ui::Layer> layer = &sheet;
        auto* stop = new ui::PhoneSheetButton(
            tr.t("voice.stream.stopStreaming"), ui::PhoneSheetButtonKind::danger,
            [graph, layer] {
                auto& voice = graph->read(voice::voiceControllerProvider.notifier());
                state::spawnFor(voice.aliveToken())(voice.stopScreenShare(),
                                                    QStringLiteral("voice.share.sheet.stop"));
                if (layer) layer->close();
            },
            ui::AppIconName::stopFill, ScreenShareSheetMetrics::stopIcon);
        stop->setObjectName(QStringLiteral("stream-sheet-stop"));
        stop->setMinimumHeight(ScreenShareSheetMetrics::stopHeight);
        return stop;
    };
    return ui::openPhoneSheet(
        context,
        [](ui::Layer& sheet) -> QWidget* {
            QPointer<ui::Layer> layer = &sheet;
            auto* holder = new QWidget(&sheet);  // inside the window, so the card finds its container
            auto* row = new QHBoxLayout(holder);
            row->setContentsMargins(0, 0, 0, 0);
            row->addStretch(1);
            row->addWidget(new ShareSettingsCard(
                [layer] {
                    if (layer) layer->close();
                },
                holder));
            row->addStretch(1);
            return holder;
        },
        QStringLiteral("stream-settings-sheet"), options);
}

void showScreenShareSettingsSheet(QWidget* context) {
    if (context) openScreenShareSettingsSheet(context);
}

}  // namespace talemo::calls
