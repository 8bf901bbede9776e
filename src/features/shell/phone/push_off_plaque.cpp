#include "features/shell/phone/push_off_plaque.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "features/shell/phone/phone_shell_metrics.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/phone_sheet.h"
#include "shared/widgets/surfaces.h"

namespace talemo::shell {

state::Plug<void()> notificationSettingsOpener([] {
    logging::AppLogger::root().info(QStringLiteral("pushOff.openSettings unavailable"));
});

PushOffPlaque::PushOffPlaque(QMargins margin, QWidget* parent) : Screen(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(margin);
    box_ = new QWidget;
    box_->setObjectName(QStringLiteral("notifications-push-off"));
    outer->addWidget(box_);
    auto* column = new QVBoxLayout(box_);
    column->setContentsMargins(PushOffPlaqueMetrics::padding, PushOffPlaqueMetrics::padding,
                               PushOffPlaqueMetrics::padding, PushOffPlaqueMetrics::padding);
    column->setSpacing(PushOffPlaqueMetrics::spacing);
    auto* row = new QHBoxLayout;
    row->setSpacing(PushOffPlaqueMetrics::spacing);
    auto* icon = new ui::AppIcon(ui::AppIconName::bellOff, PushOffPlaqueMetrics::icon);
    icon->setInk(ui::Ink::danger);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(PushOffPlaqueMetrics::textGap);
    title_ = new ui::TextBox(
        {}, ui::TextStyle::of(PushOffPlaqueMetrics::title, 500, PushOffPlaqueMetrics::titleLineHeight)
                .ink(ui::Ink::text));
    body_ = new ui::TextBox(
        {}, ui::TextStyle::of(PushOffPlaqueMetrics::body, 400, PushOffPlaqueMetrics::bodyLineHeight)
                .ink(ui::Ink::n300));
    texts->addWidget(title_);
    texts->addWidget(body_);
    row->addLayout(texts, 1);
    column->addLayout(row);
    // The request goes out without waiting; its result is not shown.
    button_ = new ui::PhoneSheetButton(
        {}, ui::PhoneSheetButtonKind::main, [] { notificationSettingsOpener(); }, std::nullopt,
        PushOffPlaqueMetrics::buttonText);
    button_->setObjectName(QStringLiteral("notifications-push-off-enable"));
    column->addWidget(button_);
    watch(i18n::translatorProvider);
    refresh();
}

void PushOffPlaque::refresh() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    title_->setText(tr.t(i18n::trKey("notifications.systemOff.title")));
    body_->setText(tr.t(i18n::trKey("notifications.systemOff.body")));
    button_->setLabel(tr.t(i18n::trKey("notifications.systemOff.open")));
}

void PushOffPlaque::paintEvent(QPaintEvent*) {
    const ui::Tokens& t = ui::tokensOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    ui::paintRoundedBox(p, QRectF(box_->geometry()), PushOffPlaqueMetrics::radius,
                        ui::over(t.danger, t.bg, 0.10), ui::over(t.danger, t.bg, 0.35));
}

}  // namespace talemo::shell
