#include "features/voice/devices/card/audio_devices_section.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/settings/settings_controller.h"
#include "features/shell/shell_slots.h"
#include "features/voice/devices/audio_device_service.h"
#include "features/voice/devices/card/audio_devices_metrics.h"
#include "features/voice/devices/card/new_device_card.h"
#include "features/voice/mic/voice_gains.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"

namespace talemo::voice {

namespace {

const std::vector<MediaDeviceInfo>& devicesOf(const AudioDevicesState& state, DevicePickKind kind) {
    switch (kind) {
        case DevicePickKind::input:
            return state.inputs;
        case DevicePickKind::output:
            return state.outputs;
        case DevicePickKind::camera:
            break;
    }
    return state.cameras;
}

std::optional<QString> chosenOf(const settings::SettingsState& s, DevicePickKind kind) {
    switch (kind) {
        case DevicePickKind::input:
            return s.inputDeviceId;
        case DevicePickKind::output:
            return s.outputDeviceId;
        case DevicePickKind::camera:
            break;
    }
    return s.cameraDeviceId;
}

void choose(settings::SettingsController& settings, DevicePickKind kind, const std::optional<QString>& id) {
    switch (kind) {
        case DevicePickKind::input:
            settings.setInputDeviceId(id);
            return;
        case DevicePickKind::output:
            settings.setOutputDeviceId(id);
            return;
        case DevicePickKind::camera:
            settings.setCameraDeviceId(id);
            return;
    }
}

std::optional<QString> defaultNameOf(const AudioDevicesState& state, DevicePickKind kind) {
    switch (kind) {
        case DevicePickKind::input:
            return state.defaultInputName();
        case DevicePickKind::output:
            return state.defaultOutputName();
        case DevicePickKind::camera:
            break;
    }
    return std::nullopt;
}

QString systemDefaultText(const i18n::Translator& tr, const AudioDevicesState& state, DevicePickKind kind) {
    const auto name = defaultNameOf(state, kind);
    if (name && !name->isEmpty()) return tr.t("settings.devices.systemDefaultNamed", {{"device", *name}});
    return tr.t("settings.devices.systemDefault");
}

// A rounded box in the section's colours behind a child widget.
class SectionBox : public QWidget {
public:
    SectionBox(QString key, bool warning, QWidget* parent) : QWidget(parent), warning_(warning) {
        setObjectName(key);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& t = ui::tokensOf(this);
        p.setPen(QPen(warning_ ? ui::tint(t.danger, 0.5) : t.divider, 1));
        p.setBrush(warning_ ? ui::tint(t.danger, 0.12) : t.sunken);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), AudioDevicesMetrics::boxRadius,
                          AudioDevicesMetrics::boxRadius);
    }

private:
    bool warning_;
};

}  // namespace

QString devicePickText(const i18n::Translator& tr, const AudioDevicesState& state, DevicePickKind kind,
                       const std::optional<QString>& chosenId) {
    if (const MediaDeviceInfo* chosen = findDevice(devicesOf(state, kind), chosenId))
        return audioRouteLabel(tr, *chosen);
    return systemDefaultText(tr, state, kind);
}

