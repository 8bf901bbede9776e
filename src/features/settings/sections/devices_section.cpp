#include "features/settings/sections/devices_section.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/media/playback/app_sound_player.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/calls/common/camera_preview_box.h"
#include "features/preferences/settings_controller.h"
#include "features/settings/kit/settings_kit.h"
#include "features/settings/screens/voice_section.h"
#include "features/voice/devices/audio_device_service.h"
#include "features/voice/devices/card/new_device_card.h"
#include "features/voice/mic/voice_gains.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::settings {

using voice::AudioDevicesState;
using voice::MediaDeviceInfo;

namespace {

// The 100 % mark: a tick 1 wide and 8 high, painted in neutral step 5.
class Tick : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), ui::tokensOf(this).step(500));
    }
};

// A select over one device list: the system default first ("" as its value), then the devices.
SettingsSelect* deviceSelect(const i18n::Translator& tr, const std::vector<MediaDeviceInfo>& list,
                             const std::optional<QString>& stored, const std::optional<QString>& defaultName,
                             std::function<void(std::optional<QString>)> setter, const QString& key) {
    const bool absent = devicePickAbsent(stored, list);
    const QString shown = absent || !stored ? QString() : *stored;
    std::vector<ui::AppSelectOption> items;
    items.push_back({QString(), defaultName && !defaultName->isEmpty()
                                    ? tr.t("settings.devices.systemDefaultNamed", {{"name", *defaultName}})
                                    : tr.t("settings.devices.systemDefault")});
    for (const MediaDeviceInfo& device : list)
        items.push_back({device.id, voice::audioRouteLabel(tr, device)});
    auto* select = new SettingsSelect(shown, std::move(items),
                                      [setter](QVariant picked) {
                                          const QString id = picked.toString();
                                          setter(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
                                      },
                                      {.alwaysNotify = absent, .fontSize = 14, .minHeight = 40});
    select->setObjectName(key);
    return select;
}

// The camera select: a pick is stored, and a running camera moves to the new device at once.
SettingsSelect* cameraSelect(const i18n::Translator& tr, const std::vector<MediaDeviceInfo>& cameras,
                             const std::optional<QString>& stored, state::ProviderContainer* graph) {
    return deviceSelect(
        tr, cameras, stored, std::nullopt,
        [graph](std::optional<QString> id) {
            graph->read(preferences::settingsControllerProvider.notifier()).setCameraDeviceId(id);
            if (id && graph->read(voice::voiceControllerProvider).camera.enabled) {
                const state::Owner owner(graph->ownerToken());
                state::spawnFor(owner)(
                    graph->read(voice::voiceControllerProvider.notifier()).switchCameraDevice(*id),
                    QStringLiteral("settings devices.camera"));
            }
        },
        QStringLiteral("devices-camera"));
}

}  // namespace

bool devicePickAbsent(const std::optional<QString>& storedId, const std::vector<MediaDeviceInfo>& list) {
    if (!storedId || storedId->isEmpty()) return false;
    return voice::findDevice(list, storedId) == nullptr;
}

int snapVolume(int value, bool dragging) {
    if (dragging && std::abs(value - 100) <= 4) return 100;
    return value;
}

VolumeScale::VolumeScale(const QString& key, int value, std::function<void(int)> onChanged, QWidget* parent)
    : QWidget(parent) {
    setObjectName(key + QStringLiteral("-scale"));
    setFixedHeight(34);
    slider_ = new SettingsSlider(
        value, 0, 400,
        [this, onChanged](double v) {
            if (onChanged) onChanged(snapVolume(static_cast<int>(std::lround(v)), dragging_));
        },
        {.divisions = 400, .thumbRadius = 8, .ringed = true, .key = key}, this);
    slider_->installEventFilter(this);
    tick_ = new Tick;
    tick_->setParent(this);
    tick_->setObjectName(QStringLiteral("volume-scale-tick"));
    tick_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* text = new ui::TextBox(
        QStringLiteral("100%"),
        ui::TextStyle::of(11, 400, 1.55).figures().aligned(Qt::AlignHCenter).ink(ui::Ink::n500), this);
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    tickText_ = text;
}

