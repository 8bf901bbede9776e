#include "features/settings/sections/sounds_section.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/media/playback/app_sound_player.h"
#include "features/preferences/settings_controller.h"
#include "features/settings/kit/settings_kit.h"
#include "features/settings/screens/voice_section.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::settings {

namespace {

std::optional<media::AppSoundEvent> eventNamed(const QString& name) {
    for (int i = 0; i < media::kAppSoundEventCount; ++i) {
        const auto event = static_cast<media::AppSoundEvent>(i);
        if (name == QLatin1String(media::appSoundEventName(event))) return event;
    }
    return std::nullopt;
}

// A hairline under a row.
class LinedRow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRectF(0, height() - 1, width(), 1), settingsPalette(this).line700());
    }
};

}  // namespace

const std::vector<std::pair<const char*, std::vector<const char*>>>& soundEventGroups() {
    static const std::vector<std::pair<const char*, std::vector<const char*>>> groups{
        {"voice",
         {"voiceJoin", "voiceLeave", "micMute", "micUnmute", "deafen", "undeafen", "pttOn", "pttOff"}},
        {"calls", {"callIncoming", "callOutgoing", "callEnd", "callRoomKnock"}},
        {"streams", {"streamStart", "streamStop"}},
        {"messages", {"notification", "poke"}},
        {"app", {"appOpen", "afkOn", "afkOff", "error"}},
    };
    return groups;
}

QString soundPercentText(double level) {
    const double whole = std::round(level * 100);  // std::round takes halves away from zero
    return QString::number(static_cast<int>(whole)) + u'%';
}