AudioDevicesSection::AudioDevicesSection(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("settings-devices"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AudioDevicesMetrics::spacing);

    missing_ = new SectionBox(QStringLiteral("settings-devices-missing"), true, this);
    auto* missingRow = new QHBoxLayout(missing_);
    missingRow->setContentsMargins(AudioDevicesMetrics::missingInsetX, AudioDevicesMetrics::missingInsetY,
                                   AudioDevicesMetrics::missingInsetX, AudioDevicesMetrics::missingInsetY);
    missingText_ = new ui::TextBox(
        {}, ui::TextStyle::of(AudioDevicesMetrics::missingText).ink(ui::Ink::text).lines(3), missing_);
    missingRow->addWidget(missingText_, 1);
    column->addWidget(missing_);

    permission_ = new SectionBox(QStringLiteral("settings-devices-permission"), false, this);
    auto* permissionColumn = new QVBoxLayout(permission_);
    permissionColumn->setContentsMargins(
        AudioDevicesMetrics::permissionInset, AudioDevicesMetrics::permissionInset,
        AudioDevicesMetrics::permissionInset, AudioDevicesMetrics::permissionInset);
    permissionColumn->setSpacing(AudioDevicesMetrics::permissionSpacing);
    permissionTitle_ = new ui::TextBox({},
                                       ui::TextStyle::of(AudioDevicesMetrics::permissionTitleText,
                                                         AudioDevicesMetrics::permissionTitleWeight)
                                           .ink(ui::Ink::text)
                                           .lines(1),
                                       permission_);
    permissionBody_ = new ui::TextBox(
        {}, ui::TextStyle::of(AudioDevicesMetrics::permissionBodyText).ink(ui::Ink::n300).lines(3),
        permission_);
    permissionBody_->setObjectName(QStringLiteral("settings-devices-permission-body"));
    ui::AppButton::Options allowLook;
    allowLook.size = ui::AppButtonSize::compact;
    permissionAllow_ = new ui::AppButton(
        {}, [this] { askForMicrophone(); }, allowLook, permission_);
    permissionAllow_->setObjectName(QStringLiteral("settings-devices-permission-allow"));
    permissionColumn->addWidget(permissionTitle_);
    permissionColumn->addWidget(permissionBody_);
    permissionColumn->addWidget(permissionAllow_, 0, Qt::AlignLeft);
    column->addWidget(permission_);

    const std::pair<DevicePickKind, const char*> kinds[] = {
        {DevicePickKind::input, "settings-devices-input"},
        {DevicePickKind::output, "settings-devices-output"},
        {DevicePickKind::camera, "settings-devices-camera"}};
    for (const auto& [kind, key] : kinds) {
        Picker picker{.kind = kind, .key = QString::fromLatin1(key)};
        auto* box = new QVBoxLayout;
        box->setSpacing(AudioDevicesMetrics::pickerSpacing);
        picker.caption = new ui::TextBox(
            {},
            ui::TextStyle::of(AudioDevicesMetrics::captionText, AudioDevicesMetrics::captionWeight)
                .ink(ui::Ink::n300)
                .lines(1),
            this);
        box->addWidget(picker.caption);
        picker.button = new ui::ChromeButton(this);
        picker.button->setObjectName(picker.key);
        picker.button->setRadius(AudioDevicesMetrics::pickerRadius);
        picker.button->setBackgroundOf([](const ui::Tokens& t) { return std::optional<QColor>(t.sunken); });
        picker.button->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.divider); });
        picker.button->setFixedHeight(AudioDevicesMetrics::pickerHeight);
        auto* content = picker.button->contentLayout();
        content->setContentsMargins(AudioDevicesMetrics::pickerLeft, 0, AudioDevicesMetrics::pickerRight, 0);
        picker.value = new ui::TextBox(
            {}, ui::TextStyle::of(AudioDevicesMetrics::valueText).ink(ui::Ink::text).lines(1), picker.button);
        picker.value->setObjectName(picker.key + QStringLiteral("-value"));
        picker.value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        content->addWidget(picker.value, 1, Qt::AlignVCenter);
        content->addWidget(
            new ui::AppIcon(ui::AppIconName::caretDown, AudioDevicesMetrics::caret, {}, picker.button), 0,
            Qt::AlignVCenter);
        box->addWidget(picker.button);
        column->addLayout(box);
        const std::size_t at = pickers_.size();
        picker.button->setOnTap([this, at] { openPicker(pickers_[at]); });
        pickers_.push_back(picker);
    }

    auto* askRow = new QHBoxLayout;
    askLabel_ = new ui::TextBox(
        {}, ui::TextStyle::of(AudioDevicesMetrics::askText).ink(ui::Ink::text).lines(2), this);
    askRow->addWidget(askLabel_, 1, Qt::AlignVCenter);
    auto* graph = &container();
    ask_ = new ui::ClassicSwitch(
        true,
        [graph](bool on) {
            graph->read(settings::settingsControllerProvider.notifier()).setAskNewDevices(on);
        },
        this);
    ask_->setObjectName(QStringLiteral("settings-devices-ask"));
    askRow->addWidget(ask_, 0, Qt::AlignVCenter);
    column->addLayout(askRow);

    watch(audioDeviceServiceProvider);
    watch(settings::settingsControllerProvider);
    watch(i18n::translatorProvider);
    refresh();
}