void VolumeScale::setValue(int value) {
    slider_->setValue(value);
}

bool VolumeScale::eventFilter(QObject* watched, QEvent* event) {
    if (watched == slider_) {
        // Pressed before the slider reports the value of the press point, released after the last move.
        if (event->type() == QEvent::MouseButtonPress) dragging_ = true;
        if (event->type() == QEvent::MouseButtonRelease) dragging_ = false;
    }
    return QWidget::eventFilter(watched, event);
}

void VolumeScale::resizeEvent(QResizeEvent*) {
    slider_->setGeometry(0, -4, width(), 24);
    const double at = width() * 100.0 / 400.0;
    tick_->setGeometry(static_cast<int>(std::lround(at - 0.5)), 13, 1, 8);
    tickText_->setGeometry(static_cast<int>(std::lround(at - 20)), 22, 40, 14);
}

DevicesSection::DevicesSection(QWidget* parent) : ui::Screen(parent) {
    setObjectName(QStringLiteral("settings-devices"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    bindWhenPlaced();
}

DevicesSection::~DevicesSection() = default;

void DevicesSection::bind() {
    watch(i18n::translatorProvider);
    watch(preferences::settingsControllerProvider);
    watch(voice::audioDeviceServiceProvider);
    refresh();
}

void DevicesSection::refresh() {
    if (!bound()) return;
    const preferences::SettingsState& s = read(preferences::settingsControllerProvider);
    const AudioDevicesState& d = read(voice::audioDeviceServiceProvider);
    const bool phone = platform::isMobileShell(this);
    QStringList shape{read(i18n::translatorProvider).language(),
                      phone ? QStringLiteral("p") : QStringLiteral("d"),
                      d.missing() ? QStringLiteral("m") : QStringLiteral("-"),
                      d.hasLabels() ? QStringLiteral("l") : QStringLiteral("-"),
                      s.inputDeviceId.value_or(QStringLiteral("~")),
                      s.outputDeviceId.value_or(QStringLiteral("~")),
                      s.cameraDeviceId.value_or(QStringLiteral("~")),
                      s.askNewDevices ? QStringLiteral("a") : QStringLiteral("-"),
                      d.defaultInputName().value_or(QString()),
                      d.defaultOutputName().value_or(QString())};
    for (const auto* list : {&d.inputs, &d.outputs, &d.cameras})
        for (const MediaDeviceInfo& m : *list) shape << m.id + u'=' + m.label;
    const QString joined = shape.join(u'\n');
    if (joined != shape_) {
        shape_ = joined;
        phone ? buildPhone() : build();
    }
    preview_->setDeviceId(s.cameraDeviceId);
    if (phone) {
        micPhone_->setValue(static_cast<int>(s.micVolume));
        outputPhone_->setValue(static_cast<int>(s.outputVolume));
        micPhoneValue_->setText(QString::number(s.micVolume) + QStringLiteral(" %"));
        outputPhoneValue_->setText(QString::number(s.outputVolume) + QStringLiteral(" %"));
        return;
    }
    // The volumes move in place, so a drag goes on.
    micScale_->setValue(static_cast<int>(s.micVolume));
    outputScale_->setValue(static_cast<int>(s.outputVolume));
    micBlock_->setValueText(QString::number(s.micVolume) + u'%');
    outputBlock_->setValueText(QString::number(s.outputVolume) + u'%');
}

void DevicesSection::ensurePreview(bool phone, QWidget* picker) {
    if (preview_ && previewPhone_ != phone) {
        preview_->hide();
        preview_->deleteLater();
        preview_ = nullptr;
    }
    previewPhone_ = phone;
    if (!preview_) {
        const auto cameraId = read(preferences::settingsControllerProvider).cameraDeviceId;
        preview_ = new calls::CameraPreviewBox(
            &container(), cameraId,
            phone ? calls::CameraPreviewOptions{.showControls = true, .picker = picker}
                  : calls::CameraPreviewOptions{.tile = true, .showControls = true});
    } else if (phone && picker) {
        // The kept phone preview takes the new select into its control row.
        preview_->setPicker(picker);
    }
}

void DevicesSection::buildPhone() {
    auto* column = static_cast<QVBoxLayout*>(layout());
    if (preview_) preview_->setParent(nullptr);
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* w = item->widget()) w->hide(), w->deleteLater();
        delete item;
    }
    micScale_ = outputScale_ = nullptr;
    micBlock_ = outputBlock_ = nullptr;
    const i18n::Translator tr = read(i18n::translatorProvider);
    const preferences::SettingsState& s = read(preferences::settingsControllerProvider);
    const AudioDevicesState& d = read(voice::audioDeviceServiceProvider);
    state::ProviderContainer* graph = &container();
    auto& settings = graph->read(preferences::settingsControllerProvider.notifier());
    QPointer<DevicesSection> self(this);
    if (d.missing()) {
        column->addWidget(settingsNoAudioBanner(this, tr.t("settings.audio.noDevices")));
        column->addSpacing(12);
    }
    if (!d.hasLabels()) {
        auto* body = new QWidget;
        auto* v = new QVBoxLayout(body);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(10);
        v->addWidget(new ui::TextBox(tr.t("settings.devices.permissionHint"),
                                     ui::TextStyle::of(13).ink(ui::Ink::n300)));
        auto* ask = settingsOutlineButton(tr.t("settings.devices.requestPermission"), [self] {
            if (self) self->askForMicrophone();
        });
        ask->phoneButton()->setObjectName(QStringLiteral("devices-permission-open"));
        v->addWidget(ask, 0, Qt::AlignLeft);
        auto* card = new SettingsCard(body, 14);
        card->setObjectName(QStringLiteral("devices-permission"));
        column->addWidget(card);
        column->addSpacing(18);
    }
    // A slider from 0 to 400 in steps of 5 and its "N %" text, 52 wide.
    const auto volumeRow = [](const QString& key, int value, std::function<void(int)> setter,
                              SettingsSlider*& slider, ui::TextBox*& text) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        slider = new SettingsSlider(value, 0, 400,
                                    [setter](double v) { setter(static_cast<int>(std::lround(v))); },
                                    {.divisions = 80, .thumbRadius = 8, .ringed = true, .key = key});
        line->addWidget(slider, 1, Qt::AlignVCenter);
        text = new ui::TextBox(QString::number(value) + QStringLiteral(" %"),
                               ui::TextStyle::of(12)
                                   .lines(1)
                                   .figures()
                                   .aligned(Qt::AlignRight | Qt::AlignVCenter)
                                   .ink(ui::Ink::n500));
        text->setObjectName(key + QStringLiteral("-value"));
        text->setFixedWidth(52);
        line->addWidget(text, 0, Qt::AlignVCenter);
        return row;
    };
    const auto hint = [](const QString& text) {
        auto* box = new QWidget;
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 4, 0, 0);
        v->addWidget(new ui::TextBox(text, ui::TextStyle::of(12).ink(ui::Ink::n500)));
        return box;
    };
    column->addWidget(settingsFieldLabel(tr.t("settings.devices.input")));
    column->addSpacing(8);
    column->addWidget(deviceSelect(
        tr, d.inputs, s.inputDeviceId, d.defaultInputName(),
        [&settings](std::optional<QString> id) { settings.setInputDeviceId(id); },
        QStringLiteral("devices-input")));
    column->addSpacing(10);
    column->addWidget(settingsFieldLabel(tr.t("settings.devices.micVolume")));
    column->addWidget(volumeRow(
        QStringLiteral("devices-mic-volume"), static_cast<int>(s.micVolume),
        [&settings](int v) { settings.setMicVolume(v); }, micPhone_, micPhoneValue_));
    column->addWidget(hint(tr.t("settings.devices.micVolumeHint")));
    column->addSpacing(18);
    column->addWidget(settingsFieldLabel(tr.t("settings.devices.output")));
    column->addSpacing(8);
    auto* outputLine = new QHBoxLayout;
    outputLine->setSpacing(10);
    outputLine->addWidget(deviceSelect(
                              tr, d.outputs, s.outputDeviceId, d.defaultOutputName(),
                              [&settings](std::optional<QString> id) { settings.setOutputDeviceId(id); },
                              QStringLiteral("devices-output")),
                          1);
    auto* test = settingsAccentButton(tr.t("settings.devices.test"),
                                      [graph] {
                                          // A short tone on the output path; a failure is the player's to
                                          // log.
                                          if (const auto player = graph->read(media::appSoundPlayerProvider))
                                              player->playTestTone();
                                      },
                                      {.icon = ui::AppIconName::play, .height = 40});
    test->phoneButton()->setObjectName(QStringLiteral("devices-output-test"));
    outputLine->addWidget(test, 0, Qt::AlignVCenter);
    column->addLayout(outputLine);
    column->addSpacing(10);
    column->addWidget(settingsFieldLabel(tr.t("settings.devices.outputVolume")));
    column->addWidget(volumeRow(
        QStringLiteral("devices-output-volume"), static_cast<int>(s.outputVolume),
        [&settings](int v) { settings.setOutputVolume(v); }, outputPhone_, outputPhoneValue_));
    column->addWidget(hint(tr.t("settings.devices.outputVolumeHint")));
    column->addSpacing(18);
    column->addWidget(settingsFieldLabel(tr.t("settings.camera.section")));
    column->addSpacing(8);
    auto* camera = cameraSelect(tr, d.cameras, s.cameraDeviceId, graph);
    ensurePreview(true, camera);
    column->addWidget(preview_);
    column->addStretch(1);
    for (int i = 0; i < column->count(); ++i)
        if (QWidget* w = column->itemAt(i)->widget()) w->show();
    preview_->show();
}

