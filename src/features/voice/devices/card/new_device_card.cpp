#include "features/voice/devices/card/new_device_card.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/state/provider_container.h"
#include "features/voice/devices/audio_device_service.h"
#include "features/voice/devices/card/audio_devices_metrics.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::voice {

QString newDeviceQuestion(const i18n::Translator& tr, const NewDeviceOffer& offer) {
    if (offer.outputId && offer.inputId) return tr.t("devices.offer.both");
    if (offer.outputId) return tr.t("devices.offer.output");
    return tr.t("devices.offer.input");
}

QString audioRouteLabel(const i18n::Translator& tr, const MediaDeviceInfo& device) {
    if (device.id == QLatin1String("speaker")) return tr.t("settings.devices.route.speaker");
    if (device.id == QLatin1String("earpiece")) return tr.t("settings.devices.route.earpiece");
    if (!device.label.isEmpty()) return device.label;
    return tr.t("settings.devices.unnamed");
}

namespace {

// The headphones glyph in a small rounded square.
class DeviceBadge : public QWidget {
public:
    explicit DeviceBadge(QWidget* parent) : QWidget(parent) {
        setFixedSize(NewDeviceCardMetrics::badge, NewDeviceCardMetrics::badge);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& t = ui::tokensOf(this);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::tint(t.accent, 0.18));
        p.drawRoundedRect(QRectF(rect()), NewDeviceCardMetrics::badgeRadius,
                          NewDeviceCardMetrics::badgeRadius);
        ui::paintAppIcon(p, QRectF(rect()), ui::AppIconName::headphones, NewDeviceCardMetrics::badgeIcon,
                         t.accent);
    }
};

ui::AppButton::Options compactButton(ui::AppButtonKind kind) {
    ui::AppButton::Options options;
    options.kind = kind;
    options.size = ui::AppButtonSize::compact;
    return options;
}

}  // namespace

NewDeviceCard::NewDeviceCard(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("new-device-slot"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(NewDeviceCardMetrics::side, 0, NewDeviceCardMetrics::side,
                              NewDeviceCardMetrics::side);
    card_ = new QWidget(this);
    card_->setObjectName(QStringLiteral("new-device-card"));
    outer->addWidget(card_);
    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(NewDeviceCardMetrics::inset, NewDeviceCardMetrics::inset,
                               NewDeviceCardMetrics::inset, NewDeviceCardMetrics::inset);
    column->setSpacing(NewDeviceCardMetrics::spacing);
    auto* head = new QHBoxLayout;
    head->setSpacing(NewDeviceCardMetrics::headSpacing);
    head->addWidget(new DeviceBadge(card_), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(NewDeviceCardMetrics::textSpacing);
    title_ = new ui::TextBox(
        {}, ui::TextStyle::of(NewDeviceCardMetrics::titleText, NewDeviceCardMetrics::titleWeight)
                .ink(ui::Ink::text)
                .lines(2));
    title_->setObjectName(QStringLiteral("new-device-title"));
    question_ = new ui::TextBox(
        {}, ui::TextStyle::of(NewDeviceCardMetrics::questionText).ink(ui::Ink::n300).lines(3));
    question_->setObjectName(QStringLiteral("new-device-question"));
    texts->addWidget(title_);
    texts->addWidget(question_);
    head->addLayout(texts, 1);
    column->addLayout(head);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(NewDeviceCardMetrics::buttonSpacing);
    auto* graph = &container();
    later_ = new ui::AppButton(
        {}, [graph] { graph->read(audioDeviceServiceProvider.notifier()).declineOffer(); },
        compactButton(ui::AppButtonKind::outline));
    later_->setObjectName(QStringLiteral("new-device-later"));
    switch_ = new ui::AppButton(
        {}, [graph] { graph->read(audioDeviceServiceProvider.notifier()).acceptOffer(); },
        compactButton(ui::AppButtonKind::primary));
    switch_->setObjectName(QStringLiteral("new-device-switch"));
    buttons->addWidget(later_, 1);
    buttons->addWidget(switch_, 1);
    column->addLayout(buttons);
    watch(state::select(audioDeviceServiceProvider, [](const AudioDevicesState& s) { return s.offer; }));
    watch(i18n::translatorProvider);
    refresh();
}

void NewDeviceCard::refresh() {
    const auto offer = read(audioDeviceServiceProvider).offer;
    card_->setVisible(offer.has_value());
    setVisible(offer.has_value());
    if (!offer) return;
    const auto& tr = read(i18n::translatorProvider);
    title_->setText(tr.t("devices.offer.title", {{"device", offer->device}}));
    question_->setText(newDeviceQuestion(tr, *offer));
    later_->setLabel(tr.t("devices.offer.later"));
    switch_->setLabel(tr.t("devices.offer.switch"));
}

void NewDeviceCard::paintEvent(QPaintEvent*) {
    if (!card_->isVisible()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& t = ui::tokensOf(this);
    p.setPen(QPen(t.divider, 1));
    p.setBrush(t.surface);
    p.drawRoundedRect(QRectF(card_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5), NewDeviceCardMetrics::radius,
                      NewDeviceCardMetrics::radius);
}

void registerNewDeviceCard() {
    shell_slots::shellSlotMakers.set(shell_slots::ShellSlot::newDeviceCard,
                                     [](state::ProviderContainer&, const shell_slots::ShellSlotArgs&,
                                        QWidget* parent) -> QWidget* { return new NewDeviceCard(parent); });
}

}  // namespace talemo::voice
