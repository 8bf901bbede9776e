#include "features/settings/screens/voice_section.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/preferences/settings_controller.h"
#include "features/settings/kit/settings_kit.h"
#include "features/settings/screens/mic_meter.h"
#include "features/settings/screens/mic_self_test.h"
#include "features/voice/devices/audio_device_service.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::settings {

namespace {

class NoAudioBanner : public QWidget {
public:
    NoAudioBanner(const QString& text, bool phone) : phone_(phone) {
        setObjectName(QStringLiteral("settings-no-audio"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(10);
        if (!phone) {
            auto* icon = new ui::AppIcon(ui::AppIconName::warningCircle, 18);
            icon->setFixedSize(18, 18);
            icon->setInk(ui::Ink::danger);
            row->addWidget(icon, 0, Qt::AlignTop);
        }
        row->addWidget(new ui::TextBox(text, ui::TextStyle::of(phone ? 13 : 13.5).ink(ui::Ink::n400)), 1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        p.setPen(QPen(ui::tint(t.danger, 0.4), 1));
        p.setBrush(phone_ ? ui::tint(t.danger, 0.08) : t.surface);
        const double r = phone_ ? 10 : 8;
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    }

private:
    bool phone_;
};

QString dbText(const i18n::Translator& tr, int n) {
    return tr.t("settings.voice.db", {{"n", signedDb(n)}});
}

int roundedDb(double a) {
    const double d = amplitudeToDb(a);
    return static_cast<int>(d < 0 ? -std::floor(-d + 0.5) : std::floor(d + 0.5));
}

}  // namespace

QWidget* settingsNoAudioBanner(QWidget* context, const QString& text) {
    return new NoAudioBanner(text, platform::isMobileShell(context));
}

QWidget* makeVoiceSection(QWidget* parent) {
    return new VoiceSection(parent);
}

VoiceSection::VoiceSection(QWidget* parent) : ui::Screen(parent) {
    setObjectName(QStringLiteral("settings-voice-section"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(12);
    bindWhenPlaced();
}

void VoiceSection::bind() {
    watch(i18n::translatorProvider);
    watch(preferences::settingsControllerProvider);
    watch(state::select(voice::audioDeviceServiceProvider, [](const voice::AudioDevicesState& s) {
        return std::make_pair(s.effectiveInputId, s.missing());
    }));
    watch(micSelfTestProvider);
    watch(micSelfTestProcessingStateProvider);
    watch(state::select(voice::voiceControllerProvider, [](const voice::VoiceUiState& s) {
        return std::make_tuple(s.active.has_value(), s.muted, s.deafened);
    }));
    refresh();
}

void VoiceSection::toggleSelfTest() {
    state::spawnFor(this)(container().read(micSelfTestProvider.notifier()).toggle(),
                          QStringLiteral("settings.selfTest"));
}

void VoiceSection::refresh() {
    if (!bound()) return;
    const preferences::SettingsState& s = read(preferences::settingsControllerProvider);
    const voice::AudioDevicesState& devices = read(voice::audioDeviceServiceProvider);
    const MicSelfTestStatus status = read(micSelfTestProvider);
    const voice::VoiceUiState& voiceState = read(voice::voiceControllerProvider);
    const MicSelfTestProcessing processing = read(micSelfTestProcessingStateProvider);
    const bool phone = platform::isMobileShell(this);
    const bool vad = s.voiceMode == u"vad";
    const QString shape = QStringList{phone ? "p" : "d",
                                      devices.missing() ? "m" : "-",
                                      vad ? "v" : "t",
                                      s.vadAutoSensitivity ? "a" : "-",
                                      QString::number(static_cast<int>(status)),
                                      QString::number(static_cast<int>(processing)),
                                      voiceState.active ? "c" : "-",
                                      voiceState.muted ? "u" : "-",
                                      voiceState.deafened ? "f" : "-",
                                      s.confirmVoiceSwitch ? "1" : "0",
                                      s.openCallWindow ? "1" : "0",
                                      s.echoCancellation ? "1" : "0",
                                      s.noiseSuppression ? "1" : "0",
                                      s.autoGainControl ? "1" : "0",
                                      s.inputDeviceId.value_or(QString())}
                              .join(u'|');
    if (shape != shape_) {
        shape_ = shape;
        build(phone);
    }
    const i18n::Translator tr = read(i18n::translatorProvider);
    // The meter follows the device and the threshold without starting again for the threshold.
    if (meter_) {
        MicMeterParams params;
        params.deviceId = devices.effectiveInputId ? devices.effectiveInputId : s.inputDeviceId;
        params.threshold = s.vadThreshold;
        params.showThreshold = vad && !s.vadAutoSensitivity;
        params.formatDb = [tr](int n) { return dbText(tr, n); };
        params.silentReadout = tr.t("settings.voice.dbSilent");
        if (!phone) {
            params.unavailableHint = tr.t("settings.voice.micUnavailable");
            params.silentHint = tr.t("settings.voice.micSilent");
        }
        params.neutralHint = phone;
        meter_->setParams(std::move(params));
    }
    if (slider_)
        slider_->setValue(phone ? std::clamp(s.vadThreshold, 0.0, 0.3)
                                : std::clamp(amplitudeToDb(s.vadThreshold), -60.0, -10.0));
    if (auto* value = findChild<ui::TextBox*>(QStringLiteral("voice-threshold-db")))
        value->setText(dbText(tr, roundedDb(s.vadThreshold)));
}

void VoiceSection::build(bool phone) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const preferences::SettingsState& s = read(preferences::settingsControllerProvider);
    const voice::AudioDevicesState& devices = read(voice::audioDeviceServiceProvider);
    const MicSelfTestStatus status = read(micSelfTestProvider);
    const voice::VoiceUiState& voiceState = read(voice::voiceControllerProvider);
    const bool vad = s.voiceMode == u"vad";
    const bool thresholdShown = vad && !s.vadAutoSensitivity;
    auto& settings = container().read(preferences::settingsControllerProvider.notifier());
    // The meter keeps its subscription across layouts.
    if (meter_) meter_->setParent(nullptr);
    slider_ = nullptr;
    while (QLayoutItem* item = column_->takeAt(0)) {
        if (QWidget* w = item->widget()) delete w;
        delete item;
    }
    if (!meter_) {
        MicMeterParams params;
        params.deviceId = devices.effectiveInputId ? devices.effectiveInputId : s.inputDeviceId;
        params.threshold = s.vadThreshold;
        meter_ = new MicMeter(params);
    }
    QPointer<VoiceSection> self(this);
    const auto toggleRow = [&](const char* key, const QString& title, const QString& hint, bool value,
                               std::function<void(bool)> onChanged) {
        auto* toggle = new SettingsToggle(value, std::move(onChanged),
                                          phone ? SettingsToggleSize::touch : SettingsToggleSize::regular);
        toggle->setObjectName(QString::fromLatin1(key) + QStringLiteral("-toggle"));
        auto* row = new SettingsRow(title, hint, toggle);
        if (phone) row->setTouch(true);
        if (!phone) row->setObjectName(QString::fromLatin1(key));
        column_->addWidget(row);
        return toggle;
    };
    if (devices.missing()) column_->addWidget(settingsNoAudioBanner(this, tr.t("settings.audio.noDevices")));
    column_->addWidget(phone ? settingsGroupLabel(tr.t("settings.voice.micMode"))
                             : settingsGroupCaption(tr.t("settings.voice.micMode")));
    auto* vadCard = settingsRadioCard(
        tr.t("settings.voice.mode.vad"), tr.t("settings.voice.mode.vadHint"), vad,
        [&settings] { settings.setVoiceMode(QStringLiteral("vad")); },
        phone ? QString() : tr.t("settings.voice.chosen"), phone);
    vadCard->setObjectName(QStringLiteral("voice-mode:vad"));
    auto* pttCard = settingsRadioCard(
        tr.t("settings.voice.mode.ptt"),
        tr.t(phone ? "settings.voice.mode.pttTouchHint" : "settings.voice.mode.pttHint"), !vad,
        [&settings] { settings.setVoiceMode(QStringLiteral("ptt")); },
        phone ? QString() : tr.t("settings.voice.chosen"), phone);
    pttCard->setObjectName(QStringLiteral("voice-mode:ptt"));
    if (phone) {
        column_->addWidget(pttCard);
        column_->addWidget(vadCard);
    } else {
        column_->addWidget(new SettingsPairRow({vadCard, pttCard}, 12, 520));
        toggleRow("settings-confirm-voice-switch", tr.t("settings.voice.confirmSwitch"),
                  tr.t("settings.voice.confirmSwitchHint"), s.confirmVoiceSwitch,
                  [&settings](bool on) { settings.setConfirmVoiceSwitch(on); });
        toggleRow("settings-open-call-window", tr.t("settings.voice.openCallWindow"),
                  tr.t("settings.voice.openCallWindowHint"), s.openCallWindow,
                  [&settings](bool on) { settings.setOpenCallWindow(on); });
    }
    column_->addWidget(phone ? settingsGroupLabel(tr.t("settings.voice.micCheck"))
                             : settingsGroupCaption(tr.t("settings.voice.micCheck")));
    // The status line.
    const QString statusKey = [&]() -> QString {
        switch (status) {
            case MicSelfTestStatus::failed:
                return QStringLiteral("settings.voice.selfTestFailed");
            case MicSelfTestStatus::off:
                return phone ? QStringLiteral("settings.voice.micMeterTouchHint")
                             : QStringLiteral("settings.voice.micCheckHint");
            case MicSelfTestStatus::running:
                break;
        }
        if (voiceState.active) return QStringLiteral("settings.voice.selfTestInCall");
        switch (read(micSelfTestProcessingStateProvider)) {
            case MicSelfTestProcessing::driver:
                return QStringLiteral("settings.voice.selfTestRunningDriver");
            case MicSelfTestProcessing::denoised:
                return QStringLiteral("settings.voice.selfTestRunningDenoised");
            case MicSelfTestProcessing::raw:
                break;
        }
        return QStringLiteral("settings.voice.selfTestRunning");
    }();
    auto* statusLine = new ui::TextBox(
        tr.t(statusKey), ui::TextStyle::of(12.5).ink(status == MicSelfTestStatus::failed
                                                         ? (phone ? ui::Ink::danger : ui::Ink::dangerInk)
                                                         : ui::Ink::n400));
    statusLine->setObjectName(QStringLiteral("voice-self-test-hint"));
    statusLine->setProperty("textKey", statusKey);
    const QString buttonLabel = tr.t(status == MicSelfTestStatus::running ? "settings.voice.selfTestStop"
                                                                          : "settings.voice.selfTest");
    const auto toggle = [self] {
        if (self) self->toggleSelfTest();
    };
    if (phone) {
        column_->addWidget(meter_);
        auto* button =
            settingsAccentButton(buttonLabel, toggle, {.icon = ui::AppIconName::play, .fillWidth = true});
        button->setObjectName(QStringLiteral("voice-self-test"));
        column_->addWidget(button);
        column_->addWidget(statusLine);
    } else {
        auto* card = new QWidget;
        auto* cardColumn = new QVBoxLayout(card);
        cardColumn->setContentsMargins(0, 0, 0, 0);
        cardColumn->setSpacing(12);
        auto* head = new QHBoxLayout;
        head->addWidget(new ui::TextBox(tr.t("settings.voice.micCheck"),
                                        ui::TextStyle::of(14, 500).lines(1).ink(ui::Ink::text)),
                        1);
        auto* button = settingsMiniButton(buttonLabel, toggle, {.icon = ui::AppIconName::ear});
        button->setObjectName(QStringLiteral("voice-self-test"));
        head->addWidget(button);
        cardColumn->addLayout(head);
        cardColumn->addWidget(meter_);
        cardColumn->addWidget(statusLine);
        auto* boxed = new SettingsCard(card, 16);
        boxed->setObjectName(QStringLiteral("voice-mic-check"));
        column_->addWidget(boxed);
    }
    meter_->show();
    if (vad)
        toggleRow("settings-auto-sensitivity", tr.t("settings.voice.autoSensitivity"),
                  tr.t("settings.voice.autoSensitivityHint"), s.vadAutoSensitivity,
                  [&settings](bool on) { settings.setVadAutoSensitivity(on); });
    if (thresholdShown) {
        auto* block = new QWidget;
        block->setObjectName(QStringLiteral("voice-threshold-block"));
        auto* blockColumn = new QVBoxLayout(block);
        blockColumn->setContentsMargins(0, 4, 0, 4);
        blockColumn->setSpacing(8);
        auto* line = new QHBoxLayout;
        line->addWidget(new ui::TextBox(tr.t("settings.voice.threshold"),
                                        ui::TextStyle::of(phone ? 14 : 13, 500).lines(1).ink(ui::Ink::n200)),
                        1);
        if (!phone) {
            auto* value = new ui::TextBox(dbText(tr, roundedDb(s.vadThreshold)),
                                          ui::TextStyle::of(12.5).lines(1).figures().ink(ui::Ink::n300));
            value->setObjectName(QStringLiteral("voice-threshold-db"));
            line->addWidget(value);
        }
        blockColumn->addLayout(line);
        if (phone) {
            slider_ = new SettingsSlider(std::clamp(s.vadThreshold, 0.0, 0.3), 0, 0.3,
                                         [&settings](double v) { settings.setVadThreshold(v); },
                                         {.key = QStringLiteral("voice-threshold")});
            slider_->setFixedWidth(160);
        } else {
            slider_ = new SettingsSlider(
                std::clamp(amplitudeToDb(s.vadThreshold), -60.0, -10.0), -60, -10,
                [&settings](double v) { settings.setVadThreshold(dbToAmplitude(std::round(v))); },
                {.divisions = 50, .key = QStringLiteral("voice-threshold")});
        }
        blockColumn->addWidget(slider_);
        blockColumn->addWidget(new ui::TextBox(tr.t("settings.voice.thresholdHint"),
                                               ui::TextStyle::of(12.5).ink(ui::Ink::n400)));
        column_->addWidget(block);
    }
    column_->addWidget(phone ? settingsGroupLabel(tr.t("settings.devices.processing"))
                             : settingsGroupCaption(tr.t("settings.devices.processing")));
    toggleRow("settings-echo-cancellation", tr.t("settings.devices.echoCancellation"),
              tr.t("settings.devices.echoCancellationHint"), s.echoCancellation,
              [&settings](bool on) { settings.setEchoCancellation(on); });
    toggleRow("settings-noise-suppression", tr.t("settings.devices.noiseSuppression"),
              tr.t("settings.devices.noiseSuppressionHint"), s.noiseSuppression,
              [&settings](bool on) { settings.setNoiseSuppression(on); });
    toggleRow("settings-auto-gain", tr.t("settings.devices.autoGainControl"),
              tr.t("settings.devices.autoGainControlHint"), s.autoGainControl,
              [&settings](bool on) { settings.setAutoGainControl(on); });
    if (phone) {
        auto& voiceController = container().read(voice::voiceControllerProvider.notifier());
        std::function<void(bool)> onMute;
        if (!voiceState.deafened) onMute = [&voiceController](bool) { voiceController.toggleMute(); };
        toggleRow("voice-mic-off", tr.t("voice.status.micOff"), {}, voiceState.muted, onMute);
        toggleRow("voice-sound-off", tr.t("voice.status.soundOff"), {}, voiceState.deafened,
                  [&voiceController](bool) { voiceController.toggleDeafen(); });
    }
    for (int i = 0; i < column_->count(); ++i)
        if (QWidget* w = column_->itemAt(i)->widget()) w->show();
}

}  // namespace talemo::settings