void DevicesSection::askForMicrophone() {
    state::ProviderContainer* graph = &container();
    auto& devices = graph->read(voice::audioDeviceServiceProvider.notifier());
    state::spawnFor(this)(
        [](voice::AudioDeviceService* devices, state::AliveToken alive) -> QCoro::Task<> {
            // The answer goes to the account's device service: the wait ends with it.
            auto asking = state::owned(alive, voice::ensureMicPermission());
            const bool granted = co_await asking;
            logging::AppLogger::root().info(QStringLiteral("audio.devices.permission granted=") +
                                            (granted ? QStringLiteral("true") : QStringLiteral("false")));
            // The refreshed roster draws the section again.
            co_await devices->refresh();
        }(&devices, devices.aliveToken()),
        QStringLiteral("settings devices.permission"));
}

void DevicesSection::build() {
    micPhone_ = outputPhone_ = nullptr;
    micPhoneValue_ = outputPhoneValue_ = nullptr;
    auto* column = static_cast<QVBoxLayout*>(layout());
    // The camera tile lives across layouts: a running preview keeps its camera.
    if (preview_) preview_->setParent(nullptr);
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* w = item->widget()) w->hide(), w->deleteLater();
        delete item;
    }
    const i18n::Translator tr = read(i18n::translatorProvider);
    const preferences::SettingsState& s = read(preferences::settingsControllerProvider);
    const AudioDevicesState& d = read(voice::audioDeviceServiceProvider);
    state::ProviderContainer* graph = &container();
    auto& settings = graph->read(preferences::settingsControllerProvider.notifier());
    QPointer<DevicesSection> self(this);
    if (d.missing()) {
        column->addWidget(settingsNoAudioBanner(this, tr.t("settings.audio.noDevices")));
        column->addSpacing(20);
    }
    if (!d.hasLabels()) {
        ui::AppButton::Options look;
        look.kind = ui::AppButtonKind::outline;
        look.size = ui::AppButtonSize::small;
        auto* ask = new ui::AppButton(
            tr.t("settings.devices.requestPermission"),
            [self] {
                if (self) self->askForMicrophone();
            },
            look);
        ask->setObjectName(QStringLiteral("devices-permission-open"));
        auto* card = settingsHintCard(ui::AppIconName::info, tr.t("voiceMsg.noMic.body"), 13.5, ask);
        card->setObjectName(QStringLiteral("devices-permission"));
        column->addWidget(card);
        column->addSpacing(20);
    }
    const auto labelled = [](const QString& label, QWidget* control) {
        auto* box = new QWidget;
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(8);
        v->addWidget(settingsFieldLabel(label));
        v->addWidget(control);
        v->addStretch(1);
        return box;
    };
    auto* input = deviceSelect(
        tr, d.inputs, s.inputDeviceId, d.defaultInputName(),
        [&settings](std::optional<QString> id) { settings.setInputDeviceId(id); },
        QStringLiteral("devices-input"));
    auto* output = deviceSelect(
        tr, d.outputs, s.outputDeviceId, d.defaultOutputName(),
        [&settings](std::optional<QString> id) { settings.setOutputDeviceId(id); },
        QStringLiteral("devices-output"));
    column->addWidget(new SettingsPairRow(
        {labelled(tr.t("settings.devices.input"), input), labelled(tr.t("settings.devices.output"), output)},
        16, 520));
    column->addSpacing(20);
    micScale_ = new VolumeScale(QStringLiteral("devices-mic-volume"), static_cast<int>(s.micVolume),
                                [&settings](int v) { settings.setMicVolume(v); });
    micBlock_ =
        new SettingsLevelBlock(tr.t("settings.devices.micVolume"), QString::number(s.micVolume) + u'%',
                               micScale_, tr.t("settings.devices.micVolumeHint"));
    micBlock_->setObjectName(QStringLiteral("devices-mic-block"));
    outputScale_ = new VolumeScale(QStringLiteral("devices-output-volume"), static_cast<int>(s.outputVolume),
                                   [&settings](int v) { settings.setOutputVolume(v); });
    outputBlock_ =
        new SettingsLevelBlock(tr.t("settings.devices.outputVolume"), QString::number(s.outputVolume) + u'%',
                               outputScale_, tr.t("settings.devices.outputVolumeHint"));
    outputBlock_->setObjectName(QStringLiteral("devices-output-block"));
    auto* outputColumn = new QWidget;
    auto* outputV = new QVBoxLayout(outputColumn);
    outputV->setContentsMargins(0, 0, 0, 0);
    outputV->setSpacing(8);
    outputV->addWidget(outputBlock_);
    auto* test = settingsMiniButton(tr.t("settings.devices.test"),
                                    [graph] {
                                        // A short tone on the output path; a failure is the player's to log.
                                        if (const auto player = graph->read(media::appSoundPlayerProvider))
                                            player->playTestTone();
                                    },
                                    {.icon = ui::AppIconName::play});
    test->setObjectName(QStringLiteral("devices-output-test"));
    outputV->addWidget(test, 0, Qt::AlignLeft);
    auto* micColumn = new QWidget;
    auto* micV = new QVBoxLayout(micColumn);
    micV->setContentsMargins(0, 0, 0, 0);
    micV->addWidget(micBlock_);
    micV->addStretch(1);
    outputV->addStretch(1);
    column->addWidget(new SettingsPairRow({micColumn, outputColumn}, 16, 520));
    column->addSpacing(20);
    auto* divider = new QWidget;
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette pal = divider->palette();
    pal.setColor(QPalette::Window, settingsPalette(this).line700());
    divider->setPalette(pal);
    column->addWidget(divider);
    auto* askNew =
        new SettingsToggle(s.askNewDevices, [&settings](bool on) { settings.setAskNewDevices(on); });
    askNew->setObjectName(QStringLiteral("devices-ask-new"));
    column->addWidget(
        new SettingsRow(tr.t("settings.devices.askNew"), tr.t("settings.devices.askNewHint"), askNew));
    column->addSpacing(20);
    column->addWidget(settingsGroupCaption(tr.t("settings.camera.section")));
    column->addSpacing(20);
    auto* camera = cameraSelect(tr, d.cameras, s.cameraDeviceId, graph);
    ensurePreview(false, nullptr);
    column->addWidget(
        new SettingsPairRow({labelled(tr.t("settings.camera.section"), camera), preview_}, 16, 520));
    for (int i = 0; i < column->count(); ++i)
        if (QWidget* w = column->itemAt(i)->widget()) w->show();
    preview_->show();
}

QWidget* makeDevicesSection(QWidget* parent) {
    return new DevicesSection(parent);
}

}  // namespace talemo::settings
