#include "features/settings/sections/sounds_section.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>
#include <functional>
#include <utility>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/media/playback/app_sound_player.h"
#include "core/platform/window_state.h"
#include "core/state/provider_container.h"
#include "features/preferences/settings_controller.h"
#include "features/settings/kit/settings_kit.h"
#include "features/settings/screens/voice_section.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/motion.h"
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

// The phone form's own no-audio banner: the text at 13 in a box of radius 8 filled with the danger colour
// at 8 % and bordered with it at 40 %.
class PhoneNoAudioBanner : public QWidget {
public:
    explicit PhoneNoAudioBanner(const QString& text) {
        setObjectName(QStringLiteral("settings-no-audio"));
        auto* box = new QHBoxLayout(this);
        box->setContentsMargins(12, 10, 12, 10);
        box->addWidget(new ui::TextBox(text, ui::TextStyle::of(13).ink(ui::Ink::text)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = ui::tokensOf(this).danger;
        QColor border = fill;
        fill.setAlphaF(0.08);
        border.setAlphaF(0.4);
        p.setPen(QPen(border, 1));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

// The master test: the notification sound at the master volume, whatever the notification event's own
// settings.
std::function<void()> soundMasterTest(state::ProviderContainer* graph) {
    return [graph] {
        if (const auto p = graph->read(media::appSoundPlayerProvider))
            p->play(media::AppSoundEvent::notification,
                    graph->read(preferences::settingsControllerProvider).soundVolume);
    };
}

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
    const bool phone = platform::isMobileShell(this);
    if (!master_ || language != language_ || phone != phone_ || (phone && phoneShape() != phoneShape_)) {
        language_ = language;
        phone_ = phone;
        phone ? buildPhone() : build();
    }
    // Values move in place, so a slider being dragged keeps its drag.
    const i18n::Translator tr = read(i18n::translatorProvider);
    const preferences::SettingsState& s = read(preferences::settingsControllerProvider);
    master_->setValue(std::clamp(s.soundVolume, 0.0, 1.0));
    if (phone) {
        masterValue_->setText(soundPercentText(s.soundVolume));
        for (const Row& row : rows_) {
            const SoundEventSettings entry = s.soundEvent(row.event);
            if (entry.enabled) row.level->setText(soundPercentText(entry.volume));
            if (row.slider) row.slider->setValue(std::clamp(entry.volume, 0.0, 1.0));
            if (row.sliderValue) row.sliderValue->setText(soundPercentText(entry.volume));
        }
        return;
    }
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

namespace {

// How long a phone tile's slider takes to fold or unfold.
constexpr std::chrono::milliseconds kSoundTileFold{150};

void clearSoundColumn(QVBoxLayout* column) {
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* w = item->widget()) w->hide(), w->deleteLater();
        delete item;
    }
}

// A phone tile: a tap anywhere outside its preview and its switch (which take their own taps) folds or
// unfolds its volume slider.
class SoundTile : public ui::ChromeButton {
public:
    explicit SoundTile(std::function<void()> onTap) { setOnTap(std::move(onTap)); }
};

}  // namespace

QString SoundSettingsTab::phoneShape() const {
    const preferences::SettingsState& s = read(preferences::settingsControllerProvider);
    QString shape = expanded_.value_or(QString()) + u'|';
    for (const auto& group : soundEventGroups())
        for (const char* name : group.second)
            shape += s.soundEvent(QString::fromLatin1(name)).enabled ? u'1' : u'0';
    return shape;
}

void SoundSettingsTab::toggleExpanded(const QString& event) {
    folding_ = expanded_;
    if (expanded_ == event)
        expanded_.reset();
    else
        expanded_ = event;
    unfolding_ = expanded_;
    markDirty();
}

void SoundSettingsTab::buildPhone() {
    auto* column = static_cast<QVBoxLayout*>(layout());
    clearSoundColumn(column);
    rows_.clear();
    folds_.clear();
    const std::optional<QString> unfolding = std::exchange(unfolding_, std::nullopt);
    const std::optional<QString> folding = std::exchange(folding_, std::nullopt);
    // The slider's area of a tile that just opened or closed: a holder whose height moves over 150 ms with
    // an ease-out cubic curve while the area inside keeps its own height, so it shows from its top down.
    // The gap above the area (the tile column's spacing) moves with it: the column itself spaces nothing.
    const auto fold = [this](QVBoxLayout* tileColumn, QWidget* area, bool open) -> QWidget* {
        const int gap = tileColumn->spacing();
        tileColumn->setSpacing(0);
        auto* holder = new QWidget;
        auto* inside = new QVBoxLayout(holder);
        inside->setContentsMargins(0, gap, 0, 0);
        inside->setSizeConstraint(QLayout::SetNoConstraint);
        inside->addWidget(area, 0, Qt::AlignTop);
        area->setFixedHeight(area->sizeHint().height());
        const int full = gap + area->height();
        holder->setMaximumHeight(open ? 0 : full);
        QPointer<QWidget> held(holder);
        auto tween = std::make_unique<ui::Tween>([held, open](double height) {
            if (!held) return;
            held->setMaximumHeight(static_cast<int>(std::lround(height)));
            // Closed, the area is gone from the tile; open, the holder takes its height from the area.
            if (!open && height <= 0) held->hide();
        });
        tween->start(open ? 0 : full, open ? full : 0, kSoundTileFold, ui::curves::easeOutCubic);
        folds_.push_back(std::move(tween));
        return holder;
    };
    phoneShape_ = phoneShape();
    const i18n::Translator tr = read(i18n::translatorProvider);
    const preferences::SettingsState& s = read(preferences::settingsControllerProvider);
    auto& settings = container().read(preferences::settingsControllerProvider.notifier());
    state::ProviderContainer* graph = &container();
    const auto player = [graph]() -> std::shared_ptr<media::AppSoundPlayer> {
        return graph->read(media::appSoundPlayerProvider);
    };
    if (!media::AppSoundPlayer::soundHostAvailable()) {
        // The phone's own banner: the danger colour at 8 % with a 40 % border, radius 8.
        auto* banner = new PhoneNoAudioBanner(tr.t("settings.audio.noDevices"));
        column->addWidget(banner);
        column->addSpacing(12);
    }
    // The master line: the title and " · 35%".
    auto* head = new QHBoxLayout;
    head->setSpacing(0);
    head->addWidget(new ui::TextBox(tr.t("settings.sounds.volume") + QStringLiteral(" · "),
                                    ui::TextStyle::of(14).lines(1).ink(ui::Ink::text)));
    masterValue_ = new ui::TextBox(soundPercentText(s.soundVolume),
                                   ui::TextStyle::of(14).lines(1).figures().ink(ui::Ink::n500));
    masterValue_->setObjectName(QStringLiteral("sound-master-value"));
    head->addWidget(masterValue_);
    head->addStretch(1);
    column->addLayout(head);
    column->addSpacing(8);
    auto* masterRow = new QHBoxLayout;
    masterRow->setSpacing(14);
    master_ = new SettingsSlider(std::clamp(s.soundVolume, 0.0, 1.0), 0, 1,
                                 [&settings](double v) { settings.setSoundVolume(v); },
                                 {.thumbRadius = 8, .ringed = true, .key = {}});
    masterRow->addWidget(master_, 1, Qt::AlignVCenter);
    auto* test = settingsOutlineButton(tr.t("settings.devices.test"), soundMasterTest(graph),
                                       {.icon = ui::AppIconName::play});
    test->phoneButton()->setObjectName(QStringLiteral("sound-master-test"));
    masterRow->addWidget(test, 0, Qt::AlignVCenter);
    column->addLayout(masterRow);
    column->addSpacing(8);
    column->addWidget(
        new ui::TextBox(tr.t("settings.sounds.masterHint"), ui::TextStyle::of(12).ink(ui::Ink::n500)));
    column->addSpacing(16);
    QPointer<SoundSettingsTab> self(this);
    bool firstGroup = true;
    for (const auto& [group, events] : soundEventGroups()) {
        if (!firstGroup) column->addSpacing(16);
        firstGroup = false;
        column->addWidget(
            settingsGroupLabel(tr.t(QStringLiteral("settings.sounds.group.") + QLatin1String(group)), 10));
        std::vector<QWidget*> tiles;
        for (const char* name : events) {
            const QString event = QLatin1String(name);
            const SoundEventSettings entry = s.soundEvent(event);
            auto* tile = new SoundTile([self, event] {
                if (self) self->toggleExpanded(event);
            });
            tile->setObjectName(QStringLiteral("sound-tile:") + event);
            // The tile's own layout holds a column: the line, then the unfolded slider. Presses on the
            // column's bare parts go on to the tile.
            auto* tileBody = new QWidget;
            tile->contentLayout()->setContentsMargins(0, 0, 0, 0);
            tile->contentLayout()->addWidget(tileBody);
            auto* tileColumn = new QVBoxLayout(tileBody);
            tileColumn->setContentsMargins(14, 10, 12, 10);
            tileColumn->setSpacing(8);
            auto* line = new QHBoxLayout;
            line->setSpacing(12);
            auto* title = new ui::TextBox(
                tr.t(QStringLiteral("settings.sounds.event.") + event),
                ui::TextStyle::of(13.5).lines(1).ink(entry.enabled ? ui::Ink::text : ui::Ink::n500));
            title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            title->setAttribute(Qt::WA_TransparentForMouseEvents);
            line->addWidget(title, 1, Qt::AlignVCenter);
            const auto sound = eventNamed(event);
            auto* preview = new SettingsIconButton(
                entry.enabled ? ui::AppIconName::speakerSimpleHigh : ui::AppIconName::speakerSimpleSlash,
                [player, sound] {
                    if (const auto p = player(); p && sound) p->preview(*sound);
                },
                tr.t("settings.sounds.preview"), {.boxSize = 30, .iconSize = 15});
            preview->setObjectName(QStringLiteral("sound-preview:") + event);
            line->addWidget(preview, 0, Qt::AlignVCenter);
            auto* level = new ui::TextBox(
                entry.enabled ? soundPercentText(entry.volume) : tr.t("settings.sounds.muted"),
                ui::TextStyle::of(12.5)
                    .lines(1)
                    .figures()
                    .aligned(Qt::AlignRight | Qt::AlignVCenter)
                    .ink(entry.enabled ? ui::Ink::n400 : ui::Ink::n600));
            level->setObjectName(QStringLiteral("sound-level:") + event);
            // 38 wide, wider where the word for muted needs it.
            level->setMinimumWidth(38);
            level->setAttribute(Qt::WA_TransparentForMouseEvents);
            line->addWidget(level, 0, Qt::AlignVCenter);
            auto* toggle = new SettingsToggle(
                entry.enabled, [&settings, event](bool on) { settings.setSoundEventEnabled(event, on); },
                SettingsToggleSize::mini);
            toggle->setObjectName(QStringLiteral("sound-switch:") + event);
            line->addWidget(toggle, 0, Qt::AlignVCenter);
            tileColumn->addLayout(line);
            Row row{event, nullptr, level, nullptr};
            // The slider's row under the tile's line: live and keyed for the unfolded tile, a look without
            // a key that takes nothing for the one that folds away.
            const auto sliderArea = [&](bool live, SettingsSlider** slider, ui::TextBox** value) {
                auto* area = new QWidget;
                auto* sliderLine = new QHBoxLayout(area);
                sliderLine->setContentsMargins(0, 0, 0, 0);
                sliderLine->setSpacing(12);
                const auto report = [&settings, event, graph](double v) {
                    if (graph->read(preferences::settingsControllerProvider).soundEvent(event).enabled)
                        settings.setSoundEventVolume(event, v);
                };
                *slider =
                    new SettingsSlider(std::clamp(entry.volume, 0.0, 1.0), 0, 1,
                                       live ? std::function<void(double)>(report) : [](double) {},
                                       {.thumbRadius = 8,
                                        .ringed = true,
                                        .key = live ? QStringLiteral("sound-slider:") + event : QString()});
                // Off: the slider shows the kept volume and does not move. The one folding away is drawn as
                // it was shown; its area lets no press reach it.
                (*slider)->setEnabled(entry.enabled);
                sliderLine->addWidget(*slider, 1, Qt::AlignVCenter);
                *value = new ui::TextBox(
                    soundPercentText(entry.volume),
                    ui::TextStyle::of(12).lines(1).figures().aligned(Qt::AlignRight | Qt::AlignVCenter));
                (*value)->setFixedWidth(40);
                sliderLine->addWidget(*value, 0, Qt::AlignVCenter);
                if (live)
                    area->setObjectName(QStringLiteral("sound-unfolded:") + event);
                else
                    area->setAttribute(Qt::WA_TransparentForMouseEvents);
                return area;
            };
            if (folding == event && expanded_ != event) {
                SettingsSlider* slider = nullptr;
                ui::TextBox* value = nullptr;
                tileColumn->addWidget(fold(tileColumn, sliderArea(false, &slider, &value), false));
            }
            if (expanded_ == event) {
                QWidget* unfolded = sliderArea(true, &row.slider, &row.sliderValue);
                tileColumn->addWidget(unfolding == event ? fold(tileColumn, unfolded, true) : unfolded);
            }
            rows_.push_back(row);
            tiles.push_back(tile);
        }
        column->addWidget(new SettingsCardList(std::move(tiles)));
    }
    column->addStretch(1);
}

void SoundSettingsTab::build() {
    auto* column = static_cast<QVBoxLayout*>(layout());
    clearSoundColumn(column);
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
    auto* test = settingsMiniButton(tr.t("settings.devices.test"), soundMasterTest(graph));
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