SoundSettingsTab::SoundSettingsTab(QWidget* parent) : ui::Screen(parent) {
    setObjectName(QStringLiteral("settings-sounds"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    bindWhenPlaced();
}

void SoundSettingsTab::bind() {
    watch(i18n::translatorProvider);
    watch(preferences::settingsControllerProvider);
    refresh();
}

void SoundSettingsTab::refresh() {
    if (!bound()) return;
    const QString language = read(i18n::translatorProvider).language();
    if (!master_ || language != language_) {
        language_ = language;
        build();
    }
    // Values move in place, so a slider being dragged keeps its drag.
    const i18n::Translator tr = read(i18n::translatorProvider);
    const preferences::SettingsState& s = read(preferences::settingsControllerProvider);
    master_->setValue(std::clamp(s.soundVolume, 0.0, 1.0));
    masterValue_->setText(soundPercentText(s.soundVolume));
    for (const Row& row : rows_) {
        const SoundEventSettings entry = s.soundEvent(row.event);
        const double shown = entry.enabled ? entry.volume : 0.0;
        row.slider->setValue(shown);
        const bool off = shown < 0.005;
        row.level->setText(off ? tr.t("settings.sounds.off") : soundPercentText(shown));
        row.level->setStyle(ui::TextStyle::of(12.5)
                                .lines(1)
                                .figures()
                                .aligned(Qt::AlignRight | Qt::AlignVCenter)
                                .ink(off ? ui::Ink::n500 : ui::Ink::n300));
    }
}

void SoundSettingsTab::build() {
    auto* column = static_cast<QVBoxLayout*>(layout());
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* w = item->widget()) w->hide(), w->deleteLater();
        delete item;
    }
    rows_.clear();
    const i18n::Translator tr = read(i18n::translatorProvider);
    const preferences::SettingsState& s = read(preferences::settingsControllerProvider);
    auto& settings = container().read(preferences::settingsControllerProvider.notifier());
    state::ProviderContainer* graph = &container();
    const auto player = [graph]() -> std::shared_ptr<media::AppSoundPlayer> {
        return graph->read(media::appSoundPlayerProvider);
    };
    if (!media::AppSoundPlayer::soundHostAvailable()) {
        column->addWidget(settingsNoAudioBanner(this, tr.t("settings.audio.noDevices")));
        column->addSpacing(20);
    }
    // The master block: the title and its value, the slider, the hint with the test at its right.
    auto* masterBlock = new QWidget;
    masterBlock->setObjectName(QStringLiteral("sound-master-block"));
    auto* masterColumn = new QVBoxLayout(masterBlock);
    masterColumn->setContentsMargins(0, 0, 0, 0);
    masterColumn->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->addWidget(new ui::TextBox(tr.t("settings.sounds.volume"),
                                    ui::TextStyle::of(13, 500).lines(1).ink(ui::Ink::n200)),
                    1);
    masterValue_ = new ui::TextBox(soundPercentText(s.soundVolume),
                                   ui::TextStyle::of(12.5).lines(1).figures().ink(ui::Ink::n300));
    masterValue_->setObjectName(QStringLiteral("sound-master-value"));
    head->addWidget(masterValue_);
    masterColumn->addLayout(head);
    master_ = new SettingsSlider(std::clamp(s.soundVolume, 0.0, 1.0), 0, 1,
                                 [&settings](double v) { settings.setSoundVolume(v); },
                                 {.thumbRadius = 8, .ringed = true, .key = QStringLiteral("sound-master")});
    masterColumn->addWidget(master_);
    auto* hintRow = new QHBoxLayout;
    hintRow->addWidget(
        new ui::TextBox(tr.t("settings.sounds.masterHint"), ui::TextStyle::of(12.5).ink(ui::Ink::n500)), 1);
    auto* test = settingsMiniButton(tr.t("settings.devices.test"), [graph, player] {
        // The notification sound at the master volume, whatever the notification event's own settings.
        if (const auto p = player())
            p->play(media::AppSoundEvent::notification,
                    graph->read(preferences::settingsControllerProvider).soundVolume);
    });
    test->setObjectName(QStringLiteral("sound-master-test"));
    hintRow->addWidget(test, 0, Qt::AlignVCenter);
    masterColumn->addLayout(hintRow);
    column->addWidget(masterBlock);
    for (const auto& [group, events] : soundEventGroups()) {
        column->addSpacing(20);
        column->addWidget(
            settingsGroupCaption(tr.t(QStringLiteral("settings.sounds.group.") + QLatin1String(group))));
        column->addSpacing(20);
        for (const char* name : events) {
            const QString event = QLatin1String(name);
            auto* row = new LinedRow;
            row->setObjectName(QStringLiteral("sound-row:") + event);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 10, 0, 11);
            line->setSpacing(14);
            auto* title = new ui::TextBox(tr.t(QStringLiteral("settings.sounds.event.") + event),
                                          ui::TextStyle::of(14).lines(1).ink(ui::Ink::text));
            title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            line->addWidget(title, 1, Qt::AlignVCenter);
            auto* slider = new SettingsSlider(
                0, 0, 1, [&settings, event](double v) { settings.setSoundEventLevel(event, v); },
                {.thumbRadius = 7, .ringed = false, .key = QStringLiteral("sound-slider:") + event});
            slider->setFixedWidth(160);
            line->addWidget(slider, 0, Qt::AlignVCenter);
            auto* level = new ui::TextBox({}, ui::TextStyle::of(12.5).lines(1).figures());
            level->setObjectName(QStringLiteral("sound-level:") + event);
            level->setFixedWidth(44);
            line->addWidget(level, 0, Qt::AlignVCenter);
            auto* preview = new ui::ChromeButton;
            preview->setObjectName(QStringLiteral("sound-preview:") + event);
            preview->setCircle(true);
            preview->setFixedSize(30, 30);
            preview->setTooltip(tr.t("settings.sounds.preview"));
            auto* icon = new ui::AppIcon(ui::AppIconName::play, 15, {}, preview);
            icon->setInk(ui::Ink::n300);
            icon->setGeometry(7, 7, 16, 16);
            const auto sound = eventNamed(event);
            preview->setOnTap([player, sound] {
                if (const auto p = player(); p && sound) p->preview(*sound);
            });
            line->addWidget(preview, 0, Qt::AlignVCenter);
            column->addWidget(row);
            rows_.push_back({event, slider, level});
        }
    }
}

QWidget* makeSoundsSection(QWidget* parent) {
    return new SoundSettingsTab(parent);
}

}  // namespace talemo::settings