void AudioDevicesSection::refresh() {
    const auto& tr = read(i18n::translatorProvider);
    const AudioDevicesState devices = read(audioDeviceServiceProvider);
    const settings::SettingsState settings = read(settings::settingsControllerProvider);
    missing_->setVisible(devices.missing());
    missingText_->setText(tr.t("settings.devices.missing"));
    // Names show only once the platform lets the program at the microphone.
    permission_->setVisible(devices.enumerated && !devices.missing() && !devices.hasLabels());
    permissionTitle_->setText(tr.t("settings.devices.permission.title"));
    permissionBody_->setText(permissionRefused_ ? tr.t("settings.devices.permission.refused")
                                                : tr.t("settings.devices.permission.body"));
    permissionAllow_->setLabel(tr.t("settings.devices.permission.allow"));
    for (const auto& picker : pickers_) {
        switch (picker.kind) {
            case DevicePickKind::input:
                picker.caption->setText(tr.t("settings.devices.input"));
                break;
            case DevicePickKind::output:
                picker.caption->setText(tr.t("settings.devices.output"));
                break;
            case DevicePickKind::camera:
                picker.caption->setText(tr.t("settings.devices.camera"));
                break;
        }
        picker.value->setText(devicePickText(tr, devices, picker.kind, chosenOf(settings, picker.kind)));
    }
    askLabel_->setText(tr.t("settings.devices.askNew"));
    ask_->setValue(settings.askNewDevices);
}

void AudioDevicesSection::openPicker(const Picker& picker) {
    const auto& tr = read(i18n::translatorProvider);
    const AudioDevicesState devices = read(audioDeviceServiceProvider);
    const auto chosen = chosenOf(read(settings::settingsControllerProvider), picker.kind);
    const bool chosenListed = findDevice(devicesOf(devices, picker.kind), chosen) != nullptr;
    auto* graph = &container();
    const DevicePickKind kind = picker.kind;
    std::vector<ui::MenuItem> items;
    items.push_back({.label = systemDefaultText(tr, devices, kind),
                     .onTap =
                         [graph, kind] {
                             choose(graph->read(settings::settingsControllerProvider.notifier()), kind,
                                    std::nullopt);
                         },
                     .checked = !chosenListed,
                     .key = picker.key + QStringLiteral("-default")});
    int n = 0;
    for (const auto& device : devicesOf(devices, kind)) {
        const QString id = device.id;
        items.push_back({.label = audioRouteLabel(tr, device),
                         .onTap =
                             [graph, kind, id] {
                                 choose(graph->read(settings::settingsControllerProvider.notifier()), kind,
                                        id);
                             },
                         .checked = chosenListed && chosen == id,
                         .key = picker.key + QStringLiteral("-option-%1").arg(n++)});
    }
    ui::MenuOptions options;
    options.anchorRect = QRectF(picker.button->mapToGlobal(QPoint(0, 0)), QSizeF(picker.button->size()));
    options.align = ui::AnchoredAlign::start;
    options.width = picker.button->width();
    ui::openAdaptiveMenu(
        picker.button,
        [items](ui::Layer& menu) {
            std::vector<QWidget*> rows;
            for (auto item : items) {
                item.onTap = [&menu, pick = item.onTap] {
                    const auto choice = pick;  // the row may go with the menu
                    menu.close();
                    choice();
                };
                rows.push_back(ui::contextMenuItem(item));
            }
            return rows;
        },
        options);
}

void AudioDevicesSection::askForMicrophone() {
    QPointer<AudioDevicesSection> self(this);
    auto* graph = &container();
    state::spawn(
        [](QPointer<AudioDevicesSection> self, state::ProviderContainer* graph) -> QCoro::Task<> {
            auto asking = ensureMicPermission();
            const bool granted = co_await std::move(asking);
            if (!self) co_return;
            logging::AppLogger::root().info(QStringLiteral("audio.devices.permission granted=") +
                                            (granted ? QStringLiteral("true") : QStringLiteral("false")));
            self->permissionRefused_ = !granted;
            self->markDirty();
            // With access the platform names the devices: list them again.
            if (granted) {
                auto listing = graph->read(audioDeviceServiceProvider.notifier()).refresh();
                co_await std::move(listing);
            }
        }(self, graph),
        QStringLiteral("audio.devices.permission"));
}

}  // namespace talemo::voice
